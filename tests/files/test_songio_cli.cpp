// Runs quindo-cli's commands for lyrics inside song files as a user would.
#include "clirun.h"
#include "lyrics3tag.h"
#include "lyrictimeline.h"
#include "songfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Body of the .elyr lyric file written beside the song: a header line, then syllables keyed by
// millisecond times, one with a plain time and one with a begin:end pair, each line ending in CR
// LF.
const QString kElyr = QStringLiteral("quindo ver=02 crc=00000000 \r\n1000=/Раз \r\n1500:1700=два\r\n");

}  // namespace

// The order matters here. Each lyrics call checks what embed or strip has just done to the same
// file, so the test shows the song's own lyrics taking over from the side file and then giving way
// to it again.
TEST(SongFileCli, EmbedThenLyricsThenStrip) {
    QTemporaryDir dir;
    const QString song = dir.filePath("Песня.mp3");
    // The song's audio part: everything before the lyrics that embed adds. It is compared again
    // after embed and after strip.
    const QByteArray audio = fixtures::id3v2("t") + fixtures::mpegFrames(100);
    const QByteArray id3 = fixtures::id3v1("Title", "Artist", 2, 3);
    ASSERT_TRUE(fixtures::writeFile(song, audio + id3));
    const QString lrc = dir.filePath("other.lrc");
    ASSERT_TRUE(fixtures::writeFile(lrc, "[00:02.00]Три <00:02.50>четыре\n"));
    // A lyric file beside the song, which the lookup takes while the song
    // holds no lyrics of its own.
    ASSERT_TRUE(fixtures::writeFile(dir.filePath("Песня.elyr"), kElyr.toUtf8()));

    // Before embed the song holds no lyrics, so the output comes from Песня.elyr. The check
    // expects 1000=Раз with no slash between the time and the text.
    CliRun r = cli({"lyrics", song});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("1000=Раз")) << r.out.toStdString();

    // Embed must put the lyrics between the audio and the 128-byte ID3v1 tag. The head of the file
    // keeps the audio bytes, and the last 128 bytes are still the tag.
    r = cli({"embed", song, lrc});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QByteArray after = fixtures::readFile(song);
    EXPECT_EQ(after.left(audio.size()), audio);
    EXPECT_EQ(after.right(128), id3);

    // The lyrics inside the song now come first.
    r = cli({"lyrics", song});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The LRC line time [00:02.00] becomes 2000 ms and the inline word tag <00:02.50> becomes 2500
    // ms, each syllable printed on its own CR LF line.
    EXPECT_TRUE(r.out.contains("2000=Три \r\n2500=четыре")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Раз"));

    // Strip leaves exactly the audio, so the ID3v1 tag written with the song goes as well as the
    // lyrics. The lookup then falls back to the side file again.
    r = cli({"strip", song});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(fixtures::readFile(song), audio);
    r = cli({"lyrics", song});
    EXPECT_TRUE(r.out.contains("1000=Раз")) << r.out.toStdString();
}

TEST(SongFileCli, ErrorsAndUsage) {
    QTemporaryDir dir;
    const QString song = dir.filePath("a.mp3");
    ASSERT_TRUE(fixtures::writeFile(song, fixtures::mpegFrames(10)));
    const QString empty = dir.filePath("empty.elyr");
    ASSERT_TRUE(fixtures::writeFile(empty, "quindo ver=02 crc=00000000 \r\n"));
    const QString txt = dir.filePath("a.txt");
    ASSERT_TRUE(fixtures::writeFile(txt, "x"));
    struct Case {
        QStringList args;
        int status;
        QString err;  // the start of the message
    };
    const QString notFound = QStringLiteral("quindo-cli: Файл не найден! ");
    // Status 2 marks a command line that cannot run, such as a missing argument or a .txt lyric
    // file. Status 1 marks a failure on the files. Only the start of stderr is compared, so a
    // message may go on after the path.
    const std::vector<Case> cases = {
        {{"embed", song}, 2, "quindo-cli: "},
        {{"embed", song, txt}, 2, "quindo-cli: "},
        {{"embed", song, dir.filePath("missing.elyr")}, 1, notFound + dir.filePath("missing.elyr")},
        {{"embed", dir.filePath("missing.mp3"), empty}, 1, notFound + dir.filePath("missing.mp3")},
        {{"embed", song, empty}, 1, "quindo-cli: "},  // no lyrics to store
        {{"strip"}, 2, "quindo-cli: "},
        {{"strip", dir.filePath("missing.mp3")}, 1, notFound + dir.filePath("missing.mp3")},
        {{"strip", dir.path()}, 1, "quindo-cli: Это не обычный файл: " + dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
    }
    // None of the failed commands may touch the song, which still holds only its ten frames.
    EXPECT_EQ(fixtures::readFile(song), fixtures::mpegFrames(10));

    // A stored envelope that does not decompress is an error, not a crash.
    lyrics3::TID3v1Tag tag;
    tag.SetLyrics("ZQBtAHoAeAB5AHoA");  // "emzxyz" in UTF-16LE base64
    // Stores the tag's lyrics in the song, so the next lyrics call finds lyrics inside the song
    // itself and must decode them rather than use a side file.
    ASSERT_TRUE(tag.SaveToFile(song));
    const CliRun r = cli({"lyrics", song});
    EXPECT_EQ(r.status, 1);
    // The error names the song, so the user can tell which file was refused.
    EXPECT_TRUE(r.err.contains("a.mp3")) << r.err.toStdString();
}

// Every command refuses a song, a lyric file or an output that is a FIFO, a
// device, a folder or a link that leads nowhere, saying so, and leaves it as
// it is (nothing waits on the FIFO).
TEST(SongFileCli, SpecialFilesAreRefusedByEveryCommand) {
    QTemporaryDir dir;
    const QString song = dir.filePath("a.mp3");
    ASSERT_TRUE(fixtures::writeFile(song, fixtures::mpegFrames(10)));
    const QString lyrics = dir.filePath("a.lrc");
    ASSERT_TRUE(fixtures::writeFile(lyrics, "[00:01.00]Ла ла\n[00:02.00]Ли\n"));
    const QString fifo = dir.filePath("pipe.lrc");
    // Two FIFOs, one with a lyric extension and one with a song extension, so both kinds of
    // argument meet one. Opening a FIFO blocks until its other end is opened, which the refusal
    // has to avoid.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString fifoSong = dir.filePath("pipe.pro+");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoSong).constData(), 0644), 0);
    const QString device = dir.filePath("null.lrc");
    // A symlink to /dev/null stands for a device under a lyric name. The two dangling links point
    // at names that are never created in the folder.
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(device).constData()), 0);
    const QString dangling = dir.filePath("dangling.pro+");
    ASSERT_EQ(::symlink("nowhere.pro+", QFile::encodeName(dangling).constData()), 0);
    ASSERT_EQ(::symlink("nowhere.lrc", QFile::encodeName(dangling + ".lrc").constData()), 0);
    const QString special = QStringLiteral("quindo-cli: Это не обычный файл: ");
    struct Case {
        QStringList args;
        QString path;  // the one named in the message
    };
    const std::vector<Case> cases = {
        {{"convert", lyrics, fifo}, fifo},
        {{"convert", lyrics, device}, device},
        {{"convert", lyrics, dangling + ".lrc"}, dangling + ".lrc"},
        {{"pack", fifoSong, "--minus", song}, fifoSong},
        {{"pack", dangling, "--minus", song}, dangling},
        {{"lyrics", fifoSong}, fifoSong},
        {{"lyrics", fifo}, fifo},
        {{"embed", fifoSong, lyrics}, fifoSong},
        {{"strip", fifoSong}, fifoSong},
        {{"blocks", dangling}, dangling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith("quindo-cli: ")) << r.err.toStdString();
        // mid(12) drops the 12 characters of "quindo-cli: ", so the refusal text and path may
        // follow other words. The newline count holds the message to one line.
        EXPECT_TRUE(r.err.contains(special.mid(12) + c.path)) << r.err.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1);
    }
    struct stat st {};
    // lstat does not follow links, so these checks see the FIFO and the dangling link themselves,
    // still of the same kind after every command.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(QFile::encodeName(dangling).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The seven entries are those made above: a.mp3, a.lrc, two FIFOs, the device link and two
    // dangling links. So no command created an output or replaced a link with a file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
              7);
}

// A lyric file over the syllable limit is refused by every command that reads
// it, with the one message, and nothing is written.
TEST(SongFileCli, TheSyllableLimitHoldsForEveryCommand) {
    QTemporaryDir dir;
    const QString song = dir.filePath("a.mp3");
    ASSERT_TRUE(fixtures::writeFile(song, fixtures::mpegFrames(10)));
    const QString over = dir.filePath("over.lrc");
    QByteArray lrc;
    // 100 001 lines of one syllable each, 30 ms apart, with times counted in centiseconds. For
    // example, i = 2500 gives 7500 cs, printed [01:15.00]; the last line, i = 100000, is
    // [50:00.00].
    for (int i = 0; i <= 100000; ++i)
        lrc += QStringLiteral("[%1:%2.%3]ла\n")
                   .arg(i * 3 / 6000, 2, 10, QLatin1Char('0'))
                   .arg(i * 3 / 100 % 60, 2, 10, QLatin1Char('0'))
                   .arg(i * 3 % 100, 2, 10, QLatin1Char('0'))
                   .toUtf8();
    ASSERT_TRUE(fixtures::writeFile(over, lrc));
    // Each command reads the same file in a different role: printed, converted, packed as lyrics,
    // embedded.
    const QStringList commands[] = {
        {"lyrics", over},
        {"convert", over, dir.filePath("out.srt")},
        {"pack", dir.filePath("out.pro+"), "--minus", song, "--lyrics", over},
        {"embed", song, over},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith("quindo-cli: " + UserError::tooManySyllables().message())) << r.err.toStdString();
        // Nothing goes to stdout, since the file is refused before any output is made.
        EXPECT_EQ(r.out, QString());
    }
    EXPECT_EQ(fixtures::readFile(song), fixtures::mpegFrames(10));
    // Only the two inputs remain, so neither out.srt nor out.pro+ was created, not even empty.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.mp3", "over.lrc"}));
}
