// Figures of the timeline's undo history on a 100 000-syllable timeline:
// recording one drag step, one syllable addition and one stretch, and the
// memory that 300 single-syllable steps keep.
#include "MainWindow.h"
#include "editorsession.h"
#include "benchutil.h"
#include "timelineeditor.h"
#include "timelinehistory.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QString>

#include <memory>
#include <unistd.h>

namespace {

// Always reports position 0 and an inactive song, so playback never influences the editor.
struct StillClock : SongClock {
    int32_t GetSongPosition() override { return 0; }
    void SetSongPosition(int32_t) override {}
    bool IsSongActive() override { return false; }
    bool IsSongPaused() override { return false; }
};

// Syllable i begins at i * 100 + 1000 ms and ends 50 ms later; songLength leaves 10 s after the
// last 100 ms slot.
void fillLarge(EditorState& state, int count) {
    auto& arr = state.lyrics.arrLyric;
    arr.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        arr[size_t(i)].lyric = (i % 7 == 0) ? QStringLiteral("/ла") : QStringLiteral("ла ");
        arr[size_t(i)].timeBeg = uint32_t(i) * 100 + 1000;
        arr[size_t(i)].timeEnd = arr[size_t(i)].timeBeg + 50;
        arr[size_t(i)].left = TimelineHistory::leftFor(i);
    }
    state.songLength = count * 100 + 10000;
    state.msPerPixel = 10;
}

double residentMb() {
    // Reads Linux /proc/self/statm, whose second field is resident pages, converted by the page
    // size to MiB; 0 when the file can't be read.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    if (parts.size() < 2) return 0;
    return double(parts[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Members are declared in this order because ed and history are built from state and clock, which
// must be constructed first.
struct Rig {
    EditorState state;
    StillClock clock;
    TimelineEditor ed{state, clock};
    TimelineHistory history{state};
    Rig() {
        fillLarge(state, 100000);
        // Routes the editor's edits into the history; inputText answers every text prompt with a
        // fixed syllable so the menu edits need no dialog.
        ed.editHooks = history.hooks();
        ed.inputText = [](const QString&, const QString&, const QString&) { return QStringLiteral("слог"); };
    }
    // With 10 ms per pixel, e.g. k = 50000 gives (50000 * 100 + 1000) / 10 = 500100.
    int yOf(int k) const { return int(state.lyrics[k].timeBeg) / state.msPerPixel; }
};

}  // namespace

void printTimelineHistoryFigures() {
    {
        // One drag step: press on a syllable, one move of 2 px, release; the
        // history records it as one step (its part of the time is what grows).
        Rig rig;
        // k advances by 997 modulo 99000 in the untimed prepare step, so each of the 301 runs
        // drags a different syllable.
        int k = 50000;
        const double withHistory = bench::medianMs(
            301, [&] { k = (k + 997) % 99000; },
            [&] {
                const int y = rig.yOf(k);
                rig.ed.PBoxMouseDown(100, y, Qt::LeftButton, Qt::NoModifier);
                rig.ed.PBoxMouseMove(100, y + 2);
                rig.ed.PBoxMouseUp(100, y + 2, Qt::LeftButton);
                // Closing the group after each gesture makes the drag one separate undo step.
                rig.history.closeGroup();
            });
        // Clearing the hooks runs the same gestures with nothing recorded, for comparison.
        rig.ed.editHooks = {};
        const double without = bench::medianMs(
            301, [&] { k = (k + 997) % 99000; },
            [&] {
                const int y = rig.yOf(k);
                rig.ed.PBoxMouseDown(100, y, Qt::LeftButton, Qt::NoModifier);
                rig.ed.PBoxMouseMove(100, y + 2);
                rig.ed.PBoxMouseUp(100, y + 2, Qt::LeftButton);
            });
        bench::print("undo_record_drag_step_100000_median", withHistory, "ms");
        bench::print("undo_drag_step_100000_without_history_median", without, "ms");
        // Undoes steps recorded by the first timed loop; no prepare step is given.
        const double undo = bench::medianMs(101, {}, [&] { rig.history.undo(); });
        bench::print("undo_drag_step_100000_undo_median", undo, "ms");
    }
    {
        // 300 single-syllable edits (drags, end settings, text edits) in turn.
        auto rig = std::make_unique<Rig>();
        // Measured after the 100000 syllables are filled, so the growth printed below counts only
        // the edits and their history.
        const double rssFilled = residentMb();
        for (int s = 0; s < 300; ++s) {
            // s * 331 mod 99000 + 10 scatters edits along the timeline; at is 70 ms past syllable
            // k's begin, between its end (+50) and the next begin (+100).
            const int k = (s * 331) % 99000 + 10;
            const int32_t at = int32_t(rig->state.lyrics[k].timeBeg) + 70;
            const int y = rig->yOf(k);
            switch (s % 3) {
            case 0:
                rig->ed.PBoxMouseDown(100, y, Qt::LeftButton, Qt::NoModifier);
                rig->ed.PBoxMouseMove(100, y + 2);
                rig->ed.PBoxMouseUp(100, y + 2, Qt::LeftButton);
                rig->history.closeGroup();
                break;
            // E.g. k = 10: begin 2000, at 2070, so the Ctrl press lands at y (2070 - 10) / 10 =
            // 206.
            case 1: rig->ed.PBoxMouseDown(55, (at - 10) / 10, Qt::LeftButton, Qt::ControlModifier); break;
            case 2:
                rig->ed.PBoxMouseDown(100, at / 10, Qt::RightButton, Qt::NoModifier);
                // The edit takes its new text from the inputText stub set in Rig.
                rig->ed.editLyricMenuClick();
                break;
            }
        }
        bench::print("undo_memory_300_steps_100000_counted", double(rig->history.memoryBytes()) / (1024.0 * 1024.0),
                     "MB");
        bench::print("undo_memory_300_steps_100000_rss_growth", residentMb() - rssFilled, "MB");
        bench::print("undo_steps_kept", rig->history.undoCount(), "steps");
    }
    {
        // Commands whose step covers the tail or the whole timeline.
        Rig rig;
        // k steps by 2999 so each of the 31 additions lands at a different place, 70 ms after
        // syllable k's begin.
        int k = 1000;
        const double add = bench::medianMs(
            31, [&] { k = (k + 2999) % 99000; },
            [&] {
                rig.ed.PBoxMouseDown(100, (int(rig.state.lyrics[k].timeBeg) + 70) / 10, Qt::RightButton,
                                     Qt::NoModifier);
                rig.ed.addLyricMenuClick();
            });
        bench::print("undo_record_add_syllable_100000_median", add, "ms");
        bool slower = true;
        // slower flips before each call, so the first run passes false and runs alternate
        // directions.
        const double stretch = bench::medianMs(11, {}, [&] {
            // beginWhole and endWhole wrap the stretch so the whole timeline becomes one recorded
            // step.
            rig.history.beginWhole(QStringLiteral("растяжение"));
            rig.state.lyrics.stretchLyricTempo(slower = !slower, rig.state.songLength);
            rig.history.endWhole();
        });
        bench::print("undo_record_stretch_100000_median", stretch, "ms");
        // A separate history recording only one stretch isolates the memory of a single
        // whole-timeline step.
        TimelineHistory single(rig.state);
        single.beginWhole(QStringLiteral("растяжение"));
        rig.state.lyrics.stretchLyricTempo(true, rig.state.songLength);
        single.endWhole();
        bench::print("undo_memory_stretch_step_100000", double(single.memoryBytes()) / (1024.0 * 1024.0), "MB");
    }
    {
        // The recovery snapshot: what the window's thread spends (a copy of the
        // timeline), and the whole write on the writer thread.
        QStandardPaths::setTestModeEnabled(true);
        // Test mode, set above, sends standard paths to test locations, and the recovery file goes
        // into this temporary directory.
        QTemporaryDir dir;
        MainWindow w(MainWindowOptions{dir.path(), dir.filePath(QStringLiteral("user"))});
        w.session().recoveryFilePath = dir.filePath(QStringLiteral("recovery.qlyr"));
        EditorState large;
        fillLarge(large, 100000);
        w.session().setSongLength(large.songLength);
        w.session().loadTimeline(large.lyrics);
        // The prepare step waits for the previous write, so each timed call starts with the writer
        // idle and measures only the work on this thread.
        const double onWindow = bench::medianMs(
            21, [&] { w.session().waitForRecoveryWrites(); }, [&] { w.session().writeRecoveryNow(); });
        // Here the wait is inside the timed span, so the figure covers the full write.
        const double whole = bench::medianMs(11, {}, [&] {
            w.session().writeRecoveryNow();
            w.session().waitForRecoveryWrites();
        });
        bench::print("recovery_snapshot_window_thread_100000_median", onWindow, "ms");
        bench::print("recovery_write_100000_median", whole, "ms");
        bench::print("recovery_file_100000", double(QFile(w.session().recoveryFilePath).size()) / (1024.0 * 1024.0),
                     "MB");
        // Leaves the session marked saved before the window is destroyed at the closing brace.
        w.session().markSaved();
    }
}
