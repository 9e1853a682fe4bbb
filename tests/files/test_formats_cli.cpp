// quindo-cli convert and lyrics over the lyric formats of other programs, run
// as a user would.
#include "clirun.h"
#include "cp1251.h"
#include "lyricformats.h"
#include "songfixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lyricformats;

namespace {

// The timed lyric text the editor reads: two lines, syllables, one hour in.
const char* const kElyr =
    "quindo.karaoke ver=02 crc=00000000 \r\n"
    "0=/Ка\r\n300=ра \r\n900=ок\r\n3600000:3600400=/Дом\r\n";

// Each test gets its own temporary directory with song.elyr written from kElyr, so every
// conversion starts from the same two lines and four timed syllables.
class ConvertCli : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // A failed ASSERT here stops the test before its body runs, so no conversion runs against a
    // missing input.
    void SetUp() override { ASSERT_TRUE(fixtures::writeFile(path("song.elyr"), kElyr)); }
};

struct Out {
    const char* file;
    QStringList extra;
    LyricFormat readAs;
    // Formats that keep only line times (a.lrc, f.srt) read back one syllable per line, 2 in all;
    // --words gives 3 (Кара, ок, Дом); the rest keep all 4.
    int syllables;  // in the file read back
};

TEST_F(ConvertCli, EveryFormatByExtensionOrOptionHoldsTheLyrics) {
    // The output format comes from the extension unless --format is given; .txt needs it, and
    // b.lrc uses it to choose Enhanced LRC over plain LRC.
    const Out outs[] = {
        {"a.lrc", {}, LyricFormat::Lrc, 2},
        {"b.lrc", {QStringLiteral("--format"), QStringLiteral("elrc")}, LyricFormat::Elrc, 4},
        {"c.ass", {}, LyricFormat::Ass, 4},
        {"d.ttml", {}, LyricFormat::Ttml, 4},
        {"e.vtt", {}, LyricFormat::Vtt, 4},
        {"f.srt", {}, LyricFormat::Srt, 2},
        {"g.txt",
         {QStringLiteral("--format"), QStringLiteral("ttml"), QStringLiteral("--words")},
         LyricFormat::Ttml,
         3},
        {"h.txt", {QStringLiteral("--format"), QStringLiteral("ultrastar")}, LyricFormat::UltraStar, 4},
    };
    for (const Out& o : outs) {
        SCOPED_TRACE(o.file);
        // The extra options go after IN and OUT, as a user would type them.
        const CliRun r = cli(QStringList{QStringLiteral("convert"), path("song.elyr"), path(o.file)} + o.extra);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const LyricDocument doc = readLyrics(fixtures::readFile(path(o.file)), o.readAs);
        ASSERT_EQ(doc.lines.size(), 2u);
        // The line text joins its syllables: "Ка" + "ра " + "ок" gives "Кара ок". Times are in
        // milliseconds, so 3600000 is the one-hour line.
        EXPECT_EQ(doc.lines[0].text(), QStringLiteral("Кара ок"));
        EXPECT_EQ(doc.lines[0].begin, 0u);
        EXPECT_EQ(doc.lines[1].text(), QStringLiteral("Дом"));
        EXPECT_EQ(doc.lines[1].begin, 3600000u);
        EXPECT_EQ(doc.syllableCount(), o.syllables);
    }
}

TEST_F(ConvertCli, LyricsPrintsTheNewFormatsAndConvertReadsThem) {
    // With --sweep the ASS output uses \kf karaoke tags; "Ка" runs from 0 to 300 ms, which is 30
    // centiseconds, hence {\kf30}.
    ASSERT_EQ(cli({QStringLiteral("convert"), path("song.elyr"), path("s.ass"), QStringLiteral("--sweep")}).status, 0);
    EXPECT_TRUE(fixtures::readFile(path("s.ass")).contains("{\\kf30}"));
    const CliRun r = cli({QStringLiteral("lyrics"), path("s.ass")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // lyrics prints the timed text with CRLF line ends, header first, so lines[1] to lines[4] hold
    // the four syllables.
    const QStringList lines = r.out.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("=Ка")));  // the text takes the first line mark off
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0:")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("3600000:3600400=/Дом")));
    // From ASS back to Enhanced LRC: the syllable times survive both steps.
    ASSERT_EQ(cli({QStringLiteral("convert"), path("s.ass"), path("back.lrc"), QStringLiteral("--format"),
                   QStringLiteral("elrc")})
                  .status,
              0);
    // Enhanced LRC writes times as mm:ss.cc, so the syllable at 300 ms appears as <00:00.30>.
    EXPECT_TRUE(QString::fromUtf8(fixtures::readFile(path("back.lrc")))
                    .contains(QStringLiteral("[00:00.00]<00:00.00>Ка<00:00.30>ра <00:00.90>ок")));
}

TEST_F(ConvertCli, SongInputTakesItsLyricsAndTitleFromTheSong) {
    // An MP3 with an ID3v1 tag; its lyrics lie beside it.
    const QByteArray tag = fixtures::id3v1(cp1251::encode(QStringLiteral("Песня")), "Band", 0, 255);
    // Twenty MPEG frames followed by the ID3v1 tag; the title is stored in CP1251 to check that it
    // is decoded back to Unicode.
    ASSERT_TRUE(fixtures::writeFile(path("song.mp3"), fixtures::mpegFrames(20) + tag));
    ASSERT_EQ(cli({QStringLiteral("convert"), path("song.mp3"), path("song.lrc")}).status, 0);
    const LyricDocument doc = readLrc(fixtures::readFile(path("song.lrc")));
    EXPECT_EQ(doc.meta.title, QStringLiteral("Песня"));
    EXPECT_EQ(doc.meta.artist, QStringLiteral("Band"));
    // The two lines come from the fixture's song.elyr beside the song; only the title and artist
    // come from the tag.
    ASSERT_EQ(doc.lines.size(), 2u);
}

TEST_F(ConvertCli, LinesThatShareATimeAreListedOnceAndTheOthersKeepTheirTimes) {
    // A translation at the same times as the lines, a template offset, a second voice.
    ASSERT_TRUE(fixtures::writeFile(path("duet.lrc"),
                                    "[offset:ms]\n[00:01.00]Раз два\n[00:01.00]One two\n[00:03.00]Три\n"
                                    "[00:03.00]Three\n[00:05.00]<00:05.00>Длин<00:08.00>ная\n"
                                    "[00:06.50]второй голос\n[00:09.00]Конец\n"));
    // The conversion succeeds but reports on stderr the [offset:ms] tag and the lines it did not
    // load.
    const CliRun r = cli({QStringLiteral("convert"), path("duet.lrc"), path("duet.srt")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("[offset:ms]"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Не загружены строки"))) << r.err.toStdString();
    for (const char* left : {"00:01.00 One two", "00:03.00 Three", "00:06.50 второй голос"})
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(left))) << left;
    // The lines not loaded share one heading rather than getting one heading each.
    EXPECT_EQ(r.err.count(QStringLiteral("Не загружены")), 1);
    // The lines kept are at their times to the millisecond, none moved by a millisecond.
    const LyricDocument doc = readSrt(fixtures::readFile(path("duet.srt")));
    std::vector<std::pair<QString, uint32_t>> got;
    for (const LyricLine& l : doc.lines) got.emplace_back(l.text(), l.begin);
    // At each shared time only the first line stays (1000, 3000); the second voice at 6500 is
    // dropped, and the remaining lines keep their exact times.
    EXPECT_EQ(got, (std::vector<std::pair<QString, uint32_t>>{{QStringLiteral("Раз два"), 1000},
                                                              {QStringLiteral("Три"), 3000},
                                                              {QStringLiteral("Длинная"), 5000},
                                                              {QStringLiteral("Конец"), 9000}}));
    // Each cue lasts until the next line.
    EXPECT_EQ(doc.lines[0].end, 3000u);
    // Длинная ends at 9000, the start of Конец, not at 6500: the dropped line does not cut it
    // short.
    EXPECT_EQ(doc.lines[2].end, 9000u);
}

// Usage mistakes exit with 2, failures to read or write exit with 1; each case checks only that
// stderr contains its text.
TEST_F(ConvertCli, ErrorsAndUsage) {
    ASSERT_TRUE(fixtures::writeFile(path("bad.srt"), "1\n00:00:01,000 -> 00:00:02,000\nx\n"));
    ASSERT_TRUE(fixtures::writeFile(path("keep.vtt"), "old"));
    struct Case {
        QStringList args;
        int status;
        const char* err;
    } cases[] = {
        {{QStringLiteral("convert"), path("song.elyr")}, 2, "convert: нужны IN и OUT"},
        {{QStringLiteral("convert"), path("song.elyr"), path("x.doc")}, 2, "укажите --format"},
        {{QStringLiteral("convert"), path("song.elyr"), path("x.lrc"), QStringLiteral("--format"),
          QStringLiteral("mp3")},
         2,
         "неизвестный формат mp3"},
        {{QStringLiteral("convert"), path("none.elyr"), path("x.lrc")}, 1, "Файл не найден!"},
        {{QStringLiteral("convert"), path("bad.srt"), path("keep.vtt")}, 1, "SRT, строка 1"},
        {{QStringLiteral("convert"), path("song.elyr"), path("missing/x.lrc")}, 1, "x.lrc"},
        {{QStringLiteral("lyrics"), path("bad.srt")}, 1, "без времени реплики"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
    }
    // A failed conversion leaves what was there.
    EXPECT_EQ(fixtures::readFile(path("keep.vtt")), QByteArray("old"));
    // Neither case that named x.lrc, the unknown format or the missing input, may create it.
    EXPECT_FALSE(QFile::exists(path("x.lrc")));
}

TEST_F(ConvertCli, UltraStarAndMidiAreToldByContentAndMidiIsNotWritten) {
    const CliRun u = cli({QStringLiteral("convert"), path("song.elyr"), path("u.txt"), QStringLiteral("--format"),
                          QStringLiteral("ultrastar")});
    ASSERT_EQ(u.status, 0) << u.err.toStdString();
    EXPECT_TRUE(u.err.contains(QStringLiteral("плюса нет")));  // every note freestyle, and it says so
    // The .txt is read back as an UltraStar song by its content.
    const CliRun l = cli({QStringLiteral("lyrics"), path("u.txt")});
    ASSERT_EQ(l.status, 0) << l.err.toStdString();
    EXPECT_TRUE(l.out.contains(QStringLiteral("3600000")) && l.out.contains(QStringLiteral("=/Дом")));
    // A MIDI file named .txt goes to the MIDI reader.
    QByteArray track = QByteArray::fromHex("00ff0103") + "\\Ой" + QByteArray::fromHex("00ff2f00");
    track.replace("\\Ой", "\\" + cp1251::encode(u"Ой"));
    QByteArray mid = QByteArray::fromHex("4d546864000000060000000101e0") + "MTrk";
    // The track length goes in as four bytes, most significant first: the 11-byte track (4 + 1 + 2
    // + 4) gives 00 00 00 0B.
    for (int k = 3; k >= 0; --k) mid += char((track.size() >> (8 * k)) & 0xFF);
    ASSERT_TRUE(fixtures::writeFile(path("m.txt"), mid + track));
    const CliRun m = cli({QStringLiteral("lyrics"), path("m.txt")});
    ASSERT_EQ(m.status, 0) << m.err.toStdString();
    EXPECT_TRUE(m.out.contains(QStringLiteral("0=Ой"))) << m.out.toStdString();
    // Writing .kar and passing --plus with an SRT output are both refused as usage errors, status
    // 2.
    EXPECT_EQ(cli({QStringLiteral("convert"), path("song.elyr"), path("x.kar")}).status, 2);
    EXPECT_EQ(
        cli({QStringLiteral("convert"), path("song.elyr"), path("y.srt"), QStringLiteral("--plus"), path("p.mp3")})
            .status,
        2);
}

}  // namespace
