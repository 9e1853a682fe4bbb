// Memory and time of the writers on big songs, measured by the kernel: the
// peak resident size of a child process that does one save (wait4's
// ru_maxrss), and the wall time of F5 against copying the same file with cp
// and flushing it with sync.
//
//   saves_pack_1gib_peak_rss      quindo-cli pack with a 1 GiB (sparse) minus
//   saves_f5_mp3_1gib_peak_rss    F5 into a 1 GiB (sparse) MP3
//   saves_f5_container_1gib_peak_rss  F5 into a container with a 1 GiB minus
//   saves_f5_100mb_ms, saves_cp_sync_100mb_ms, saves_f5_vs_cp_sync  (median of 5, alternating)
#include "benchutil.h"

#include "eprofile.h"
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
    for (int i = 0; i < 400; ++i) t.appendLyric(QStringLiteral("%1сло=гов ").arg(i % 2 ? "" : "/"), 1000 + i * 400, 1000 + i * 400);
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

bool sparseFile(const QString& path, const QByteArray& head, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size()) return false;
    return f.resize(size);
}

}  // namespace

int main() {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-saves-XXXXXX"));
    const QString text = buildLyricText(lyrics(), false, QString());
    const QString lrc = dir.filePath("song.elyr");
    {
        QFile f(lrc);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(text.toUtf8());
    }

    // pack: the minus is copied into the container.
    const QString big = dir.filePath("big.mp3");
    if (!sparseFile(big, QByteArray("\xFF\xFB\x90\x00", 4), kGiB)) return 1;
    const QByteArray cli = QByteArray(QUINDO_CLI_PATH);
    const QByteArray out = QFile::encodeName(dir.filePath("big.pro+")), bigNative = QFile::encodeName(big);
    bench::print("saves_pack_1gib_peak_rss", childPeakMiB([&] {
                     ::execl(cli.constData(), "quindo-cli", "pack", out.constData(), "--minus", bigNative.constData(),
                             static_cast<char*>(nullptr));
                     return false;
                 }),
                 "MiB");
    QFile::remove(dir.filePath("big.pro+"));

    // F5 into the MP3, then into a container holding it.
    bench::print("saves_f5_mp3_1gib_peak_rss", childPeakMiB([&] {
                     return songflow::storeLyricText(big, text, QString()).status == songflow::LyricWriteResult::Written;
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

    // F5 on a 100 MB song (real bytes) against cp + sync of the same file.
    const QString song = dir.filePath("song100.mp3");
    {
        QFile f(song);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 100; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    const QString copy = dir.filePath("copy.mp3");
    const std::string cpCommand =
        "cp '" + song.toStdString() + "' '" + copy.toStdString() + "' && sync";
    std::vector<double> f5, cp;
    ::sync();
    for (int run = 0; run < 5; ++run) {
        // Different text each time, so that every F5 rewrites the file.
        const QString t = text + QStringLiteral("%1=ещё\r\n").arg(200000 + run);
        auto t0 = bench::Clock::now();
        if (songflow::storeLyricText(song, t, QString()).status != songflow::LyricWriteResult::Written) return 1;
        f5.push_back(bench::msSince(t0));
        QFile::remove(copy);
        ::sync();
        t0 = bench::Clock::now();
        if (std::system(cpCommand.c_str()) != 0) return 1;
        cp.push_back(bench::msSince(t0));
    }
    const double f5ms = bench::percentile(f5, 50), cpms = bench::percentile(cp, 50);
    bench::print("saves_f5_100mb_ms", f5ms, "ms");
    bench::print("saves_cp_sync_100mb_ms", cpms, "ms");
    bench::print("saves_f5_vs_cp_sync", f5ms / cpms, "x");
    return 0;
}
