// The editor's TTML, LRC and Enhanced LRC exports as readers of other
// programs read them: the W3C TTML/IMSC reader imsc shows every syllable at
// its time and each line until the next one starts; an Apple-Music-like lyric
// reader finds every line with its words and times; an LRC reader (clrc)
// finds every line and word. What is expected comes from the timelines built
// here, never from the writers.
#include "lyricformats.h"
#include "lyrictimeline.h"
#include "npmreaders.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lyricformats;

namespace {

// A line of a timeline: its text and the start of each syllable.
struct Syl {
    QString text;  // without mark and word space
    uint32_t begin;
};
struct TruthLine {
    QString text;  // words joined by one space
    uint32_t begin = 0;
    std::vector<Syl> syllables;
};

// The lines of a timeline, read from its marks ("/" starts a line, a space ends a word).
std::vector<TruthLine> linesOf(const LyricTimeline& tl) {
    std::vector<TruthLine> out;
    for (const TMyLyric& e : tl.arrLyric) {
        QString t = e.lyric;
        if (t.startsWith(u'/') || t.startsWith(u'\\') || out.empty()) {
            if (t.startsWith(u'/') || t.startsWith(u'\\')) t.remove(0, 1);
            out.emplace_back();
            out.back().begin = e.timeBeg;
        }
        out.back().text += t;
        if (!t.trimmed().isEmpty()) out.back().syllables.push_back(Syl{t.trimmed(), e.timeBeg});
    }
    for (TruthLine& l : out) l.text = l.text.trimmed();
    return out;
}

struct Song {
    const char* name;
    LyricTimeline tl;
};

LyricTimeline tapped(std::initializer_list<std::pair<const char*, uint32_t>> es) {
    LyricTimeline tl;
    for (const auto& [t, b] : es) tl.appendLyric(QString::fromUtf8(t), b, b);
    tl.calcEndTimes(false);
    return tl;
}

// An LRC file as they are found: a byte-order mark, template offset, three-digit
// fractions, a [mm:ss] line, repeated times, seconds past 59, an end marker.
const char* const kWildLrc =
    "\xEF\xBB\xBF[ti:Звезда]\r\n[ar:Группа]\r\n[offset:]\r\n[by:LRC maker]\r\n"
    "[00:12.345]Звезда по имени Солнце\r\n"
    "[00:15.78][00:41.20]И мы знаем, что так было всегда\r\n"
    "[00:19]Что судьбою больше любим\r\n"
    "[00:22.10]Кто живёт по законам другим\r\n"
    "[00:25.40]\r\n"
    "[00:62.00]Белый снег, серый лёд\r\n"
    "[01:10.5]На растрескавшейся земле\r\n";

std::vector<Song> songs() {
    std::vector<Song> out;
    out.push_back(
        {"tapped_russian_with_a_solo", tapped({{"/Ка", 1000},
                                               {"ра", 1240},
                                               {"о", 1510},
                                               {"ке ", 1800},
                                               {"до ", 2300},
                                               {"утра", 2650},
                                               {"/Мы ", 4100},
                                               {"по", 4420},
                                               {"ём ", 4700},
                                               {"ла ", 5200},
                                               {"ла ", 5500},
                                               {"ла", 5800},
                                               // a solo of 20 s: the line before shows 6 s after its last syllable
                                               {"/Сно", 26000},
                                               {"ва ", 26330},
                                               {"при", 26800},
                                               {"пев", 27100},
                                               {"/", 30000},
                                               {"/Ко", 31200},
                                               {"нец", 31650}})});
    out.push_back({"japanese", tapped({{"/夜", 500},
                                       {"空", 900},
                                       {"に ", 1300},
                                       {"光", 1700},
                                       {"る", 2100},
                                       {"/カ", 4000},
                                       {"ラ", 4300},
                                       {"オ", 4600},
                                       {"ケ", 4900}})});
    out.push_back({"wild_lrc", timelineFromDocument(readLrc(QByteArray(kWildLrc)))});
    return out;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return QString();
    return path;
}

class Interop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installed_ =
            npmreaders::install(QStringLiteral(QUINDO_INTEROP_SOURCE), QStringLiteral(QUINDO_INTEROP_READERS), &why_);
    }
    void SetUp() override {
        if (!installed_) GTEST_SKIP() << "the npm readers cannot be installed: " << why_.toStdString();
    }

    // Writes the song's exports and runs the readers over them; imsc is asked
    // at the given times (ms, each read at half a millisecond past it).
    QJsonObject read(const LyricTimeline& tl, const std::vector<double>& timesMs) {
        const LyricDocument doc = documentFromTimeline(tl);
        QJsonArray times;
        for (double t : timesMs) times.append((t + 0.5) / 1000.0);
        const QJsonObject job{{QStringLiteral("ttml"), writeFile(dir_, QStringLiteral("song.ttml"), writeTtml(doc))},
                              {QStringLiteral("lrc"), writeFile(dir_, QStringLiteral("song.lrc"), writeLrc(doc))},
                              {QStringLiteral("elrc"), writeFile(dir_, QStringLiteral("song-e.lrc"), writeElrc(doc))},
                              {QStringLiteral("times"), times}};
        QString why;
        const std::optional<QJsonObject> got = npmreaders::read(QStringLiteral(QUINDO_INTEROP_READERS), job, &why);
        if (!got) ADD_FAILURE() << why.toStdString();
        return got.value_or(QJsonObject());
    }

    static bool installed_;
    static QString why_;
    QTemporaryDir dir_;
};

bool Interop::installed_ = false;
QString Interop::why_;

bool shows(const QJsonArray& texts, const QString& text) {
    for (const QJsonValue& v : texts)
        if (v.toString().trimmed() == text) return true;
    return false;
}

TEST_F(Interop, ImscShowsEverySyllableAtItsTime) {
    for (const Song& song : songs()) {
        SCOPED_TRACE(song.name);
        std::vector<Syl> syl;
        for (const TruthLine& l : linesOf(song.tl)) syl.insert(syl.end(), l.syllables.begin(), l.syllables.end());
        std::vector<double> times;
        for (const Syl& s : syl) times.push_back(s.begin);
        const QJsonObject got = read(song.tl, times);
        const QJsonArray shown = got.value(QStringLiteral("imsc")).toArray();
        ASSERT_EQ(shown.size(), qsizetype(syl.size()));
        EXPECT_TRUE(got.value(QStringLiteral("imscErrors")).toArray().isEmpty());
        for (size_t i = 0; i < syl.size(); ++i)
            EXPECT_TRUE(shows(shown[qsizetype(i)].toArray(), syl[i].text))
                << syl[i].text.toStdString() << " at " << syl[i].begin << " ms; shown: "
                << QJsonDocument(shown[qsizetype(i)].toArray()).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST_F(Interop, ImscShowsEachLineUntilTheNextStartsOrSixSecondsAfterItsLastSyllable) {
    for (const Song& song : songs()) {
        SCOPED_TRACE(song.name);
        const std::vector<TruthLine> lines = linesOf(song.tl);
        // For each line with text: just before its cue should end, and just after
        // when nothing else is due then (the next line is far or there is none).
        std::vector<double> times;
        std::vector<std::pair<size_t, bool>> checks;  // line, shown expected
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].syllables.empty()) continue;
            const uint32_t hold = lines[i].syllables.back().begin + 6000;
            const uint32_t next = i + 1 < lines.size() ? lines[i + 1].begin : UINT32_MAX;
            const uint32_t end = std::min(next, hold);
            times.push_back(end - 1.0);
            checks.emplace_back(i, true);
            if (hold < next) {
                times.push_back(end);
                checks.emplace_back(i, false);
            }
        }
        const QJsonArray shown = read(song.tl, times).value(QStringLiteral("imsc")).toArray();
        ASSERT_EQ(shown.size(), qsizetype(checks.size()));
        for (size_t k = 0; k < checks.size(); ++k) {
            const TruthLine& l = lines[checks[k].first];
            EXPECT_EQ(shows(shown[qsizetype(k)].toArray(), l.syllables.back().text), checks[k].second)
                << l.text.toStdString() << " at " << times[k] << " ms";
        }
    }
}

TEST_F(Interop, LyricPlayerReadsEveryLineWithItsWordsAndTimes) {
    for (const Song& song : songs()) {
        SCOPED_TRACE(song.name);
        std::vector<TruthLine> lines = linesOf(song.tl);
        std::erase_if(lines, [](const TruthLine& l) { return l.syllables.empty(); });
        const QJsonArray got = read(song.tl, {}).value(QStringLiteral("amll")).toArray();
        ASSERT_EQ(got.size(), qsizetype(lines.size()));
        for (size_t i = 0; i < lines.size(); ++i) {
            const QJsonObject l = got[qsizetype(i)].toObject();
            EXPECT_EQ(l.value(QStringLiteral("text")).toString(), lines[i].text);
            EXPECT_EQ(l.value(QStringLiteral("startTime")).toInteger(), lines[i].begin) << lines[i].text.toStdString();
            const QJsonArray words = l.value(QStringLiteral("words")).toArray();
            ASSERT_EQ(words.size(), qsizetype(lines[i].syllables.size())) << lines[i].text.toStdString();
            for (size_t k = 0; k < lines[i].syllables.size(); ++k) {
                const QJsonObject w = words[qsizetype(k)].toObject();
                EXPECT_EQ(w.value(QStringLiteral("text")).toString().trimmed(), lines[i].syllables[k].text);
                EXPECT_EQ(w.value(QStringLiteral("startTime")).toInteger(), lines[i].syllables[k].begin);
                EXPECT_GT(w.value(QStringLiteral("endTime")).toInteger(), lines[i].syllables[k].begin);
            }
        }
    }
}

TEST_F(Interop, LrcReaderReadsEveryLineAndWord) {
    for (const Song& song : songs()) {
        SCOPED_TRACE(song.name);
        const std::vector<TruthLine> lines = linesOf(song.tl);
        const QJsonObject got = read(song.tl, {});
        // Plain LRC: every line, empty ones too, at its time to the hundredth.
        const QJsonArray lrc = got.value(QStringLiteral("lrc")).toArray();
        ASSERT_EQ(lrc.size(), qsizetype(lines.size()));
        for (size_t i = 0; i < lines.size(); ++i) {
            const QJsonObject l = lrc[qsizetype(i)].toObject();
            EXPECT_EQ(l.value(QStringLiteral("text")).toString(), lines[i].text);
            EXPECT_LE(std::abs(l.value(QStringLiteral("startTime")).toInteger() - qint64(lines[i].begin)), 5)
                << lines[i].text.toStdString();
        }
        // Enhanced LRC: every line, each word at its time.
        const QJsonArray elrc = got.value(QStringLiteral("elrc")).toArray();
        ASSERT_EQ(elrc.size(), qsizetype(lines.size()));
        for (size_t i = 0; i < lines.size(); ++i) {
            const TruthLine& l = lines[i];
            if (l.syllables.empty()) continue;
            const QJsonArray words = elrc[qsizetype(i)].toObject().value(QStringLiteral("words")).toArray();
            // The closing tag is a word without text.
            ASSERT_GE(words.size(), qsizetype(l.syllables.size())) << l.text.toStdString();
            for (size_t k = 0; k < l.syllables.size(); ++k) {
                const QJsonObject w = words[qsizetype(k)].toObject();
                EXPECT_EQ(w.value(QStringLiteral("text")).toString().trimmed(), l.syllables[k].text);
                EXPECT_LE(std::abs(w.value(QStringLiteral("startTime")).toInteger() - qint64(l.syllables[k].begin)), 5);
            }
        }
    }
}

// The wild file's lines as its text says (the fixture above is read right).
TEST(InteropFixtures, TheWildLrcFileReadsAsItsTextSays) {
    const std::vector<TruthLine> lines = linesOf(songs()[2].tl);
    const std::vector<std::pair<const char*, uint32_t>> want = {{"Звезда по имени Солнце", 12345},
                                                                {"И мы знаем, что так было всегда", 15780},
                                                                {"Что судьбою больше любим", 19000},
                                                                {"Кто живёт по законам другим", 22100},
                                                                {"", 25400},
                                                                {"И мы знаем, что так было всегда", 41200},
                                                                {"Белый снег, серый лёд", 62000},
                                                                {"На растрескавшейся земле", 70500}};
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i].text, QString::fromUtf8(want[i].first));
        EXPECT_EQ(lines[i].begin, want[i].second) << want[i].first;
    }
}

}  // namespace
