// Figures of the timing editor: timeline paint time, one drag step of a large
// block, and how far a tap's stamp lies from the position heard at the key press.
#include "MainWindow.h"
#include "editorsession.h"
#include "TextPaneWidget.h"
#include "tapsync.h"
#include "timelineeditor.h"
#include "timelinepaint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sorts a copy; for an even count it returns the upper of the two middle samples.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The benchmark sets position directly; the song always reports active and never paused.
struct ManualClock : SongClock {
    int32_t position = 0;
    int32_t GetSongPosition() override { return position; }
    void SetSongPosition(int32_t ms) override { position = ms; }
    bool IsSongActive() override { return true; }
    bool IsSongPaused() override { return false; }
};

// Every 7th syllable starts a line with '/'; begins are spacing apart from 1000 ms, each ending
// half a spacing later, and left alternates between 100 and 70.
void fill(EditorState& state, int count, uint32_t spacing) {
    state.lyrics.arrLyric.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        TMyLyric& l = state.lyrics[i];
        l.lyric = (i % 7 == 0) ? QStringLiteral("/ла") : QStringLiteral("ла ");
        l.timeBeg = uint32_t(i) * spacing + 1000;
        l.timeEnd = l.timeBeg + spacing / 2;
        l.left = i % 2 ? 100 : 70;
    }
}

TimelineStyle benchStyle() {
    TimelineStyle s;
    s.panelFont = QFont(QStringLiteral("DejaVu Sans"), 8, QFont::Bold);
    s.lyricFontName = QStringLiteral("DejaVu Sans");
    s.LyricFontSize = 14;
    return s;
}

// Median time of one paint of a 1600 px view, over views spread along the timeline.
double paintMedianMs(int syllables) {
    EditorState state;
    fill(state, syllables, 300);
    state.blockBegin = syllables / 3;
    state.blockEnd = syllables / 2;
    const TimelineStyle style = benchStyle();
    const int viewHeight = 1600;
    // Height is the last end time divided by 10 plus 2000; for 10000 syllables the last begin is
    // 9999 * 300 + 1000 = 2998700, end 2998850, so 299885 + 2000 = 301885 px.
    const int surfaceHeight = int(state.lyrics.arrLyric.back().timeEnd / 10) + 2000;
    QImage image(208, viewHeight, QImage::Format_RGB32);
    std::vector<double> samples;
    const int runs = 300;
    // The first 20 runs are unrecorded warm-up; run % runs makes runs 300..319 reuse the first 20
    // positions, so the 300 samples cover each of 300 evenly spaced tops once.
    for (int run = 0; run < runs + 20; ++run) {
        const int top = int(int64_t(surfaceHeight - viewHeight) * (run % runs) / runs);
        state.cursorY = top + 100;
        // The painter is destroyed inside the timed span, so ending the paint counts too.
        const auto t0 = Clock::now();
        {
            QPainter p(&image);
            p.translate(0, -top);
            PBoxPaint(p, state, style, {top, viewHeight, 208, surfaceHeight});
        }
        const auto t1 = Clock::now();
        if (run >= 20) samples.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return median(samples);
}

double dragStepMs() {
    EditorState state;
    ManualClock clock;
    fill(state, 3000, 300);
    state.songLength = 3000 * 300 + 10000;
    state.blockBegin = 1000;
    state.blockEnd = 1999;
    TimelineEditor editor(state, clock);
    int notified = 0;
    // Painting is stubbed out so only editing work is timed; each applied step calls
    // timelineChanged, which counts it.
    editor.repaintTimeline = [] {};
    editor.timelineChanged = [&] { ++notified; };
    // Syllable 1500 begins at 451000 ms, so y0 = 45100 + 1 = 45101 lies inside the block
    // 1000..1999 set above.
    const int y0 = int(state.lyrics[1500].timeBeg / 10) + 1;
    editor.PBoxMouseDown(100, y0, Qt::LeftButton, Qt::NoModifier);
    std::vector<double> samples;
    for (int i = 0; i < 2000; ++i) {
        const int y = y0 + ((i % 2) ? 0 : 2);  // two pixels down, then back
        const auto t0 = Clock::now();
        editor.PBoxMouseMove(100, y);
        const auto t1 = Clock::now();
        samples.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    editor.PBoxMouseUp(100, y0, Qt::LeftButton);
    // Every move shifts the pointer by 2 px, so 2000 notifications are expected; a shortfall is
    // reported but the median is still returned.
    if (notified != 2000) std::fprintf(stderr, "drag steps not all applied: %d\n", notified);
    return median(samples);
}

// Song time runs on a manual clock in 1 ms steps; the refresh timer reads it
// every 30 ms; taps come at irregular moments through the key handler.
void tapStampError(int& maxError, int& maxTickAge, int& taps) {
    EditorState state;
    ManualClock clock;
    QStringList text;
    for (int i = 0; i < 200; ++i) text << QStringLiteral("при=вет мир да=ле=ко");
    StringListLines pane(text);
    TapSync sync(state, pane, clock);
    state.songLength = 600000;
    sync.StartSynhroButtonClick();
    maxError = maxTickAge = taps = 0;
    int nextTap = 1000;
    // Simulated song time advances 1 ms per step, up to 300 s, and stops early once sync mode
    // ends.
    for (int32_t ms = 1; ms < 300000 && state.syncMode; ++ms) {
        clock.position = ms;
        // playPosition holds the last refresh value, at most 29 ms old, as the screen would show
        // it.
        if (ms % 30 == 0) state.playPosition = clock.GetSongPosition();  // the refresh tick
        if (ms == nextTap) {
            const int tickValue = state.playPosition;
            const int before = state.lyrics.countLyric();
            // 32 is the space key code; only a tap that adds exactly one syllable is measured.
            sync.mKeyPress(32);
            if (state.lyrics.countLyric() == before + 1) {
                const int idx = state.lyrics.findLyricIndex(ms);
                // The index is capped at the last syllable before its begin time is read; the
                // error is the distance from the clock at the press.
                const int stamped = int(state.lyrics[std::min(idx, state.lyrics.countLyric() - 1)].timeBeg);
                maxError = std::max(maxError, std::abs(stamped - ms));
                // How stale the refreshed position was at the moment of the tap.
                maxTickAge = std::max(maxTickAge, ms - tickValue);
                ++taps;
            }
            nextTap += 97 + (ms * 7919) % 211;  // 97 .. 307 ms apart
        }
    }
}

// The same through the main window: the refresh timer's tick every 30 ms, and
// space pressed in the text pane as a key event.
void windowTapStampError(int& maxError, int& taps) {
    QTemporaryDir dir;
    // Both paths point into a temporary directory, so no user files are touched.
    MainWindow w(MainWindowOptions{dir.path(), dir.filePath("user")});
    ManualClock clock;
    // The manual clock replaces the session's time source so the loop controls song time.
    w.session().setClockSource(&clock);
    w.session().setSongLength(600000);
    QStringList text;
    for (int i = 0; i < 100; ++i) text << QStringLiteral("при=вет мир да=ле=ко");
    w.textPane().setText(text.join(u'\n'));
    // Sync is started through the button found by its object name, as a user click would.
    w.findChild<QAbstractButton*>(QStringLiteral("StartSynhroButton"))->click();  // "старт"
    maxError = taps = 0;
    int nextTap = 1000;
    for (int32_t ms = 1; ms < 300000 && w.session().state().syncMode; ++ms) {
        clock.position = ms;
        // Calls the window's refresh handler directly every 30 ms of song time instead of running
        // its timer.
        if (ms % 30 == 0) w.TimerTimer();
        if (ms == nextTap) {
            const int before = w.session().state().lyrics.countLyric();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            // Sent synchronously, so the syllable count can be checked right after.
            QApplication::sendEvent(&w.textPane(), &press);
            if (w.session().state().lyrics.countLyric() == before + 1) {
                const int idx = std::min(w.session().state().lyrics.findLyricIndex(ms),
                                         w.session().state().lyrics.countLyric() - 1);
                maxError = std::max(maxError, std::abs(int(w.session().state().lyrics[idx].timeBeg) - ms));
                ++taps;
            }
            nextTap += 97 + (ms * 7919) % 211;
        }
    }
}

}  // namespace

void printTimelineHistoryFigures();  // bench_timing_history.cpp

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    paintMedianMs(1000);  // warms the font and glyph caches
    std::printf("pboxpaint_10000_median: %.4f ms\n", paintMedianMs(10000));
    std::printf("pboxpaint_100000_median: %.4f ms\n", paintMedianMs(100000));
    std::printf("drag_step_1000_block_median: %.4f ms\n", dragStepMs());
    // windowTapStampError resets maxError and taps itself, so its figures don't inherit the first
    // run's values.
    int maxError = 0, maxTickAge = 0, taps = 0;
    tapStampError(maxError, maxTickAge, taps);
    std::printf("tap_stamp_error_max: %d ms\n", maxError);
    std::printf("tap_stamp_taps: %d taps\n", taps);
    std::printf("tap_refresh_tick_age_max: %d ms\n", maxTickAge);
    windowTapStampError(maxError, taps);
    std::printf("tap_stamp_error_window_max: %d ms\n", maxError);
    std::printf("tap_stamp_window_taps: %d taps\n", taps);
    printTimelineHistoryFigures();
    return 0;
}
