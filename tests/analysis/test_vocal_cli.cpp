// quindo-cli onsets, snap and autotime on generated songs with known onsets.
#include "clirun.h"
#include "vocalfixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Writes the bytes to path and fails the test if the file cannot be opened or fewer bytes are
// written. ASSERT in a void helper returns only from this helper, so the caller goes on after a
// failure.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Recall only: the share of true onsets (ms) that have a detection within tolMs. The break counts
// each truth at most once, and an empty truth gives 0. E.g. 10 truths with 9 matched within 15 ms
// gives 0.9.
double hitShare(const std::vector<double>& truth, const std::vector<int64_t>& found, double tolMs) {
    int hit = 0;
    for (double t : truth)
        for (int64_t f : found)
            if (std::fabs(double(f) - t) <= tolMs) {
                ++hit;
                break;
            }
    return truth.empty() ? 0 : double(hit) / double(truth.size());
}

// Holds, in a temporary directory, an 8 s song's minus and plus (the plus shifted by -576 samples)
// and an unrelated plus. QTemporaryDir removes the files when a Files goes out of scope.
struct Files {
    QTemporaryDir dir;
    vocalfix::Song song;
    QString minus, plus, other;
    Files() {
        vocalfix::SongOptions o;
        o.seconds = 8;
        o.plusDelay = -576;
        song = vocalfix::makeSong(o);
        minus = dir.filePath(QStringLiteral("минус.wav"));
        plus = dir.filePath(QStringLiteral("плюс.wav"));
        other = dir.filePath(QStringLiteral("чужой.wav"));
        writeFile(minus, vocalfix::wavBytes(song.minus, song.rate));
        writeFile(plus, vocalfix::wavBytes(song.plus, song.rate));
        // Only the seed and tempo change, so the other song keeps the same length and delay but
        // has different content, which gives the mismatch case.
        o.seed = 42;
        o.beatsPerMinute = 90;
        const auto otherSong = vocalfix::makeSong(o);
        writeFile(other, vocalfix::wavBytes(otherSong.plus, otherSong.rate));
    }
};

}  // namespace

TEST(VocalCli, OnsetsPrintsAlignmentAndAscendingOnsets) {
    Files f;
    // Alignment goes to stderr and onsets to stdout, one integer ms per line. The offset must
    // equal the fixture's -576 samples.
    const CliRun r = cli({"onsets", f.minus, "--plus", f.plus});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("offset: -576 samples"))) << r.err.toStdString();
    // This is a substring check, so any printed gain that begins with 0.9 passes.
    EXPECT_TRUE(r.err.contains(QStringLiteral("gain: 0.9"))) << r.err.toStdString();
    std::vector<int64_t> onsets;
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        // Every non-empty stdout line must parse as an integer, so any other text on stdout fails
        // the test.
        onsets.push_back(line.toLongLong(&ok));
        ASSERT_TRUE(ok) << line.toStdString();
    }
    EXPECT_TRUE(std::is_sorted(onsets.begin(), onsets.end()));
    EXPECT_GE(hitShare(f.song.onsetMs(), onsets, 15), 0.9);
}

TEST(VocalCli, SnapMovesByTheDelayOntoTheOnsets) {
    Files f;
    // Taps 100 ms late with a deterministic scatter of a few ms (snapping
    // only moves a tap where one start is clearly the best, within ~25 ms).
    const auto truth = f.song.onsetMs();
    // After the header, each line is time=text ending in CRLF. A tap is the rounded truth plus 100
    // ms plus a scatter of +8, -6 or +3 by index. E.g. truth 1234.4 ms at i=1 gives 1234+100-6 =
    // 1328.
    QByteArray text = "quindo.karaoke ver=02 crc=00000000 \r\n";
    for (size_t i = 0; i < truth.size(); ++i) {
        const int64_t tap = std::llround(truth[i]) + 100 + (i % 3 == 0 ? 8 : i % 3 == 1 ? -6 : 3);
        text += QByteArray::number(tap) + "=s" + QByteArray::number(qulonglong(i)) + " \r\n";
    }
    const QString lyrics = f.dir.filePath(QStringLiteral("текст.elyr"));
    writeFile(lyrics, text);
    const CliRun r = cli({"snap", lyrics, "--minus", f.minus, "--plus", f.plus, "--delay", "100"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The header is kept and one line is written per syllable, so line i+1 holds syllable i.
    ASSERT_EQ(size_t(lines.size()), truth.size() + 1);
    int close = 0;
    int64_t prev = -1;
    for (size_t i = 0; i < truth.size(); ++i) {
        const QString& line = lines[qsizetype(i + 1)];
        const qsizetype eq = line.indexOf(u'=');
        const int64_t t = line.left(eq).toLongLong();
        // Order and texts kept.
        EXPECT_EQ(line.mid(eq + 1).trimmed(), QStringLiteral("s%1").arg(i));
        EXPECT_GE(t, prev);
        prev = t;
        // Counts syllables within 12 ms of the truth; at least 90% must be.
        close += std::fabs(double(t) - truth[i]) <= 12;
        // Never worse than the tap less the delay.
        EXPECT_LE(std::fabs(double(t) - truth[i]), std::fabs(double(i % 3 == 0 ? 8 : i % 3 == 1 ? -6 : 3)) + 12) << i;
    }
    EXPECT_GE(double(close) / double(truth.size()), 0.9);
}

TEST(VocalCli, RefusesMismatchAndBadArguments) {
    Files f;
    // An unrelated plus gives status 1, the mismatch message on stderr and nothing on stdout.
    const CliRun mismatch = cli({"onsets", f.minus, "--plus", f.other});
    EXPECT_EQ(mismatch.status, 1);
    EXPECT_TRUE(mismatch.err.contains(QStringLiteral("Плюс не совпадает с минусом"))) << mismatch.err.toStdString();
    EXPECT_TRUE(mismatch.out.isEmpty());
    // Usage errors (a missing file or --plus, an unknown option, --delay 400, a non-numeric
    // --window) expect status 2; a missing input file expects status 1.
    const struct {
        QStringList args;
        int status;
    } cases[] = {
        {{"onsets", f.minus}, 2},
        {{"onsets", "--plus", f.plus}, 2},
        {{"onsets", f.minus, "--plus", f.plus, "--what", "1"}, 2},
        {{"snap", f.minus, "--minus", f.minus}, 2},
        {{"snap", f.minus, "--minus", f.minus, "--plus", f.plus, "--delay", "400"}, 2},
        {{"snap", f.minus, "--minus", f.minus, "--plus", f.plus, "--window", "x"}, 2},
        {{"onsets", f.dir.filePath("нет.wav"), "--plus", f.plus}, 1},
    };
    // On failure the joined arguments name the case.
    for (const auto& c : cases) EXPECT_EQ(cli(c.args).status, c.status) << c.args.join(' ').toStdString();
}

// autotime: an untimed lyric file's syllables placed on the voice's syllable
// starts, order and texts kept, the sure count on stderr.
TEST(VocalCli, AutotimePlacesUntimedSyllablesOnTheStarts) {
    Files f;
    const auto truth = f.song.onsetMs();
    QByteArray text = "quindo.karaoke ver=02 crc=00000000 \r\n";
    // Untimed lyrics put every syllable at 0, and the first syllable carries the "/" line-start
    // mark.
    for (size_t i = 0; i < truth.size(); ++i)
        text += QByteArray(i == 0 ? "0=/s" : "0=s") + QByteArray::number(qulonglong(i)) + " \r\n";
    const QString lyrics = f.dir.filePath(QStringLiteral("без времени.elyr"));
    writeFile(lyrics, text);
    const CliRun r = cli({"autotime", lyrics, "--minus", f.minus, "--plus", f.plus});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("sure: "))) << r.err.toStdString();
    const QStringList lines = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(size_t(lines.size()), truth.size() + 1);
    int close = 0;
    // With prev starting at 0, EXPECT_GT requires times to be positive and strictly increasing,
    // unlike snap's non-decreasing check.
    int64_t prev = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        const QString& line = lines[qsizetype(i + 1)];
        const qsizetype eq = line.indexOf(u'=');
        const int64_t t = line.left(eq).toLongLong();
        // (The text file marks no line start before the first syllable.)
        QString syllable = line.mid(eq + 1).trimmed();
        // The first syllable's '/' is stripped before comparing, whether or not autotime keeps it.
        if (i == 0 && syllable.startsWith(u'/')) syllable.remove(0, 1);
        EXPECT_EQ(syllable, QStringLiteral("s%1").arg(i));
        EXPECT_GT(t, prev);
        prev = t;
        // Without taps, the test allows 25 ms and an 80% share, looser than snap's 12 ms and 90%.
        close += std::fabs(double(t) - truth[i]) <= 25;
    }
    EXPECT_GE(double(close) / double(truth.size()), 0.8);
    // autotime without --plus is a usage error and returns status 2.
    EXPECT_EQ(cli({"autotime", lyrics, "--minus", f.minus}).status, 2);
}
