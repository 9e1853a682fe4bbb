// Runs the quindo-cli executable as a user would.
#include "clirun.h"
#include "eprofile.h"
#include "zlibio.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// ASSERT macros in a void helper return from the helper only; the calling test keeps running with
// the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

// Lyrics can come from the .lrc itself or from a song with an .lrc of the same base name beside
// it. Both print the same timed text, with the [00:01.00] line and the <00:01.50> word stamp
// becoming the 1000 and 1500 lines.
TEST(QuindoCli, LyricsOfEveryFormatPrintTheTimedText) {
    QTemporaryDir dir;
    const QString lrc = dir.filePath(QStringLiteral("Песня.lrc"));
    writeFile(lrc, QStringLiteral("[ti:Песня]\n[00:01.00]Раз <00:01.50>два\n").toUtf8());
    // The song's bytes are filler; only its name ties it to the lrc.
    writeFile(dir.filePath(QStringLiteral("Песня.mp3")), QByteArray(100, 'm'));
    const QString expected = QStringLiteral("quindo.karaoke ver=02 crc=00000000 \r\n1000=Раз \r\n1500=два\r\n");
    struct Case {
        const char* name;
        QString file;
    } cases[] = {{"lrc itself", lrc}, {"song with an lrc beside it", dir.filePath(QStringLiteral("Песня.mp3"))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // cli runs the executable with these arguments and collects exit status, stdout and
        // stderr.
        const CliRun r = cli({"lyrics", c.file});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, QString());
    }
    // A song with no lyrics anywhere prints nothing.
    writeFile(dir.filePath("quiet.wav"), "RIFF");
    const CliRun quiet = cli({"lyrics", dir.filePath("quiet.wav")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, QString());
}

TEST(QuindoCli, PackThenInspect) {
    QTemporaryDir dir;
    const QString minus = dir.filePath(QStringLiteral("минус.mp3"));
    const QString plus = dir.filePath(QStringLiteral("плюс.mp3"));
    const QString image = dir.filePath(QStringLiteral("обложка.jpg"));
    const QString lyrics = dir.filePath(QStringLiteral("текст.elyr"));
    const QString out = dir.filePath(QStringLiteral("Песня.pro+"));
    writeFile(minus, QByteArray(1000, 'M'));
    writeFile(plus, QByteArray(500, 'P'));
    writeFile(image, QByteArray(20, 'J'));
    writeFile(lyrics, "quindo.karaoke ver=02 crc=00000000 \r\n1000=/Мы \r\n1500=поют \r\n2000=/песню!\r\n");

    // Packs minus, plus, lyrics and image into a new container and names a font.
    const CliRun pack = cli(
        {"pack", out, "--minus", minus, "--plus", plus, "--lyrics", lyrics, "--image", image, "--font", "DejaVu Sans"});
    ASSERT_EQ(pack.status, 0) << pack.err.toStdString();
    TEProFile f;
    ASSERT_TRUE(f.loadEproFile(out));
    std::vector<int> types;
    for (const TEProBlock& b : f.EProHeader().arrBlock) types.push_back(b.TipBlock);
    // Blocks come in a fixed order, not the order of the arguments: type 5, which the blocks
    // listing names tb_Image, comes first, and tb_Minus (0) third.
    EXPECT_EQ(types, (std::vector<int>{5, 3, 0, 1}));
    // The minus block holds the input file's bytes unchanged.
    EXPECT_EQ(f.GetBlockData(tb_Minus).toByteArray(), QByteArray(1000, 'M'));
    // The stored header carries the font with its blank written as |. The slash before the first
    // syllable is gone, while later slashes stay, as the lyrics output below shows.
    EXPECT_TRUE(
        f.GetSongText().startsWith(QStringLiteral("quindo.karaoke ver=02 crc=00000000 font=DejaVu|Sans\r\n1000=Мы ")));

    const CliRun blocks = cli({"blocks", out});
    EXPECT_EQ(blocks.status, 0);
    // A count line, one line per block and a trailer line: six lines for four blocks.
    const QStringList lines = blocks.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "blocks: 4");
    // Each block line starts with index, type name with number, and size; the image's 20 bytes
    // show as its size.
    EXPECT_EQ(lines[1], "0 tb_Image(5) 20 25");
    EXPECT_TRUE(lines[3].startsWith("2 tb_Minus(0) 1000 "));
    // The trailer size printed must match what the file class reports.
    EXPECT_EQ(lines[5], QStringLiteral("trailer: %1 bytes").arg(*f.trailerLength()));

    const CliRun words = cli({"words", out});
    EXPECT_EQ(words.status, 0);
    // The expectation is capitals on one line, with ПОЮТ and ПЕСНЮ but not Мы, and no punctuation.
    EXPECT_EQ(words.out, QStringLiteral("ПОЮТ ПЕСНЮ\n"));

    const CliRun text = cli({"lyrics", out});
    // The printed text has the standard header without the font setting.
    EXPECT_EQ(text.out,
              QStringLiteral("quindo.karaoke ver=02 crc=00000000 \r\n1000=Мы \r\n1500=поют \r\n2000=/песню!\r\n"));
}

// pack never replaces a file that is not a song container, and writes an
// output without the container extension only when told to.
TEST(QuindoCli, PackRefusesToOverwriteWhatIsNotAContainer) {
    QTemporaryDir dir;
    const QString minus = dir.filePath("minus.mp3");
    writeFile(minus, QByteArray(1000, 'M'));
    const QString other = dir.filePath("other.mp3");
    writeFile(other, QByteArray(700, 'O'));
    const QString notes = dir.filePath("notes.pro+");
    writeFile(notes, "my notes");
    const QString old = dir.filePath("old.pro+");
    // Makes a genuine container first, so there is one that may be replaced.
    ASSERT_EQ(cli({"pack", old, "--minus", other}).status, 0);
    const QByteArray oldBytes = [&] {
        QFile f(old);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    struct Case {
        const char* name;
        QStringList args;
        int status;
        QString untouched;  // a file that must keep its bytes ("" for none)
        QString err;        // part of the message
    };
    // Status 2 marks a refusal of the arguments, 1 a failure at run time. --force does not make an
    // MP3 or a text file named .pro+ replaceable, so the refusal rests on the file's content, not
    // its name. --force only allows a new output name without .pro+.
    const std::vector<Case> cases = {
        {"an MP3 as the output", {"pack", other, "--minus", minus}, 2, other, "не контейнер песни"},
        {"an MP3 as the output, forced", {"pack", other, "--minus", minus, "--force"}, 2, other, "не контейнер песни"},
        {"a text file named .pro+", {"pack", notes, "--minus", minus}, 2, notes, "не контейнер песни"},
        {"a folder", {"pack", dir.path(), "--minus", minus}, 1, QString(), "Это не обычный файл: " + dir.path()},
        {"a new file without .pro+", {"pack", dir.filePath("new.bin"), "--minus", minus}, 2, QString(), "--force"},
        {"an existing container is replaced", {"pack", old, "--minus", minus}, 0, QString(), QString()},
        {"a new file without .pro+, forced",
         {"pack", dir.filePath("new.bin"), "--force", "--minus", minus},
         0,
         QString(),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray before;
        // Reads the protected file before the run to compare afterwards.
        if (!c.untouched.isEmpty()) {
            QFile f(c.untouched);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        // An empty expected message always matches, since every string contains the empty one.
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        if (!c.untouched.isEmpty()) {
            QFile f(c.untouched);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before);
        }
    }
    // The replaced container now holds the 1000-byte minus, not the 700-byte one it was made with.
    TEProFile replaced;
    ASSERT_TRUE(replaced.loadEproFile(old));
    EXPECT_EQ(replaced.GetBlockData(tb_Minus).toByteArray(), QByteArray(1000, 'M'));
    // The first pack must have written something, so the replacement had a real file to overwrite.
    EXPECT_NE(oldBytes, QByteArray());
    TEProFile forced;
    // The forced output without .pro+ still loads as a container.
    ASSERT_TRUE(forced.loadEproFile(dir.filePath("new.bin")));
}

TEST(QuindoCli, ErrorsAndUsage) {
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("плохой.pro+"));
    // Fifteen bytes, long enough to serve as a minus, which lets the missing-folder case reach the
    // step that creates the output.
    writeFile(bad, "not a container");
    const QString damaged = dir.filePath(QStringLiteral("damaged.pro+"));
    // These thirteen bytes must give the damaged-file error, not the signature error that bad
    // gives.
    writeFile(damaged, QByteArray("\xAC\xDC\x00\x01\x01\x00\x10\x00\x00\x00"
                                  "abc",
                                  13));
    const QString tiny = dir.filePath("tiny.mp3");
    // Nine bytes, one short of the ten-byte minimum for a minus.
    writeFile(tiny, "123456789");
    const QString many = dir.filePath("many.elyr");
    QByteArray manyLines = "quindo.karaoke ver=02 crc=00000000 \r\n";
    // i runs from 0 to 100000 inclusive, giving 100001 one-syllable lines, enough for the
    // too-many-syllables error.
    for (int i = 0; i <= 100000; ++i) manyLines += "1=x\r\n";
    writeFile(many, manyLines);
    const QString lyrics = dir.filePath("song.elyr");
    writeFile(lyrics, "quindo.karaoke ver=02 crc=00000000 \r\n1000=Раз\r\n");
    const QString noLyrics = dir.filePath("empty.elyr");
    writeFile(noLyrics, "quindo.karaoke ver=02 crc=00000000 \r\n");
    const QString notes = dir.filePath("notes.txt");
    writeFile(notes, "my notes");
    // Each case lists arguments, the exit status and how the one stderr line must begin.
    struct Case {
        QStringList args;
        int status;
        QString err;  // start of the one stderr line
    } cases[] = {
        {{}, 2, "quindo-cli: не указана команда"},
        {{"merge", "x"}, 2, "quindo-cli: неизвестная команда merge"},
        {{"convert", "x"}, 2, "quindo-cli: convert: нужны IN и OUT"},
        {{"convert", lyrics, dir.filePath("o.lrc"), "--bogus"}, 2, "quindo-cli: неизвестный параметр --bogus"},
        {{"convert", lyrics, dir.filePath("o.lrc"), "--format"}, 2, "quindo-cli: после --format нужно значение"},
        {{"convert", lyrics, dir.filePath("o.xyz")},
         2,
         "quindo-cli: по имени " + dir.filePath("o.xyz") + " формат не определить: укажите --format"},
        {{"convert", lyrics, dir.filePath("o.lrc"), "--format", "wav"}, 2, "quindo-cli: неизвестный формат wav"},
        {{"convert", lyrics, dir.filePath("o.mid")}, 2, "quindo-cli: MIDI только читается"},
        {{"convert", noLyrics, dir.filePath("o.lrc")}, 1, "quindo-cli: Нет лирики в файле " + noLyrics},
        {{"lyrics"}, 2, "quindo-cli: lyrics: нужен один FILE"},
        {{"blocks"}, 2, "quindo-cli: blocks: нужен один FILE.pro+"},
        {{"pack", "--minus", tiny}, 2, "quindo-cli: pack: первым идёт OUT.pro+"},
        {{"pack", dir.filePath("o.pro+")}, 2, "quindo-cli: pack: нужен --minus"},
        {{"pack", dir.filePath("o.pro+"), "--minus"}, 2, "quindo-cli: после --minus нужно значение"},
        {{"pack", dir.filePath("o.pro+"), "--minus", tiny, "--lyrics", "a.txt"}, 2, "quindo-cli: --lyrics: нужен файл"},
        {{"snap", lyrics, "--minus", tiny, "--plus", tiny, "--delay", "x"},
         2,
         "quindo-cli: --delay: нужно целое число от -300 до 300"},
        {{"autotime", lyrics, "--minus", tiny}, 2, "quindo-cli: autotime: нужны --minus и --plus"},
        {{"embed", tiny}, 2, "quindo-cli: embed: нужны SONG и LYRICS"},
        {{"embed", tiny, notes}, 2, "quindo-cli: LYRICS: нужен файл .elyr"},
        {{"embed", tiny, noLyrics}, 1, "quindo-cli: Нет лирики в файле " + noLyrics},
        {{"strip"}, 2, "quindo-cli: strip: нужен один SONG"},
        {{"render", tiny}, 2, "quindo-cli: render: нужны SONG и OUT.mp4"},
        {{"render", tiny, dir.filePath("o.mp4"), "--fps", "0"}, 2, "quindo-cli: --fps: нужно число от 1 до 120"},
        {{"render", tiny, dir.filePath("o.mp4"), "--settings", dir.filePath("нет.ini")},
         1,
         "quindo-cli: Файл настроек не читается: " + dir.filePath("нет.ini")},
        {{"render", tiny, tiny}, 1, "quindo-cli: " + tiny + " — это сама песня"},
        {{"blocks", bad}, 1, "quindo-cli: Файл не имеет требуемой сигнатуры! " + bad},
        {{"blocks", damaged}, 1, "quindo-cli: Файл повреждён! " + damaged},
        {{"blocks", dir.filePath("нет.pro+")}, 1, "quindo-cli: Файл не найден! " + dir.filePath("нет.pro+")},
        {{"lyrics", dir.filePath("нет.lrc")}, 1, "quindo-cli: Файл не найден! " + dir.filePath("нет.lrc")},
        {{"words", dir.filePath("нет.pro+")}, 1, "quindo-cli: Файл не найден! " + dir.filePath("нет.pro+")},
        {{"pack", dir.filePath("o.pro+"), "--minus", dir.filePath("нет.mp3")},
         1,
         "quindo-cli: Файл не найден! " + dir.filePath("нет.mp3")},
        {{"pack", dir.filePath("o.pro+"), "--minus", tiny}, 1, "quindo-cli: Минус короче 10 байт: " + tiny},
        {{"lyrics", many}, 1, "quindo-cli: Слишком много слогов"},
        {{"pack", dir.filePath("no/dir/o.pro+"), "--minus", bad},
         1,
         "quindo-cli: Ошибка создания файла! " + dir.filePath("no/dir/o.pro+") + " " +
             QStringLiteral("файл не найден")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        // Every error is exactly one line on stderr, with nothing on stdout.
        EXPECT_EQ(r.err.count(u'\n'), 1);
        EXPECT_EQ(r.out, QString());
        // Said in Russian, as the window says it; a usage error points to the help.
        EXPECT_EQ(c.status == 2, r.err.endsWith(QStringLiteral(" (см. quindo-cli --help)\n"))) << r.err.toStdString();
    }
    // None of these output names may exist after the failing runs.
    for (const char* name : {"o.pro+", "o.lrc", "o.xyz", "o.mp4"})
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << name;
    // Help succeeds and goes to stdout, not stderr.
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("quindo-cli pack OUT.pro+ --minus"));
    // The help is Russian too, and lists the commands of every part of the tool.
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Использование:\n"))) << help.out.left(80).toStdString();
    for (const char* command :
         {"quindo-cli embed SONG.mp3", "quindo-cli strip SONG.mp3", "quindo-cli render SONG OUT.mp4"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(command))) << command;
}
