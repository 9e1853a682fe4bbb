// Memory and time of the writers on big songs, measured by the kernel: the
// peak resident size of a child process that does one save (wait4's
// ru_maxrss), and the wall time of F5 against copying the same file with cp
// and flushing it with sync.
//
//   saves_pack_1gib_peak_rss      quindo-cli pack with a 1 GiB (sparse) minus
//   saves_f5_mp3_1gib_peak_rss    F5 into a 1 GiB (sparse) MP3
//   saves_f5_container_1gib_peak_rss  F5 into a container with a 1 GiB minus
//   saves_f5_100mb_ms             F5 (Lyrics3) into a 100 MB MP3, median of 7
//   saves_f5_id3_100mb_ms         the same with the ID3v2 SYLT/USLT tag in front
//   saves_cp_sync_100mb_ms        cp of the same file to a new name + sync
//   saves_cp_over_sync_100mb_ms   cp over an earlier copy + sync (frees its blocks, as F5 frees the old song's)
//   saves_*_vs_*                  the ratios; saves_load_average_*  the machine's load around the runs
#include "benchutil.h"

#include "eprofile.h"
#include "fileio.h"
#include "id3lyrics.h"
#include "lyricfile.h"
#include "lyrictimeline.h"
#include "songflow.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 kGiB = qint64(1) << 30;

LyricTimeline lyrics() {
    LyricTimeline t;
    for (int i = 0; i < 400; ++i)
        t.appendLyric(QStringLiteral("%1сло=гов ").arg(i % 2 ? "" : "/"), 1000 + i * 400, 1000 + i * 400);
    return t;
}

// Peak resident size in MiB of a child running body (exit status 0 expected).
double childPeakMiB(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the save failed\n");
        std::exit(1);
    }
    return double(ru.ru_maxrss) / 1024.0;
}

// The one-minute load average: other work on the machine shows in the figures.
double loadAverage() {
    double l[1] = {0};
    return ::getloadavg(l, 1) == 1 ? l[0] : -1;
}

bool sparseFile(const QString& path, const QByteArray& head, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size()) return false;
    return f.resize(size);
}

}  // namespace

int main(int argc, char** argv) {
    // "rss" or "f5" runs only that half.
    const std::string only = argc > 1 ? argv[1] : "";
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-saves-XXXXXX"));
    const QString text = buildLyricText(lyrics(), false, QString());
    const QString lrc = dir.filePath("song.elyr");
    {
        QFile f(lrc);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(text.toUtf8());
    }

    if (only.empty() || only == "rss") {
        // pack: the minus is copied into the container.
        const QString big = dir.filePath("big.mp3");
        if (!sparseFile(big, QByteArray("\xFF\xFB\x90\x00", 4), kGiB)) return 1;
        const QByteArray cli = QByteArray(QUINDO_CLI_PATH);
        const QByteArray out = QFile::encodeName(dir.filePath("big.pro+")), bigNative = QFile::encodeName(big);
        bench::print("saves_pack_1gib_peak_rss", childPeakMiB([&] {
                         ::execl(cli.constData(), "quindo-cli", "pack", out.constData(), "--minus",
                                 bigNative.constData(), static_cast<char*>(nullptr));
                         return false;
                     }),
                     "MiB");
        QFile::remove(dir.filePath("big.pro+"));

        // F5 into the MP3, then into a container holding it.
        bench::print("saves_f5_mp3_1gib_peak_rss", childPeakMiB([&] {
                         return songflow::storeLyricText(big, text, QString()).status ==
                                songflow::LyricWriteResult::Written;
                     }),
                     "MiB");
        QFile::remove(big);
        const QString container = dir.filePath("big-song.pro+");
        QByteArray head("\xAC\xDC\x00\x01\x01\x00\x00\x00\x00\x40", 10);  // one minus block of 1 GiB
        if (!sparseFile(container, head, 10 + kGiB)) return 1;
        bench::print("saves_f5_container_1gib_peak_rss", childPeakMiB([&] {
                         return songflow::storeLyricText(container, text, QStringLiteral("СЛОГОВ")).status ==
                                songflow::LyricWriteResult::Written;
                     }),
                     "MiB");
        QFile::remove(container);
    }
    if (!only.empty() && only != "f5") return 0;

    // F5 on a 100 MB song against cp + sync of the same file, on the same file
    // system: alternating, a flush and a pause before each run so that none
    // inherits the other's write-back, the order turned every round.
    const QString song = dir.filePath("song100.mp3"), tagged = dir.filePath("song100-id3.mp3");
    {
        QFile f(song), g(tagged);
        if (!f.open(QIODevice::WriteOnly) || !g.open(QIODevice::WriteOnly)) return 1;
        g.write(id3lyrics::renderLyricsTag({}, lyrics()));
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 100; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block);
            g.write(block);
        }
    }
    const QString copy = dir.filePath("copy.mp3"), over = dir.filePath("over.mp3");
    const std::string cpNew = "cp '" + song.toStdString() + "' '" + copy.toStdString() + "' && sync";
    const std::string cpOver = "cp '" + song.toStdString() + "' '" + over.toStdString() + "' && sync";
    if (std::system(cpOver.c_str()) != 0) return 1;
    int save = 0;
    struct Run {
        const char* name;
        std::function<void()> setup;  // untimed
        std::function<bool()> body;
        std::vector<double> ms;
    };
    std::vector<Run> runs = {
        {"saves_f5_100mb_ms",
         {},
         [&] {
             // Different text each time, so that every F5 rewrites the file.
             const QString t = text + QStringLiteral("%1=ещё\r\n").arg(200000 + ++save);
             return songflow::storeLyricText(song, t, QString()).status == songflow::LyricWriteResult::Written;
         },
         {}},
        {"saves_f5_id3_100mb_ms",
         {},
         [&] {
             LyricTimeline t = lyrics();
             t[0].timeBeg += uint32_t(++save);
             return songflow::storeLyricText(tagged, buildLyricText(t, false, QString()), QString(), &t).status ==
                    songflow::LyricWriteResult::Written;
         },
         {}},
        // cp to a new name, and over the old copy (freeing its blocks, as F5 frees the old song's).
        {"saves_cp_sync_100mb_ms", [&] { QFile::remove(copy); }, [&] { return std::system(cpNew.c_str()) == 0; }, {}},
        {"saves_cp_over_sync_100mb_ms", {}, [&] { return std::system(cpOver.c_str()) == 0; }, {}},
    };
    const double loadBefore = loadAverage();
    for (int round = 0; round < 7; ++round) {
        for (size_t k = 0; k < runs.size(); ++k) {
            Run& r = runs[(size_t(round) + k) % runs.size()];
            if (r.setup) r.setup();
            fileio::waitForReleases();  // the last F5's old song is freed before the next run
            ::sync();
            ::usleep(300000);
            const auto t0 = bench::Clock::now();
            if (!r.body()) {
                std::fprintf(stderr, "%s failed\n", r.name);
                return 1;
            }
            r.ms.push_back(bench::msSince(t0));
        }
    }
    std::vector<double> median;
    for (const Run& r : runs) {
        median.push_back(bench::percentile(r.ms, 50));
        bench::print(r.name, median.back(), "ms");
    }
    bench::print("saves_f5_vs_cp_sync", median[0] / median[2], "x");
    bench::print("saves_f5_id3_vs_cp_sync", median[1] / median[2], "x");
    bench::print("saves_f5_vs_cp_over_sync", median[0] / median[3], "x");
    bench::print("saves_f5_id3_vs_cp_over_sync", median[1] / median[3], "x");
    bench::print("saves_load_average_before", loadBefore, "");
    bench::print("saves_load_average_after", loadAverage(), "");
    return 0;
}
