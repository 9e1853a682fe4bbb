// Loading times of the lyric readers and the song container, on generated
// fixtures. Prints one figure a line as "name: value unit" (median of runs).
#include "eprofile.h"
#include "lyricfile.h"
#include "lyricimport.h"
#include "lyrictimeline.h"
#include "textlines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Runs f the given number of times and returns the time at index size/2 of the sorted list, so an
// even count gives the upper middle time (four runs give the third fastest). runs must be at least
// 1, or times[0] reads an empty vector.
double medianMs(int runs, const std::function<void()>& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void print(const char* name, double value, const char* unit) { std::printf("%s: %.3f %s\n", name, value, unit); }

// True only when the file opened and every byte was written; a short write counts as failure, so
// main returns 1 instead of timing a cut-off fixture.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Cycled by i % 10 in both the lyric fixtures and the container's song text.
const char* const kSyllables[] = {"ма", "ло ", "пе", "сня ", "до", "ро", "га ", "мы ", "ли", "шь "};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;

    // A 20 000-line .elyr in UTF-8.
    {
        // Every third line (i % 3 == 0) carries a start:end pair with the end 200 ms later, the
        // others only a start; every eighth line begins with '/'. Starts step 250 ms from 1000, so
        // the last line starts at 5000750.
        QString text = siteName + QStringLiteral(" ver=02 crc=00000000 \r\n");
        for (int i = 0; i < 20000; ++i) {
            const uint32_t t = 1000u + uint32_t(i) * 250u;
            text += (i % 3 ? QString::number(t) : QString::number(t) + u':' + QString::number(t + 200)) + u'=' +
                    (i % 8 == 0 ? QStringLiteral("/") : QString()) + QString::fromUtf8(kSyllables[i % 10]) +
                    QStringLiteral("\r\n");
        }
        const QString path = dir.filePath(QStringLiteral("bench.elyr"));
        if (!writeFile(path, text.toUtf8())) return 1;
        LyricTimeline tl;
        // The same timeline is loaded 15 times; the count check below expects 20000 entries
        // afterwards, not a multiple of it.
        const double ms = medianMs(15, [&] { loadLyricText(tl, path, QString()); });
        if (tl.countLyric() != 20000) return 1;
        print("elyr_load_20000_lines", ms, "ms");
    }

    // A 20 000-line LRC, each line with three word tags.
    {
        QString text = QStringLiteral("[ti:Bench]\n[ar:Quindo]\n");
        for (int i = 0; i < 20000; ++i) {
            auto tag = [](char open, char close, int cs) {
                // Formats centiseconds as mm:ss.cc, e.g. cs = 6150 gives 01:01.50; minutes wrap at
                // 100.
                return QString::asprintf("%c%02d:%02d.%02d%c", open, cs / 6000 % 100, cs / 100 % 60, cs % 100, close);
            };
            // Lines start 40 cs apart and the word tags follow at +10, +20 and +30 cs; with four
            // words a line the check below expects 80000 entries.
            const int cs = 100 + i * 40;
            text += tag('[', ']', cs) + QStringLiteral("Раз ") + tag('<', '>', cs + 10) + QStringLiteral("два ") +
                    tag('<', '>', cs + 20) + QStringLiteral("три ") + tag('<', '>', cs + 30) +
                    QStringLiteral("четыре\n");
        }
        const QString path = dir.filePath(QStringLiteral("bench.lrc"));
        if (!writeFile(path, text.toUtf8())) return 1;
        LyricTimeline tl;
        const double ms = medianMs(15, [&] { readLrcFile(tl, path); });
        if (tl.countLyric() != 80000) return 1;
        print("lrc_load_20000_lines", ms, "ms");
    }

    // A 50 MB container: 48 MB minus, 2 MB plus, a song text of 5 000 entries.
    {
        // The fixed seed gives the same random bytes each run; 48e6 is a multiple of 4, so
        // fillRange covers every byte. The plus is the first 2 MB of the minus.
        QByteArray minus(48 * 1000 * 1000, '\0');
        QRandomGenerator rng(7);
        rng.fillRange(reinterpret_cast<quint32*>(minus.data()), minus.size() / 4);
        const QByteArray plus = minus.left(2 * 1000 * 1000);
        LyricTimeline tl;
        for (int i = 0; i < 5000; ++i)
            tl.appendLyric((i % 8 == 0 ? QStringLiteral("/") : QString()) + QString::fromUtf8(kSyllables[i % 10]),
                           1000u + uint32_t(i) * 300u, 1000u + uint32_t(i) * 300u);
        const QString path = dir.filePath(QStringLiteral("bench.pro+"));
        // Each of the 3 saves writes to the same path.
        const double saveMs = medianMs(3, [&] { saveSongContainer(path, tl, minus, plus, {}, false, QString()); });
        const double fileMb = double(QFile(path).size()) / 1e6;

        TEProFile container;
        LyricTimeline loaded;
        StringListLines m;
        // What opening a container does with the file: read it, find the
        // tracks, take the song text into the timeline and the text pane.
        auto load = [&] {
            container.loadEproFile(path);
            // Aborting on a wrong track size stops the run rather than timing a load that read the
            // container wrongly.
            if (container.GetBlockData(tb_Minus).size() != minus.size()) std::abort();
            loadCompanionLyrics(loaded, m, QStringLiteral("epro"), container.GetSongText());
        };
        auto plainRead = [&] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) std::abort();
            const QByteArray all = f.readAll();
            if (all.isEmpty()) std::abort();
        };
        // After this load, the timed loads and plain reads find the file already in the page
        // cache.
        load();  // warm the page cache
        std::vector<double> loads, reads;
        // Load and plain read alternate, one timed run each, so both see similar machine load; the
        // medians of the 7 are taken below.
        for (int i = 0; i < 7; ++i) {
            loads.push_back(medianMs(1, load));
            reads.push_back(medianMs(1, plainRead));
        }
        std::sort(loads.begin(), loads.end());
        std::sort(reads.begin(), reads.end());
        if (loaded.countLyric() != 5000) return 1;
        print("container_size", fileMb, "MB");
        print("container_save_50mb", saveMs, "ms");
        print("container_load_50mb", loads[loads.size() / 2], "ms");
        print("container_plain_read_50mb", reads[reads.size() / 2], "ms");
        // How many times longer opening the container takes than reading its bytes.
        print("container_load_vs_read", loads[loads.size() / 2] / reads[reads.size() / 2], "ratio");
    }
    return 0;
}
