// The singer's note on each syllable, from a plus and a minus whose sung
// notes are known.
#include "sungmelody.h"
#include "syllablepitch.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::vector<vocal::PitchSpan> spansOf(const vocalfix::Melody& m) {
    std::vector<vocal::PitchSpan> spans;
    for (const vocalfix::SungNote& n : m.notes) spans.push_back({n.beginMs, n.endMs});
    return spans;
}

TEST(SyllablePitch, SungNotesOverADenseBackingAreFoundToTheSemitone) {
    // A low and a high voice range, two seeds each.
    for (const auto& [seed, lowest, highest] :
         {std::tuple{1u, -17, 2}, std::tuple{2u, -17, 2}, std::tuple{3u, -5, 14}, std::tuple{4u, -5, 14}}) {
        SCOPED_TRACE(seed);
        vocalfix::MelodyOptions o;
        o.seed = seed;
        o.lowest = lowest;
        o.highest = highest;
        o.seconds = 12;
        const vocalfix::Melody m = vocalfix::makeMelody(o);
        ASSERT_GE(m.notes.size(), 15u);
        std::vector<std::optional<int>> found;
        QString error;
        ASSERT_TRUE(
            vocal::sungPitches(vocal::Mono{m.minus, m.rate}, vocal::Mono{m.plus, m.rate}, spansOf(m), found, &error))
            << error.toStdString();
        ASSERT_EQ(found.size(), m.notes.size());
        size_t right = 0;
        for (size_t i = 0; i < found.size(); ++i) right += found[i] == m.notes[i].semitone;
        EXPECT_GE(double(right), 0.9 * double(found.size())) << right << " of " << found.size();
    }
}

TEST(SyllablePitch, BackingAloneAndNoiseGiveNoPitch) {
    vocalfix::MelodyOptions o;
    o.seconds = 6;
    const vocalfix::Melody m = vocalfix::makeMelody(o);
    ASSERT_GT(m.notes[0].beginMs, 400u);
    // Before the singer starts the voice is what the subtraction leaves of the
    // backing: nothing to sing.
    std::vector<std::optional<int>> found;
    ASSERT_TRUE(vocal::sungPitches(vocal::Mono{m.minus, m.rate}, vocal::Mono{m.plus, m.rate},
                                   {{0, 200}, {100, m.notes[0].beginMs - 20}}, found));
    EXPECT_EQ(found, (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
    // A hiss has no pitch; an empty or reversed span has none either.
    std::vector<float> hiss(44100);
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0, 0.1f);
    for (float& v : hiss) v = g(rng);
    EXPECT_EQ(vocal::medianPitches(hiss.data(), int64_t(hiss.size()), 44100, {{100, 900}, {500, 500}, {600, 100}}),
              (std::vector<std::optional<int>>{std::nullopt, std::nullopt, std::nullopt}));
}

TEST(SyllablePitch, APlusThatIsNotTheMinusWithAVoiceIsRefused) {
    vocalfix::MelodyOptions o;
    o.seconds = 6;
    const vocalfix::Melody m = vocalfix::makeMelody(o);
    std::vector<float> other(m.plus.size());
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0, 0.2f);
    for (float& v : other) v = g(rng);
    std::vector<std::optional<int>> found;
    QString error;
    EXPECT_FALSE(
        vocal::sungPitches(vocal::Mono{m.minus, m.rate}, vocal::Mono{other, m.rate}, spansOf(m), found, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("не совпадает"))) << error.toStdString();
}

}  // namespace
