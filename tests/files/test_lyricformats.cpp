// The lyric formats of other programs: round trips through every format,
// writers against literal bytes, readers on files as other programs write
// them, and malformed input.
#include "cp1251.h"
#include "lyricformats.h"
#include "lyrictimeline.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace lyricformats;

// Gives googletest a readable form for QString values in failure messages: the text as quoted
// UTF-8.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// One entry for the timeline builder below: its text carries the tapping marks, its begin is in
// milliseconds, and an end of 0 means the entry has no end of its own.
struct E {
    const char* text;
    uint32_t beg;
    uint32_t end = 0;  // 0: no end time of its own
};

LyricTimeline timeline(std::initializer_list<E> es) {
    LyricTimeline tl;
    for (const E& e : es) tl.appendLyric(QString::fromUtf8(e.text), e.beg, e.end ? e.end : e.beg);
    tl.calcEndTimes(false);
    return tl;
}

// The name is passed to SCOPED_TRACE, so a failure inside a loop over the fixtures shows which
// timeline it came from.
struct Fixture {
    const char* name;
    LyricTimeline tl;
};

// Timelines as tapping makes them: "/" starts a line, a space ends a word.
std::vector<Fixture> fixtures() {
    // The four timelines cover different cases. The first starts at 0 ms. The second has an empty
    // line ("/" alone) and a line of one syllable. The third crosses the hour mark, since 3599990
    // ms is 59:59.990. The fourth gives every entry its own end, with pauses between. Tests pick
    // fixtures()[0] and fixtures()[1] by index, so the order matters.
    return {
        {"cyrillic_from_zero", timeline({{"/Ка", 0},
                                         {"ра", 300},
                                         {"о", 610},
                                         {"ке ", 900},
                                         {"по", 1500},
                                         {"ём", 1800},
                                         {"/Мы ", 3000},
                                         {"по", 3330},
                                         {"ём", 3600},
                                         {"вме", 4000},
                                         {"сте", 4400}})},
        {"empty_line_and_one_syllable_line",
         timeline({{"/Hello ", 1000}, {"world", 1500}, {"/", 4000}, {"/Ах", 6000}, {"/la ", 9000}, {"la", 9400}})},
        {"over_one_hour", timeline({{"/Пес", 3599990},
                                    {"ня ", 3600250},
                                    {"длин", 3601000},
                                    {"на", 3601500},
                                    {"/ещё ", 5400120},
                                    {"час", 5401230}})},
        {"own_end_times_and_pauses", timeline({{"/За", 2000, 2200},
                                               {"пев ", 2500, 2900},
                                               {"тут", 4000, 4800},
                                               {"/Вто", 8000, 8100},
                                               {"рой", 8600, 9000}})},
    };
}

// Every format the round-trip suite runs on, and the formats the size limit test feeds the
// oversized file to.
std::vector<LyricFormat> allFormats() {
    return {LyricFormat::Lrc,  LyricFormat::Elrc, LyricFormat::Ass,
            LyricFormat::Ttml, LyricFormat::Vtt,  LyricFormat::Srt};
}

LyricTimeline roundTrip(const LyricTimeline& tl, LyricFormat f, const LyricWriteOptions& o = {}) {
    // The bytes pass through the document model both ways, so a round trip tests the writer, the
    // reader and both conversions at once.
    const QByteArray bytes = writeLyrics(documentFromTimeline(tl), f, o);
    return timelineFromDocument(readLyrics(bytes, f));
}

// A line's text and start, from the marks of the timeline (independent of the model).
std::vector<std::pair<QString, uint32_t>> linesOf(const LyricTimeline& tl) {
    // Entry 0 opens a line even without a mark, which also keeps out.back() valid. Every later
    // line needs a '/' or '\' mark, which is stripped. Texts are joined and then trimmed. For
    // example, {"/Hello ", 1000}, {"world", 1500} gives ("Hello world", 1000), and a bare "/"
    // gives an empty line.
    std::vector<std::pair<QString, uint32_t>> out;
    for (int i = 0; i < tl.countLyric(); ++i) {
        QString t = tl[i].lyric;
        const bool mark = t.startsWith(u'/') || t.startsWith(u'\\');
        if (mark) t.remove(0, 1);
        if (mark || i == 0) out.emplace_back(QString(), tl[i].timeBeg);
        out.back().first += t;
    }
    for (auto& l : out) l.first = l.first.trimmed();
    return out;
}

// Same syllables, marks and start times, within tolerance ms.
void expectSameSyllables(const LyricTimeline& want, const LyricTimeline& got, uint32_t tolerance) {
    // The expected text is normalised before comparison: a '\' mark becomes '/', and an unmarked
    // first entry gets a '/'. A timeline read back is thus expected to mark every line, the first
    // included, with '/'. The difference is taken in signed 64 bits, so a read-back time later
    // than the expected one cannot wrap around.
    ASSERT_EQ(want.countLyric(), got.countLyric());
    for (int i = 0; i < want.countLyric(); ++i) {
        QString w = want[i].lyric;
        if (w.startsWith(u'\\')) w[0] = u'/';
        if (i == 0 && !w.startsWith(u'/')) w.prepend(u'/');
        EXPECT_EQ(w, got[i].lyric) << "entry " << i;
        const int64_t d = int64_t(want[i].timeBeg) - int64_t(got[i].timeBeg);
        EXPECT_LE(std::abs(d), int64_t(tolerance))
            << "entry " << i << " " << want[i].timeBeg << " vs " << got[i].timeBeg;
    }
}

class RoundTrip : public ::testing::TestWithParam<LyricFormat> {};

TEST_P(RoundTrip, GivesBackTheSyllablesLinesAndStartsWithinThePrecision) {
    const LyricFormat f = GetParam();
    // Hundredths are rounded to the nearest: at most 5 ms off.
    const uint32_t tolerance = formatPrecisionMs(f) == 10 ? 5 : 0;
    for (const Fixture& fx : fixtures()) {
        SCOPED_TRACE(fx.name);
        const LyricTimeline back = roundTrip(fx.tl, f);
        // Formats that keep syllable times are compared entry by entry. The others keep only line
        // starts, so their results are compared line by line.
        if (formatHasSyllableTimes(f)) {
            expectSameSyllables(fx.tl, back, tolerance);
        } else {
            // Whole lines only: one timed piece per line.
            const auto want = linesOf(fx.tl), got = linesOf(back);
            ASSERT_EQ(want.size(), got.size());
            // The entry count must also equal the line count: each line is read back as a single
            // timed piece.
            ASSERT_EQ(size_t(back.countLyric()), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(want[i].first, got[i].first);
                EXPECT_LE(std::abs(int64_t(want[i].second) - int64_t(got[i].second)), int64_t(tolerance));
            }
        }
    }
}

// Run only on the formats listed in its instantiation. Each of them must report syllable times, or
// the assertion at the start of the test fails.
class WordRoundTrip : public ::testing::TestWithParam<LyricFormat> {};

TEST_P(WordRoundTrip, WordGranularityGivesBackWords) {
    const LyricFormat f = GetParam();
    ASSERT_TRUE(formatHasSyllableTimes(f));
    const LyricTimeline tl = fixtures()[0].tl;
    LyricWriteOptions o;
    // With words set, each word is written as one timed piece, starting at its first syllable.
    // "Ка" at 0 through "ке " thus becomes "Караоке " at 0.
    o.words = true;
    const LyricTimeline back = roundTrip(tl, f, o);
    // "ём" ends no word: поём and вместе are one word there.
    const LyricTimeline words = timeline({{"/Караоке ", 0}, {"поём", 1500}, {"/Мы ", 3000}, {"поёмвместе", 3330}});
    // Same tolerance rule as the syllable round trip.
    expectSameSyllables(words, back, formatPrecisionMs(f) == 10 ? 5 : 0);
}

TEST_P(RoundTrip, WrittenBytesAreUtf8WithoutMarkAndStable) {
    const LyricFormat f = GetParam();
    const LyricDocument doc = documentFromTimeline(fixtures()[0].tl);
    const QByteArray once = writeLyrics(doc, f);
    // No UTF-8 byte order mark at the start of the output.
    EXPECT_FALSE(once.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(once.contains("\xD0\x9A"));  // "К" in UTF-8
    // Reading and writing again changes nothing.
    EXPECT_EQ(once, writeLyrics(documentFromTimeline(timelineFromDocument(readLyrics(once, f))), f));
}

TEST_P(RoundTrip, TheLatestTimeAMillisecondCountHoldsReadsBack) {
    const LyricFormat f = GetParam();
    // 0xFFFFFFFF is the largest value a uint32_t holds. Each entry starts its own line, so both
    // lines must survive the round trip.
    const LyricTimeline tl = timeline({{"/end", 0xFFFFFFF0u}, {"/last", 0xFFFFFFFFu}});
    LyricTimeline back;
    ASSERT_NO_THROW(back = roundTrip(tl, f));
    ASSERT_EQ(back.countLyric(), 2);
    // The read-back time cannot exceed the maximum, so this unsigned subtraction cannot wrap. A
    // format's rounding may pull the time down by at most 10 ms.
    EXPECT_LE(0xFFFFFFFFu - back[1].timeBeg, 10u);
}

// The test names carry formatName, so a failing case shows which format it ran on.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::ValuesIn(allFormats()),
                         [](const auto& info) { return formatName(info.param).toStdString(); });
// LRC and SRT are left out: the word test asserts that its format reports syllable times.
INSTANTIATE_TEST_SUITE_P(SyllableFormats, WordRoundTrip,
                         ::testing::Values(LyricFormat::Elrc, LyricFormat::Ass, LyricFormat::Ttml, LyricFormat::Vtt),
                         [](const auto& info) { return formatName(info.param).toStdString(); });

TEST(LyricDocumentModel, LinesWordsSyllablesAndEndsFromTheEndTimePass) {
    const LyricDocument doc =
        documentFromTimeline(timeline({{"Ка", 1000}, {"ра ", 1400}, {"ок", 1800}, {"/", 5000}, {"\\Дом", 7000, 7600}}));
    ASSERT_EQ(doc.lines.size(), 3u);
    const LyricLine& l0 = doc.lines[0];
    ASSERT_EQ(l0.words.size(), 2u);
    EXPECT_EQ(l0.text(), QStringLiteral("Кара ок"));
    // 1399 is the next syllable's start (1400) minus 1. The 300 ms cases below come out as 1400 +
    // 300 = 1700 and 1800 + 300 = 2100.
    EXPECT_EQ(l0.words[0].syllables[0].end, 1399u);  // inside a word: up to the next syllable
    EXPECT_EQ(l0.words[0].syllables[1].end, 1700u);  // word end: 300 ms
    EXPECT_EQ(l0.words[1].syllables[0].end, 2100u);  // before a line mark, ends on a consonant: 300 ms
    EXPECT_TRUE(doc.lines[1].isEmpty());
    EXPECT_EQ(doc.lines[1].begin, 5000u);
    EXPECT_EQ(doc.lines[2].words[0].syllables[0].end, 7600u);  // its own end stays
}

// Lines are sorted by begin, and the first gets its '/' mark. A line whose end passes the next
// line's start is cut to that start minus 1, here 5000 - 1 = 4999. The last line keeps its 9000.
TEST(LyricDocumentModel, TimelineFromDocumentSortsLinesAndKeepsStartsOverOverlappingEnds) {
    LyricDocument doc;
    // Builds a line of one word of one syllable, using the same begin and end as the line.
    auto line = [](uint32_t b, const char* t, uint32_t e) {
        LyricLine l;
        l.begin = b;
        l.end = e;
        l.words.push_back(LyricWord{{LyricSyllable{QString::fromUtf8(t), b, e}}});
        return l;
    };
    doc.lines = {line(5000, "b", 9000), line(1000, "a", 7000)};  // out of order, ends past the next start
    const LyricTimeline tl = timelineFromDocument(doc);
    ASSERT_EQ(tl.countLyric(), 2);
    EXPECT_EQ(tl[0].lyric, QStringLiteral("/a"));
    EXPECT_EQ(tl[0].timeBeg, 1000u);
    EXPECT_EQ(tl[0].timeEnd, 4999u);
    EXPECT_EQ(tl[1].timeBeg, 5000u);
    EXPECT_EQ(tl[1].timeEnd, 9000u);
}

// ---- writers against literal bytes ----

LyricDocument smallDoc() {
    // Two lines. In the first, "Ка" ends 10 ms before "ра" starts, "ра " ends a word, and a 410 ms
    // pause follows before "ок". The second starts at 61005 ms, which is not a multiple of 10, so
    // the hundredth-based writers show their rounding: LRC writes it as 01:01.01. lengthMs 185000
    // is 3:05.
    LyricDocument d = documentFromTimeline(
        timeline({{"/Ка", 1000, 1290}, {"ра ", 1300, 1590}, {"ок", 2000, 2500}, {"/Дом", 61005, 62000}}));
    d.meta.title = QStringLiteral("Песня");
    d.meta.artist = QStringLiteral("Хор");
    d.meta.lengthMs = 185000;
    return d;
}

TEST(LyricFormatWriters, LrcAndEnhancedLrc) {
    LyricWriteOptions o;
    // The version is fixed so the [ve:] header tag is known. section(u'\n', 5) then skips the five
    // header lines (ti, ar, length, re, ve) and compares only the timed lines.
    o.version = QStringLiteral("1.0");
    EXPECT_EQ(QString::fromUtf8(writeLrc(smallDoc(), o)),
              QStringLiteral("[ti:Песня]\n[ar:Хор]\n[length:03:05]\n[re:quindo-editor]\n[ve:1.0]\n"
                             "[00:01.00]Кара ок\n[01:01.01]Дом\n"));
    // Each syllable gets an inline start tag, and the line gets one closing tag at the end of its
    // last syllable (2.50). Pauses inside a line, such as 1.59 to 2.00, leave no tag.
    EXPECT_EQ(QString::fromUtf8(writeElrc(smallDoc(), o)).section(u'\n', 5),
              QStringLiteral("[00:01.00]<00:01.00>Ка<00:01.30>ра <00:02.00>ок<00:02.50>\n"
                             "[01:01.01]<01:01.01>Дом<01:02.00>\n"));
    o.words = true;
    EXPECT_EQ(QString::fromUtf8(writeElrc(smallDoc(), o)).section(u'\n', 5),
              QStringLiteral("[00:01.00]<00:01.00>Кара <00:02.00>ок<00:02.50>\n[01:01.01]<01:01.01>Дом<01:02.00>\n"));
}

TEST(LyricFormatWriters, AssStyleFromTheVideoSettingsAndKaraokeTagsWithLeadIn) {
    LyricWriteOptions o;
    o.style.fontName = QStringLiteral("DejaVu Sans");
    o.style.fontSize = 40;
    o.style.bold = false;
    o.style.sungColour = 0x0000FF;     // red
    o.style.textColour = 0xFFFFFF;     // white
    // ASS colours are written &H00BBGGRR, and the back colour is &H80000000. The script resolution
    // is fixed at 1280x720.
    o.style.outlineColour = 0x112233;  // BBGGRR
    const QString ass = QString::fromUtf8(writeAss(smallDoc(), o));
    EXPECT_TRUE(ass.contains(QStringLiteral("ScriptType: v4.00+\nPlayResX: 1280\nPlayResY: 720\n")));
    EXPECT_TRUE(ass.contains(
        QStringLiteral("Style: Karaoke,DejaVu Sans,40,&H000000FF,&H00FFFFFF,&H00112233,&H80000000,0,0,0,0,")));
    // First line: 1 s lead-in from 0 (a gap), syllables with their lengths, the pause as a gap.
    // The next line is far: the first stays until 6 s after its last syllable starts.
    EXPECT_TRUE(ass.contains(QStringLiteral(
        "Dialogue: 0,0:00:00.00,0:00:08.00,Karaoke,,0,0,0,,{\\k100}{\\k29}Ка{\\k1}{\\k29}ра {\\k41}{\\k50}ок\n")))
        << ass.toStdString();
    // After a long pause: 4 s lead-in.
    EXPECT_TRUE(ass.contains(QStringLiteral("Dialogue: 0,0:00:57.01,0:01:07.01,Karaoke,,0,0,0,,{\\k400}{\\k99}Дом\n")))
        << ass.toStdString();
    // With sweep, \kf is written instead of \k, so the highlight fills across each syllable.
    o.sweep = true;
    EXPECT_TRUE(QString::fromUtf8(writeAss(smallDoc(), o)).contains(QStringLiteral("{\\kf400}{\\kf99}Дом")));
}

TEST(LyricFormatWriters, AssHighlightLeadMovesEveryKaraokeTimeEarlier) {
    // Read back, the syllables start `lead` ms earlier (to the centisecond), never before 0.
    const LyricDocument doc = smallDoc();
    // The expected starts are clamped at 0. With a lead of 1500, "Ка" at 1000 is expected at 0.
    // The 10 ms tolerance covers the centisecond times of ASS.
    for (uint32_t lead : {0u, 200u, 1500u}) {
        LyricWriteOptions o;
        o.leadMs = lead;
        const LyricDocument back = readAss(writeAss(doc, o));
        std::vector<uint32_t> want, got;
        for (const LyricLine& l : doc.lines)
            for (const LyricWord& w : l.words)
                for (const LyricSyllable& s : w.syllables) want.push_back(s.begin > lead ? s.begin - lead : 0);
        for (const LyricLine& l : back.lines)
            for (const LyricWord& w : l.words)
                for (const LyricSyllable& s : w.syllables) got.push_back(s.begin);
        ASSERT_EQ(got.size(), want.size()) << lead;
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(double(got[i]), double(want[i]), 10.0) << lead << " " << i;
    }
}

TEST(LyricFormatWriters, TtmlIsWellFormedNamespacedWithSpansAndLanguage) {
    // Unlike LRC and ASS, TTML keeps milliseconds, so 61005 is written as 00:01:01.005. The last
    // syllable of each line ends 6 s after it starts: 2.000 + 6 = 8.000.
    const QByteArray ttml = writeTtml(smallDoc());
    // An untimed <p> with a key: its span times are absolute by the timing model
    // and for lyric players; the last syllable lasts as the line's cue.
    EXPECT_TRUE(
        ttml.contains("<p itunes:key=\"L1\"><span begin=\"00:00:01.000\" "
                      "end=\"00:00:01.290\">Ка</span><span begin=\"00:00:01.300\" end=\"00:00:01.590\">ра</span> "
                      "<span begin=\"00:00:02.000\" end=\"00:00:08.000\">ок</span></p>\n"
                      "      <p itunes:key=\"L2\"><span begin=\"00:01:01.005\" end=\"00:01:07.005\">Дом</span></p>"))
        << ttml.toStdString();
    EXPECT_TRUE(ttml.contains("itunes:timing=\"Word\""));
    // The output must also parse as XML. The root must be in the TTML namespace, and its xml:lang
    // must be "ru" for Cyrillic text. The title must sit in the TTML metadata namespace, and there
    // must be four spans: Ка, ра, ок and Дом.
    QXmlStreamReader xml(ttml);
    int spans = 0;
    QString lang, rootNs, title;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"tt") {
            rootNs = xml.namespaceUri().toString();
            // xml:lang is looked up by the namespace URI bound to the xml prefix, not by a
            // prefixed name.
            lang = xml.attributes()
                       .value(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("lang"))
                       .toString();
        }
        if (xml.name() == u"span" && xml.namespaceUri() == u"http://www.w3.org/ns/ttml") ++spans;
        if (xml.name() == u"title" && xml.namespaceUri() == u"http://www.w3.org/ns/ttml#metadata")
            title = xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(rootNs, QStringLiteral("http://www.w3.org/ns/ttml"));
    EXPECT_EQ(lang, QStringLiteral("ru"));
    EXPECT_EQ(title, QStringLiteral("Песня"));
    EXPECT_EQ(spans, 4);
}

TEST(LyricFormatWriters, LanguageFollowsTheScript) {
    // Each call builds a one-entry document. Latin letters with diacritics still count as English,
    // and Greek gives "el".
    auto lang = [](const char* text) { return languageOfText(documentFromTimeline(timeline({{text, 0}}))); };
    EXPECT_EQ(lang("Привет"), QStringLiteral("ru"));
    EXPECT_EQ(lang("Привіт"), QStringLiteral("uk"));
    EXPECT_EQ(lang("Hello"), QStringLiteral("en"));
    EXPECT_EQ(lang("Déjà vu"), QStringLiteral("en"));
    EXPECT_EQ(lang("夜空に光る星"), QStringLiteral("ja"));  // kanji with kana
    EXPECT_EQ(lang("カラオケ"), QStringLiteral("ja"));
    EXPECT_EQ(lang("月亮代表我的心"), QStringLiteral("zh"));
    EXPECT_EQ(lang("사랑해요"), QStringLiteral("ko"));
    EXPECT_EQ(lang("Καλημέρα"), QStringLiteral("el"));
    EXPECT_EQ(lang("Я love тебя"), QStringLiteral("ru"));  // the script with the most letters
    EXPECT_EQ(lang("123 !"), QStringLiteral("ru"));        // no letters: the program's language
}

TEST(LyricFormatWriters, WebVttAndSrt) {
    // VTT: the title goes in a NOTE block, cues are numbered, and each syllable after the first
    // gets an inline timestamp. SRT uses CRLF line ends and a comma before the milliseconds, and
    // its text has no timing.
    EXPECT_EQ(QString::fromUtf8(writeVtt(smallDoc())),
              QStringLiteral("WEBVTT\n\nNOTE Песня\n\n1\n00:00:01.000 --> 00:00:08.000\nКа<00:00:01.300>ра "
                             "<00:00:02.000>ок\n\n2\n00:01:01.005 --> 00:01:07.005\nДом\n"));
    EXPECT_EQ(QString::fromUtf8(writeSrt(smallDoc())),
              QStringLiteral("1\r\n00:00:01,000 --> 00:00:08,000\r\nКара ок\r\n\r\n2\r\n00:01:01,005 --> "
                             "00:01:07,005\r\nДом\r\n"));
}

TEST(LyricFormatWriters, MarkupCharactersAreEscapedAndComeBack) {
    // '<', '&' and "-->" in lyrics must survive TTML, WebVTT and enhanced LRC.
    const LyricTimeline tl = timeline({{"/a<b ", 1000}, {"&c", 1500}, {"/x-->y", 3000}});
    for (LyricFormat f : {LyricFormat::Ttml, LyricFormat::Vtt, LyricFormat::Elrc}) {
        SCOPED_TRACE(formatName(f).toStdString());
        const LyricTimeline back = roundTrip(tl, f);
        ASSERT_EQ(back.countLyric(), 3);
        EXPECT_EQ(back[0].lyric, QStringLiteral("/a<b "));
        EXPECT_EQ(back[1].lyric, QStringLiteral("&c"));
        // In WebVTT "-->" separates a cue's times, so the written text must not hold that
        // sequence. The read-back text of that line is not pinned for VTT.
        if (f != LyricFormat::Vtt) EXPECT_EQ(back[2].lyric, QStringLiteral("/x-->y"));
    }
    EXPECT_FALSE(writeVtt(documentFromTimeline(tl)).contains("x-->y"));
}

// ---- readers on files as other programs write them ----

struct Line {
    // The expected text of one line for expectLines; the syllables field is the expected
    // syllableCount.
    const char* text;  // words joined by one space
    uint32_t begin;
    int syllables;
};

void expectLines(const LyricDocument& doc, std::initializer_list<Line> want) {
    // The counts must match first. Each line is then checked for its text, begin and syllable
    // count, and failures name the line index.
    ASSERT_EQ(doc.lines.size(), want.size());
    size_t i = 0;
    for (const Line& l : want) {
        EXPECT_EQ(doc.lines[i].text(), QString::fromUtf8(l.text)) << "line " << i;
        EXPECT_EQ(doc.lines[i].begin, l.begin) << "line " << i;
        EXPECT_EQ(doc.lines[i].syllableCount(), l.syllables) << "line " << i;
        ++i;
    }
}

TEST(LyricFormatReaders, LrcTagsRepeatedTimesOffsetAndWordTimes) {
    const LyricDocument doc = readLrc(
        "[ti:Title]\n[ar:Artist]\n[al:Album]\n[au:Writer]\n[by:Maker]\n[length: 03:20]\n[offset:+500]\n"
        "[00:12.5][01:02.345]Chorus line\n"
        "[00:05.00]<00:05.00>Hel<00:05.40>lo <00:06.00>world<00:07.10>\n"
        "\n[00:20.00]\nplain text without time\n[1:02]late\n");
    // The length tag holds a space before 03:20 and still reads as 200000 ms. The line without a
    // time ("plain text without time") yields no line.
    EXPECT_EQ(doc.meta.title, QStringLiteral("Title"));
    EXPECT_EQ(doc.meta.artist, QStringLiteral("Artist"));
    EXPECT_EQ(doc.meta.album, QStringLiteral("Album"));
    EXPECT_EQ(doc.meta.songAuthor, QStringLiteral("Writer"));
    EXPECT_EQ(doc.meta.fileAuthor, QStringLiteral("Maker"));
    EXPECT_EQ(doc.meta.lengthMs, 200000u);
    // Every time is 500 ms earlier (positive offset: shown earlier).
    expectLines(doc, {{"Hello world", 4500, 3},
                      {"Chorus line", 12000, 1},
                      {"", 19500, 0},
                      {"late", 61500, 1},
                      {"Chorus line", 61845, 1}});
    const LyricLine& words = doc.lines[0];
    // The "lo" tag 00:05.40 less the 500 ms offset; the closing tag 00:07.10 gives 6600 the same
    // way.
    EXPECT_EQ(words.words[0].syllables[1].begin, 4900u);
    EXPECT_EQ(words.words[1].syllables[0].end, 6600u);  // the closing tag ends the last word
}

TEST(LyricFormatReaders, LrcEncodings) {
    const QByteArray utf8 = "[00:01.00]\xD0\x94\xD0\xBE\xD0\xBC\n";  // Дом
    // The same text as plain UTF-8, as UTF-8 with a byte order mark, and as cp1251 bytes with a
    // CRLF line end must all decode to "Дом".
    for (const QByteArray& bytes : {utf8, QByteArray("\xEF\xBB\xBF") + utf8,
                                    QByteArray("[00:01.00]") + cp1251::encode(QStringLiteral("Дом")) + "\r\n"}) {
        const LyricDocument doc = readLrc(bytes);
        ASSERT_EQ(doc.lines.size(), 1u);
        EXPECT_EQ(doc.lines[0].text(), QStringLiteral("Дом"));
    }
}

TEST(LyricFormatReaders, AssKaraokeVariantsCommentsAndOtherTags) {
    const LyricDocument doc = readAss(
        "[Script Info]\nTitle: Song, live\n; a comment\n\n[V4 Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n"
        "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Comment: Marked=0,0:00:00.00,0:00:09.00,Default,,0,0,0,,{\\k50}not sung\n"
        "Dialogue: Marked=0,0:00:02.00,0:00:05.00,Default,,0,0,0,,{\\an8\\k50}{\\kf30\\1c&HFF&}Ка{\\ko20}ра "
        "{\\K100}ок, да\n"
        "Dialogue: Marked=0,1:00:00.50,1:00:03.00,Default,,0,0,0,,Whole line\\Nsecond row\n");
    EXPECT_EQ(doc.meta.title, QStringLiteral("Song, live"));
    // The first line begins at 2500 because its leading \k50 has no text: it is a lead-in of 0.50
    // s after the start of 2.00. 1:00:00.50 is 3600500 ms.
    expectLines(doc, {{"Кара ок, да", 2500, 3}, {"Whole line second row", 3600500, 1}});
    const auto& w = doc.lines[0].words;
    EXPECT_EQ(w[0].syllables[1].begin, 2800u);  // 2.00 + 0.50 + 0.30
    EXPECT_EQ(w[0].syllables[1].end, 3000u);
    EXPECT_EQ(w[1].syllables[0].begin, 3000u);
    EXPECT_EQ(doc.lines[1].end, 3603000u);
}

TEST(LyricFormatReaders, TtmlNestedSpansOffsetTimesAndRelativeSpans) {
    // Times come as offsets in s and ms and as clock values. Spans nest, and a <br/> falls inside
    // a span. A <p> without spans becomes one syllable, ending at the <p>'s own end. ttm:title
    // gives the title and the agent's ttm:name the artist.
    const LyricDocument doc = readTtml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\">"
        "<head><metadata><ttm:title>T</ttm:title><ttm:agent "
        "type=\"person\"><ttm:name>A</ttm:name></ttm:agent></metadata></head>"
        "<body><div>"
        "<p begin=\"10s\" end=\"14s\"><span begin=\"10s\" end=\"12s\"><span begin=\"10s\" end=\"11s\">Ка</span>"
        "<span begin=\"11000ms\" end=\"12s\">ра</span></span>\n  <span begin=\"12.5s\" "
        "end=\"13.9s\">ок<br/>да</span></p>"
        "<p begin=\"00:01.000\" end=\"00:03.000\"><span begin=\"0.5s\" end=\"1.5s\">rel</span> <span "
        "begin=\"1.5s\">ative</span></p>"
        "<p begin=\"20s\" end=\"21s\">line only</p>"
        "</div></body></tt>");
    EXPECT_EQ(doc.meta.title, QStringLiteral("T"));
    EXPECT_EQ(doc.meta.artist, QStringLiteral("A"));
    // Span times outside their <p> count from the <p>'s begin.
    expectLines(doc, {{"rel ative", 1500, 2}, {"Кара ок да", 10000, 4}, {"line only", 20000, 1}});
    EXPECT_EQ(doc.lines[1].words[0].syllables[1].begin, 11000u);
    EXPECT_EQ(doc.lines[1].words[2].syllables[0].begin, 12500u);  // <br/> separates words of one span
    EXPECT_EQ(doc.lines[0].words[1].syllables[0].begin, 2500u);
    EXPECT_EQ(doc.lines[2].end, 21000u);
}

TEST(LyricFormatReaders, WebVttCuesWithoutHoursNotesAndMarkup) {
    // The reader has to skip a byte order mark, text after WEBVTT and a header line. It also skips
    // a NOTE and a STYLE block of several lines, a cue identifier and the cue settings. In the cue
    // text it strips the voice, class and ruby tags and the <rt> text, decodes &amp;, and reads
    // times without hours.
    const LyricDocument doc = readVtt(
        "\xEF\xBB\xBFWEBVTT - lyrics\nKind: captions\n\nNOTE a note\nspanning lines\n\nSTYLE\n::cue { color: red }\n\n"
        "intro\n00:01.000 --> 00:04.000 align:center\n<v Singer><c.a>Ка</c><00:01.500>ра <00:02.000>ок &amp; "
        "<00:03.000>да\n\n"
        "01:00:00.000 --> 01:00:02.000\nRuby <ruby>漢<rt>kan</rt></ruby>\nsecond row\n");
    expectLines(doc, {{"Кара ок & да", 1000, 4}, {"Ruby 漢 second row", 3600000, 1}});
    EXPECT_EQ(doc.lines[0].words[0].syllables[1].begin, 1500u);
    EXPECT_EQ(doc.lines[0].words[2].syllables[0].end, 4000u);  // the last syllable ends with the cue
}

TEST(LyricFormatReaders, SrtWithAndWithoutNumbersAndTags) {
    // Cue numbers are optional, and extra blank lines between cues are skipped. One time uses '.'
    // instead of ','. <i> and {\an8} are removed, a second text row is joined with a space, and a
    // cue without text gives an empty line.
    const LyricDocument doc = readSrt(
        "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>First</i> line\r\nwraps\r\n\r\n\r\n"
        "00:00:03.000 --> 00:00:04,000\r\n{\\an8}Second\r\n\r\n3\r\n00:00:05,000 --> 00:00:06,000\r\n");
    expectLines(doc, {{"First line wraps", 1000, 1}, {"Second", 3000, 1}, {"", 5000, 0}});
    EXPECT_EQ(doc.lines[0].end, 2500u);
}

TEST(LyricFormatReaders, TtmlMetadataInsideALineIsNotSung) {
    // Both the <metadata> block, span included, and the ttm:title element inside the <p> are left
    // out of the sung text.
    const LyricDocument doc = readTtml(
        "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\"><body><div>"
        "<p begin=\"1s\" end=\"3s\"><metadata><ttm:desc>note <span>x</span></ttm:desc></metadata>"
        "<span begin=\"1s\" end=\"2s\">sung</span><ttm:title>no</ttm:title> <span begin=\"2s\">too</span></p>"
        "</div></body></tt>");
    expectLines(doc, {{"sung too", 1000, 2}});
}

TEST(LyricFormatReaders, TtmlTimesCountFromTheirTimedParentAsTheTimingModelSays) {
    const LyricDocument doc = readTtml(
        "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div begin=\"10s\">"
        // an untimed <p> starts with its <div>: its spans count from 10 s
        "<p><span begin=\"1s\" end=\"1.5s\">a</span><span begin=\"1.5s\" end=\"2s\">b</span></p>"
        // a timed <p> whose spans lie outside its interval: relative to the <p>, nested spans summed
        "<p begin=\"20s\" end=\"24s\"><span begin=\"0.5s\" end=\"2s\">c<span begin=\"1s\" "
        "end=\"1.5s\">d</span></span></p>"
        "</div></body></tt>");
    // The second <p> begins at 10 + 20 = 30 s from its <div>, so "c" starts at 30.5 s. "a" starts
    // at 10 + 1 s.
    expectLines(doc, {{"ab", 11000, 2}, {"cd", 30500, 2}});
    EXPECT_EQ(doc.lines[0].words[0].syllables[1].begin, 11500u);
    EXPECT_EQ(doc.lines[1].words[0].syllables[1].begin, 31500u);  // 10 + 20 + 0.5 + 1
}

TEST(LyricFormatReaders, LrcTemplateOffsetLatSecondsAndALineTimeBeforeItsFirstWord) {
    // An empty offset and a template offset value are both ignored with a warning. Seconds above
    // 59 ("00:62.00") read as 62 s. In the last line, the line time of 70 s comes before its first
    // word tag at 71 s.
    LyricDocument doc =
        readLrc("[ti:x]\n[offset:]\n[offset:+/-ms]\n[00:62.00]late\n[00:70.00]<00:71.00>word<00:72.00>\n");
    ASSERT_EQ(doc.warnings.size(), 2);
    EXPECT_TRUE(doc.warnings[0].contains(QStringLiteral("строка 2"))) << doc.warnings[0].toStdString();
    EXPECT_TRUE(doc.warnings[1].contains(QStringLiteral("+/-ms"))) << doc.warnings[1].toStdString();
    // The line keeps its own start, 70000, even though its only syllable starts at 71000.
    expectLines(doc, {{"late", 62000, 1}, {"word", 70000, 1}});
    EXPECT_EQ(doc.lines[1].words[0].syllables[0].begin, 71000u);
    // Written back with the line's own time, the word with its own.
    LyricWriteOptions o;
    o.version = QStringLiteral("1");
    EXPECT_TRUE(writeElrc(doc, o).contains("[01:10.00]<01:11.00>word<01:12.00>\n"));
}

TEST(LyricFormatReaders, AssEscapedBracesAndDuplicatedLayers) {
    // Braces of the text are written \{ \} (shown as braces) and come back.
    const LyricTimeline tl = timeline({{"/{смех} ", 1000}, {"да", 1500}});
    const QByteArray ass = writeAss(documentFromTimeline(tl));
    EXPECT_TRUE(ass.contains("\\{смех\\} ")) << ass.toStdString();
    const LyricTimeline back = roundTrip(tl, LyricFormat::Ass);
    ASSERT_EQ(back.countLyric(), 2);
    EXPECT_EQ(back[0].lyric, QStringLiteral("/{смех} "));
    // The first two events differ only in layer and style and carry the same times and text, so
    // they are one line. The third has the same times but a \k60, so it is a line of its own. The
    // fourth has no karaoke tags, and its \{ escape comes back as a brace.
    const LyricDocument doc = readAss(
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 1,0:00:01.00,0:00:03.00,Outline,,0,0,0,,{\\k50}Ка{\\k50}ра\n"
        "Dialogue: 0,0:00:01.00,0:00:03.00,Fill,,0,0,0,,{\\k50}Ка{\\k50}ра\n"
        "Dialogue: 0,0:00:01.00,0:00:03.00,Fill,,0,0,0,,{\\k50}Ка{\\k60}ра\n"
        "Dialogue: 0,0:00:04.00,0:00:05.00,Fill,,0,0,0,,a \\{b} c\n");
    // The second layer of the first line is one line with it; other times are another line.
    expectLines(doc, {{"Кара", 1000, 2}, {"Кара", 1000, 2}, {"a {b} c", 4000, 1}});
    // That second line: "ра" starts at 1000 + 500 and lasts 60 centiseconds, so it ends at 2100.
    EXPECT_EQ(doc.lines[1].words[0].syllables[1].end, 2100u);
}

TEST(LyricFormatReaders, SrtKeepsAngleBracketsThatAreNoFormattingTag) {
    // Formatting tags are removed, whatever their case or attributes (<I>, <font color=...>).
    // Angle brackets that open no such tag stay in the text: <ok>, <3 and a<b.
    const LyricDocument doc =
        readSrt("1\n00:00:01,000 --> 00:00:02,000\n<I>Эй</I>, <ok> <font color=\"#ff0000\">да</font> <3 a<b\n");
    expectLines(doc, {{"Эй, <ok> да <3 a<b", 1000, 1}});
}

// Lines of a file that share a time or overlap, into the one-line-at-a-time timeline.
TEST(LyricDocumentModel, LinesAtTheSameTimeOrOverlappingKeepTheirTimesOrAreListed) {
    // Each syllable starts with begin == end, the last gets the given end, and the line takes its
    // begin from the first syllable.
    auto line = [](std::initializer_list<std::pair<const char*, uint32_t>> syl, uint32_t end) {
        LyricLine l;
        l.words.emplace_back();
        for (const auto& [t, b] : syl) l.words.back().syllables.push_back(LyricSyllable{QString::fromUtf8(t), b, b});
        l.words.back().syllables.back().end = end;
        l.begin = l.words[0].syllables[0].begin;
        l.end = end;
        return l;
    };
    LyricDocument doc;
    doc.lines = {
        line({{"Раз", 1000}, {"два", 1500}}, 2600),
        line({{"One", 1000}}, 2000),                 // the same time, other text
        line({{"Раз", 1000}, {"два", 1500}}, 2600),  // the same line again
        line({{"ду", 1200}, {"эт", 3000}}, 3500),    // starts while the first is still sung
        line({{"три", 2500}}, 4000),                 // starts after the first's last syllable: its end gives way
        LyricLine{4000, 4000, {}},                   // an empty line at the time of the next: gives way
        line({{"четыре", 4000}}, 4500),
    };
    QStringList dropped;
    // A line with the same time but other text is dropped and listed. An exact duplicate is
    // dropped without being listed. "ду" starts at 1200, after the first line's 1000 but before
    // its last syllable at 1500, so it is listed. "три" at 2500 is kept and cuts "два" to 2499.
    // The empty line at 4000 gives way to "четыре". Listed entries show mm:ss.cc and the line's
    // text without spaces between syllables ("дуэт").
    const LyricTimeline tl = timelineFromDocument(doc, &dropped);
    std::vector<std::pair<QString, uint32_t>> got;
    for (const TMyLyric& e : tl.arrLyric) got.emplace_back(e.lyric, e.timeBeg);
    const std::vector<std::pair<QString, uint32_t>> want = {
        {"/Раз", 1000}, {"два", 1500}, {"/три", 2500}, {"/четыре", 4000}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(tl[1].timeEnd, 2499u);
    EXPECT_EQ(dropped, (QStringList{QStringLiteral("00:01.00 One"), QStringLiteral("00:01.20 дуэт")}));
}

TEST(LyricDocumentModel, CueEndsReachTheNextLineOrAFewSecondsAfterTheLastSyllable) {
    auto line = [](uint32_t b, uint32_t lastSyl, uint32_t end) {
        LyricLine l;
        l.begin = b;
        l.end = end;
        l.words.push_back(
            LyricWord{{LyricSyllable{QStringLiteral("a"), b, b}, LyricSyllable{QStringLiteral("b"), lastSyl, end}}});
        return l;
    };
    LyricDocument doc;
    doc.lines = {line(1000, 1500, 1800),     // next at 4000
                 line(4000, 4200, 4500),     // next far (30 s): 6 s after 4200
                 line(30000, 31000, 39000),  // own end beyond the next start: kept (a second voice)
                 line(35000, 35000, 35300),  // same time as the next: the one after
                 line(35000, 35500, 35800), LyricLine{50000, 50300, {}},  // empty: its own end
                 line(60000, 60500, 60800)};                              // last: 6 s after its last syllable
    // Worked through: 4000 is the next start. 10200 is 4200 + 6000, sooner than 30000. 39000 is
    // the line's own end, past the next start. 41000 is 35000 + 6000, since the line at the same
    // time does not count and 50000 is far. 41500 is 35500 + 6000. 50300 is the empty line's own
    // end, and 66500 is 60500 + 6000.
    EXPECT_EQ(cueEnds(doc), (std::vector<uint32_t>{4000, 10200, 39000, 41000, 41500, 50300, 66500}));
    // An ASS line appears before its first syllable: the one before ends there.
    const std::vector<uint32_t> shown = {0, 3000, 29000, 34000, 34000, 50000, 59000};
    // Given the times each line is shown, the first cue ends where the second appears, at 3000
    // instead of 4000.
    EXPECT_EQ(cueEnds(doc, &shown)[0], 3000u);
}

// Inputs that once broke a reader (found by fuzzing), kept as they were found,
// with the error they must give now.
TEST(LyricFormatReaders, DamagedInputsFoundByFuzzing) {
    // Each file is read from the directory in QUINDO_TEST_DATA. Acceptance is a failure, a
    // UserError must hold the listed text, and any other exception type leaves the try and fails
    // the test.
    struct Case {
        const char* file;
        LyricFormat format;
        const char* error;
    } cases[] = {
        // metadata elements inside a <p> emptied the reader's span stack
        {"ttml-metadata-inside-line-overflow.ttml", LyricFormat::Ttml, "tag mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QFile f(QStringLiteral(QUINDO_TEST_DATA "/") + QString::fromUtf8(c.file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        try {
            readLyrics(f.readAll(), c.format);
            ADD_FAILURE() << "accepted";
        } catch (const UserError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.error))) << e.message().toStdString();
        }
    }
}

// ---- malformed input ----

struct Bad {
    // The reader that gets the input, the input bytes, and a fragment its UserError message must
    // contain.
    LyricFormat format;
    const char* bytes;
    const char* message;  // part of the error
};

TEST(LyricFormatReaders, MalformedInputGivesAClearError) {
    // The fragments are parts of the user-facing messages in Russian and are matched with
    // contains. The cases include three-digit seconds in LRC, while "00:62" above is accepted, and
    // a four-digit fraction in a word time. Others are an ASS Format line where Text is not last,
    // an unclosed <p> that the XML parser reports with its line, and a DOCTYPE with an entity
    // declaration. WebVTT brings "WEBVTTX", a timestamp with one fraction digit and a block
    // without a timing line. SRT brings "->" as the arrow and empty input.
    const Bad cases[] = {
        {LyricFormat::Lrc, "just text\nno times\n", "нет строк со временем"},
        {LyricFormat::Lrc, "[00:123.00]three-digit seconds\n", "строка 1: неверное время"},
        {LyricFormat::Lrc, "[00:01.00]a<00:01.1234>b\n", "неверное время слова"},
        {LyricFormat::Ass, "[Script Info]\nTitle: x\n", "нет строк Dialogue"},
        {LyricFormat::Ass, "[Events]\nDialogue: 0,0:00:01.00\n", "слишком мало полей"},
        {LyricFormat::Ass, "[Events]\nDialogue: 0,0:0x:01.00,0:00:02.00,S,,0,0,0,,a\n", "неверное время Start или End"},
        {LyricFormat::Ass, "[Events]\nFormat: Start, Text, End\n", "Text в конце"},
        {LyricFormat::Ass, "hello", "не файл ASS"},
        {LyricFormat::Ttml, "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><p begin=\"1s\">a</body></tt>",
         "TTML, строка 1"},
        {LyricFormat::Ttml, "<html/>", "не документ TTML"},
        {LyricFormat::Ttml, "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div/></body></tt>", "нет строк <p>"},
        {LyricFormat::Ttml, "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><p begin=\"soon\">a</p></body></tt>",
         "неверное время begin"},
        {LyricFormat::Ttml,
         "<!DOCTYPE tt [<!ENTITY a \"aaaa\">]><tt xmlns=\"http://www.w3.org/ns/ttml\"><body><p>&a;</p></body></tt>",
         "объявления типа документа"},
        {LyricFormat::Vtt, "WEBVTTX\n\n00:01.000 --> 00:02.000\na\n", "не файл WebVTT"},
        {LyricFormat::Vtt, "WEBVTT\n\n00:01.000 --> 00:0x.000\na\n", "неверное время реплики"},
        {LyricFormat::Vtt, "WEBVTT\n\nfirst\nsecond\nthird\n", "без времени реплики"},
        {LyricFormat::Vtt, "WEBVTT\n\n00:01.000 --> 00:02.000\na<00:01.5>b\n", "неверная отметка времени"},
        {LyricFormat::Vtt, "WEBVTT\n", "нет реплик"},
        {LyricFormat::Srt, "1\n00:00:01,000 -> 00:00:02,000\na\n", "без времени реплики"},
        {LyricFormat::Srt, "", "нет реплик"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.bytes);
        // Reaching the next line means no error was thrown, which fails the case. The trace shows
        // the input bytes.
        try {
            readLyrics(QByteArray(b.bytes), b.format);
            ADD_FAILURE() << "no error";
        } catch (const UserError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(b.message))) << e.message().toStdString();
        }
    }
}

TEST(LyricFormatReaders, SizeAndNestingLimits) {
    // The 'a' run alone is kMaxLyricFormatBytes long, so with the prefix the input exceeds the
    // limit for every format.
    QByteArray big = "[00:01.00]";
    big.append(QByteArray(kMaxLyricFormatBytes, 'a'));
    for (LyricFormat f : allFormats()) EXPECT_THROW(readLyrics(big, f), UserError);
    QByteArray deep = "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div><p begin=\"1s\">";
    // kMaxXmlDepth spans inside tt, body, div and p go past the nesting limit. Only a UserError is
    // required.
    for (int i = 0; i < kMaxXmlDepth; ++i) deep += "<span>";
    EXPECT_THROW(readTtml(deep + "a"), UserError);
    // A time past what a 32-bit millisecond count holds.
    EXPECT_THROW(readLrc("[99999:00.00]a\n[71582:47.00]b"), UserError);
}

// ---- an independent reader: FFmpeg's subtitle decoders ----

TEST(LyricFormatsWithFfmpeg, AssSrtAndWebVttReadByFfmpegGiveTheSameCueTimes) {
    // The test is skipped when no ffmpeg executable is on the path. Each file is written to a
    // temporary directory, which is removed with its contents when the test ends. ffmpeg converts
    // it to SRT, and the result is read back with this program's SRT reader.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg not installed";
    QTemporaryDir dir;
    // The fixture with the empty line at 4000 and the one-syllable line "Ах".
    const LyricDocument doc = documentFromTimeline(fixtures()[1].tl);
    for (LyricFormat f : {LyricFormat::Ass, LyricFormat::Srt, LyricFormat::Vtt}) {
        SCOPED_TRACE(formatName(f).toStdString());
        // formatExtension gives the file its extension, which ffmpeg may use to pick its input
        // decoder.
        const QString in = dir.filePath(QStringLiteral("in") + formatExtension(f));
        QFile file(in);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writeLyrics(doc, f));
        file.close();
        const QString out = dir.filePath(QStringLiteral("out.srt"));
        QProcess p;
        p.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), in,
                         QStringLiteral("-f"), QStringLiteral("srt"), out});
        // The wait is capped at 30 s, so a hung ffmpeg fails the test instead of blocking it.
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QFile o(out);
        ASSERT_TRUE(o.open(QIODevice::ReadOnly));
        const LyricDocument back = readSrt(o.readAll());
        // FFmpeg drops SRT and WebVTT cues without text. ASS lines start a lead-in
        // early: the whole second from 0, then from the end of the line before
        // (the empty line ends 300 ms after 4 s, "Ах" 300 ms after 6 s).
        std::vector<uint32_t> starts, ends;
        for (const LyricLine& l : back.lines) {
            starts.push_back(l.begin);
            ends.push_back(l.end);
        }
        // Each cue lasts until the next line appears, the last one 6 s after
        // its last syllable (9.4 s) starts.
        if (f == LyricFormat::Ass) {
            EXPECT_EQ(starts, (std::vector<uint32_t>{0, 4000, 4300, 6300}));
            EXPECT_EQ(ends, (std::vector<uint32_t>{4000, 4300, 6300, 15400}));
        } else {
            // The empty line gives no cue here, so "Hello world", "Ах" and "la la" remain. Each
            // ends where the next begins, and the last ends at 9400 + 6000.
            EXPECT_EQ(starts, (std::vector<uint32_t>{1000, 6000, 9000}));
            EXPECT_EQ(ends, (std::vector<uint32_t>{4000, 9000, 15400}));
        }
        // Only the first text is compared, by prefix, since ffmpeg may change how words are spaced
        // or how the text is broken into rows.
        ASSERT_FALSE(back.lines.empty());
        EXPECT_TRUE(back.lines[0].text().startsWith(QStringLiteral("Hello"))) << back.lines[0].text().toStdString();
    }
}

}  // namespace
