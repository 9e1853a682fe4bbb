// The vocal timing aids in the whole window: analysis after the plus loads,
// the lane, the mismatch message, "Выровнять по вокалу" with undo, keyboard
// editing on the timeline, the calibration dialog and its setting.
#include "MainWindow.h"
#include "windowfind.h"
#include "TimelineWidget.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "TapCalibrationDialog.h"
#include "TextPaneWidget.h"
#include "VocalAids.h"
#include "fakeclock.h"
#include "playbackengine.h"
#include "tapcalibration.h"
#include "tapsync.h"
#include "timelineeditor.h"
#include "vocalfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Writes bytes to path and fails the current test if the file can't be opened or the write comes
// up short; an ASSERT here returns only from this helper, so the caller goes on after a failure.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Fixture holding a temporary folder with four WAV files made by vocalfix and a shown, active main
// window whose prompts collect every error in errors and answer every file chooser with
// nextChoice.
class VocalWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        vocalfix::SongOptions o;
        o.seconds = 8;
        // The plus lags the minus by 300; the analysis test expects the alignment offset to come
        // out as exactly this value.
        o.plusDelay = 300;
        song = vocalfix::makeSong(o);
        writeFile(dir.filePath("minus.wav"), vocalfix::wavBytes(song.minus, song.rate));
        writeFile(dir.filePath("plus.wav"), vocalfix::wavBytes(song.plus, song.rate));
        // A different seed and tempo give a plus that does not match the minus; o keeps seconds
        // and plusDelay from above.
        o.seed = 77;
        o.beatsPerMinute = 90;
        const auto other = vocalfix::makeSong(o);
        writeFile(dir.filePath("other.wav"), vocalfix::wavBytes(other.plus, other.rate));
        // short.wav holds 3 s of constant 0.1 samples at 44100 Hz (132300 samples), which the
        // song-change test expects as a 3000 ms track with no onsets.
        writeFile(dir.filePath("short.wav"), vocalfix::wavBytes(std::vector<float>(44100 * 3, 0.1f), 44100));
        w = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        promptsOf(*w).onError = [this](const QString& text) { errors << text; };
        // Every chooser call returns nextChoice whatever its title or filters, so openWithPlus
        // sets it just before triggering the action that asks.
        promptsOf(*w).onChoose = [this](const QString&, const QString&, const QStringList&) { return nextChoice; };
        w->show();
        w->activateWindow();
        // The keyboard tests send their keys to the window handle, so the window must be active
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        ASSERT_NE(named<VocalAids>(&*w, "vocalAids"), nullptr);
    }
    // Opens minus.wav as the song and pauses the engine, then triggers the add-plus action, whose
    // file prompt answers with the given file from dir.
    void openWithPlus(const QString& plus) {
        w->session().openSong(dir.filePath("minus.wav"));
        w->engine().PauseSong();
        nextChoice = dir.filePath(plus);
        named(&*w, "actAddPlus")->trigger();
    }
    // True once the vocal analysis is over: either it is no longer running, or
    // vocalAnalysisFinished arrives within 30 s.
    bool waitAnalysis() {
        EditorSession& s = w->session();
        QSignalSpy done(&s, &EditorSession::vocalAnalysisFinished);
        // Spins the event loop at most three times while the analysis still runs or no finish
        // signal has come, so that a queued start or finish can be delivered before the state is
        // read.
        for (int i = 0; i < 3 && (s.vocalAnalysisRunning() || done.isEmpty()); ++i) QTest::qWait(0);
        // If the analysis already finished before the spy existed, running is false and this
        // returns true without waiting.
        return !s.vocalAnalysisRunning() || done.wait(30000);
    }
    QTemporaryDir dir;
    vocalfix::Song song;
    std::unique_ptr<MainWindow> w;
    QStringList errors;
    QString nextChoice;
};

}  // namespace

TEST_F(VocalWindow, AnalysisAfterThePlusGivesTheLaneAndOnsets) {
    openWithPlus("plus.wav");
    ASSERT_TRUE(waitAnalysis());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const vocal::VocalTrack& t = named<VocalAids>(&*w, "vocalAids")->track();
    // A plus that matches gives a Residual-source track, aligned at the 300 delay set in SetUp.
    EXPECT_EQ(t.source, vocal::VocalTrack::Source::Residual);
    EXPECT_EQ(t.alignment.offset, 300);
    EXPECT_FALSE(t.onsets.empty());
    EXPECT_TRUE(named<VocalAids>(&*w, "vocalAids")->statusLabel->text().startsWith(QStringLiteral("Вокал: ")));
    EXPECT_TRUE(named<VocalAids>(&*w, "vocalAids")->statusProgress->isHidden());

    // The lane shows in the panel's own paint, in the colour of the settings.
    w->settings().colorVocal = 0x00FF00;  // green (COLORREF)
    // Grabs the top 600 pixel rows of the timeline panel, across its whole width.
    const QImage shown = named<TimelineWidget>(&*w, "PBox")
                             ->grab(QRect(0, 0, named<TimelineWidget>(&*w, "PBox")->width(), 600))
                             .toImage();
    // Counts pure green pixels from column 62 rightwards; pixel() returns ARGB, so the mask drops
    // the alpha before comparing.
    int green = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 62; x < shown.width(); ++x) green += (shown.pixel(x, y) & 0xFFFFFF) == 0x00FF00;
    EXPECT_GT(green, 100);
    // Hidden by the menu item (and the setting).
    named(&*w, "actShowVocal")->trigger();
    // The menu item also clears the showVocal setting, which is checked here as 0.
    EXPECT_EQ(w->settings().showVocal, 0);
    const QImage hidden = named<TimelineWidget>(&*w, "PBox")
                              ->grab(QRect(0, 0, named<TimelineWidget>(&*w, "PBox")->width(), 600))
                              .toImage();
    for (int y = 0; y < hidden.height(); ++y)
        for (int x = 62; x < hidden.width(); ++x) ASSERT_NE(hidden.pixel(x, y) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(VocalWindow, AMismatchedPlusIsSaidAndItsOwnEnvelopeShown) {
    openWithPlus("other.wav");
    ASSERT_TRUE(waitAnalysis());
    // other.wav comes from a different seed and tempo, so the analysis flags a mismatch and falls
    // back to the plus's own envelope.
    EXPECT_TRUE(named<VocalAids>(&*w, "vocalAids")->track().mismatch);
    EXPECT_EQ(named<VocalAids>(&*w, "vocalAids")->track().source, vocal::VocalTrack::Source::Plus);
    EXPECT_EQ(named<VocalAids>(&*w, "vocalAids")->statusLabel->text(),
              QStringLiteral("Плюс не совпадает с минусом: показана огибающая плюса"));
    // Snapping has nothing to snap to.
    named(&*w, "actSnapVocal")->trigger();
    // With no onsets to use, the snap action leaves the tap sync without snap onsets.
    EXPECT_EQ(w->session().tapSync().snapOnsets, nullptr);
}

TEST_F(VocalWindow, ASongChangeCancelsTheRunningAnalysis) {
    openWithPlus("plus.wav");
    // Opening short.wav right after adding the plus may land while the first analysis is still
    // running.
    w->session().openSong(dir.filePath("short.wav"));  // while the first analysis may still run
    ASSERT_TRUE(waitAnalysis());
    // The extra 200 ms gives a late result from the cancelled analysis time to arrive and
    // overwrite the track before the checks.
    QTest::qWait(200);
    const vocal::VocalTrack& t = named<VocalAids>(&*w, "vocalAids")->track();
    // The track now belongs to short.wav: 3000 ms long, Minus source because it has no plus, and
    // no onsets.
    EXPECT_EQ(t.lengthMs, 3000);
    EXPECT_EQ(t.source, vocal::VocalTrack::Source::Minus);
    EXPECT_TRUE(t.onsets.empty());
}

TEST_F(VocalWindow, AlignToVocalAndKeyboardEditingOnTheTimeline) {
    openWithPlus("plus.wav");
    ASSERT_TRUE(waitAnalysis());
    // The four strongest syllable starts.
    const VocalMarks& marks = named<VocalAids>(&*w, "vocalAids")->track().marks;
    std::vector<std::pair<float, int64_t>> strong;
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks.isStart(i)) strong.push_back({-marks.strengthAt(i), marks.ms[i]});
    ASSERT_GE(strong.size(), 4u);
    std::sort(strong.begin(), strong.end());
    std::vector<int64_t> onsets;
    for (int i = 0; i < 4; ++i) onsets.push_back(strong[size_t(i)].second);
    // The four strongest are then put back into time order, so syllable i matches onset i.
    std::sort(onsets.begin(), onsets.end());
    // Four syllables 10 ms after them.
    LyricTimeline four;
    // Each syllable begins and ends 10 ms after its onset, so aligning must move every begin back
    // by exactly 10.
    for (int i = 0; i < 4; ++i)
        four.appendLyric(QStringLiteral("s%1").arg(i), uint32_t(onsets[size_t(i)] + 10),
                         uint32_t(onsets[size_t(i)] + 10));
    w->session().loadTimeline(four);
    named(&*w, "actAlignVocal")->trigger();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(int64_t(w->session().state().lyrics[i].timeBeg), onsets[size_t(i)]);
    w->session().undo();
    // A single undo brings back all four +10 times, so the alignment is one step.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(int64_t(w->session().state().lyrics[i].timeBeg), onsets[size_t(i)] + 10);
    // "Расставить по вокалу": untimed syllables onto syllable starts, in order, as one step.
    LyricTimeline untimed;
    for (int i = 0; i < 6; ++i)
        untimed.appendLyric((i % 3 == 0 ? QStringLiteral("/s%1") : QStringLiteral("s%1")).arg(i), 0, 0);
    w->session().loadTimeline(untimed);
    QAction* place = named(&*w, "actPlaceVocal");
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->text(), QStringLiteral("Расставить по вокалу"));
    place->trigger();
    const auto starts = marks.starts();
    const LyricTimeline& placed = w->session().state().lyrics;
    ASSERT_EQ(placed.countLyric(), 6);
    int onStart = 0;
    for (int i = 0; i < 6; ++i) {
        // std::binary_search needs starts in ascending order; each placed begin that lands exactly
        // on a syllable start adds one.
        onStart += std::binary_search(starts.begin(), starts.end(), int64_t(placed[i].timeBeg));
        if (i > 0) EXPECT_GT(placed[i].timeBeg, placed[i - 1].timeBeg);
    }
    // At least five of the six must land on a start, and every begin must be strictly later than
    // the one before.
    EXPECT_GE(onStart, 5);
    w->session().undo();
    // One undo restores the untimed timeline exactly, so the placement was a single step.
    EXPECT_EQ(w->session().state().lyrics, untimed);
    w->session().loadTimeline(four);

    // Arrows on the timeline select and nudge; in the text pane they stay the pane's.
    w->engine().SetSongPosition(0);
    w->session().updatePlayPosition();
    named<QScrollArea>(&*w, "ScrollBox1")->setFocus();
    // The first Down from position 0 selects syllable 0 and the second selects syllable 1.
    QTest::keyClick(w->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(w->session().state().selectedIndex, 0);
    QTest::keyClick(w->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(w->session().state().selectedIndex, 1);
    const uint32_t t1 = w->session().state().lyrics[1].timeBeg;
    QTest::keyClick(w->windowHandle(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(w->windowHandle(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(w->windowHandle(), Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
    // Worked sum: Alt+Down twice is +10 +10 and Alt+Shift+Up is −1, giving t1 + 19.
    EXPECT_EQ(w->session().state().lyrics[1].timeBeg, t1 + 19);
    w->session().undo();  // the burst is one step
    EXPECT_EQ(w->session().state().lyrics[1].timeBeg, t1);
    w->textPane().setFocus();
    QTest::keyClick(w->windowHandle(), Qt::Key_Down);
    // With the text pane focused, a plain Down leaves the timeline selection alone.
    EXPECT_EQ(w->session().state().selectedIndex, 1);
    // The nudges are the window's: they reach the timeline from the text pane,
    // which keeps its own arrows and typing.
    w->textPane().setPlainText(QStringLiteral("ла\nла"));
    w->textPane().moveCursor(QTextCursor::Start);
    // From the text pane Alt+Down still nudges by +10, and Alt+Shift+Up then takes 1 back, giving
    // t1 + 9.
    QTest::keyClick(w->windowHandle(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(w->session().state().lyrics[1].timeBeg, t1 + 10);
    QTest::keyClick(w->windowHandle(), Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(w->session().state().lyrics[1].timeBeg, t1 + 9);
    QTest::keyClick(w->windowHandle(), Qt::Key_Down);
    QTest::keyClick(w->windowHandle(), 'x');
    // The plain Down moved the pane cursor to the second line, so 'x' is typed at that line's
    // start.
    EXPECT_EQ(w->textPane().toPlainText(), QStringLiteral("ла\nxла")) << "the pane's own arrow moved its cursor";
    // One undo removes both nudges made from the pane, back to t1.
    w->session().undo();
    EXPECT_EQ(w->session().state().lyrics[1].timeBeg, t1);
    QTest::keyClick(w->windowHandle(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(w->session().lineLooping()) << "Ctrl+L from the text pane";
    QTest::keyClick(w->windowHandle(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(w->session().lineLooping());

    // Ctrl+Space plays from 1 s before the selected syllable.
    named<QScrollArea>(&*w, "ScrollBox1")->setFocus();
    QTest::keyClick(w->windowHandle(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(w->engine().IsSongPaused());
    // t1 is uint32_t, so it is widened before subtracting 1000; in unsigned arithmetic a begin
    // under 1 s would wrap instead of going negative. The playing position may be up to 150 ms
    // off.
    EXPECT_NEAR(w->engine().GetSongPosition(), int64_t(t1) - 1000, 150);
    // Ctrl+L loops the line until pressed again.
    QTest::keyClick(w->windowHandle(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(w->session().lineLooping());
    QTest::keyClick(w->windowHandle(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(w->session().lineLooping());
}

TEST_F(VocalWindow, SettingsMenuHoldsTheDialogAndTheCalibration) {
    QMenu* setup = named<QMenu>(&*w, "menuSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(w->menuBar()->actions().contains(setup->menuAction()));
    EXPECT_TRUE(setup->actions().contains(named(&*w, "actSettings")));
    // openCalibration hands back the dialog it opened, or null on failure.
    TapCalibrationDialog* dlg = named<VocalAids>(&*w, "vocalAids")->openCalibration();
    ASSERT_NE(dlg, nullptr);
    // The clicks play on an output of their own: the heard position moves.
    dlg->start();
    // On failure to start, the result label's text is printed as the reason.
    ASSERT_TRUE(dlg->running()) << dlg->ResultLabel->text().toStdString();
    QTest::qWait(300);
    dlg->tap();
    // One tap after 300 ms is counted and shown in the result label.
    EXPECT_EQ(dlg->ResultLabel->text(), QStringLiteral("Нажатий: 1"));
    dlg->DelayEdit->setValue(75);  // typed by hand
    dlg->accept();
    // Accepting stores the hand-typed delay both in the settings and in the session's tap sync.
    EXPECT_EQ(w->settings().tapDelay, 75);
    EXPECT_EQ(w->session().tapSync().tapDelayMs, 75);
}

// "Начать" again after a run that ended by itself plays the clicks again from
// the start, on the real output.
TEST_F(VocalWindow, SecondCalibrationRunPlaysTheClicksAgain) {
    TapCalibrationDialog* dlg = named<VocalAids>(&*w, "vocalAids")->openCalibration();
    ASSERT_NE(dlg, nullptr);
    // A full run lasts from the first click through kBeats click periods.
    const int runMs = TapCalibrationDialog::kFirstClickMs + tapcal::kBeats * tapcal::kClickPeriodMs;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        named<QPushButton>(dlg, "StartButton")->click();
        ASSERT_TRUE(dlg->running()) << dlg->ResultLabel->text().toStdString();
        // After 1.5 s the run is still going and the dialog's clock has moved to between 1000 and
        // 2500, which shows the clicks really play.
        QTest::qWait(1500);
        EXPECT_TRUE(dlg->running());
        const int32_t heard = dlg->clock().GetSongPosition();
        EXPECT_GT(heard, 1000);
        EXPECT_LT(heard, 2500);
        QElapsedTimer t;
        t.start();
        while (dlg->running() && t.elapsed() < runMs + 3000) QTest::qWait(50);
        EXPECT_FALSE(dlg->running()) << "the run ends once the last click has passed";
    }
    dlg->close();
}

TEST(TapCalibrationWindow, TapsAlongTheClicksGiveTheDelay) {
    FakeClock clock;
    // The fake clock only moves when the test sets its position, so each tap lands at an exact
    // time.
    TapCalibrationDialog dlg(clock, 0);
    int started = 0, stopped = 0;
    // startClicks reports success on every call; stopClicks only counts its calls.
    dlg.startClicks = [&] { return ++started > 0; };
    dlg.stopClicks = [&] { ++stopped; };
    dlg.show();
    dlg.start();
    ASSERT_TRUE(dlg.running());
    // Wild first taps, then 110 ms late with a little scatter and one stray tap.
    const int late[] = {300, -200, 20, 250, 105, 112, 108, 115, 110, 104, 111, 109, 400, 113, 107, 110};
    for (int k = 0; k < tapcal::kBeats; ++k) {
        // Each tap is placed at its click's time plus its offset.
        clock.position = TapCalibrationDialog::kFirstClickMs + k * tapcal::kClickPeriodMs + late[k];
        QTest::keyClick(&dlg, Qt::Key_Space);
    }
    dlg.finish();
    EXPECT_FALSE(dlg.running());
    EXPECT_EQ(stopped, 1);
    // Despite the outliers the delay comes out as 110, and finish stops the clicks exactly once.
    EXPECT_EQ(dlg.delay(), 110);
    EXPECT_TRUE(dlg.ResultLabel->text().contains(QStringLiteral("110 мс"))) << dlg.ResultLabel->text().toStdString();
    // Too few taps: the value stays.
    dlg.start();
    // A single tap is too few: the delay keeps the 110 of the run before, and the label says so.
    QTest::keyClick(&dlg, Qt::Key_Space);
    dlg.finish();
    EXPECT_EQ(dlg.delay(), 110);
    EXPECT_TRUE(dlg.ResultLabel->text().startsWith(QStringLiteral("Слишком мало")));
}

TEST(TapCalibrationWindow, TheClickTrackHasItsClicksWhereTheDialogExpectsThem) {
    // At 8000 Hz each millisecond is 8 samples, which gives the expected sample positions below.
    const QByteArray wav = TapCalibrationDialog::clickTrackWav(8000);
    ASSERT_GT(wav.size(), 44);
    // Skips a 44-byte header and reads the rest as 16-bit samples.
    const auto* pcm = reinterpret_cast<const int16_t*>(wav.constData() + 44);
    const int64_t n = (wav.size() - 44) / 2;
    // Every click starts exactly at its time; nothing sounds between the clicks.
    std::vector<int64_t> starts;
    for (int64_t i = 1; i < n; ++i)
        if (pcm[i] != 0 && pcm[i - 1] == 0 && (starts.empty() || i - starts.back() > 800)) starts.push_back(i);
    ASSERT_EQ(starts.size(), size_t(tapcal::kBeats));
    for (int k = 0; k < tapcal::kBeats; ++k)
        EXPECT_NEAR(starts[size_t(k)], (TapCalibrationDialog::kFirstClickMs + k * tapcal::kClickPeriodMs) * 8, 1) << k;
}
