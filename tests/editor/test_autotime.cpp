// The first pass without tapping: syllables of lines placed on syllable starts.
#include "autotime.h"
#include "editortestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// An envelope (5 ms steps) loud from each line's first start to 300 ms past its last.
std::vector<float> envelopeOf(const std::vector<std::vector<int64_t>>& lines, int64_t lengthMs) {
    std::vector<float> env(size_t(lengthMs / 5), 0.0f);
    for (const auto& l : lines)
        for (int64_t t = l.front(); t < l.back() + 300 && t / 5 < int64_t(env.size()); t += 5)
            env[size_t(t / 5)] = 0.5f;
    return env;
}

VocalMarks startsAt(const std::vector<int64_t>& ms, float strength = 1.0f) {
    VocalMarks m = VocalMarks::fromOnsets(ms);
    m.strength.assign(ms.size(), strength);
    return m;
}

}  // namespace

TEST(AutoTime, PlacesEachLineAfterItsPauseDespiteFalseStarts) {
    // Two lines of 3 and 4 syllables; a false start (weak) inside the first
    // line and one in the pause; one true start missed in the second line.
    const std::vector<std::vector<int64_t>> truth = {{1000, 1300, 1600}, {3000, 3250, 3500, 3800}};
    VocalMarks m;
    for (const auto& [t, s] : std::vector<std::pair<int64_t, float>>{
             {1000, 1}, {1300, 0.9f}, {1450, 0.2f}, {1600, 1}, {2400, 0.15f}, {3000, 1}, {3250, 0.8f}, {3800, 1}}) {
        m.ms.push_back(t);
        m.strength.push_back(s);
        m.start.push_back(1);
    }
    const auto p = autotime::plan({3, 4}, m, envelopeOf(truth, 5000), 5);
    ASSERT_EQ(p.times.size(), 7u);
    EXPECT_EQ(std::vector<int64_t>(p.times.begin(), p.times.begin() + 3), truth[0]);
    EXPECT_EQ(p.times[3], 3000);
    EXPECT_EQ(p.times[6], 3800);
    // One middle syllable of the second line has no start (which one cannot
    // be told); it lies between its placed neighbours, the other sits on 3250.
    EXPECT_EQ(std::count(p.placed.begin() + 4, p.placed.begin() + 6, 1), 1);
    const size_t spread = p.placed[4] ? 5 : 4;
    EXPECT_EQ(p.times[spread == 4 ? 5 : 4], 3250);
    EXPECT_GT(p.times[spread], p.times[spread - 1]);
    EXPECT_LT(p.times[spread], p.times[spread + 1]);
    EXPECT_EQ(std::vector<char>(p.placed.begin(), p.placed.begin() + 4), (std::vector<char>{1, 1, 1, 1}));
    // The first line is sure; the second had a syllable without a start.
    EXPECT_EQ(p.sure, (std::vector<char>{1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(p.sureCount(), 3);
}

TEST(AutoTime, KeepsOrderAndTimesEverySyllableWhateverTheStarts) {
    struct Case {
        const char* what;
        std::vector<int> lines;
        std::vector<int64_t> starts;
    };
    const Case cases[] = {
        {"no starts at all", {2, 3}, {}},
        {"fewer starts than syllables", {4, 4}, {500, 900, 4000}},
        {"many more starts", {2}, {100, 200, 300, 400, 500, 600, 700}},
    };
    for (const auto& c : cases) {
        const auto p = autotime::plan(c.lines, startsAt(c.starts), std::vector<float>(2000, 0.3f), 5);
        int n = 0;
        for (int l : c.lines) n += l;
        ASSERT_EQ(int(p.times.size()), n) << c.what;
        for (size_t i = 0; i < p.times.size(); ++i) {
            EXPECT_GE(p.times[i], 1) << c.what;
            if (i > 0) EXPECT_GT(p.times[i], p.times[i - 1]) << c.what;
        }
    }
}

TEST(AutoTime, TimelineAndPreparedTextGiveTheSameSyllablesAndLines) {
    const LyricTimeline fromText = autotime::syllablesOfText({u"ма=ма мы=ла"_qs, u""_qs, u"ра=му"_qs});
    EXPECT_EQ(textsOf(fromText), (QStringList{u"/ма"_qs, u"ма "_qs, u"мы"_qs, u"ла"_qs, u"/ра"_qs, u"му"_qs}));
    EXPECT_EQ(autotime::lineLengths(fromText), (std::vector<int>{4, 2}));
    LyricTimeline tl = fromText;
    const auto p = autotime::apply(tl, startsAt({1000, 1200, 1400, 1600, 3000, 3300}),
                                   envelopeOf({{1000, 1600}, {3000, 3300}}, 4000), 5);
    EXPECT_EQ(timesOf(tl), (Times{{1000, 1000}, {1200, 1200}, {1400, 1400}, {1600, 1600}, {3000, 3000}, {3300, 3300}}));
    EXPECT_EQ(p.sureCount(), 6);
}
