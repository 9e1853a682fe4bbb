/*
 * Tests the lyric importers: binary record lists (plain `.lyr`, whole-file scrambled `.lyric`, and
 * `.lyr+` scrambled with a 33-byte prefix), LRC text, the lookup of companion files beside a song,
 * and the text pane rebuilt from a timeline. The helpers build record bytes in the format under
 * test, scramble them with a key written out independently, and reduce a timeline to (text, start
 * ms) pairs for comparison. Most cases first put an "old" entry in the timeline, so each
 * expectation also shows whether a reader replaces the timeline or leaves it alone.
 */
#include "cp1251.h"
#include "lyricfile.h"
#include "lyricimport.h"
#include "lyrictimeline.h"
#include "textlines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One record to encode. Setting `length` lets a case store a length that disagrees with the bytes
// that follow.
struct Rec {
    uint32_t units;  // 20 ms
    QByteArray text;
    int length = -1;  // the stored length when it differs from the text's
};

// Encodes each record as a 4-byte big-endian time, a 2-byte big-endian length, then the text. For
// example {50, "ab"} gives 00 00 00 32 00 02 'a' 'b'. Only the low 16 bits of the length are
// written. An override of 40 on "abc" makes a header that promises more bytes than remain.
QByteArray records(std::initializer_list<Rec> recs) {
    QByteArray out;
    for (const Rec& r : recs) {
        const uint32_t n = r.length < 0 ? uint32_t(r.text.size()) : uint32_t(r.length);
        out.append(char(r.units >> 24)).append(char(r.units >> 16)).append(char(r.units >> 8)).append(char(r.units));
        out.append(char(n >> 8)).append(char(n));
        out.append(r.text);
    }
    return out;
}

// The reader decodes record text as code page 1251, so expected Cyrillic is written in UTF-8 here
// and converted.
QByteArray cp(const char* utf8) { return cp1251::encode(QString::fromUtf8(utf8)); }

// Scrambles with the key written out here, independently of the reader.
QByteArray scramble(QByteArray bytes) {
    // Each character of the phrase is one byte in 1251, which gives the 30 bytes that `i % 30`
    // cycles through. XOR undoes itself, so this produces exactly what the reader's unscrambling
    // reverses.
    const QByteArray key = cp("Пой со мной под музыку вечером");
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ key[i % 30]);
    return bytes;
}

void parse(LyricTimeline& tl, const QByteArray& bytes) {
    parseBinaryLyrics(tl, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

// Expected text is given in UTF-8, with its start time in milliseconds.
struct Entry {
    const char* text;
    uint32_t beg;
};

// Only text and start time are compared, so end times and the other entry fields do not affect
// these tests.
std::vector<std::pair<QString, uint32_t>> entriesOf(const LyricTimeline& tl) {
    std::vector<std::pair<QString, uint32_t>> out;
    for (const TMyLyric& l : tl.arrLyric) out.emplace_back(l.lyric, l.timeBeg);
    return out;
}

std::vector<std::pair<QString, uint32_t>> expected(std::initializer_list<Entry> es) {
    std::vector<std::pair<QString, uint32_t>> out;
    for (const Entry& e : es) out.emplace_back(QString::fromUtf8(e.text), e.beg);
    return out;
}

// A failing ASSERT here returns from this helper only; the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Header used for `.elyr` fixtures. A test below shows that a header with a different version is
// rejected and the timeline is kept.
const QByteArray kElyrHeader = "quindo.karaoke ver=02 crc=00000000 \r\n";

}  // namespace

// `unscrambleLyrics` takes a 1-based key position. Position 1 uses key[0], which matches
// `scramble` at index 0. Both return values equal (start + count) mod 30: 1 + 65 = 66 gives 6, and
// 30 + 2 = 32 gives 2.
TEST(BinaryLyrics, ScrambleKeyAndPositions) {
    const QByteArray& key = lyricScrambleKey();
    ASSERT_EQ(key.size(), 30);
    // "Пой" and "ером" in code page 1251.
    EXPECT_EQ(key.left(3), QByteArray("\xCF\xEE\xE9"));
    EXPECT_EQ(key.right(4), QByteArray("\xE5\xF0\xEE\xEC"));

    QByteArray plain(65, 'a');
    QByteArray buf = scramble(plain);
    EXPECT_EQ(unscrambleLyrics(reinterpret_cast<uint8_t*>(buf.data()), size_t(buf.size()), 1), 6);
    EXPECT_EQ(buf, plain);
    // From position 30 the first byte uses the last key byte, then the key wraps.
    uint8_t two[2] = {0, 0};
    EXPECT_EQ(unscrambleLyrics(two, 2, 30), 2);
    EXPECT_EQ(two[0], uint8_t(key[29]));
    EXPECT_EQ(two[1], uint8_t(key[0]));
}

// Times are 20 ms units, so 50 becomes 1000 ms and 60 becomes 1200 ms. A record starts a new entry
// only when its time is later than the previous one or its text begins with a line mark. Otherwise
// its text is appended to the current entry.
TEST(BinaryLyrics, RecordTable) {
    // In the first case, "/Ма" at 50 opens an entry, "ма" at 60 is later and opens another, and "
    // мы" at the same 60 joins it, giving "ма мы". Text longer than 50 bytes stops the parse, and
    // entries read before it stay.
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<std::pair<QString, uint32_t>> entries;
    } cases[] = {
        {"later times append, same or earlier times continue",
         records({{50, cp("/Ма")}, {60, cp("ма")}, {60, cp(" мы")}}), expected({{"/Ма", 1000}, {"ма мы", 1200}})},
        {"an earlier time continues too", records({{60, cp("a")}, {10, cp("b")}}), expected({{"ab", 1200}})},
        {"a line mark always starts an entry", records({{60, cp("a")}, {60, cp("/b")}}),
         expected({{"a", 1200}, {"/b", 1200}})},
        {"backslash stored as slash", records({{5, cp("\\Раз")}, {6, cp("два\\")}}),
         expected({{"/Раз", 100}, {"два/", 120}})},
        {"blank text waits for the next piece", records({{5, cp("a")}, {6, cp("  ")}, {7, cp("b")}}),
         expected({{"a", 100}, {"  b", 140}})},
        {"blank text before a mark is dropped", records({{5, cp("a")}, {6, cp(" ")}, {7, cp("/b")}}),
         expected({{"a", 100}, {"/b", 140}})},
        {"blank text at the end is dropped", records({{5, cp("a")}, {6, cp(" ")}}), expected({{"a", 100}})},
        {"zero length skipped", records({{5, QByteArray()}, {6, cp("x")}}), expected({{"x", 120}})},
        {"length 51 ends the parse", records({{5, cp("a")}, {6, QByteArray(51, 'z')}, {7, cp("b")}}),
         expected({{"a", 100}})},
        {"length 50 is read", records({{5, QByteArray(50, 'z')}}), expected({{QByteArray(50, 'z').constData(), 100}})},
        {"text cut off by the end", records({{5, cp("abc"), 40}}), expected({{"abc", 100}})},
        {"record head cut off by the end", records({{5, cp("a")}}) + QByteArray("\0\0\0", 3), expected({{"a", 100}})},
        {"time in 20 ms units, big-endian", records({{0x01020304, cp("t")}}), expected({{"t", 0x01020304u * 20u}})},
        {"empty", QByteArray(), expected({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LyricTimeline tl;
        // No expectation contains "old", even for empty input, so parsing always replaces the
        // timeline.
        tl.appendLyric(QStringLiteral("old"), 1, 1);
        parse(tl, c.bytes);
        EXPECT_EQ(entriesOf(tl), c.entries);
    }
}

// The extension is matched without regard to case. `.lyr` is read as is, `.lyric` is unscrambled
// from its first byte, and `.lyr+` skips 33 scrambled bytes before the records. A `.lyr+` file
// with nothing after its prefix, or one shorter than the prefix, empties the timeline.
TEST(BinaryLyrics, FilesByExtension) {
    QTemporaryDir dir;
    // 50 and 60 units trace to 1000 and 1200 ms, the times in `want`.
    const QByteArray recs = records({{50, cp("/Ма")}, {60, cp("ма")}});
    const auto want = expected({{"/Ма", 1000}, {"ма", 1200}});
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<std::pair<QString, uint32_t>> entries;
    } cases[] = {
        {"a.lyr", recs, want},
        {"b.lyric", scramble(recs), want},
        {"c.LYRIC", scramble(recs), want},
        {"d.lyr+", scramble(QByteArray(33, 'h') + recs), want},
        {"e.Lyr+", scramble(QByteArray(33, 'h') + recs), want},
        {"f.lyr+", scramble(QByteArray(33, 'h')), expected({})},
        {"g.lyr+", QByteArray(10, 'h'), expected({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        writeFile(path, c.bytes);
        LyricTimeline tl;
        tl.appendLyric(QStringLiteral("old"), 1, 1);
        readBinaryLyrics(tl, path);
        EXPECT_EQ(entriesOf(tl), c.entries);
    }
    // A file that cannot be opened leaves the timeline as it was, unlike the empty results above.
    LyricTimeline tl;
    tl.appendLyric(QStringLiteral("old"), 1, 1);
    readBinaryLyrics(tl, dir.filePath("missing.lyr"));
    EXPECT_EQ(entriesOf(tl), expected({{"old", 1}}));
}

// LRC files as they are found beside songs, read completely.
TEST(Lrc, LineTable) {
    // "[mm:ss.xx]" gives milliseconds. For example [02:03.04] = 2·60000 + 3000 + 40 = 123040. Two
    // fraction digits are hundredths and three are milliseconds. Each timed line gets a leading
    // "/" mark, and word tags "<mm:ss.xx>" split it into further entries without a mark. Entries
    // are sorted by time. An offset of +500 is subtracted: 2000 − 500 = 1500. One malformed time
    // discards everything.
    struct Case {
        const char* name;
        QStringList lines;
        std::vector<std::pair<QString, uint32_t>> entries;
    } cases[] = {
        {"line and word tags", {"[00:12.34]Hello <00:13.00>world"}, expected({{"/Hello ", 12340}, {"world", 13000}})},
        {"minutes", {"[02:03.04]x"}, expected({{"/x", 123040}})},
        {"three-digit fraction keeps its third digit",
         {"[00:01.234]a", "[00:02.5]b"},
         expected({{"/a", 1234}, {"/b", 2500}})},
        {"[mm:ss] line", {"[00:03]three"}, expected({{"/three", 3000}})},
        {"repeated time tags repeat the line",
         {"[00:01.00][00:05.00]chorus", "[00:03.00]verse"},
         expected({{"/chorus", 1000}, {"/verse", 3000}, {"/chorus", 5000}})},
        {"offset moves every time earlier", {"[offset:+500]", "[00:02.00]a"}, expected({{"/a", 1500}})},
        {"template offset passed over", {"[offset:]", "[offset:ms]", "[00:02.00]a"}, expected({{"/a", 2000}})},
        {"seconds of 60 and more", {"[00:62.00]a"}, expected({{"/a", 62000}})},
        {"ID tags and text without time ignored", {"[ar:Artist]", "text", "[00:01.00]a"}, expected({{"/a", 1000}})},
        {"unsorted lines in order", {"[00:02.00]b", "[00:01.00]a"}, expected({{"/a", 1000}, {"/b", 2000}})},
        {"nothing timed empties the timeline", {"[ar:Artist]", "words"}, expected({})},
        {"a wrong time empties the timeline", {"[00:1x.50]a"}, expected({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LyricTimeline tl;
        // The "old" seed is gone from every expectation, the empty ones included.
        tl.appendLyric(QStringLiteral("old"), 1, 1);
        parseLrcLines(tl, c.lines);
        EXPECT_EQ(entriesOf(tl), c.entries);
    }
}

// The BOM is skipped, CR LF is accepted, and the ID tag line is ignored. `left` alternates by
// index over the three entries, a value the end-time pass sets after reading.
TEST(Lrc, FileReaderReplacesTheTimelineAndRunsTheEndTimePass) {
    QTemporaryDir dir;
    // The Cyrillic file name exercises a non-ASCII path.
    const QString path = dir.filePath(QStringLiteral("Песня.lrc"));
    // A byte-order mark before the first line, CR LF line ends.
    writeFile(path, "\xEF\xBB\xBF" +
                        QStringLiteral("[00:01.00]Раз <00:01.50>два\r\n[ti:Песня]\r\n[00:03.00]три\r\n").toUtf8());
    LyricTimeline tl;
    tl.appendLyric(QStringLiteral("old"), 1, 1);
    readLrcFile(tl, path);
    EXPECT_EQ(entriesOf(tl), expected({{"/Раз ", 1000}, {"два", 1500}, {"/три", 3000}}));
    for (int i = 0; i < tl.countLyric(); ++i) EXPECT_EQ(tl[i].left, i % 2 ? 100 : 70);

    // Code page 1251, a long line kept whole.
    writeFile(path, "[00:01.00]" + cp1251::encode(QString(2000, u'я')));
    readLrcFile(tl, path);
    ASSERT_EQ(tl.countLyric(), 1);
    EXPECT_EQ(tl[0].lyric, u'/' + QString(2000, u'я'));

    // A missing `.lrc` empties the timeline, whereas a missing binary file keeps it.
    readLrcFile(tl, dir.filePath("missing.lrc"));
    EXPECT_EQ(tl.countLyric(), 0);
}

// Order: elyr, lyr, lyr+, lrc, lyric. Each round writes only the files from index `first` onward,
// so the expected winner is files[first]. The pane then shows that file's text without its "/"
// mark, for example "[00:00.10]lrc" becomes "lrc".
TEST(CompanionLyrics, SourceOrder) {
    // Each file says which it is; the first existing one in the order wins.
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {".elyr", kElyrHeader + "100=/elyr\r\n"},
        {".lyr", records({{5, "/lyr"}})},
        {".lyr+", scramble(QByteArray(33, 'h') + records({{5, "/lyrplus"}}))},
        {".lrc", "\xEF\xBB\xBF[00:00.10]lrc\n"},
        {".lyric", scramble(records({{5, "/lyric"}}))},
    };
    // The pane text each source produces, in the same order as `files`.
    const std::vector<const char*> names = {"elyr", "lyr", "lyrplus", "lrc", "lyric"};
    for (size_t first = 0; first < files.size(); ++first) {
        SCOPED_TRACE(files[first].first);
        QTemporaryDir dir;
        for (size_t k = first; k < files.size(); ++k)
            writeFile(dir.filePath(QStringLiteral("Песня") + files[k].first), files[k].second);
        LyricTimeline tl;
        StringListLines m;
        // The lookup swaps the song's extension for each lyric extension in the same directory.
        // The song itself need not exist. The call returns true once a source is found.
        EXPECT_TRUE(loadCompanionLyrics(tl, m, dir.filePath(QStringLiteral("Песня.mp3")), QString()));
        EXPECT_EQ(m.list(), QStringList{QString::fromUtf8(names[first])});
        // Text from inside the song wins over every file.
        EXPECT_TRUE(loadCompanionLyrics(tl, m, dir.filePath(QStringLiteral("Песня.mp3")),
                                        QString::fromLatin1(kElyrHeader + "7=/inside")));
        EXPECT_EQ(m.list(), QStringList{"inside"});
    }
}

// When nothing is found, the call returns false and leaves both timeline and pane alone. A
// rejected `.elyr` still counts as found: the two kept entries are rebuilt into the pane as
// "Старый".
TEST(CompanionLyrics, NothingFoundOrRejectedKeepsTheTimeline) {
    QTemporaryDir dir;
    LyricTimeline tl;
    tl.appendLyric(QStringLiteral("/Ста"), 100, 100);
    tl.appendLyric(QStringLiteral("рый"), 200, 200);
    StringListLines m(QStringList{"текст"});
    EXPECT_FALSE(loadCompanionLyrics(tl, m, dir.filePath("none.mp3"), QString()));
    EXPECT_EQ(tl.countLyric(), 2);
    EXPECT_EQ(m.list(), QStringList{"текст"});

    // An .elyr with an unsupported version: found, the old entries stay and the pane shows them.
    writeFile(dir.filePath("new.elyr"), "quindo ver=03 crc=0\r\n100=x\r\n");
    EXPECT_TRUE(loadCompanionLyrics(tl, m, dir.filePath("new.mp3"), QString()));
    EXPECT_EQ(tl.countLyric(), 2);
    EXPECT_EQ(m.list(), QStringList{"Старый"});

    // A file that holds nothing usable empties the timeline and leaves the pane alone.
    writeFile(dir.filePath("bad.lyr"), records({{5, "x", 60}}));
    EXPECT_TRUE(loadCompanionLyrics(tl, m, dir.filePath("bad.wav"), QString()));
    EXPECT_EQ(tl.countLyric(), 0);
    EXPECT_EQ(m.list(), QStringList{"Старый"});
}

// Entries are joined into lines, and a leading "/" or "\" starts a new line and is dropped. Blank
// lines are removed, but the others keep their spaces. From the 301-character entry, the mark
// (character 1) is dropped and characters 2–256 remain, which is 255 characters.
TEST(CompanionLyrics, TextPaneRebuild) {
    const QString longLine = u'/' + QString(300, u'ы');
    struct Case {
        const char* name;
        std::vector<QString> texts;
        QStringList pane;
    } cases[] = {
        {"binary example", {"/Ма", "ма мы"}, {"Мама мы"}},
        {"marks split lines", {"\\Раз ", "два", "/три", "\\ ", "/че", "тыре"}, {"Раз два", "три", "четыре"}},
        {"text before the first mark", {"без ", "метки", "/вторая"}, {"без метки", "вторая"}},
        {"blank lines dropped, kept untrimmed", {"/  ", "/ a ", "/"}, {" a "}},
        {"empty entry adds nothing", {"/a", "", "b"}, {"ab"}},
        {"long entry keeps characters 2 to 256", {longLine, "/x"}, {QString(255, u'ы'), "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LyricTimeline tl;
        // Times rise by 100 per entry, so every entry has a distinct start.
        uint32_t t = 0;
        for (const QString& s : c.texts) {
            t += 100;
            tl.appendLyric(s, t, t);
        }
        // "stale" must be gone, which shows the rebuild replaces the pane instead of adding to it.
        StringListLines m(QStringList{"stale"});
        rebuildTextPane(tl, m);
        EXPECT_EQ(m.list(), c.pane);
    }
}

// `loadLyricFile` picks the reader by extension, without regard to case. Entry "b" at 100 ms is
// earlier than "a" at 300 ms, and the end-time pass moves it to 301 ms, one past "a". `.txt` is
// not a lyric file, so the call returns false.
TEST(CompanionLyrics, LoadLyricFileByExtension) {
    QTemporaryDir dir;
    const QString elyr = dir.filePath("a.ELYR");
    writeFile(elyr, kElyrHeader + "300=a\r\n100=b\r\n");
    LyricTimeline tl;
    ASSERT_TRUE(loadLyricFile(tl, elyr));
    // Read as they stand, then the end-time pass moves the second entry after the first.
    EXPECT_EQ(entriesOf(tl), expected({{"a", 300}, {"b", 301}}));
    EXPECT_FALSE(loadLyricFile(tl, dir.filePath("a.txt")));
    EXPECT_TRUE(isLyricFileName("x.Lyr+"));
    EXPECT_FALSE(isLyricFileName("x.mp3"));
}
