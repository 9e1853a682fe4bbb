// Timeline list operations at 10 000 and 100 000 syllables, and start-up to the
// first painted main window.
#include "MainWindow.h"
#include "TextPaneWidget.h"
#include "benchutil.h"
#include "lyrictimeline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

// Every 8th syllable opens a line with '/', every 3rd ends a word with a space, and begin times
// step by 150 + (i % 7) * 40, i.e. 150 to 390 ms, from 1000, each with end equal to begin.
LyricTimeline makeTimeline(int n) {
    LyricTimeline t;
    t.arrLyric.reserve(size_t(n) + 64);
    uint32_t at = 1000;
    for (int i = 0; i < n; ++i) {
        const bool lineStart = i % 8 == 0;
        const bool wordEnd = i % 3 == 2;
        QString text = QStringLiteral("сло");
        if (lineStart) text.prepend(u'/');
        if (wordEnd) text.append(u' ');
        t.appendLyric(text, at, at);
        at += 150 + uint32_t(i % 7) * 40;
    }
    return t;
}

class FirstPaint : public QObject {
public:
    // Set on any Paint event; the filter returns false so painting still proceeds normally.
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Started before QApplication exists, so the figure includes application and window
    // construction up to the first paint of the text pane or its viewport.
    QElapsedTimer startup;
    startup.start();
    QApplication app(argc, argv);
    {
        QTemporaryDir dir;
        MainWindow w(MainWindowOptions{dir.path(), dir.path()});
        FirstPaint probe;
        w.textPane().installEventFilter(&probe);
        w.textPane().viewport()->installEventFilter(&probe);
        w.show();
        while (!probe.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bench::print("startup_to_first_paint", double(startup.nsecsElapsed()) / 1e6, "ms");
    }

    for (int n : {10000, 100000}) {
        const std::string tag = "_" + std::to_string(n);
        const LyricTimeline base = makeTimeline(n);
        // Leaves 60 s after the last syllable's start.
        const int32_t songLength = int32_t(base.arrLyric.back().timeBeg) + 60000;
        LyricTimeline t;
        const int runs = n >= 100000 ? 11 : 51;
        // Each run restores the untouched base timeline in the untimed prepare step, so edits
        // never accumulate across runs.
        auto reset = [&] { t = base; };

        bench::print("calcEndTimes_plain" + tag, bench::medianMs(runs, reset, [&] { t.calcEndTimes(false); }), "ms");
        bench::print("calcEndTimes_estimate" + tag, bench::medianMs(runs, reset, [&] { t.calcEndTimes(true); }), "ms");
        bench::print("stretchLyricTempo" + tag,
                     bench::medianMs(runs, reset, [&] { t.stretchLyricTempo(true, songLength); }), "ms");
        int bb = -1, be = -1;
        // Copy 20 syllables from the middle to the free space after the last one.
        const int mid = n / 2;
        const int64_t target = int64_t(base.arrLyric.back().timeEnd) + 5000;
        bench::print("copyLyricBlock_20" + tag,
                     bench::medianMs(runs, reset,
                                     [&] {
                                         // Aborts if the copy is refused, so a no-op can never
                                         // pass as a fast figure.
                                         if (!t.copyLyricBlock(mid, mid + 19, target, songLength, bb, be)) std::abort();
                                     }),
                     "ms");
        t = base;
        // volatile keeps the lookups from being optimised away; i * 997 mod songLength spreads
        // query times over the whole song.
        volatile int sink = 0;
        const int lookups = 100000;
        const auto t0 = bench::Clock::now();
        for (int i = 0; i < lookups; ++i) sink = sink + t.findLyricIndex(int64_t(i) * 997 % songLength);
        // Milliseconds times 1e6 divided by the lookup count gives nanoseconds per lookup.
        bench::print("findLyricIndex" + tag, bench::msSince(t0) * 1e6 / lookups, "ns");
    }
    return 0;
}
