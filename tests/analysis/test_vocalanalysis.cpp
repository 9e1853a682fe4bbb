// The vocal track from plus − minus: alignment, envelope, onsets and the
// background runner, on generated songs with known delays and onsets.
#include "onsetdetector.h"
#include "bandonsets.h"
#include "vocalanalysis.h"
#include "vocalanalyzer.h"
#include "vocalfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace vocal;

namespace {

Mono mono(const std::vector<float>& x, int rate) { return Mono{x, rate}; }

// Share of `truth` with a detected onset within tolMs, and of detections with a truth.
struct Match {
    double recall = 0, precision = 0;
};
Match match(const std::vector<double>& truth, const std::vector<int64_t>& found, double tolMs) {
    Match m;
    if (truth.empty() || found.empty()) return m;
    int hit = 0;
    for (double t : truth)
        hit += std::any_of(found.begin(), found.end(), [&](int64_t f) { return std::fabs(double(f) - t) <= tolMs; });
    int good = 0;
    for (int64_t f : found)
        good += std::any_of(truth.begin(), truth.end(), [&](double t) { return std::fabs(double(f) - t) <= tolMs; });
    m.recall = double(hit) / double(truth.size());
    m.precision = double(good) / double(found.size());
    return m;
}

}  // namespace

struct DelayCase {
    int64_t delay;
    double gain;
};
class AlignmentTable : public ::testing::TestWithParam<DelayCase> {};

TEST_P(AlignmentTable, FindsTheKnownOffsetAndGain) {
    vocalfix::SongOptions o;
    o.seconds = 8;
    o.plusDelay = GetParam().delay;
    o.plusGain = GetParam().gain;
    const auto song = vocalfix::makeSong(o);
    const Alignment a = alignPlusToMinus(song.minus, song.plus, song.rate);
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.offset, GetParam().delay);
    EXPECT_NEAR(a.gain, GetParam().gain, 0.02);
    // What is left is the voice: compare with its true share of the plus.
    double ev = 0, ep = 0;
    for (size_t i = 0; i < song.voice.size(); ++i) ev += double(song.voice[i]) * song.voice[i];
    for (float p : song.plus) ep += double(p) * p;
    EXPECT_NEAR(a.residualRatio, ev / ep, 0.03);
    EXPECT_LT(a.residualRatio, kMismatchRatio);
}

INSTANTIATE_TEST_SUITE_P(Offsets, AlignmentTable,
                         ::testing::Values(DelayCase{0, 0.9}, DelayCase{1105, 0.9}, DelayCase{-576, 0.9},
                                           DelayCase{30000, 1.25}, DelayCase{-1, 0.5}));

TEST(VocalAlignment, SubtractionLeavesTheVoice) {
    vocalfix::SongOptions o;
    o.seconds = 6;
    o.plusDelay = 777;
    const auto song = vocalfix::makeSong(o);
    const Alignment a = alignPlusToMinus(song.minus, song.plus, song.rate);
    const auto r = subtractAligned(song.minus, song.plus, a);
    ASSERT_EQ(r.size(), song.minus.size());
    double err = 0, ev = 0;
    for (size_t i = 0; i + 777 < r.size(); ++i) {
        err += std::pow(double(r[i]) - song.voice[i], 2);
        ev += double(song.voice[i]) * song.voice[i];
    }
    EXPECT_LT(err / ev, 1e-3);
}

TEST(VocalAlignment, UnrelatedRecordingsAreAMismatch) {
    vocalfix::SongOptions o;
    o.seconds = 6;
    const auto a = vocalfix::makeSong(o);
    o.seed = 99;
    o.beatsPerMinute = 97;
    const auto b = vocalfix::makeSong(o);
    const VocalTrack t = analyzeDecoded(mono(a.minus, a.rate), nullptr);
    EXPECT_EQ(t.source, VocalTrack::Source::Minus);
    const Mono plus = mono(b.plus, b.rate);
    const VocalTrack m = analyzeDecoded(mono(a.minus, a.rate), &plus);
    EXPECT_TRUE(m.mismatch);
    EXPECT_GT(m.alignment.residualRatio, kMismatchRatio);
    EXPECT_EQ(m.source, VocalTrack::Source::Plus);
    EXPECT_TRUE(m.onsets.empty());
    // The plus's own envelope is shown.
    ASSERT_FALSE(m.envelope.empty());
    const auto own = rmsEnvelope(b.plus.data(), int64_t(b.plus.size()), b.rate, kEnvelopeStepMs);
    EXPECT_EQ(m.envelope, own);
}

TEST(VocalAlignment, SilentOrTinyInputIsNotValid) {
    const std::vector<float> silent(44100, 0.0f), tiny(10, 0.5f);
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(std::sin(double(i) * 0.05));
    EXPECT_FALSE(alignPlusToMinus(silent, tone, 44100).valid);
    EXPECT_FALSE(alignPlusToMinus(tone, silent, 44100).valid);
    EXPECT_FALSE(alignPlusToMinus(tiny, tone, 44100).valid);
    EXPECT_FALSE(alignPlusToMinus(tone, tone, 0).valid);
}

TEST(VocalEnvelope, RmsPerStepOfAKnownSignal) {
    // 1 s of a 0.5-amplitude sine (RMS 0.354) then 0.5 s of silence, at 8 kHz;
    // 5 ms steps = 40 samples, 300 steps in all.
    const int rate = 8000;
    std::vector<float> x(12000, 0.0f);
    for (int i = 0; i < 8000; ++i) x[size_t(i)] = float(0.5 * std::sin(2 * M_PI * 200 * i / rate));
    const auto env = rmsEnvelope(x.data(), int64_t(x.size()), rate, 5);
    ASSERT_EQ(env.size(), 300u);
    for (int k = 0; k < 200; ++k) EXPECT_NEAR(env[size_t(k)], 0.5 / std::sqrt(2.0), 1e-3) << k;
    for (int k = 200; k < 300; ++k) EXPECT_EQ(env[size_t(k)], 0.0f) << k;
    // A partial last step is kept.
    EXPECT_EQ(rmsEnvelope(x.data(), 41, rate, 5).size(), 2u);
    EXPECT_TRUE(rmsEnvelope(x.data(), 0, rate, 5).empty());
}

TEST(VocalOnsets, FoundOnTheResidualNotOnTheDrums) {
    vocalfix::SongOptions o;
    o.seconds = 12;
    o.plusDelay = 1105;
    const auto song = vocalfix::makeSong(o);
    const Mono plus = mono(song.plus, song.rate);
    const VocalTrack t = analyzeDecoded(mono(song.minus, song.rate), &plus);
    ASSERT_EQ(t.source, VocalTrack::Source::Residual);
    EXPECT_FALSE(t.mismatch);
    ASSERT_TRUE(std::is_sorted(t.onsets.begin(), t.onsets.end()));
    const Match m = match(song.onsetMs(), t.onsets, 15);
    EXPECT_GE(m.recall, 0.9);
    EXPECT_GE(m.precision, 0.8);
    // The minus alone gives drum onsets that mostly miss the voice: the
    // detector is only as good as the subtraction.
    const auto drums = OnsetDetector::detect(song.minus.data(), int64_t(song.minus.size()), song.rate);
    EXPECT_LT(match(song.onsetMs(), drums, 15).precision, 0.5);
}

// Voice-like bursts (a 180 Hz pulse train with harmonics up to 3 kHz) over a
// faint noise floor, each starting with a linear attack of the given length:
// the onsets mark where the level starts to rise, whatever the method, not
// the frame or two later where aubio's detection function peaks.
struct AttackCase {
    const char* method;
    int attackMs;
};
class OnsetTiming : public ::testing::TestWithParam<AttackCase> {};

TEST_P(OnsetTiming, OnsetsMarkTheStartOfTheAttack) {
    const int rate = 44100;
    std::vector<float> x(size_t(rate * 8));
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 0.002);
    for (auto& v : x) v = float(noise(rng));
    std::vector<double> truth;
    const int64_t attack = int64_t(GetParam().attackMs) * rate / 1000;
    for (int64_t at = rate / 2 + 137; at + rate / 3 < int64_t(x.size()); at += rate * 37 / 100 + (at % 7) * 911) {
        truth.push_back(double(at) * 1000.0 / rate);
        const int64_t len = rate / 4;
        for (int64_t i = 0; i < len; ++i) {
            const double env =
                std::min({1.0, attack > 0 ? double(i) / double(attack) : 1.0, double(len - i) / (rate / 50.0)});
            double v = 0;
            for (int h = 1; h * 180 < 3000; ++h) v += std::sin(2 * M_PI * 180 * h * double(i) / rate) / h;
            x[size_t(at + i)] += float(0.2 * env * v);
        }
    }
    OnsetOptions oo;
    oo.method = QString::fromLatin1(GetParam().method);
    const auto found = OnsetDetector::detect(x.data(), int64_t(x.size()), rate, oo);
    ASSERT_EQ(found.size(), truth.size());
    for (size_t k = 0; k < truth.size(); ++k) {
        // A fifth of the rise is reached a fifth into the attack.
        const double expected = truth[k] + 0.2 * GetParam().attackMs;
        EXPECT_NEAR(double(found[k]), expected, 5.0) << k << " at " << truth[k] << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Attacks, OnsetTiming,
                         ::testing::Values(AttackCase{"energy", 1}, AttackCase{"energy", 10}, AttackCase{"energy", 30},
                                           AttackCase{"hfc", 1}, AttackCase{"hfc", 10}, AttackCase{"hfc", 30}));

// A syllable sung on from the one before has no rise of its own, only the
// dips between the pulses of the voice: its detection is left where aubio
// put it, not moved back into the syllable before.
TEST(VocalOnsets, LegatoSyllablesAreNotMovedIntoThePreviousOne) {
    vocalfix::SongOptions o;
    o.seconds = 60;
    o.legatoShare = 0.5;
    o.seed = 6;
    const auto song = vocalfix::makeSong(o);
    const auto truth = song.onsetMs();
    for (const char* method : {"energy", "hfc"}) {
        OnsetOptions oo;
        oo.method = QString::fromLatin1(method);
        const auto found = OnsetDetector::detect(song.voice.data(), int64_t(song.voice.size()), song.rate, oo);
        int matched = 0;
        for (const int64_t f : found) {
            double err = 1e9;
            for (const double t : truth)
                if (std::fabs(double(f) - t) < std::fabs(err)) err = double(f) - t;
            if (std::fabs(err) > 50) continue;  // a detection of no syllable: precision, not timing
            ++matched;
            // aubio may come late on a legato syllable; early means moved back
            // into the syllable before.
            EXPECT_GE(err, -10.0) << method << " onset at " << f << " ms";
        }
        EXPECT_GE(matched, int(truth.size()) / 2) << method;
    }
}

// The residual is cut into one part per thread: every count, whatever cuts
// it makes (at a quarter, a third, half...), gives what one pass over the
// whole residual gives, on a plain song and on a legato one (whose sung-on
// syllables come from the changes of pitch and vowel).
TEST(VocalAnalysis, AnyThreadCountGivesTheSameEnvelopeAndOnsets) {
    for (const double legato : {0.0, 0.6}) {
        SCOPED_TRACE(legato);
        vocalfix::SongOptions o;
        o.seconds = 24;
        o.plusDelay = 1105;
        o.seed = 9;
        o.legatoShare = legato;
        const auto song = vocalfix::makeSong(o);
        const Alignment a = alignPlusToMinus(song.minus, song.plus, song.rate);
        const auto residual = subtractAligned(song.minus, song.plus, a);
        const auto envelope = rmsEnvelope(residual.data(), int64_t(residual.size()), song.rate, kEnvelopeStepMs);
        const Mono plus = mono(song.plus, song.rate);
        AnalysisOptions one;
        one.threads = 1;
        one.align.threads = 1;
        const VocalTrack single = analyzeDecoded(mono(song.minus, song.rate), &plus, one);
        const auto& onsets = single.onsets;
        ASSERT_GE(onsets.size(), 30u);
        for (const int threads : {2, 3, 4}) {
            AnalysisOptions opt;
            opt.threads = threads;
            opt.align.threads = threads;
            const VocalTrack t = analyzeDecoded(mono(song.minus, song.rate), &plus, opt);
            ASSERT_EQ(t.source, VocalTrack::Source::Residual) << threads;
            EXPECT_EQ(t.alignment.offset, a.offset) << threads;
            EXPECT_EQ(t.envelope, envelope) << threads;
            EXPECT_EQ(t.onsets, onsets) << threads;
            EXPECT_EQ(t.marks.start, single.marks.start) << threads;
            EXPECT_EQ(t.marks.strength, single.marks.strength) << threads;
        }
    }
}

TEST(VocalAnalysis, DecodesEncodedBytesAndRejectsNoise) {
    vocalfix::SongOptions o;
    o.seconds = 5;
    o.plusDelay = -576;
    const auto song = vocalfix::makeSong(o);
    VocalTrack t;
    QString error;
    ASSERT_TRUE(
        analyzeVocal(vocalfix::wavBytes(song.minus, song.rate), vocalfix::wavBytes(song.plus, song.rate), t, &error));
    EXPECT_EQ(t.alignment.offset, -576);
    EXPECT_EQ(t.source, VocalTrack::Source::Residual);
    EXPECT_EQ(t.lengthMs, 5000);
    EXPECT_EQ(t.envelope.size(), 1000u);

    EXPECT_FALSE(analyzeVocal(QByteArray(5000, 'x'), QByteArray(), t, &error));
    EXPECT_FALSE(error.isEmpty());
    // An undecodable plus leaves the minus's envelope and says so.
    ASSERT_TRUE(analyzeVocal(vocalfix::wavBytes(song.minus, song.rate), QByteArray(5000, 'x'), t, &error));
    EXPECT_TRUE(t.mismatch);
    EXPECT_EQ(t.source, VocalTrack::Source::Minus);
}

TEST(VocalAnalyzer, ReportsProgressAndResultOnItsThread) {
    vocalfix::SongOptions o;
    o.seconds = 5;
    const auto song = vocalfix::makeSong(o);
    VocalAnalyzer an;
    QSignalSpy done(&an, &VocalAnalyzer::finished), prog(&an, &VocalAnalyzer::progress);
    an.start(vocalfix::wavBytes(song.minus, song.rate), vocalfix::wavBytes(song.plus, song.rate));
    EXPECT_TRUE(an.running());
    ASSERT_TRUE(done.wait(20000));
    EXPECT_FALSE(an.running());
    EXPECT_EQ(an.track().source, VocalTrack::Source::Residual);
    ASSERT_FALSE(prog.isEmpty());
    EXPECT_EQ(prog.last().at(0).toInt(), 100);
}

TEST(VocalAnalyzer, ACancelledOrReplacedRunNeverReports) {
    vocalfix::SongOptions o;
    o.seconds = 20;
    const auto a = vocalfix::makeSong(o);
    o.seconds = 3;
    const auto b = vocalfix::makeSong(o);
    VocalAnalyzer an;
    QSignalSpy done(&an, &VocalAnalyzer::finished), failed(&an, &VocalAnalyzer::failed);
    an.start(vocalfix::wavBytes(a.minus, a.rate), vocalfix::wavBytes(a.plus, a.rate));
    an.cancel();
    EXPECT_FALSE(an.running());
    // The song changes: only the second song's result arrives.
    an.start(vocalfix::wavBytes(a.minus, a.rate), vocalfix::wavBytes(a.plus, a.rate));
    an.start(vocalfix::wavBytes(b.minus, b.rate), QByteArray());
    ASSERT_TRUE(done.wait(20000));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents();
    EXPECT_EQ(done.size(), 1);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(an.track().lengthMs, 3000);
    EXPECT_EQ(an.track().source, VocalTrack::Source::Minus);
}

// Syllables sung on from the one before (legato): the level hardly dips, so
// they are found by the change of pitch or vowel. On short residuals of
// legato songs, both with new pitches and with the pitch kept and only the
// vowel changed, nearly every syllable is found, each near its start, and
// with few extra onsets; the level alone misses many of them (the fixture
// really is legato).
struct LegatoCase {
    uint32_t seed;
    double share;
    bool samePitch;
};
void PrintTo(const LegatoCase& c, std::ostream* os) {
    *os << "seed " << c.seed << ", legato " << c.share << (c.samePitch ? ", same pitch" : "");
}
class LegatoSongs : public ::testing::TestWithParam<LegatoCase> {};

TEST_P(LegatoSongs, SungOnSyllablesAreFound) {
    vocalfix::SongOptions o;
    o.seconds = 20;
    o.plusDelay = 441;
    o.seed = GetParam().seed;
    o.legatoShare = GetParam().share;
    o.legatoSamePitch = GetParam().samePitch;
    const auto song = vocalfix::makeSong(o);
    const auto truth = song.onsetMs();
    const Mono plus = mono(song.plus, song.rate);
    const VocalTrack t = analyzeDecoded(mono(song.minus, song.rate), &plus);
    ASSERT_EQ(t.source, VocalTrack::Source::Residual);
    ASSERT_TRUE(std::is_sorted(t.onsets.begin(), t.onsets.end()));
    const Match m = match(truth, t.onsets, 50);
    EXPECT_GE(m.recall, 0.9);
    EXPECT_GE(m.precision, 0.9);
    // Each found syllable start lies near the truth: not moved into the
    // syllable before, not left where the change is half done.
    for (const int64_t f : t.onsets) {
        double err = 1e9;
        for (const double s : truth)
            if (std::fabs(double(f) - s) < std::fabs(err)) err = double(f) - s;
        if (std::fabs(err) <= 50) {
            EXPECT_GE(err, -12.0) << f << " ms";
            EXPECT_LE(err, 16.0) << f << " ms";
        }
    }
    const auto residual = subtractAligned(song.minus, song.plus, t.alignment);
    OnsetOptions levelOnly;
    levelOnly.sungOn = false;
    const auto level = OnsetDetector::detect(residual.data(), int64_t(residual.size()), song.rate, levelOnly);
    EXPECT_LT(match(truth, level, 50).recall, 0.85);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LegatoSongs,
                         ::testing::Values(LegatoCase{6, 0.5, false}, LegatoCase{7, 0.5, false},
                                           LegatoCase{8, 0.8, false}, LegatoCase{6, 0.5, true},
                                           LegatoCase{9, 0.8, true}));

// Without legato syllables the changes of pitch and vowel add nothing: every
// syllable there starts after a gap, where the level finds it.
TEST(VocalOnsets, PlainSongOnsetsAreTheLevelOnes) {
    for (const uint32_t seed : {1u, 5u}) {
        vocalfix::SongOptions o;
        o.seconds = 20;
        o.seed = seed;
        const auto song = vocalfix::makeSong(o);
        const Alignment a = alignPlusToMinus(song.minus, song.plus, song.rate);
        const auto residual = subtractAligned(song.minus, song.plus, a);
        OnsetOptions levelOnly;
        levelOnly.sungOn = false;
        const auto level = OnsetDetector::detect(residual.data(), int64_t(residual.size()), song.rate, levelOnly);
        ASSERT_GE(level.size(), 20u) << seed;
        EXPECT_EQ(OnsetDetector::detect(residual.data(), int64_t(residual.size()), song.rate), level) << seed;
    }
}

// One held note at an even level: its pitch moves by `semitones` (the phase
// running on), or its vowel changes, halfway through; a ±1 % vibrato runs
// all along. A change of a semitone or more, or of the vowel, is a new
// syllable at the change; a smaller step, like the vibrato, is none.
struct ChangeCase {
    double semitones;
    bool vowelChange;
    bool onset;
};
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.semitones << " semitones" << (c.vowelChange ? ", new vowel" : "");
}
class HeldNote : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(HeldNote, OnlyALastingChangeIsASyllable) {
    const int rate = 44100;
    std::vector<float> x(size_t(rate * 3));
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0, 0.001);
    for (auto& v : x) v = float(noise(rng));
    const int64_t start = rate * 3 / 10, change = rate * 13 / 10, end = rate * 23 / 10;
    const double f0 = 180;
    double phase = 0;
    for (int64_t i = start; i < end; ++i) {
        const double t = double(i - start) / rate;
        const bool second = i >= change;
        const double f =
            f0 * (second ? std::pow(2.0, GetParam().semitones / 12) : 1.0) * (1 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
        phase += 2 * M_PI * f / rate;
        const bool other = second && GetParam().vowelChange;
        const double f1 = other ? 300 : 700, f2 = other ? 2300 : 1200;
        double v = 0;
        for (int h = 1; h * f < 4000; ++h) {
            const double fh = h * f;
            v += (std::exp(-std::pow((fh - f1) / 150, 2)) + 0.6 * std::exp(-std::pow((fh - f2) / 250, 2)) + 0.15 / h) *
                 std::sin(h * phase);
        }
        const double env = std::min({1.0, double(i - start) / (rate / 100.0), double(end - i) / (rate / 25.0)});
        x[size_t(i)] += float(0.15 * env * v);
    }
    const auto found = OnsetDetector::detect(x.data(), int64_t(x.size()), rate);
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(double(found.front()), 300, 10);
    const double changeMs = double(change) * 1000.0 / rate;
    if (GetParam().onset) {
        ASSERT_EQ(found.size(), 2u);
        EXPECT_GE(double(found[1]), changeMs - 10);
        EXPECT_LE(double(found[1]), changeMs + 15);
    } else {
        EXPECT_EQ(found.size(), 1u) << (found.size() > 1 ? found[1] : 0) << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, HeldNote,
                         ::testing::Values(ChangeCase{0, false, false}, ChangeCase{0.4, false, false},
                                           ChangeCase{2, false, true}, ChangeCase{-3, false, true},
                                           ChangeCase{0, true, true}));

// Sung syllables with consonants (espeak-ng voices, reverb, a compressor on
// both recordings): the wide-band onsets find nearly every syllable at its
// first consonant, and most of the syllable starts are the right onsets. The
// truth comes from each syllable's own clip; espeak-ng versions differ a
// little, so the thresholds leave room under what this machine measures
// (onsets 0.92–0.97, starts 0.81–0.84 on these 25 s songs; the dip rule that grouped
// onsets before found 0.45).
TEST(VocalAnalysis, ConsonantsOfSungSyllablesAreFound) {
    for (const char* voice : {"ru", "en-us"}) {
        vocalfix::SungOptions so;
        so.voice = QString::fromLatin1(voice);
        so.seconds = 25;
        so.rate = 48000;
        so.plusDelay = 480;
        so.seed = 3;
        const auto song = vocalfix::makeSungSong(so);
        if (song.syllables.isEmpty()) GTEST_SKIP() << "espeak-ng or sox could not be run";
        const auto truth = song.onsetMs();
        ASSERT_GE(truth.size(), 25u);
        const Mono plus = mono(song.plus, song.rate);
        const VocalTrack t = analyzeDecoded(mono(song.minus, song.rate), &plus);
        ASSERT_EQ(t.source, VocalTrack::Source::Residual);
        EXPECT_GE(match(truth, t.onsets, 25).recall, 0.8) << voice;
        EXPECT_GE(match(truth, t.marks.starts(), 25).recall, 0.7) << voice;
        // The old voice band alone (120 Hz–4 kHz, level onsets) misses many of them.
        const auto residual = subtractAligned(song.minus, song.plus, t.alignment);
        OnsetOptions band;
        band.sungOn = false;
        EXPECT_LT(
            match(truth, OnsetDetector::detect(residual.data(), int64_t(residual.size()), song.rate, band), 25).recall,
            match(truth, t.onsets, 25).recall)
            << voice;
    }
}

// The gate: what the subtraction leaves of the backing (here a tenth of it,
// on drums and chords) gives no onsets when the minus is given, however loud,
// while a quiet noise burst like an "с" (40 dB under the loudest drum hit) in
// a quiet moment is found where it starts.
TEST(SpectralOnsetsTest, GateFollowsTheBackingAndKeepsQuietConsonants) {
    vocalfix::SongOptions o;
    o.seconds = 6;
    const auto song = vocalfix::makeSong(o);
    const int rate = song.rate;
    std::vector<float> leftover(song.minus.size());
    for (size_t i = 0; i < leftover.size(); ++i) leftover[i] = 0.1f * song.minus[i];
    const auto gated = SpectralOnsets::detect(leftover.data(), song.minus.data(), int64_t(leftover.size()), rate);
    const auto open = SpectralOnsets::detect(leftover.data(), nullptr, int64_t(leftover.size()), rate);
    EXPECT_LE(gated.size(), 1u);
    EXPECT_GE(open.size(), 10u) << "the leftover alone has onsets: the gate is what removes them";

    std::vector<float> quiet(size_t(rate * 2), 0.0f), none(quiet.size(), 0.0f);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 1);
    const int64_t at = rate;  // 1 s: a 120 ms hiss, high-passed
    double prev = 0;
    for (int64_t i = 0; i < rate * 12 / 100; ++i) {
        const double w = noise(rng);
        quiet[size_t(at + i)] = float(0.003 * (w - prev));
        prev = w;
    }
    const auto found = SpectralOnsets::detect(quiet.data(), none.data(), int64_t(quiet.size()), rate);
    ASSERT_GE(found.size(), 1u);
    EXPECT_NEAR(double(found[0].sample - at) * 1000.0 / rate, 0.0, 5.0);
    for (const SpectralOnset& f : found) {  // nothing in the silence around it
        EXPECT_GE(f.sample, at - rate / 200);
        EXPECT_LE(f.sample, at + rate * 12 / 100);
    }
}

// Onsets grouped into syllables: the strongest rise of a syllable (its vowel)
// is started by the earliest onset shortly before it that brought something
// new (its consonant); a start carries the vowel's strength.
TEST(VocalAnalysis, SyllableMarksStartAtTheConsonantBeforeTheVowel) {
    struct Case {
        const char* what;
        std::vector<int64_t> ms;
        std::vector<float> strength, novelty;
        std::vector<char> start;
        float firstStrength;  // the strength of the first onset afterwards
    };
    const Case cases[] = {
        {"a consonant before its vowel starts the syllable", {1000, 1080}, {0.15f, 0.9f}, {0.8f, 1.0f}, {1, 0}, 0.9f},
        {"the earliest of several new onsets is the start",
         {1000, 1040, 1100},
         {0.12f, 0.15f, 0.9f},
         {0.5f, 0.9f, 1.0f},
         {1, 0, 0},
         0.9f},
        {"a fading vowel's flicker (nothing new) is no start",
         {1000, 1070},
         {0.15f, 0.9f},
         {0.1f, 1.0f},
         {0, 1},
         0.15f},
        {"an onset beyond the lead's reach is none", {1000, 1200}, {0.15f, 0.9f}, {0.9f, 1.0f}, {0, 1}, 0.15f},
        {"the lead never reaches into the previous start",
         {1000, 1030, 1100},
         {0.9f, 0.15f, 0.8f},
         {1.0f, 0.9f, 1.0f},
         {1, 0, 1},
         0.9f},
        {"a weak onset alone starts nothing", {1000}, {0.15f}, {1.0f}, {0}, 0.15f},
        {"a rise in the middle of a louder one is inside it", {1000, 1030}, {0.9f, 0.5f}, {1.0f, 1.0f}, {1, 0}, 0.9f},
    };
    for (const Case& c : cases) {
        const VocalMarks m = syllableMarks(c.ms, c.strength, c.novelty);
        EXPECT_EQ(m.start, c.start) << c.what;
        EXPECT_FLOAT_EQ(m.strength[0], c.firstStrength) << c.what;
        EXPECT_EQ(m.ms, c.ms) << c.what;
    }
}
