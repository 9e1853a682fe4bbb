// The main window's transport wiring, on the manual-clock output.
#include <gtest/gtest.h>
#include "windowfind.h"

#include "MainWindow.h"
#include "TVideoF.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "audiofixtures.h"
#include "playbackengine.h"
#include "TimingPane.h"
#include "TransportBar.h"

#include <QAction>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

using namespace fixtures;

namespace {

// Each test gets a fresh temporary folder holding two generated 30-second float WAV files and a
// main window rooted there. The engine's output is then replaced by a ManualClockOutput, so
// playback time moves only when a test advances it.
class WindowTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        song = dir.filePath("song.wav");
        // 44100 * 30 frames; the loading test expects this to come out as a song length of 30000
        // ms.
        ASSERT_TRUE(writeFloatWav(song, 44100 * 30, rampSignal()));
        // This file has the song's name with a "+" added and sits beside it. After song.wav is
        // opened, the loading test expects the plus button and actClearPlus to be enabled.
        ASSERT_TRUE(writeFloatWav(dir.filePath("song+.wav"), 44100 * 30, [](int64_t i, int) { return rampValue(i); }));
        w = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        // The empty handler takes the place of the error prompt, so an error during loading raises
        // no dialog.
        promptsOf(*w).onError = [](const QString&) {};
        ASSERT_TRUE(&w->engine());
        EXPECT_EQ(&w->session().engine(), &w->engine());
        // The streamed message ties this expectation to the environment variable it names.
        EXPECT_STREQ(w->engine().output()->name(), "silent") << "QUINDO_AUDIO_OUTPUT=silent must be honoured";
        // out is a non-owning pointer taken before ownership passes to the engine; the tests use
        // it to advance the clock.
        auto o = std::make_unique<ManualClockOutput>(0, 256);
        out = o.get();
        w->engine().PlayerInit(std::move(o));
    }
    QTemporaryDir dir;
    QString song;
    std::unique_ptr<MainWindow> w;
    ManualClockOutput* out = nullptr;
};

// Opening the song sets the length, the slider maximum, the plus controls and the preview. A
// start, one second of play, a plus toggle and a stop then check the button caption and the
// engine's channels.
TEST_F(WindowTransport, LoadingUpdatesTheSliderThePlusButtonAndTheVideoWindow) {
    w->session().openSong(song);
    ASSERT_TRUE(w->session().hasSong());
    EXPECT_EQ(w->session().state().songLength, 30000);
    EXPECT_EQ(named<QSlider>(w.get(), "SongTrackBar")->maximum(), 30000);
    EXPECT_EQ(w->engine().GetSongPosition(), 0) << "setting the maximum must not seek";
    EXPECT_TRUE(named<QPushButton>(w.get(), "ButtonPlus")->isEnabled());
    EXPECT_TRUE(named(&*w, "actClearPlus")->isEnabled());
    EXPECT_TRUE(named<TVideoF>(&*w, "VideoF")->playFlag()) << "the preview plays with the song";

    named(&*w, "actStart")->trigger();
    // Advancing 1000 ms means the plus is switched on during playback and not at position 0.
    out->advanceMs(1000);
    named<QPushButton>(w.get(), "ButtonPlus")->click();
    EXPECT_EQ(named<QPushButton>(w.get(), "ButtonPlus")->text(), "-");
    EXPECT_TRUE(w->engine().plusActive);
    named(&*w, "actStop")->trigger();
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->playFlag());
    EXPECT_EQ(named<QPushButton>(w.get(), "ButtonPlus")->text(), "+");
    // After stop, the caption is back to "+" and minusChannel is reset to 0.
    EXPECT_EQ(w->engine().minusChannel, 0u);
}

// The pause action both pauses and checks itself. SpeedButton1 resumes without clearing the check,
// stop clears it, and start plays at once without pausing.
TEST_F(WindowTransport, PauseMenuMarkAndPauseButton) {
    w->session().openSong(song);
    ASSERT_TRUE(w->session().hasSong());
    named(&*w, "actStart")->trigger();
    EXPECT_FALSE(w->engine().IsSongPaused());
    named(&*w, "actPause")->trigger();
    EXPECT_TRUE(w->engine().IsSongPaused());
    EXPECT_TRUE(named(&*w, "actPause")->isChecked());
    named<QToolButton>(w.get(), "SpeedButton1")->click();
    EXPECT_FALSE(w->engine().IsSongPaused());
    EXPECT_TRUE(named(&*w, "actPause")->isChecked()) << "the pause button leaves the mark alone";
    named(&*w, "actStop")->trigger();
    EXPECT_FALSE(named(&*w, "actPause")->isChecked());
    named(&*w, "actStart")->trigger();  // plays at once
    EXPECT_FALSE(w->engine().IsSongPaused());
    EXPECT_FALSE(named(&*w, "actPause")->isChecked());
    named(&*w, "actPause")->trigger();
    EXPECT_TRUE(w->engine().IsSongPaused());
    EXPECT_TRUE(named(&*w, "actPause")->isChecked());
}

TEST_F(WindowTransport, SlidersAndRewindDriveTheEngine) {
    w->session().openSong(song);
    ASSERT_TRUE(w->session().hasSong());
    named(&*w, "actStart")->trigger();
    out->advanceMs(2000);
    // TimerTimer copies the engine position into the state and the slider. The position is exactly
    // 2000 because only the manual clock moved.
    w->TimerTimer();  // follows playback without seeking
    EXPECT_EQ(w->session().state().playPosition, 2000);
    EXPECT_EQ(named<QSlider>(w.get(), "SongTrackBar")->value(), 2000);
    EXPECT_EQ(w->engine().GetSongPosition(), 2000);

    named<QSlider>(w.get(), "SongTrackBar")->setValue(9000);  // a move by the user
    // setValue emits valueChanged as a drag would, and the engine is expected to seek to the new
    // value.
    EXPECT_EQ(w->engine().GetSongPosition(), 9000);
    w->TimerTimer();
    // The same formula as TimingPane::rewindStep: the viewport height times msPerPixel / 2 in
    // integers. For example, height 450 and msPerPixel 10 give 450 * 5 = 2250 ms.
    const int step =
        named<QScrollArea>(&*w, "ScrollBox1")->viewport()->height() * (w->session().state().msPerPixel / 2);
    ASSERT_GT(step, 0);
    named(&*w, "actRewindDown")->trigger();
    // actRewindDown moves forward by one step, clamped at the 30000 ms end. With a step of 2250
    // this gives 11250.
    EXPECT_EQ(w->engine().GetSongPosition(), std::min(9000 + step, 30000));
    w->TimerTimer();
    named(&*w, "actRewindUp")->trigger();
    // actRewindUp moves back by one step from the clamped forward position, clamped at 0.
    EXPECT_EQ(w->engine().GetSongPosition(), std::max(std::min(9000 + step, 30000) - step, 0));

    named<QSlider>(w.get(), "TempTrackBar")->setValue(-20);
    named<QSlider>(w.get(), "TrackBarLevel")->setValue(70);
    // The tempo and level sliders pass their values straight into the engine fields.
    EXPECT_EQ(w->engine().songTempo, -20);
    EXPECT_EQ(w->engine().songLevel, 70);
}

// The rewind step is the timing pane's: its visible height times half the
// scale, in integers.
TEST(TimingPaneRules, RewindStepIsHeightTimesHalfTheScaleInIntegers) {
    struct Case {
        int height, msPerPixel, step;
    } cases[] = {{900, 10, 4500}, {900, 1, 0}, {900, 3, 900}, {0, 10, 0}, {451, 7, 1353}, {300, 20, 3000}};
    for (const Case& c : cases)
        EXPECT_EQ(TimingPane::rewindStep(c.height, c.msPerPixel), c.step) << c.height << " " << c.msPerPixel;
    // The caption helper matches the button: "+" when the plus is off and "-" when it is on.
    EXPECT_EQ(TransportBar::plusCaption(false), "+");
    EXPECT_EQ(TransportBar::plusCaption(true), "-");
}

}  // namespace
