// Transport commands without widgets: the pause button, rewind step, the song
// slider's Tag rule, the minus/plus button caption, tempo and level sliders.
#include <gtest/gtest.h>

#include "enginerig.h"
#include "transportcontroller.h"

#include <QTemporaryDir>

using namespace fixtures;

namespace {

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        song = dir.filePath("song.wav");
        ASSERT_TRUE(writeFloatWav(song, 44100 * 20, rampSignal()));
        QObject::connect(&ctl, &TransportController::plusCaptionChanged, [this](const QString &c) { caption = c; });
        ASSERT_TRUE(loadSongFile(rig.engine, song));
    }
    // Plays `ms` and lets the output catch up so the heard position is current.
    int32_t playFor(int ms) {
        rig.out->advanceMs(ms);
        return rig.engine.GetSongPosition();
    }

    QTemporaryDir dir;
    QString song;
    EngineRig rig;
    TransportController ctl{rig.engine};
    QString caption = "?";
};

TEST(TransportRules, RewindStepIsHeightTimesHalfTheScaleInIntegers) {
    struct Case {
        int height, msPerPixel, step;
    } cases[] = {{900, 10, 4500}, {900, 1, 0}, {900, 3, 900}, {0, 10, 0}, {451, 7, 1353}, {300, 20, 3000}};
    for (const Case &c : cases)
        EXPECT_EQ(TransportController::rewindStep(c.height, c.msPerPixel), c.step) << c.height << " " << c.msPerPixel;
}

TEST(TransportRules, CaptionsAndTips) {
    EXPECT_EQ(TransportController::plusCaption(false), "+");
    EXPECT_EQ(TransportController::plusCaption(true), "-");
    EXPECT_EQ(TransportController::sliderTip(-35), "-35");
    EXPECT_EQ(TransportController::sliderTip(80), "80");
}

// The pause mark, "Старт" and "Стоп" are the editing session's (tests/session).

TEST_F(Transport, RewindMovesHalfAPanelAndIgnoresPositionZero) {
    struct Case {
        bool up;
        int32_t playPosition;
        int height, msPerPixel;
        int32_t expected; // position right after the command
    } cases[] = {
        {false, 5000, 900, 10, 9500}, {true, 5000, 900, 10, 500},  {true, 3000, 900, 10, 0},
        {false, 0, 900, 10, 0},       {true, 5000, 900, 1, 5000},  {false, 17000, 900, 10, 20000},
    };
    for (const Case &c : cases) {
        rig.engine.SetSongPosition(c.playPosition);
        if (c.up)
            ctl.rewindUpMenuClick(c.playPosition, c.height, c.msPerPixel);
        else
            ctl.rewindDownMenuClick(c.playPosition, c.height, c.msPerPixel);
        EXPECT_EQ(rig.engine.GetSongPosition(), c.expected)
            << (c.up ? "F3 " : "F4 ") << c.playPosition << " " << c.height << "x" << c.msPerPixel;
    }
}

TEST_F(Transport, OnlyTheUsersSliderMovesSeek) {
    ctl.SongTrackBarChange(7000, 1); // the program following playback
    EXPECT_EQ(rig.engine.GetSongPosition(), 0);
    ctl.SongTrackBarChange(7000, 0);
    EXPECT_EQ(rig.engine.GetSongPosition(), 7000);
    ctl.SongTrackBarChange(1234, 2);
    EXPECT_EQ(rig.engine.GetSongPosition(), 1234);
}

TEST_F(Transport, TempoAndLevelSlidersSetTheEngine) {
    ctl.TempTrackBarChange(-25);
    ctl.TrackBarLevelChange(80);
    EXPECT_EQ(rig.engine.songTempo, -25);
    EXPECT_EQ(rig.engine.songLevel, 80);
    rig.engine.PlaySong();  // "Старт" (the session's command)
    rig.out->advance(EngineRig::kLatency + 8192);
    const int32_t p0 = rig.engine.GetSongPosition();
    const int32_t p1 = playFor(2000);
    EXPECT_NEAR(p1 - p0, 1500, 40);
    // With no song the values are kept for the next one.
    rig.engine.StopSong();  // "Стоп"
    ctl.TempTrackBarChange(10);
    ctl.TrackBarLevelChange(20);
    EXPECT_EQ(rig.engine.songTempo, 10);
    EXPECT_EQ(rig.engine.songLevel, 20);
}

TEST_F(Transport, PlusButtonSwitchesTracksAndShowsWhichIsAudible) {
    ASSERT_TRUE(writeFloatWav(dir.filePath("song+.wav"), 44100 * 20, [](int64_t i, int) { return rampValue(i); }));
    ASSERT_TRUE(loadSongFile(rig.engine, song));
    ASSERT_TRUE(loadPlusFile(rig.engine, dir.filePath("song+.wav")));
    EXPECT_EQ(caption, "+");
    rig.engine.PlaySong();  // "Старт" (the session's command)
    playFor(1500);
    ctl.SpeedButton1Click(); // pause
    const int32_t pos = playFor(100);
    ctl.ButtonPlusClick();
    EXPECT_EQ(caption, "-");
    EXPECT_TRUE(rig.engine.plusActive);
    EXPECT_FALSE(rig.engine.IsSongPaused());
    EXPECT_NEAR(rig.engine.GetSongPosition(), pos, 5);
    ctl.ButtonPlusClick();
    EXPECT_EQ(caption, "+");
    rig.engine.StopSong();  // "Стоп"
    EXPECT_EQ(caption, "+");
}

} // namespace
