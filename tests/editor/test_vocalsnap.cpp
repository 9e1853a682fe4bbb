// Snapping timings onto vocal onsets and the tap-delay calibration.
#include "editortestsupport.h"
#include "tapcalibration.h"
#include "vocalsnap.h"

#include <gtest/gtest.h>

#include <random>

using namespace vocalsnap;

TEST(VocalSnap, NearestOnsetWithinTheWindow) {
    const std::vector<int64_t> on = {100, 200, 260, 1000};
    struct Case {
        int64_t t, window;
        std::optional<int64_t> want;
    };
    const Case cases[] = {
        {190, 80, 200},          // nearest
        {230, 80, 200},          // tie 200/260 goes to the earlier
        {231, 80, 260},
        {500, 80, std::nullopt}, // nothing within the window
        {920, 80, 1000},         // exactly at the edge
        {919, 80, std::nullopt},
        {0, 100, 100},
        {5000, 80, std::nullopt},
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
        {1190, 100, -1, -1, false, 1090},   // plain correction
        {1160, 100, -1, -1, true, 1000},    // then the onset 60 ms earlier
        {1300, 100, -1, -1, true, 1200},    // no onset within 80 ms
        {1150, -50, -1, -1, false, 1200},   // a negative delay moves later
        {50, 100, -1, -1, false, 1},        // never at or before 0
        {1210, 100, 1200, 1150, false, 1151},
        {1200, 100, 1200, 1150, false, 1150},  // the same position: the same stamp at most  // forward: never before the previous tap
        {1130, 100, 1120, 1020, true, 1030},   // the onset 1000 lies before the previous tap
        {900, 100, 1200, 1150, false, 800},    // seeked back: the previous tap does not bind
    };
    for (const auto& c : cases)
        EXPECT_EQ(tapStamp(c.pos, c.delay, c.prevPos, c.prevStamp, c.snap ? &on : nullptr, 80), c.want) << c.pos;
}

TEST(VocalSnap, AlignMovesToOnsetsKeepingDurationsAndOrder) {
    LyricTimeline tl;
    fillTimeline(tl, {{u"/a", 1000, 1200}, {u"b", 1500, 1700}, {u"c", 3000, 3000}, {u"d", 3050, 3100}});
    const std::vector<int64_t> on = {960, 1560, 3020, 3030};
    EXPECT_EQ(alignToOnsets(tl, 0, 3, on, 80), 4);
    // c snaps to 3020; d's nearest is 3030, after c's new start and free.
    EXPECT_EQ(timesOf(tl), (Times{{960, 1160}, {1560, 1760}, {3020, 3020}, {3030, 3080}}));
    EXPECT_EQ(textsOf(tl), (QStringList{u"/a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}));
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
        alignToOnsets(tl, first, last, on, 80);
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
    EXPECT_EQ(alignToOnsets(tl, 0, 1, {}, 80), 0);
    EXPECT_EQ(alignToOnsets(tl, 5, 9, {1010}, 80), 0);
    EXPECT_EQ(alignToOnsets(tl, 1, 0, {1010}, 80), 0);
    EXPECT_EQ(tl, before);
}

TEST(TapCalibration, OffsetsPairEachTapWithItsNearestClick) {
    // Clicks at 1000, 1600, 2200, ...
    EXPECT_EQ(tapcal::tapOffsets({1090, 1650, 2150, 2900, 700}, 1000),
              (std::vector<int64_t>{90, 50, -50, 100, -300}));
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
