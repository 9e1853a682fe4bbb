/*
 * Tests the project's own lyric text format and the text-file helpers beneath it. buildLyricText
 * turns a timeline into a header line and one "start[:end]=text" line per entry, and loadLyricText
 * parses such text, or a .elyr file beside a song, back into a timeline, replacing it only when
 * the header passes. Other tables cover headerValue's key lookup, the per-line entry grammar,
 * encoding detection of raw file bytes, UTF-8 well-formedness and line splitting.
 */
#include "lyricfile.h"
#include "lyrictimeline.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Copies only text, start and end of each entry; the fourth TMyLyric field is not passed on, and
// no end-time pass is run.
LyricTimeline timelineOf(std::initializer_list<TMyLyric> entries) {
    LyricTimeline tl;
    for (const TMyLyric& e : entries) tl.appendLyric(e.lyric, e.timeBeg, e.timeEnd);
    return tl;
}

// The header buildLyricText writes; the load tests reuse it as a header that is accepted.
const QString kHeader = QStringLiteral("quindo.karaoke ver=02 crc=00000000 ");

// A failed ASSERT here ends only this helper, not the test that calls it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Low byte then high byte of each UTF-16 code unit, with no byte-order mark.
QByteArray utf16le(const QString& s) {
    QByteArray out;
    for (QChar c : s) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

}  // namespace

TEST(LyricText, BuildWritesHeaderAndOneLinePerEntry) {
    LyricTimeline tl = timelineOf({{QStringLiteral("/ла"), 1000, 1000, 0},
                                   {QStringLiteral("ла"), 1000, 1250, 0},
                                   {QStringLiteral("/a=b:c d "), 4294967295u, 4294967295u, 0}});
    // An entry whose end equals its start is written as start=text, one with a later end as
    // start:end=text. '=', ':' and trailing spaces in the text are written as they are, and
    // 4294967295 keeps all its digits.
    EXPECT_EQ(buildLyricText(tl, false, QStringLiteral("Comic Sans MS")),
              kHeader + QStringLiteral("\r\n1000=ла\r\n1000:1250=ла\r\n4294967295=/a=b:c d \r\n"));
    // With the font flag, a font= field follows the header, with the font name's spaces replaced
    // by '|'.
    EXPECT_TRUE(buildLyricText(tl, true, QStringLiteral("Comic Sans MS"))
                    .startsWith(kHeader + QStringLiteral("font=Comic|Sans|MS\r\n1000=ла\r\n")));
    EXPECT_TRUE(kHeader.startsWith(siteName) && siteName.startsWith(QStringLiteral("quindo")));

    LyricTimeline empty;
    // An empty timeline gives an empty string, not even a header.
    EXPECT_EQ(buildLyricText(empty, true, QStringLiteral("Arial")), QString());
}

TEST(LyricText, BuildLeavesTheFirstSlashOfTheFirstEntryOutAndTheTimelineAsItWas) {
    struct Case {
        const char* first;
        const char* written;
    } cases[] = {{"/При", "При"}, {"a/b/c", "ab/c"}, {"\\При", "\\При"}, {"нет", "нет"}, {"/", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const LyricTimeline tl =
            timelineOf({{QString::fromUtf8(c.first), 10, 10, 0}, {QStringLiteral("/за"), 20, 20, 0}});
        const QString text = buildLyricText(tl, false, QString());
        EXPECT_EQ(text, kHeader + QStringLiteral("\r\n10=") + QString::fromUtf8(c.written) +
                            QStringLiteral("\r\n20=/за\r\n"));
        EXPECT_EQ(tl[0].lyric, QString::fromUtf8(c.first));
        EXPECT_EQ(tl[1].lyric, QStringLiteral("/за"));
    }
}

// The value is what follows the first occurrence of the key, up to a space or tab; a missing key
// or an empty value gives "". The key is also found inside a longer word, so "xver=3" wins over
// the later "ver=1".
TEST(LyricText, HeaderValueTable) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    } cases[] = {
        {"quindo ver=02 crc=00000000 font=Arial", "ver=", "02"},
        {"quindo ver=02 crc=00000000 font=Arial", "crc=", "00000000"},
        {"quindo ver=02\tcrc=1", "ver=", "02"},
        {"quindo crc=5", "ver=", ""},
        {"quindo ver= crc=0", "ver=", ""},
        {"quindo ver=7", "ver=", "7"},
        {"xver=3 ver=1", "ver=", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(headerValue(QString::fromUtf8(c.line), QString::fromUtf8(c.key)), QString::fromUtf8(c.value));
    }
}

// Version 01, 02 or 2 with an all-zero crc of any length is accepted. A higher version, a
// non-zero, empty or missing crc, or a missing, empty or non-numeric version is refused, and the
// old timeline stays.
TEST(LyricText, HeaderDecidesWhetherAnythingLoads) {
    struct Case {
        const char* header;
        bool loads;
    } cases[] = {
        {"quindo ver=02 crc=00000000 ", true},
        {"quindo ver=01 crc=0", true},
        {"quindo ver=2 crc=00000000 font=Comic|Sans", true},
        {"quindo ver=03 crc=00000000 ", false},
        {"quindo ver=02 crc=0000001A ", false},
        {"quindo ver=02 crc= ", false},
        {"quindo ver=02", false},
        {"quindo crc=0", false},  // no version
        {"quindo ver=abc crc=0", false},
        {"quindo ver= crc=0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        LyricTimeline tl = timelineOf({{QStringLiteral("прежний"), 5, 5, 70}});
        const bool accepted =
            loadLyricText(tl, QStringLiteral("x.mp3"), QString::fromUtf8(c.header) + QStringLiteral("\r\n100=a\r\n"));
        EXPECT_EQ(accepted, c.loads);
        // Either way there is one entry: the loaded line replaces the old one, or the old one is
        // kept.
        ASSERT_EQ(tl.countLyric(), 1);
        EXPECT_EQ(tl[0].lyric, c.loads ? QStringLiteral("a") : QStringLiteral("прежний"));
    }
    // A header alone loads nothing and keeps the timeline.
    LyricTimeline tl = timelineOf({{QStringLiteral("прежний"), 5, 5, 70}});
    // With no entry lines, the load returns false and the timeline is kept.
    EXPECT_FALSE(loadLyricText(tl, QStringLiteral("x.mp3"), kHeader));
    EXPECT_EQ(tl.countLyric(), 1);
}

TEST(LyricText, EntryLineTable) {
    // The limits table: "$10" reads as hexadecimal 16, an end before the start becomes the start,
    // and text is cut to 1024 characters. Times go up to 2147483647, and one more is refused.
    // Leading zeros after ':' are allowed but spaces are not, and there may be no space before
    // '='.
    const QString longText(2000, u'ж');
    struct Case {
        QString line;
        bool loads;
        uint32_t beg, end;  // after the end-time pass
        QString text;
    } cases[] = {
        {"1000=ла", true, 1000, 1000, "ла"},
        {"1000:1250=ла", true, 1000, 1250, "ла"},
        {"1500:1400=x", true, 1500, 1500, "x"},
        {"2000=a=b", true, 2000, 2000, "a=b"},
        {"2000=a:b c ", true, 2000, 2000, "a:b c "},
        {" 100=x", true, 100, 100, "x"},
        {"$10=x", true, 16, 16, "x"},
        {"100:" + QString(96, u'0') + "2500=x", true, 100, 2500, "x"},
        {"100:" + QString(100, u' ') + "5=x", false, 0, 0, ""},
        {"10=" + longText, true, 10, 10, longText.left(1024)},
        {"100 =x", false, 0, 0, ""},
        {"100:=x", false, 0, 0, ""},
        {"=x", false, 0, 0, ""},
        {"-5=x", false, 0, 0, ""},
        {"abc=x", false, 0, 0, ""},
        {"no equals sign", false, 0, 0, ""},
        {"2147483648=x", false, 0, 0, ""},
        {"2147483647=x", true, 2147483647u, 2147483647u, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.left(40).toStdString());
        LyricTimeline tl;
        // With an accepted header the load returns true even when its only entry line is refused;
        // only the entry count shows the refusal.
        ASSERT_TRUE(loadLyricText(tl, QString(), kHeader + "\n" + c.line + "\n"));
        ASSERT_EQ(tl.countLyric(), c.loads ? 1 : 0);
        if (!c.loads) continue;
        EXPECT_EQ(tl[0].timeBeg, c.beg);
        EXPECT_EQ(tl[0].timeEnd, c.end);
        EXPECT_EQ(tl[0].lyric, c.text);
        // Each loaded entry gets kLeftEven, whatever was built.
        EXPECT_EQ(tl[0].left, LyricTimeline::kLeftEven);
    }
}

TEST(LyricText, BuildThenLoadGivesTheSameTimeline) {
    LyricTimeline tl = timelineOf({{QStringLiteral("Ма"), 1000, 1100, 0},
                                   {QStringLiteral("ма "), 1200, 1200, 0},
                                   {QStringLiteral("\\мы=1:2"), 1900, 2500, 0},
                                   {QStringLiteral("/ла"), 3000, 3000, 0},
                                   {QStringLiteral(" "), 3500, 3600, 0}});
    // Ends are computed first, so the built text carries the same ends the loaded timeline will
    // have.
    tl.calcEndTimes(false);
    const QString text = buildLyricText(tl, true, QStringLiteral("DejaVu Sans"));
    LyricTimeline back;
    ASSERT_TRUE(loadLyricText(back, QStringLiteral("song.mp3"), text));
    EXPECT_EQ(back, tl);
    // Lines separated by CR or LF alone read the same.
    LyricTimeline lf, cr;
    // The same text with bare LF or bare CR line ends must load to the same timeline.
    ASSERT_TRUE(loadLyricText(lf, QString(), QString(text).replace("\r\n", "\n")));
    ASSERT_TRUE(loadLyricText(cr, QString(), QString(text).replace("\r\n", "\r")));
    EXPECT_EQ(lf, tl);
    EXPECT_EQ(cr, tl);
}

TEST(LyricText, LoadsTheElyrBesideThePathWhenNoTextIsGiven) {
    QTemporaryDir dir;
    // Only the last suffix is swapped, so "Песня.v1.mp3" looks for "Песня.v1.elyr".
    const QString song = dir.filePath(QStringLiteral("Песня.v1.mp3"));
    writeFile(dir.filePath(QStringLiteral("Песня.v1.elyr")), (kHeader + QStringLiteral("\r\n500=файл\r\n")).toUtf8());
    LyricTimeline tl;
    ASSERT_TRUE(loadLyricText(tl, song, QString()));
    ASSERT_EQ(tl.countLyric(), 1);
    EXPECT_EQ(tl[0].lyric, QStringLiteral("файл"));
    // A given text wins over the file.
    ASSERT_TRUE(loadLyricText(tl, song, kHeader + QStringLiteral("\n700=текст")));
    EXPECT_EQ(tl[0].lyric, QStringLiteral("текст"));
    // No file: nothing changes.
    EXPECT_FALSE(loadLyricText(tl, dir.filePath("other.mp3"), QString()));
    EXPECT_EQ(tl[0].lyric, QStringLiteral("текст"));
}

// A byte-order mark FF FE with a zero fourth byte means UTF-16LE, keeping zero characters and
// turning an odd last byte into a character of its own. Otherwise well-formed UTF-8 is decoded as
// UTF-8, a UTF-8 mark stays as U+FEFF, and other bytes fall back to a single-byte reading. In the
// 8-bit readings a zero byte ends the text.
TEST(TextFile, EncodingDetectionTable) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"utf-16le with bom", QByteArray("\xFF\xFE") + utf16le(QStringLiteral("(Ёж)\r\nда")), {"(Ёж)", "да"}},
        {"utf-16le odd last byte", QByteArray("\xFF\xFE") + utf16le(QStringLiteral("ab")) + "c", {"abc"}},
        {"utf-16le keeps zero characters",
         QByteArray("\xFF\xFE") + utf16le(QStringView(u"a\0b", 3).toString()),
         {QStringView(u"a\0b", 3).toString()}},
        // First character above U+00FF: byte 3 is not zero, so it is not taken as UTF-16.
        {"bom then high character", QByteArray("\xFF\xFE\x16\x04", 4), {QString::fromUtf8("яю\x16\x04")}},
        {"utf-8", QStringLiteral("Привет\nмир").toUtf8(), {"Привет", "мир"}},
        {"utf-8 bom kept", QByteArray("\xEF\xBB\xBF") + "abc", {QString(QChar(0xFEFF)) + "abc"}},
        {"cp1251", QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2"), {"Привет"}},
        {"cp1251 up to a zero byte", QByteArray("\xE4\xE0\0\xED\xE5\xF2", 6), {"да"}},
        {"utf-8 up to a zero byte", QByteArray("\xD0\xB4\xD0\xB0\0\xFF", 6), {"да"}},
        {"overlong C0 80", QByteArray("\xC0\x80"), {QString::fromUtf8("А") + QChar(0x0402)}},
        {"surrogate code point", QByteArray("\xED\xA0\x80"), {QString(QChar(0xD800))}},
        {"four-byte form", QByteArray("\xF0\x9F\x8E\xA4"), {QString::fromUtf8("\xF0\x9F\x8E\xA4")}},
        {"cut-off sequence", QByteArray("a\xD0"), {QString::fromUtf8("aР")}},
        {"pure ascii", QByteArray("a\rb\r\n\nc\r\n"), {"a", "b", "", "c"}},
        {"empty", QByteArray(), {}},
        {"only a line end", QByteArray("\r\n"), {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CR, LF and CRLF each end a line; a final line end adds no empty line, and empty input
        // gives no lines.
        EXPECT_EQ(splitTextLines(decodeTextFileBytes(c.bytes)), c.lines);
    }
}

// Shortest and longest valid forms of each length next to the bytes just outside them, a cut-off
// sequence, a lone continuation byte and plain ASCII.
TEST(TextFile, WellFormedUtf8Table) {
    struct Case {
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"\xC2\x80", true},
        {"\xC1\xBF", false},
        {"\xDF\xBF", true},
        {"\xDF\xC0", false},
        {"\xE0\xA0\x80", true},
        {"\xE0\x9F\xBF", false},
        {"\xE1\x80\x80", true},
        {"\xED\xBF\xBF", true},
        {"\xEF\xBF\xBF", true},
        {"\xF0\x90\x80\x80", true},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xF3\xBF\xBF\xBF", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\xE1\x80", false},
        {"\x80", false},
        {"abc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(isWellFormedUtf8(c.bytes), c.ok);
    }
}

// The lines read replace whatever the list held, and a missing file leaves the list empty.
TEST(TextFile, ReadTextFileLinesFromDisk) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Лирика.elyr"));
    writeFile(path, QByteArray("\xFF\xFE") + utf16le(QStringLiteral("1 один\r\nдва\r\n")));
    QStringList lines{"stale"};
    readTextFileLines(path, lines);
    EXPECT_EQ(lines, (QStringList{"1 один", "два"}));
    readTextFileLines(dir.filePath("missing.elyr"), lines);
    EXPECT_TRUE(lines.isEmpty());
}
