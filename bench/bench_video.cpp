// Karaoke frame composition and layout rebuild times. Prints "name: value unit" lines.
#include "paintlyric.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

// CPU time of this thread in ms: unlike wall time it leaves out the time other
// processes hold the core, which dominates the tail on a shared machine.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A generated song: lines of 5 to 8 words, syllables tapped about 300 ms apart,
// a short breath between lines and a long pause every 16 lines. Most entries have
// no end time of their own, as right after tap synchronisation.
std::vector<TMyLyric> makeSong(int lineCount, uint32_t seed) {
    static const char16_t* const syllables[] = {u"ма", u"ло", u"ко", u"ра",   u"ни", u"ве",  u"сна",  u"до",
                                                u"ро", u"га", u"лю", u"бовь", u"ты", u"мой", u"свет", u"ночь"};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 15), words(5, 8), sylCount(1, 3), gap(250, 400);
    std::vector<TMyLyric> out;
    uint32_t t = 5000;
    for (int line = 0; line < lineCount; ++line) {
        if (line > 0 && line % 16 == 0) t += 9000;
        const int w = words(rng);
        for (int k = 0; k < w; ++k) {
            const int s = sylCount(rng);
            for (int j = 0; j < s; ++j) {
                QString text = QString::fromUtf16(syllables[pick(rng)]);
                if (k == 0 && j == 0) text.prepend(u'/');
                if (j == s - 1) text.append(u' ');
                const bool ownEnd = pick(rng) < 4;
                out.push_back(TMyLyric{text, t, ownEnd ? t + 250 : t, 0});
                t += uint32_t(gap(rng));
            }
        }
        t += 600;
    }
    return out;
}

TFontParameter colours() {
    TFontParameter p;
    p.bold = true;
    p.backColor = 0;
    p.textColor = 0xFFFFFF;
    p.paintTextColor = 0x0000FF;
    p.borderColor = 0x0000FF;
    p.paintBorderColor = 0xFFFFFF;
    return p;
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

void benchFrames(const std::vector<TMyLyric>& song, int w, int h, bool fly) {
    PaintLyric layout;
    layout.SetFontParameter(w, h, QStringLiteral("DejaVu Sans"), colours(), 4, fly);
    layout.SetLyric(song, int(song.size()));
    QImage frame(w, h, QImage::Format_RGB32);
    const int32_t end = int32_t(layout.lyricStrings.back().timeEnd) + 5000;
    std::vector<double> wall, cpu;
    for (int pass = 0; pass < 2; ++pass) {  // the first pass warms the glyph cache
        wall.clear();
        cpu.clear();
        for (int32_t t = 0; t < end; t += 100) {
            QElapsedTimer timer;
            const double c0 = threadCpuMs();
            timer.start();
            layout.PaintLyricFrame(frame, t);
            wall.push_back(double(timer.nsecsElapsed()) / 1e6);
            cpu.push_back(threadCpuMs() - c0);
        }
    }
    const QString name = QStringLiteral("paint_%1_%2x%3").arg(fly ? u"fly"_qs : u"page"_qs).arg(w).arg(h);
    std::printf("%s_median: %.3f ms\n", qPrintable(name), percentile(wall, 0.5));
    std::printf("%s_p99: %.3f ms\n", qPrintable(name), percentile(wall, 0.99));
    std::printf("%s_cpu_median: %.3f ms\n", qPrintable(name), percentile(cpu, 0.5));
    std::printf("%s_cpu_p99: %.3f ms\n", qPrintable(name), percentile(cpu, 0.99));
}

void benchSetLyric(const std::vector<TMyLyric>& song, int lineCount, int w, int h) {
    const QString tag = QStringLiteral("setlyric_%1lines_%2x%3").arg(lineCount).arg(w).arg(h);
    // Full: a fresh layout lays out, fits and renders every line bitmap.
    std::vector<double> wall, cpu;
    qint64 bytes = 0;
    for (int run = 0; run < 5; ++run) {
        PaintLyric layout;
        layout.SetFontParameter(w, h, QStringLiteral("DejaVu Sans"), colours(), 4, false);
        QElapsedTimer timer;
        const double c0 = threadCpuMs();
        timer.start();
        layout.SetLyric(song, int(song.size()));
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - c0);
        bytes = 0;
        for (const TLyricBitMap& b : layout.lyricBitmaps) bytes += b.bmp.sizeInBytes() + b.bmpPaint.sizeInBytes();
    }
    std::printf("%s_full_median: %.1f ms\n", qPrintable(tag), percentile(wall, 0.5));
    std::printf("%s_full_cpu_median: %.1f ms\n", qPrintable(tag), percentile(cpu, 0.5));
    std::printf("%s_line_bitmaps: %.1f MB\n", qPrintable(tag), double(bytes) / (1024.0 * 1024.0));

    // Every bitmap redrawn on a laid-out song (a colour change forces it), memory reused.
    PaintLyric layout;
    layout.SetFontParameter(w, h, QStringLiteral("DejaVu Sans"), colours(), 4, false);
    layout.SetLyric(song, int(song.size()));
    wall.clear();
    cpu.clear();
    for (int run = 0; run < 6; ++run) {
        TFontParameter p = colours();
        p.textColor = run % 2 ? 0xFFFFFF : 0xFFFFFE;
        layout.SetFontParameter(w, h, QStringLiteral("DejaVu Sans"), p, 4, false);
        QElapsedTimer timer;
        const double c0 = threadCpuMs();
        timer.start();
        layout.SetLyric(song, int(song.size()));
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - c0);
    }
    std::printf("%s_redraw_all_median: %.1f ms\n", qPrintable(tag), percentile(wall, 0.5));
    std::printf("%s_redraw_all_cpu_median: %.1f ms\n", qPrintable(tag), percentile(cpu, 0.5));

    // After an edit: one syllable changed on a laid-out song, as after a tap or a drag.
    std::vector<TMyLyric> edited = song;
    layout.SetLyric(edited, int(edited.size()));
    wall.clear();
    cpu.clear();
    for (int run = 0; run < 9; ++run) {
        TMyLyric& s = edited[size_t(run * 7 + 3) % edited.size()];
        s.lyric += QStringLiteral("а");
        QElapsedTimer timer;
        const double c0 = threadCpuMs();
        timer.start();
        layout.SetLyric(edited, int(edited.size()));
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - c0);
    }
    std::printf("%s_after_edit_median: %.1f ms\n", qPrintable(tag), percentile(wall, 0.5));
    std::printf("%s_after_edit_cpu_median: %.1f ms\n", qPrintable(tag), percentile(cpu, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const auto song60 = makeSong(60, 7);
    const auto song600 = makeSong(600, 11);
    for (const QSize size : {QSize(320, 240), QSize(1920, 1080)})
        for (bool fly : {false, true}) benchFrames(song60, size.width(), size.height(), fly);
    benchSetLyric(song60, 60, 1920, 1080);
    benchSetLyric(song600, 600, 1920, 1080);
    return 0;
}
