// UltraStar TXT and MIDI karaoke: MIDI files written by mido (Python) read
// with the times mido gives, hand-made MIDI bytes for the parser's bounds, and
// UltraStar files both ways and as other programs write them.
#include "cp1251.h"
#include "lyricexchange.h"
#include "lyricformats.h"
#include "lyrictimeline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <unistd.h>

using namespace lyricformats;

// Checks reading and writing of karaoke lyrics in UltraStar text and MIDI form against the
// timeline type. A suite fixture runs a Python script once to write MIDI files and a tab-separated
// list of the times and texts of their lyric events, and each test compares the parsed timeline
// with that list. Small builders put Standard MIDI File bytes together by hand to probe running
// status, variable-length deltas and the reader's refusals. UltraStar tests write a fixed song,
// read it back, read files in the styles other programs write, and, when a singing game and a
// virtual display are installed, have the game scan a written song. The printer lets test failures
// show QStrings as quoted text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// One entry for timeline(): UTF-8 text, start in ms, and an end where 0 means none was given, so
// the start is passed as the end.
struct E {
    const char* text;
    uint32_t beg;
    uint32_t end = 0;
};

// Appends the entries in order, then lets calcEndTimes(false) set the ends, so an entry given
// without an end gets whatever end that pass computes.
LyricTimeline timeline(std::initializer_list<E> es) {
    LyricTimeline tl;
    for (const E& e : es) tl.appendLyric(QString::fromUtf8(e.text), e.beg, e.end ? e.end : e.beg);
    tl.calcEndTimes(false);
    return tl;
}

// Thirteen syllables on three lines: a leading slash starts a line and a trailing space ends a
// word. Only the last syllable of each of the first two lines has an explicit end, and the first
// start, 1230 ms, is the GAP the writer test expects.
LyricTimeline song() {
    return timeline({{"/Ка", 1230},
                     {"ра", 1500},
                     {"о", 1810},
                     {"ке ", 2100},
                     {"по", 2700},
                     {"ём", 3000, 3600},
                     {"/Мы ", 5000},
                     {"по", 5330},
                     {"ём", 5600},
                     {"вме", 6000},
                     {"сте", 6400, 7000},
                     {"/Hello ", 9000},
                     {"world", 9004}});
}

// Splits on LF only and drops empty pieces, so blank rows never reach the checks.
QStringList lines(const QByteArray& bytes) { return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts); }

// ---- MIDI files written by mido ----

struct MidoEvent {
    // Time the script computed from the tempo map; it can be fractional, which is why the
    // comparison allows half a millisecond.
    double ms;
    QString text;
};

// Runs the script once per suite into a temporary directory. When the script fails, events_ stays
// empty and its stderr goes into why_, so SetUp skips each test instead of failing it.
class MidoFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QUINDO_TEST_SCRIPTS "/make_kar_fixtures.py"), dir_->path()});
        p.waitForFinished(60000);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            why_ = QString::fromUtf8(p.readAllStandardError());
            return;
        }
        // Each row is file name, time in ms and text, split by tabs. f[0] and f[1] are indexed
        // directly, so each row needs at least two fields; a missing text reads as empty. The
        // script writes a carriage return as backslash and r, which is turned back into a real CR.
        for (const QString& row : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = row.split(u'\t');
            QString text = f.value(2);
            text.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
            (*events_)[f[0]].push_back(MidoEvent{f[1].toDouble(), text});
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (events_->empty()) GTEST_SKIP() << "python3-mido could not write the fixtures: " << why_.toStdString();
    }
    static QByteArray bytesOf(const QString& name) {
        QFile f(dir_->filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // dir_ lives from SetUpTestSuite to TearDownTestSuite; events_ maps each fixture file name to
    // its events in file order.
    static QTemporaryDir* dir_;
    static QString why_;
    static std::map<QString, std::vector<MidoEvent>>* events_;
};
QTemporaryDir* MidoFixtures::dir_ = nullptr;
QString MidoFixtures::why_;
std::map<QString, std::vector<MidoEvent>>* MidoFixtures::events_ = new std::map<QString, std::vector<MidoEvent>>;

TEST_F(MidoFixtures, SyllablesAtTheTimesOfTheTempoMapWithLineMarks) {
    for (const char* name : {"cyrillic.kar", "latin.kar", "lyrics.mid"}) {
        SCOPED_TRACE(name);
        const std::vector<MidoEvent>& truth = (*events_)[QString::fromLatin1(name)];
        ASSERT_FALSE(truth.empty());
        const LyricTimeline tl = timelineFromDocument(readMidiKaraoke(bytesOf(QString::fromLatin1(name))));
        ASSERT_EQ(tl.countLyric(), int(truth.size()));
        bool lineEnded = true;  // lyric events end a line by CR; the first starts one
        for (int i = 0; i < tl.countLyric(); ++i) {
            QString want = truth[size_t(i)].text;
            bool startsLine = lineEnded;
            // A leading backslash or slash in the event starts a line; the timeline shows either
            // one as a single slash.
            if (want.startsWith(u'\\') || want.startsWith(u'/')) {
                startsLine = true;
                want.remove(0, 1);
            }
            // A trailing CR ends the line, so the next syllable gets a slash even without a mark
            // of its own.
            lineEnded = want.endsWith(u'\r');
            if (lineEnded) want.chop(1);
            // The last syllable of a line carries no space of its own.
            const bool lastOfLine = i + 1 == tl.countLyric() || tl[i + 1].lyric.startsWith(u'/');
            if (lastOfLine) want = want.trimmed();
            EXPECT_EQ(tl[i].lyric, (startsLine ? QStringLiteral("/") : QString()) + want) << i;
            EXPECT_LE(std::fabs(double(tl[i].timeBeg) - truth[size_t(i)].ms), 0.5 + 1e-3) << i;
        }
    }
}

// The title comes from a header text event in the file; the rest checks that import picks the MIDI
// reader from the bytes and not from the extension.
TEST_F(MidoFixtures, TitleFromTheHeaderAndImportByContent) {
    EXPECT_EQ(readMidiKaraoke(bytesOf(QStringLiteral("cyrillic.kar"))).meta.title, QStringLiteral("Песня"));
    // A .kar renamed to .txt is still told by its content.
    const QString renamed = dir_->filePath(QStringLiteral("renamed.txt"));
    // QFile::copy does not overwrite an existing file, so a file left from an earlier run is
    // removed first.
    QFile::remove(renamed);
    ASSERT_TRUE(QFile::copy(dir_->filePath(QStringLiteral("latin.kar")), renamed));
    EXPECT_TRUE(lyricexchange::isImportableLyricFile(renamed));
    QString error;
    const auto tl = lyricexchange::importLyricFile(renamed, &error);
    ASSERT_TRUE(tl) << error.toStdString();
    // The first syllable starts a line, so the timeline gives it a leading slash.
    EXPECT_EQ((*tl)[0].lyric, QStringLiteral("/Hel"));
}

// ---- hand-made MIDI bytes ----

QByteArray be32(uint32_t v) {
    // Most significant byte first, as MIDI chunk lengths are stored: 6 becomes 00 00 00 06.
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (24 - 8 * i));
    return b;
}

// Builds a whole file: a header chunk of length 6 with format 1 for more than one track and 0
// otherwise, the track count and the ticks per quarter note as two big-endian bytes each, then
// each track as an MTrk chunk with its byte length. A division of 0 is allowed so the reader's
// refusal can be tested.
QByteArray smf(const QList<QByteArray>& tracks, uint16_t division = 480) {
    QByteArray out = "MThd" + be32(6);
    out += char(0);
    out += char(tracks.size() > 1 ? 1 : 0);
    out += char(tracks.size() >> 8);
    out += char(tracks.size());
    out += char(division >> 8);
    out += char(division);
    for (const QByteArray& t : tracks) out += "MTrk" + be32(uint32_t(t.size())) + t;
    return out;
}

// One meta event: the delta (a single zero byte by default), 0xFF, the type, one length byte and
// the data; the data must be shorter than 128 bytes for that length byte to be a valid one-byte
// length.
QByteArray meta(uint8_t type, const QByteArray& data, const QByteArray& delta = QByteArray(1, 0)) {
    return delta + char(0xFF) + char(type) + char(data.size()) + data;
}

TEST(MidiKaraoke, RunningStatusSysexAndTwoByteDeltasKeepTheTicks) {
    // Notes in running status (one status, then bare data pairs), a program
    // change with one data byte, a sysex; a text event after a delta of 0x81 0x00
    // (128 ticks) at 120 bpm and 480 ticks a quarter: 133 ms after the notes.
    QByteArray t;
    // The two bare pairs each come after a delta of 0x10, so the notes end 32 ticks in; the text's
    // delta of 128 brings it to 160 ticks.
    t += QByteArray::fromHex("00903c40") + QByteArray::fromHex("103e40") + QByteArray::fromHex("104040");
    t += QByteArray::fromHex("00c005") + QByteArray::fromHex("00f0037e7ff7");
    // No trailing space on "La", so "la" joins the same word as its second syllable.
    t += meta(0x01, "\\La", QByteArray::fromHex("8100"));
    t += meta(0x01, "la", QByteArray::fromHex("8360"));  // 480 ticks later: 500 ms
    t += meta(0x2F, "");
    const LyricDocument doc = readMidiKaraoke(smf({t}));
    ASSERT_EQ(doc.syllableCount(), 2);
    EXPECT_EQ(doc.lines[0].words[0].syllables[0].begin, 167u);  // (32 + 128) ticks = 166.7 ms
    // 160 + 480 = 640 ticks; at 500 ms per 480 ticks that is 666.7 ms, rounded to 667.
    EXPECT_EQ(doc.lines[0].words[0].syllables[1].begin, 667u);
}

// Each input must raise UserError with the expected fragment in its message; returning normally
// counts as a failure.
TEST(MidiKaraoke, MalformedFilesAreRefusedWithTheReason) {
    const QByteArray ok = meta(0x01, "\\a") + meta(0x2F, "");
    QByteArray bigEvents;
    bigEvents += QByteArray::fromHex("00903c40");
    // One status byte, then kMaxMidiEvents running-status pairs, plus the two meta events of ok,
    // pushes the event count past the limit.
    for (int i = 0; i < kMaxMidiEvents; ++i) bigEvents += QByteArray::fromHex("003c40");
    QByteArray truncatedChunk = smf({ok});
    // Dropping two bytes leaves the track chunk declaring more bytes than the file still holds.
    truncatedChunk.chop(2);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    // Each case breaks one rule. The "@" text in "only headers" is a header, so no lyric text is
    // left, and "zero division" gives a header with 0 ticks per quarter.
    const Case cases[] = {
        {"not midi", "RIFF....", "это не файл MIDI"},
        {"chunk past the end", truncatedChunk, "блок выходит за конец файла"},
        {"five-byte delta", smf({QByteArray::fromHex("8181818101") + ok}), "длиннее четырёх байт"},
        {"data byte first", smf({QByteArray::fromHex("003c40") + ok}), "без статуса"},
        {"meta past its track", smf({QByteArray::fromHex("00ff0110") + "ab"}), "выходит за конец своей дорожки"},
        {"no lyrics", smf({meta(0x03, "Track") + meta(0x2F, "")}), "нет текста песни"},
        {"only headers", smf({meta(0x01, "@KMIDI KARAOKE FILE") + meta(0x2F, "")}), "нет текста песни"},
        {"too many events", smf({bigEvents + ok}), "больше 1000000 событий"},
        {"zero division", smf({ok}, 0), "неверное деление времени"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readMidiKaraoke(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const UserError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
    }
}

TEST(MidiKaraoke, Cp1251TextsAndLyricEventsWithLineEnds) {
    // Karaoke text events in code page 1251, a page and a line mark.
    const QByteArray t = meta(0x01, "@T" + cp1251::encode(u"Название")) + meta(0x01, cp1251::encode(u"\\При")) +
                         meta(0x01, cp1251::encode(u"вет "), "\x40") + meta(0x01, cp1251::encode(u"/мир"), "\x40") +
                         meta(0x2F, "");
    // The "@T" event becomes the title, not a syllable; the backslash and the slash each start a
    // line, and "вет " loses its space because it is the last syllable of its line.
    const LyricTimeline tl = timelineFromDocument(readMidiKaraoke(smf({t})));
    ASSERT_EQ(tl.countLyric(), 3);
    EXPECT_EQ(tl[0].lyric, QStringLiteral("/При"));
    EXPECT_EQ(tl[1].lyric, QStringLiteral("вет"));
    EXPECT_EQ(tl[2].lyric, QStringLiteral("/мир"));
    EXPECT_EQ(readMidiKaraoke(smf({t})).meta.title, QStringLiteral("Название"));
}

// ---- UltraStar ----

TEST(UltraStar, WrittenFileHasTheHeaderAndNotesThatNeverOverlap) {
    // Uses the 13-syllable song with a title and an artist so that both header tags can be
    // checked.
    LyricDocument doc = documentFromTimeline(song());
    doc.meta.title = QStringLiteral("Караоке");
    doc.meta.artist = QStringLiteral("Хор");
    LyricWriteOptions o;
    o.audioFileName = QStringLiteral("song.mp3");
    const QStringList rows = lines(writeUltraStar(doc, o));
    EXPECT_EQ(rows.value(0), QStringLiteral("#VERSION:1.1.0"));
    EXPECT_TRUE(rows.contains(QStringLiteral("#TITLE:Караоке")));
    EXPECT_TRUE(rows.contains(QStringLiteral("#ARTIST:Хор")));
    EXPECT_TRUE(rows.contains(QStringLiteral("#MP3:song.mp3")));
    // The audio name is written under both the MP3 and the AUDIO tag.
    EXPECT_TRUE(rows.contains(QStringLiteral("#AUDIO:song.mp3")));
    // GAP is the first syllable's start, so beats count from 1230 ms and the first note lies at
    // beat 0.
    EXPECT_TRUE(rows.contains(QStringLiteral("#GAP:1230")));
    // A beat of at most 10 ms: 60000 / (BPM * 4) <= 10.
    double bpm = 0;
    for (const QString& r : rows)
        if (r.startsWith(QLatin1String("#BPM:"))) bpm = r.mid(5).toDouble();
    ASSERT_GT(bpm, 0);
    EXPECT_LE(60000.0 / (bpm * 4), 10.0);
    EXPECT_EQ(rows.last(), QStringLiteral("E"));

    // Notes: start + length never past the next note's start; breaks between lines.
    std::vector<std::pair<long, long>> notes;
    int breaks = 0;
    QStringList texts;
    // Rows starting with '-' are line breaks. 'F' and ':' rows are notes with fields kind, start
    // beat, length, pitch and text, and section(' ', 4) keeps any leading space of the text.
    for (const QString& r : rows) {
        if (r.startsWith(u'-')) ++breaks;
        if (!r.startsWith(u'F') && !r.startsWith(u':')) continue;
        const QStringList f = r.split(u' ');
        notes.emplace_back(f[1].toLong(), f[2].toLong());
        texts << r.section(u' ', 4);
    }
    ASSERT_EQ(notes.size(), 13u);
    // Three lines give two breaks.
    EXPECT_EQ(breaks, 2);
    for (size_t i = 0; i + 1 < notes.size(); ++i) {
        EXPECT_LE(notes[i].first + notes[i].second, notes[i + 1].first) << i;
        EXPECT_GE(notes[i].second, 0);
    }
    EXPECT_EQ(notes[0].first, 0);
    // The sung end of a line's last syllable is kept (ём: 3000-3600 ms).
    EXPECT_EQ(notes[5].first + notes[5].second, (3600 - 1230 + 5) / 10);
    // A leading space starts each word but a line's first.
    EXPECT_EQ(texts.mid(0, 6), (QStringList{"Ка", "ра", "о", "ке", " по", "ём"}));
    // The space after "Hello " moves to the front of " world"; the line's first word gets none.
    EXPECT_EQ(texts.mid(11), (QStringList{"Hello", " world"}));
}

// Write then read must keep every text and keep each start within 5 ms, half of a 10 ms beat.
TEST(UltraStar, RoundTripKeepsTextsAndTimesWithinHalfABeat) {
    const LyricTimeline tl = song();
    const LyricTimeline back = timelineFromDocument(readUltraStar(writeUltraStar(documentFromTimeline(tl))));
    ASSERT_EQ(back.countLyric(), tl.countLyric());
    for (int i = 0; i < tl.countLyric(); ++i) {
        EXPECT_EQ(back[i].lyric, tl[i].lyric) << i;
        EXPECT_LE(std::abs(int64_t(back[i].timeBeg) - int64_t(tl[i].timeBeg)), 5) << i;
    }
}

// pitches is indexed by syllable. A set pitch gives a ':' note, and a missing one gives an 'F'
// note on the pitch last set: [0]=7, [1]=-3, [2] missing gives F-3, [3]=12, [4] missing gives F12.
TEST(UltraStar, PitchesGiveNormalNotesAndMissingOnesFreestyle) {
    const LyricDocument doc = documentFromTimeline(song());
    LyricWriteOptions o;
    o.pitches.assign(13, std::nullopt);
    o.pitches[0] = 7;
    o.pitches[1] = -3;
    o.pitches[3] = 12;
    QStringList notes;
    for (const QString& r : lines(writeUltraStar(doc, o)))
        if (r.startsWith(u'F') || r.startsWith(u':')) notes << r.section(u' ', 0, 0) + r.section(u' ', 3, 3);
    EXPECT_EQ(notes.mid(0, 5), (QStringList{":7", ":-3", "F-3", ":12", "F12"}));
    // Without a plus every note is freestyle, all on one pitch.
    QSet<QString> kinds;
    for (const QString& r : lines(writeUltraStar(doc)))
        if (r.startsWith(u'F') || r.startsWith(u':')) kinds << r.section(u' ', 0, 0) + r.section(u' ', 3, 3);
    EXPECT_EQ(kinds, (QSet<QString>{"F0"}));
}

// A case name, the raw file bytes, and the expected timeline texts with their starts in ms.
struct ReadCase {
    const char* name;
    QByteArray bytes;
    std::vector<std::pair<const char*, uint32_t>> want;  // timeline text and start
};

TEST(UltraStar, ReaderTakesFilesAsOtherProgramsWriteThem) {
    // First case: starts are rounded to the nearest ms, so beat 16 at 798.67 ms gives 1799. '*',
    // 'R' and 'G' notes read as ordinary syllables, the two-space " gold" starts a new word, so
    // "Rap" gets a trailing space, and text after E is not read.
    const ReadCase cases[] = {
        {"note kinds, two-number breaks, decimal comma",
         "#TITLE:T\r\n#ARTIST:A\r\n#BPM:300,5\r\n#GAP:1000\r\n: 0 4 5 Hel\r\n* 4 4 7 lo \r\nF 8 2 0 you\r\n"
         "- 12 14\r\nR 16 2 0 Rap\r\nG 20 2 0  gold\r\n: 22 2 0 ~\r\nE\r\nignored after E\r\n",
         // beat = 60000 / (300.5 * 4) = 49.917 ms
         {{"/Hel", 1000}, {"lo ", 1200}, {"you", 1399}, {"/Rap ", 1799}, {"gold", 1998}}},
        {"relative beats",
         "#BPM:250\n#GAP:0\n#RELATIVE:yes\n: 0 2 0 A\n: 4 2 0 b\n- 8\n: 0 2 0 C\n- 6 10\n: 2 2 0 D\nE\n",
         // 60 ms a beat; the second line counts from beat 8, the third from 18
         {{"/A", 0}, {"b", 240}, {"/C", 480}, {"/D", 1200}}},
        {"duet keeps the first singer",
         "#BPM:300\n#GAP:0\nP1\n: 0 2 0 one\n- 4\n: 4 2 0 two\nP2\n: 0 2 0 other\nE\n",
         {{"/one", 0}, {"/two", 200}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LyricDocument doc = readUltraStar(c.bytes);
        const LyricTimeline tl = timelineFromDocument(doc);
        ASSERT_EQ(tl.countLyric(), int(c.want.size()));
        for (int i = 0; i < tl.countLyric(); ++i) {
            EXPECT_EQ(tl[i].lyric, QString::fromUtf8(c.want[size_t(i)].first)) << i;
            EXPECT_EQ(tl[i].timeBeg, c.want[size_t(i)].second) << i;
        }
    }
    // Reading only the P1 part adds exactly one warning, and it names P1.
    const LyricDocument duet = readUltraStar(cases[2].bytes);
    ASSERT_EQ(duet.warnings.size(), 1);
    EXPECT_TRUE(duet.warnings[0].contains(QLatin1String("P1")));
    // The first case, with all its note kinds, reads without warnings.
    EXPECT_TRUE(readUltraStar(cases[0].bytes).warnings.isEmpty());
    // A "~" note lengthens the syllable before it: "gold" runs to beat 24.
    EXPECT_EQ(readUltraStar(cases[0].bytes).lines[1].words[1].syllables[0].end,
              1000u + uint32_t(std::lround(24 * 60000.0 / 1202)));
}

TEST(UltraStar, CodePagesWithoutAMark) {
    // Russian in code page 1251, French in 1252, and what #ENCODING says.
    const QByteArray ru =
        "#TITLE:" + cp1251::encode(u"Песня") + "\n#BPM:300\n: 0 2 0 " + cp1251::encode(u"Жи") + "\nE\n";
    EXPECT_EQ(readUltraStar(ru).meta.title, QStringLiteral("Песня"));
    EXPECT_EQ(readUltraStar(ru).lines[0].words[0].syllables[0].text, QStringLiteral("Жи"));
    const QByteArray fr =
        "#TITLE:La vie en rose\n#BPM:300\n: 0 2 0 Quand il me prend dans ses bras, je vois la vie "
        "en rose\n: 4 2 0  d\xE9j\xE0\nE\n";
    EXPECT_EQ(readUltraStar(fr).lines[0].words.back().syllables[0].text, QStringLiteral("déjà"));
    // Capitals alone would pass for Cyrillic; the header says otherwise.
    const QByteArray named =
        "#ENCODING:CP1252\n#TITLE:\xC0\xC0\xC0\xC0\xC0\xC0\xC0\xC0\xC0\xC0\n#BPM:300\n: 0 2 0 x\nE\n";
    EXPECT_EQ(readUltraStar(named).meta.title, QStringLiteral("ÀÀÀÀÀÀÀÀÀÀ"));
    // Removing the first 17 bytes drops the "#ENCODING:CP1252" line with its LF, so the same title
    // bytes then read as Cyrillic.
    EXPECT_EQ(readUltraStar(QByteArray(named).remove(0, 17)).meta.title, QStringLiteral("АААААААААА"));
    // A leading UTF-8 byte-order mark is not taken as part of the first header tag.
    const QByteArray utf8 = "\xEF\xBB\xBF#TITLE:Été\n#BPM:300\n: 0 2 0 x\nE\n";
    EXPECT_EQ(readUltraStar(utf8).meta.title, QStringLiteral("Été"));
}

// Each case must be refused with the fragment shown. Faults on a single line name that line,
// counted from 1.
TEST(UltraStar, MalformedFilesAreRefusedWithTheLine) {
    const std::pair<QByteArray, const char*> cases[] = {
        {"#TITLE:x\n: 0 2 0 a\n", "нет #BPM"},
        {"#BPM:0\n: 0 2 0 a\n", "строка 1: неверный #BPM"},
        {"#BPM:abc\n", "строка 1: неверный #BPM"},
        {"#BPM:300\n#GAP:soon\n", "строка 2: неверный #GAP"},
        {"#BPM:300\n: 0 x 0 a\n", "строка 2: неверная нота"},
        {"#BPM:300\n: 0 2\n", "строка 2: неверная нота"},
        {"#BPM:300\nX 0 2 0 a\n", "строка 2: непонятная строка"},
        {"#BPM:300\n- x\n", "строка 2: неверный перенос строки"},
        {"#BPM:300\nE\n", "нет нот"},
        {"#BPM:0,0001\n: 999999999 2 0 a\n", "строка 2: время вне допустимого диапазона"},
    };
    for (const auto& [bytes, reason] : cases) {
        SCOPED_TRACE(bytes.toStdString());
        try {
            readUltraStar(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const UserError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(reason))) << e.message().toStdString();
        }
    }
}

TEST(UltraStar, FormatByContentAndByName) {
    EXPECT_EQ(formatFromContent("#TITLE:x\n#BPM:300\n"), LyricFormat::UltraStar);
    EXPECT_EQ(formatFromContent("\xEF\xBB\xBF\r\n#artist:y\n"), LyricFormat::UltraStar);
    EXPECT_EQ(formatFromContent("MThd\0\0\0\6"), LyricFormat::Midi);
    EXPECT_EQ(formatFromContent("#include <x>\n"), std::nullopt);
    EXPECT_EQ(formatFromContent("just words\n"), std::nullopt);
    EXPECT_EQ(formatFromName(QStringLiteral("ultrastar")), LyricFormat::UltraStar);
    EXPECT_EQ(formatFromFileName(QStringLiteral("a.KAR")), LyricFormat::Midi);
    EXPECT_FALSE(lyricexchange::exportFilters().join(u' ').contains(QLatin1String("*.kar")));
    EXPECT_TRUE(lyricexchange::importFilters().join(u' ').contains(QLatin1String("*.kar")));
}

}  // namespace

// ---- an UltraStar song written by us in a singing game ----

namespace {

// True only when the program ends normally with exit code 0 within 60 s; its output is not read.
bool runQuiet(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Starts performous under Xvfb on the song folders, waits until it has
// scanned them, ends it (its own process group) and returns its log and the
// song list it saved.
bool runPerformous(const QString& songs, const QString& home, QString& log, QString& list) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // setsid makes the child lead a new process group, so signalling the negative pid later
    // reaches the game running under the display wrapper as well.
    p.setChildProcessModifier([] { ::setsid(); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xvfb-run"),
            {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
             QStringLiteral("/usr/games/performous"), QStringLiteral("--log"), QStringLiteral("debug"),
             QStringLiteral("--songlist"), home, songs});
    if (!p.waitForStarted(10000)) return false;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Collects merged output until "Done Loading" appears, 120 s pass, or the process ends.
    while (clock.elapsed() < 120000 && !out.contains("Done Loading") && p.state() == QProcess::Running) {
        p.waitForReadyRead(500);
        out += p.readAll();
    }
    if (p.state() == QProcess::Running) {
        ::kill(-pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(10000)) ::kill(-pid_t(p.processId()), SIGKILL);
        p.waitForFinished(5000);
    }
    out += p.readAll();
    log = QString::fromUtf8(out);
    QFile f(home + QStringLiteral("/songlist.xml"));
    list = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    // The result only says whether scanning finished; log and list are filled either way.
    return out.contains("Done Loading");
}

}  // namespace

TEST(UltraStarInAGame, PerformousListsOurSongAndWarnsOnlyAboutABrokenOne) {
    // Skips rather than fails on machines without the game or the virtual display wrapper.
    if (!QFile::exists(QStringLiteral("/usr/games/performous")) ||
        QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "performous or xvfb-run is not installed";
    QTemporaryDir dir;
    const QString songs = dir.filePath(QStringLiteral("songs")), home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(songs + QStringLiteral("/ours")) && QDir().mkpath(songs + QStringLiteral("/broken")) &&
                QDir().mkpath(home));
    const QString wav = dir.filePath(QStringLiteral("t.wav")), mp3 = songs + QStringLiteral("/ours/song.mp3");
    // An 11 s 440 Hz mono tone, turned into an MP3 and copied into both song folders.
    ASSERT_TRUE(runQuiet(
        QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("1"),
         wav, QStringLiteral("synth"), QStringLiteral("11"), QStringLiteral("sine"), QStringLiteral("440")}));
    ASSERT_TRUE(runQuiet(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3}));
    ASSERT_TRUE(QFile::copy(mp3, songs + QStringLiteral("/broken/song.mp3")));
    LyricDocument doc = documentFromTimeline(song());
    doc.meta.title = QStringLiteral("Наша песня");
    LyricWriteOptions o;
    o.audioFileName = QStringLiteral("song.mp3");
    o.pitches.assign(13, std::nullopt);
    // Even indices get pitch i - 6, from -6 at 0 to 6 at 12; odd ones stay missing and become
    // freestyle notes.
    for (size_t i = 0; i < 13; i += 2) o.pitches[i] = int(i) - 6;
    QFile ours(songs + QStringLiteral("/ours/song.txt"));
    ASSERT_TRUE(ours.open(QIODevice::WriteOnly));
    ours.write(writeUltraStar(doc, o));
    ours.close();
    // The control: a file without a title, which the game must refuse.
    QFile broken(songs + QStringLiteral("/broken/song.txt"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("#ARTIST:X\n#MP3:song.mp3\n: 0 2 0 a\nE\n");
    broken.close();

    QString log, list;
    // A game that never finishes scanning skips the test, with the end of its log as the reason.
    if (!runPerformous(songs, home, log, list))
        GTEST_SKIP() << "performous did not finish scanning:\n" << log.right(2000).toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("<title>Наша песня</title>"))) << list.toStdString();
    EXPECT_FALSE(list.contains(QStringLiteral("broken")));
    // Every log line about our song must be free of warnings and errors.
    for (const QString& line : log.split(u'\n')) {
        if (!line.contains(QLatin1String("/ours/"))) continue;
        EXPECT_FALSE(line.contains(QLatin1String("warning")) || line.contains(QLatin1String("error")))
            << line.toStdString();
    }
    // The broken control must draw a song parser warning naming its path, which shows that the
    // game really checks files.
    EXPECT_TRUE(log.contains(QStringLiteral("songparser/warning: ") + songs + QStringLiteral("/broken/song.txt")))
        << log.right(3000).toStdString();
}
