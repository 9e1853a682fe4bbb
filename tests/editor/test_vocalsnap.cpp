// Snapping timings onto vocal onsets and the tap-delay calibration.
#include "editortestsupport.h"
#include "tapcalibration.h"
#include "vocalsnap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace vocalsnap;

TEST(VocalSnap, NearestOnsetWithinTheWindow) {
    const std::vector<int64_t> on = {100, 200, 260, 1000};
    struct Case {
        int64_t t, window;
        std::optional<int64_t> want;
    };
    const Case cases[] = {
        {190, 80, 200},                                    // nearest
        {230, 80, 200},                                    // tie 200/260 goes to the earlier
        {231, 80, 260},          {500, 80, std::nullopt},  // nothing within the window
        {920, 80, 1000},                                   // exactly at the edge
        {919, 80, std::nullopt}, {0, 100, 100},           {5000, 80, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(nearestOnset(on, c.t, c.window), c.want) << c.t;
    EXPECT_EQ(nearestOnset({}, 100, 80), std::nullopt);
    EXPECT_EQ(nearestOnsetBetween(on, 190, 80, 200, 5000), 260);  // 200 not after lo
    EXPECT_EQ(nearestOnsetBetween(on, 250, 80, 0, 260), 200);     // 260 not before hi
}

TEST(VocalSnap, TapStampCorrectsTheDelayAndSnaps) {
    const std::vector<int64_t> on = {1000, 1500, 2000};
    struct Case {
        int64_t pos;
        int delay;
        int64_t prevPos, prevStamp;
        bool snap;
        int64_t want;
    };
    const Case cases[] = {
        {1190, 100, -1, -1, false, 1090},  // plain correction
        {1120, 100, -1, -1, true, 1000},   // then the onset 20 ms earlier
        {1160, 100, -1, -1, true, 1060},   // 60 ms off: too far to be sure
        {1300, 100, -1, -1, true, 1200},   // no onset within 80 ms
        {1150, -50, -1, -1, false, 1200},  // a negative delay moves later
        {50, 100, -1, -1, false, 1},       // never at or before 0
        {1210, 100, 1200, 1150, false, 1151},
        {1200, 100, 1200, 1150, false,
         1150},  // the same position: the same stamp at most  // forward: never before the previous tap
        {1130, 100, 1120, 1020, true, 1030},  // the onset 1000 lies before the previous tap
        {900, 100, 1200, 1150, false, 800},   // seeked back: the previous tap does not bind
    };
    const VocalMarks marks = VocalMarks::fromOnsets(on);
    for (const auto& c : cases)
        EXPECT_EQ(tapStamp(c.pos, c.delay, c.prevPos, c.prevStamp, c.snap ? &marks : nullptr, 80), c.want) << c.pos;
}

TEST(VocalSnap, AlignMovesToOnsetsKeepingDurationsAndOrder) {
    LyricTimeline tl;
    fillTimeline(tl, {{u"/a", 1000, 1200},
                      {u"b", 1500, 1700},
                      {u"c", 3000, 3000},
                      {u"d", 3070, 3120},
                      {u"e", 4000, 4000},
                      {u"f", 5000, 5000}});
    const std::vector<int64_t> on = {985, 1515, 3010, 3075, 4010, 4018, 5010, 5045};
    EXPECT_EQ(alignToOnsets(tl, 0, 5, VocalMarks::fromOnsets(on), 80), 4);
    // c goes to 3010 (3075 is much further); d to 3075, after c's new start;
    // e stays: 4010 and 4018 are about as likely; so does f: 5045 is not far
    // enough behind 5010 to make it sure.
    EXPECT_EQ(timesOf(tl), (Times{{985, 1185}, {1515, 1715}, {3010, 3010}, {3075, 3125}, {4000, 4000}, {5000, 5000}}));
    EXPECT_EQ(textsOf(tl), (QStringList{u"/a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs, u"f"_qs}));
}

TEST(VocalSnap, SnapTargetWeighsStartsStrengthAndDistance) {
    struct Case {
        const char* what;
        std::vector<int64_t> ms;
        std::vector<float> strength;
        std::vector<char> start;
        int64_t t;
        std::optional<int64_t> want;
    };
    // Window 80 ms: σ = 24 ms.
    const Case cases[] = {
        {"a lone start", {1020}, {1}, {1}, 1000, 1020},
        {"a start before a nearer vowel onset", {980, 995}, {1, 1}, {1, 0}, 1000, 980},
        {"a vowel onset alone is never taken", {1005}, {1}, {0}, 1000, std::nullopt},
        {"two starts about as near", {985, 1018}, {1, 1}, {1, 1}, 1000, std::nullopt},
        {"a strong start beats a weak nearer one", {995, 1020}, {0.1f, 1}, {1, 1}, 1000, 1020},
        {"a weak start, however near", {1010}, {0.5f}, {1}, 1000, std::nullopt},
        {"a strong start 24 ms off", {1024}, {1}, {1}, 1000, 1024},
        {"a strong start 30 ms off", {1030}, {1}, {1}, 1000, std::nullopt},
        {"beyond the window", {1081}, {1}, {1}, 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        VocalMarks m;
        m.ms = c.ms;
        m.strength = c.strength;
        m.start = c.start;
        EXPECT_EQ(snapTarget(m, c.t, 80), c.want) << c.what;
    }
    VocalMarks one = VocalMarks::fromOnsets({1020});
    EXPECT_EQ(snapTarget(one, 1000, 80, 1020, 5000), std::nullopt);  // not after lo
    EXPECT_EQ(snapTarget(one, 1000, 0), std::nullopt);
}

// Taps scattered around the true syllable starts, on marks like the
// analysis gives (a start's vowel onset after it, some starts missed, some
// false ones): snapping must not make the taps worse, and moves some of them.
TEST(VocalSnap, SnappedTapsAreNeverWorseThanTheTapsThemselves) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> hand(0, 30);
    std::vector<double> plain, snapped;
    int moved = 0;
    for (int song = 0; song < 20; ++song) {
        std::vector<std::pair<int64_t, std::pair<float, char>>> all;
        std::vector<int64_t> truth;
        int64_t t = 1000;
        for (int k = 0; k < 60; ++k) {
            t += 180 + int64_t(u(rng) * 400);
            truth.push_back(t);
            if (u(rng) > 0.1) all.push_back({t + int64_t(hand(rng) / 10), {float(0.7 + 0.3 * u(rng)), 1}});
            all.push_back({t + 40 + int64_t(u(rng) * 60), {float(0.3 + 0.7 * u(rng)), 0}});
            if (u(rng) < 0.2) all.push_back({t + 120 + int64_t(u(rng) * 100), {float(0.1 + 0.3 * u(rng)), 1}});
        }
        std::sort(all.begin(), all.end());
        VocalMarks m;
        for (const auto& a : all)
            if (m.ms.empty() || a.first > m.ms.back()) {
                m.ms.push_back(a.first);
                m.strength.push_back(a.second.first);
                m.start.push_back(a.second.second);
            }
        for (const int64_t tr : truth) {
            const int64_t tap = tr + std::llround(hand(rng));
            plain.push_back(std::fabs(double(tap - tr)));
            const int64_t s = tapStamp(tap, 0, -1, -1, &m, kDefaultWindowMs);
            moved += s != tap;
            snapped.push_back(std::fabs(double(s - tr)));
        }
    }
    auto pct = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v[size_t(p * double(v.size() - 1))];
    };
    EXPECT_LE(pct(snapped, 0.95), pct(plain, 0.95));
    EXPECT_LT(pct(snapped, 0.5), pct(plain, 0.5));
    EXPECT_GT(moved, int(plain.size()) / 10);
}

TEST(VocalSnap, AlignNeverReordersNorOverlaps) {
    // Many random syllables and onsets: whatever the snapping does, starts stay
    // ascending, every end in the block lies between its start and the next start, and a
    // syllable that moved sits on an onset within the window.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        LyricTimeline tl;
        std::vector<Syl> syls;
        std::vector<QString> names;
        uint32_t t = 100;
        const int n = 2 + int(rng() % 30);
        for (int i = 0; i < n; ++i) {
            t += rng() % 150;  // equal starts and close neighbours included
            names.push_back(QString::number(i));
            syls.push_back({nullptr, t, t + uint32_t(rng() % 300)});
        }
        tl.clearLyric();
        for (int i = 0; i < n; ++i) tl.appendLyric(names[size_t(i)], syls[size_t(i)].beg, syls[size_t(i)].end);
        std::vector<int64_t> on;
        for (int k = 0; k < n; ++k) on.push_back(int64_t(rng() % (t + 200)));
        std::sort(on.begin(), on.end());
        const LyricTimeline before = tl;
        const int first = int(rng() % uint32_t(n)), last = first + int(rng() % uint32_t(n - first));
        alignToOnsets(tl, first, last, VocalMarks::fromOnsets(on), 80);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(tl[i].lyric, before[i].lyric);
            ASSERT_LE(tl[i].timeBeg, tl[i].timeEnd) << round << " " << i;
            if (i + 1 < n) {
                ASSERT_LE(tl[i].timeBeg, tl[i + 1].timeBeg) << round << " " << i;
                // Ends inside the block (and just before it) were cut at the next start.
                if (i >= first - 1 && i <= last && tl[i].timeBeg < tl[i + 1].timeBeg) {
                    ASSERT_LT(tl[i].timeEnd, tl[i + 1].timeBeg) << round;
                }
            }
            if (tl[i].timeBeg != before[i].timeBeg) {
                ASSERT_TRUE(i >= first && i <= last) << "moved outside the block";
                ASSERT_TRUE(std::binary_search(on.begin(), on.end(), int64_t(tl[i].timeBeg)));
                ASSERT_LE(std::abs(int64_t(tl[i].timeBeg) - int64_t(before[i].timeBeg)), 80);
            }
        }
    }
}

TEST(VocalSnap, AlignWithoutOnsetsOrOutsideTheListChangesNothing) {
    LyricTimeline tl;
    fillTimeline(tl, {{u"/a", 1000, 1200}, {u"b", 1500, 1700}});
    const LyricTimeline before = tl;
    EXPECT_EQ(alignToOnsets(tl, 0, 1, VocalMarks{}, 80), 0);
    EXPECT_EQ(alignToOnsets(tl, 5, 9, VocalMarks::fromOnsets({1010}), 80), 0);
    EXPECT_EQ(alignToOnsets(tl, 1, 0, VocalMarks::fromOnsets({1010}), 80), 0);
    EXPECT_EQ(tl, before);
}

TEST(TapCalibration, OffsetsPairEachTapWithItsNearestClick) {
    // Clicks at 1000, 1600, 2200, ...
    EXPECT_EQ(tapcal::tapOffsets({1090, 1650, 2150, 2900, 700}, 1000), (std::vector<int64_t>{90, 50, -50, 100, -300}));
}

TEST(TapCalibration, MedianIgnoresOutliersAndTheFirstTaps) {
    struct Case {
        std::vector<int64_t> offsets;
        bool ok;
        int delay;
        int dropped;
    };
    const Case cases[] = {
        // First four (wild) skipped; 12 around 90 with two outliers.
        {{400, -250, 10, 300, 88, 92, 90, 85, 95, 91, 89, 500, 87, 93, -200, 90}, true, 90, 2},
        // An even count: the mean of the two middle values, rounded.
        {{0, 0, 0, 0, 80, 81, 82, 83}, true, 82, 0},
        // Beyond the range: clamped to 300.
        {{0, 0, 0, 0, 450, 452, 455, 460, 458}, true, 300, 0},
        {{0, 0, 0, 0, -420, -410, -415}, true, -300, 0},
        // Too few taps after the first four.
        {{90, 90, 90, 90, 90, 90}, false, 0, 0},
        {{}, false, 0, 0},
        // All equal: MAD 0 keeps the equal ones only.
        {{0, 0, 0, 0, 70, 70, 70, 70, 250}, true, 70, 1},
    };
    for (const auto& c : cases) {
        const auto r = tapcal::calibrate(c.offsets);
        EXPECT_EQ(r.ok, c.ok) << c.offsets.size();
        if (!c.ok) continue;
        EXPECT_EQ(r.delayMs, c.delay) << c.offsets.size();
        EXPECT_EQ(r.dropped, c.dropped) << c.offsets.size();
    }
}

TEST(TapCalibration, RecoversASimulatedHandsDelay) {
    // 16 taps at 120 ms late with ±25 ms scatter, a missed beat and a double tap.
    std::mt19937 rng(3);
    std::normal_distribution<double> scatter(0, 25);
    std::vector<int64_t> taps;
    for (int k = 0; k < tapcal::kBeats; ++k) taps.push_back(500 + k * 600 + 120 + std::llround(scatter(rng)));
    taps[9] += 260;  // late, nearer to the next click
    const auto r = tapcal::calibrate(tapcal::tapOffsets(taps, 500));
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.delayMs, 120, 15);
    EXPECT_GE(r.dropped, 1);
    EXPECT_GT(r.spreadMs, 5);
    EXPECT_LT(r.spreadMs, 40);
}
