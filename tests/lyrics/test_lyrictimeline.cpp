/*
 * Tests for LyricTimeline's editing and timing operations, its vowel helpers, timeToText and
 * UserError. Each test builds a timeline with make, which stores the given begin and end times as
 * they are. It then compares the resulting times as one (begin, end) list through times, or
 * compares index searches with the plain scan in linearFind. No test depends on another's state.
 */
#include "lyrictimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// One syllable as a UTF-16 literal with its begin and end in milliseconds.
struct Syl {
    const char16_t* text;
    uint32_t beg;
    uint32_t end;
};

// Appends in the listed order and keeps the given ends, so until a test calls calcEndTimes the
// timeline holds exactly what was written.
LyricTimeline make(std::initializer_list<Syl> syls) {
    LyricTimeline t;
    for (const Syl& s : syls) t.appendLyric(QString::fromUtf16(s.text), s.beg, s.end);
    return t;
}

// Flattens the timeline to (begin, end) pairs so a whole timeline is checked against a Times list
// in one EXPECT_EQ.
std::vector<std::pair<uint32_t, uint32_t>> times(const LyricTimeline& t) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TMyLyric& l : t.arrLyric) out.emplace_back(l.timeBeg, l.timeEnd);
    return out;
}

using Times = std::vector<std::pair<uint32_t, uint32_t>>;

// Reference search: the first index whose begin is at or after x, or the count when none is. It
// scans from index 0 and assumes no order, so with begins 250, 200, 300 and x = 150 it returns 0.
int linearFind(const LyricTimeline& t, int64_t x) {
    if (x < 0) return 0;
    for (int i = 0; i < t.countLyric(); ++i)
        if (int64_t(t[i].timeBeg) >= x) return i;
    return t.countLyric();
}

}  // namespace

// The set holds only upper-case letters, Cyrillic and Latin, yet isVowel accepts the lower-case ї
// and а. The Latin y is not a vowel.
TEST(Vowels, SetHoldsTheSeventeenUpperCaseLetters) {
    EXPECT_EQ(vowelSet().size(), 17);
    for (QChar c : QStringLiteral("ЁУЕЫАОЭЯИЮIOEUAЇІ")) EXPECT_TRUE(vowelSet().contains(c)) << int(c.unicode());
    EXPECT_TRUE(isVowel(u'ї'));
    EXPECT_TRUE(isVowel(u'а'));
    EXPECT_FALSE(isVowel(u'б'));
    EXPECT_FALSE(isVowel(u'y'));
}

// A trailing space makes the last character a non-vowel, so a word-final "ма " fails. A leading
// line mark does not matter. Whitespace-only and empty text give false.
TEST(Vowels, EndsWithVowelLooksAtTheUntrimmedLastCharacter) {
    EXPECT_TRUE(endsWithVowel(QStringLiteral("/ма")));
    EXPECT_FALSE(endsWithVowel(QStringLiteral("ма ")));  // word end inside a line
    EXPECT_FALSE(endsWithVowel(QStringLiteral("дом")));
    EXPECT_FALSE(endsWithVowel(QStringLiteral("  \t")));
    EXPECT_FALSE(endsWithVowel(QString()));
}

// Traced: "/ма" is followed inside its word by "ма", so it ends 1 ms before it (1399). "ма" closes
// the line and ends in a vowel, giving 1400 + 1000. The last "/дом" ends in a consonant, giving
// 3000 + 300.
TEST(EndTimes, EstimateFollowsWordsLinesAndVowels) {
    auto t = make({{u"/ма", 1000, 1000}, {u"ма", 1400, 1400}, {u"/дом", 3000, 3000}});
    t.calcEndTimes(true);
    EXPECT_EQ(times(t), (Times{{1000, 1399}, {1400, 2400}, {3000, 3300}}));
}

TEST(EndTimes, WordEndIsClampedBeforeTheSuccessor) {
    // "дом " would get 5000 + 300 = 5300 as a word ending in a consonant, but "мир" starts at
    // 5200, so the end is cut to 5199.
    auto t = make({{u"дом ", 5000, 5000}, {u"мир", 5200, 5200}, {u"да", 9000, 9000}});
    t.calcEndTimes(true);
    EXPECT_EQ(t[0].timeEnd, 5199u);
    // Second-to-last: "мир" is followed by a syllable inside the word? No: it has
    // no trailing space and "да" has no line mark, so it ends 1 ms before "да".
    EXPECT_EQ(t[1].timeEnd, 8999u);
    // The last syllable ends in a vowel: 9000 + 1000.
    EXPECT_EQ(t[2].timeEnd, 10000u);
}

TEST(EndTimes, OverlapsPushFollowingSyllablesInAChain) {
    // Without estimation, "б" starts inside "а" (1500 < 2000), so it moves to 2001 and keeps its
    // 100 ms length (2101). "в" then moves to 2102 and keeps zero length.
    auto t = make({{u"а", 1000, 2000}, {u"б", 1500, 1600}, {u"в", 1700, 1700}});
    t.calcEndTimes(false);
    EXPECT_EQ(times(t), (Times{{1000, 2000}, {2001, 2101}, {2102, 2102}}));
}

TEST(EndTimes, EqualStartsAreSeparatedAndEndsNeverPrecedeStarts) {
    auto t = make({{u"а", 1000, 1000}, {u"б", 1000, 1000}});
    t.calcEndTimes(false);
    // The second start is moved 1 ms past the first's end.
    EXPECT_EQ(times(t), (Times{{1000, 1000}, {1001, 1001}}));
    // With estimation the first (inside a word) would end 1 ms before its own start.
    auto u = make({{u"а", 0, 0}, {u"б", 0, 0}, {u"в", 0, 0}});
    u.calcEndTimes(true);
    for (const TMyLyric& l : u.arrLyric) EXPECT_GE(l.timeEnd, l.timeBeg);
    for (int i = 1; i < u.countLyric(); ++i) EXPECT_GT(u[i].timeBeg, u[i - 1].timeEnd);
}

TEST(EndTimes, LeftAlternatesAndKnownEndsAreKept) {
    // The left values alternate 70, 100 from index 0. The given end 25 is kept, and the end 12,
    // which lies before its start 30, becomes 30.
    auto t = make({{u"а", 10, 10}, {u"б", 20, 25}, {u"в", 30, 12}, {u"г", 40, 40}});
    t.calcEndTimes(false);
    EXPECT_EQ(t[0].left, 70);
    EXPECT_EQ(t[1].left, 100);
    EXPECT_EQ(t[2].left, 70);
    EXPECT_EQ(t[3].left, 100);
    EXPECT_EQ(t[1].timeEnd, 25u);
    EXPECT_EQ(t[2].timeEnd, 30u);  // end before start is raised to the start
    // An empty timeline passes through calcEndTimes and stays empty.
    LyricTimeline empty;
    empty.calcEndTimes(true);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(Stretch, SlowerScalesDistancesFromTheSecondSyllable) {
    // Distances from the second syllable (10000) grow by a factor of 1.0002: 10000 + 10000 ×
    // 1.0002 = 20002 and 10000 + 100000 × 1.0002 = 110020. Every end is set to its begin, so the
    // first syllable's end of 5 becomes 0.
    auto t = make({{u"a", 0, 5}, {u"b", 10000, 10100}, {u"c", 20000, 20000}, {u"d", 110000, 110000}});
    t.stretchLyricTempo(true, 600000);
    EXPECT_EQ(times(t), (Times{{0, 0}, {10000, 10000}, {20002, 20002}, {110020, 110020}}));
}

TEST(Stretch, FasterAndClampToSongLength) {
    auto t = make({{u"a", 0, 0}, {u"b", 10000, 10000}, {u"c", 110000, 110000}});
    t.stretchLyricTempo(false, 600000);
    // Faster uses 0.9998: 10000 + 100000 × 0.9998 = 109980.
    EXPECT_EQ(t[2].timeBeg, 109980u);
    auto u = make({{u"a", 0, 0}, {u"b", 1000, 1000}, {u"c", 100000, 100000}});
    // 1000 + 99000 × 1.0002 = 100019.8, which passes the song length of 100010, so the begin is
    // held at 1 ms before it.
    u.stretchLyricTempo(true, 100010);
    EXPECT_EQ(u[2].timeBeg, 100009u);
}

TEST(Stretch, HalvesRoundToEven) {
    // 2500 * 1.0002 = 2500.5 -> 2500; 7500 * 1.0002 = 7501.5 -> 7502.
    auto t = make({{u"a", 0, 0}, {u"b", 0, 0}, {u"c", 2500, 2500}, {u"d", 7500, 7500}});
    t.stretchLyricTempo(true, 600000);
    EXPECT_EQ(t[2].timeBeg, 2500u);
    EXPECT_EQ(t[3].timeBeg, 7502u);
}

TEST(Stretch, WithoutASongTimesAreNotDestroyed) {
    auto t = make({{u"a", 0, 0}, {u"b", 10000, 10000}, {u"c", 20000, 20000}});
    // A song length of 0 applies no limit, giving the same 20002 as a long song.
    t.stretchLyricTempo(true, 0);
    EXPECT_EQ(t[2].timeBeg, 20002u);
    auto one = make({{u"a", 100, 200}});
    one.stretchLyricTempo(true, 1000);
    EXPECT_EQ(one[0].timeEnd, 200u);  // fewer than two syllables: nothing happens
}

TEST(CopyBlock, GuardsAndRoomRules) {
    int bb = -1, be = -1;
    auto t = make({{u"a", 1000, 1200}, {u"b", 1300, 1500}, {u"c", 10000, 10100}, {u"d", 12500, 12600}});
    const auto before = t;
    // Each call below fails for a different reason: the target 1100 lies inside the block's
    // 1000–1500, the first index is after the last, the last index 4 is past the end, or there is
    // no room.
    EXPECT_FALSE(t.copyLyricBlock(0, 1, 1100, 60000, bb, be));  // inside the block
    EXPECT_FALSE(t.copyLyricBlock(1, 0, 5000, 60000, bb, be));
    EXPECT_FALSE(t.copyLyricBlock(0, 4, 5000, 60000, bb, be));
    // Block 0..2 spans 9100 ms; the gap after "c" is 2398 ms: no room.
    EXPECT_FALSE(t.copyLyricBlock(0, 2, 11000, 60000, bb, be));
    // A failed copy changes neither the timeline nor the output indices.
    EXPECT_EQ(t, before);
    EXPECT_EQ(bb, -1);
}

TEST(CopyBlock, CopyLandsAfterThePrecedingSyllableWithItsInnerTiming) {
    int bb = -1, be = -1;
    auto t = make({{u"a", 1000, 1200}, {u"b", 1300, 1500}, {u"c", 10000, 10100}});
    t.calcEndTimes(false);
    // The block 1000–1500 is shifted by 4000 to the target and keeps its 200 ms lengths and 100 ms
    // gap. It is inserted after the last syllable before 5000, so it takes indices 2..3. The left
    // values are then alternated again over the grown timeline.
    ASSERT_TRUE(t.copyLyricBlock(0, 1, 5000, 60000, bb, be));
    EXPECT_EQ(bb, 2);
    EXPECT_EQ(be, 3);
    EXPECT_EQ(times(t), (Times{{1000, 1200}, {1300, 1500}, {5000, 5200}, {5300, 5500}, {10000, 10100}}));
    EXPECT_EQ(t[2].lyric, QStringLiteral("a"));
    EXPECT_EQ(t[3].left, 100);
    EXPECT_EQ(t[4].left, 70);
}

TEST(CopyBlock, CopyToAnEarlierTimeKeepsTheOriginalBlockInTime) {
    int bb = -1, be = -1;
    auto t = make({{u"x", 100, 200}, {u"y", 5000, 5000}, {u"a", 8000, 8100}, {u"b", 8200, 8300}});
    // The target 1000 falls after "x" (index 0), so the copy takes indices 1..2. The source block
    // at 8000 keeps its times, only moved to indices 4..5.
    ASSERT_TRUE(t.copyLyricBlock(2, 3, 1000, 60000, bb, be));
    EXPECT_EQ(bb, 1);
    EXPECT_EQ(be, 2);
    EXPECT_EQ(times(t), (Times{{100, 200}, {1000, 1100}, {1200, 1300}, {5000, 5000}, {8000, 8100}, {8200, 8300}}));
}

TEST(CopyBlock, BeforeTheFirstSyllableGoesAfterItAndIsPushedLater) {
    int bb = -1, be = -1;
    auto t = make({{u"x", 1000, 1100}, {u"y", 9000, 9000}, {u"a", 20000, 20100}});
    // A target before the first syllable still inserts after it, at index 1.
    ASSERT_TRUE(t.copyLyricBlock(2, 2, 500, 60000, bb, be));
    EXPECT_EQ(bb, 1);
    EXPECT_EQ(t[1].timeBeg, 1101u);  // moved to 1 ms after the first syllable's end
    EXPECT_EQ(t[1].lyric, QStringLiteral("a"));
}

TEST(DeleteRange, RemovesAndRealternates) {
    auto t = make({{u"a", 1, 1}, {u"b", 2, 2}, {u"c", 3, 3}, {u"d", 4, 4}, {u"e", 5, 5}, {u"f", 6, 6}});
    const auto before = t;
    // These three calls leave the timeline unchanged, as the EXPECT_EQ below checks.
    t.deleteLyricRange(5, 4);
    t.deleteLyricRange(0, t.countLyric());
    t.deleteLyricRange(-1, 2);
    EXPECT_EQ(t, before);
    // Removes "b" and "c". The left values are alternated again, so "d" at index 1 now gets 100
    // and "e" gets 70.
    t.deleteLyricRange(1, 2);
    ASSERT_EQ(t.countLyric(), 4);
    EXPECT_EQ(t[1].lyric, QStringLiteral("d"));
    EXPECT_EQ(t[1].left, 100);
    EXPECT_EQ(t[2].left, 70);
}

TEST(MoveEntries, CopiesFromTheLastSoOverlappingMovesUpAreSafe) {
    auto t = make({{u"a", 10, 11}, {u"b", 20, 21}, {u"c", 30, 31}, {u"d", 40, 41}});
    t[3].left = 100;
    // Three entries from index 0 are copied to index 1 with 5 ms added, so "c" lands at index 3
    // with begin 30 + 5.
    t.moveLyricEntries(0, 1, 3, 5);
    EXPECT_EQ(t[1].lyric, QStringLiteral("a"));
    EXPECT_EQ(t[3].lyric, QStringLiteral("c"));
    EXPECT_EQ(t[3].timeBeg, 35u);
    EXPECT_EQ(t[3].left, 100);  // left is not copied
    const auto before = t;
    t.moveLyricEntries(0, 2, 3, 0);  // dst + n > count
    // A move of zero entries changes nothing.
    t.moveLyricEntries(0, 1, 0, 0);
    EXPECT_EQ(t, before);
}

// Sorted timelines, timelines with one syllable out of order (as a Ctrl+click
// above the first syllable and a drag leave them) and shuffled ones; each is
// also changed in place through every kind of access after a first search.
TEST(Find, AgreesWithTheScanOnSortedAndUnsortedTimelines) {
    // A fixed seed makes every round the same on each run.
    std::mt19937 rng(7);
    enum Shape { Sorted, OneOutOfOrder, Shuffled };
    for (const Shape shape : {Sorted, OneOutOfOrder, Shuffled}) {
        for (int round = 0; round < 60; ++round) {
            LyricTimeline t;
            uint32_t at = 0;
            // The reordered shapes get at least two syllables so there is something to reorder.
            const int n = int(rng() % 40) + (shape == Sorted ? 0 : 2);
            for (int i = 0; i < n; ++i) {
                // About one step in three adds nothing, so equal begins are common.
                at += rng() % 3 == 0 ? 0 : rng() % 500;
                t.appendLyric(QStringLiteral("x"), at, at);
            }
            auto check = [&](const char* stage) {
                // The probes cover a negative time, 0, 1, the last begin, one past it (where the
                // answer is the count), a random time and the first begin.
                for (int64_t x : {int64_t(-5), int64_t(0), int64_t(1), int64_t(at), int64_t(at) + 1,
                                  int64_t(rng() % 20000), int64_t(t.isEmpty() ? 0 : t[0].timeBeg)}) {
                    EXPECT_EQ(t.findLyricIndex(x), linearFind(t, x)) << stage << " shape " << shape << " t " << x;
                    // lyricIndexAbove must be one less than the search result, but never below 0.
                    EXPECT_EQ(t.lyricIndexAbove(x), std::max(0, linearFind(t, x) - 1));
                }
            };
            check("as built");
            if (n >= 2 && shape == OneOutOfOrder) {
                // The first syllable moved below a later one, through a reference.
                TMyLyric& first = t[0];
                first.timeBeg = t[int(rng() % n)].timeBeg + 1 + rng() % 300;
            } else if (n >= 2 && shape == Shuffled) {
                std::shuffle(t.arrLyric.begin(), t.arrLyric.end(), rng);
            }
            check("changed");
            if (n >= 2 && shape != Sorted) {
                // Back in order through the vector's own operations.
                std::sort(t.arrLyric.begin(), t.arrLyric.end(),
                          [](const TMyLyric& a, const TMyLyric& b) { return a.timeBeg < b.timeBeg; });
                check("sorted again");
                // These edits go straight through arrLyric, not through appendLyric. The inserted
                // entry starts after every other, so the timeline is out of order at index 0.
                t.arrLyric.insert(t.arrLyric.begin(), TMyLyric{QStringLiteral("late"), at + 10, at + 10, 0});
                check("inserted out of order");
                t.arrLyric.erase(t.arrLyric.begin());
                check("removed again");
            }
        }
    }
}

TEST(Find, TheFirstSyllableBelowAnEarlierOneIsFoundByTheScan) {
    // The Ctrl+click gesture: syllable 0 ends up starting after syllable 1.
    LyricTimeline t;
    t.appendLyric("a", 100, 100);
    t.appendLyric("b", 200, 200);
    t.appendLyric("c", 300, 300);
    // Sorted: 100 < 150 <= 200 gives index 1.
    EXPECT_EQ(t.findLyricIndex(150), 1);
    t[0].timeBeg = 250;
    EXPECT_EQ(t.findLyricIndex(150), 0);  // the scan stops at index 0 (250 >= 150)
    // Index 0 (250) and index 1 (200) are both below 260, so the first begin at or after it is 300
    // at index 2.
    EXPECT_EQ(t.findLyricIndex(260), 2);
    // A copy of the reordered timeline gives the same answer.
    const LyricTimeline copy = t;
    EXPECT_EQ(copy.findLyricIndex(150), 0);
}

#include "timetext.h"

TEST(TimeText, MinutesAndSecondsTwoDigitsHoursDropped) {
    struct Case {
        int64_t ms;
        const char* text;
    } cases[] = {{65 * 60000 + 7000, "05:07"},
                 {199, "00:00"},
                 {999, "00:00"},
                 {1000, "00:01"},
                 {-5000, "00:00"},
                 {200, "00:00"},
                 {3723000, "02:03"},
                 {59999, "00:59"},
                 {600000, "10:00"}};
    // The result is whole minutes and seconds, with seconds cut down rather than rounded and hours
    // dropped. A negative time shows 00:00, and 3723000 ms (1 h 2 min 3 s) shows 02:03.
    for (const Case& c : cases) EXPECT_EQ(timeToText(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

// The error readers and writers raise carries the text the user is shown; only
// the syllable limit's message, which names no file, is completed with one.
TEST(UserError, TheSyllableLimitsMessageIsTheOneCompletedWithThePath) {
    LyricTimeline full;
    // Fills the timeline to exactly kMaxSyllables, so the next append is the first one over the
    // limit.
    for (int i = 0; i < LyricTimeline::kMaxSyllables; ++i)
        full.appendLyric(QStringLiteral("ла"), uint32_t(i), uint32_t(i));
    const QString limit = QStringLiteral("Слишком много слогов: больше 100\u00a0000! Лирика не загружена.");
    try {
        full.appendLyric(QStringLiteral("ла"), 0, 0);
        ADD_FAILURE() << "a full timeline took one more syllable";
    } catch (const UserError& e) {
        EXPECT_EQ(e.kind(), UserError::Kind::TooManySyllables);
        EXPECT_EQ(e.message(), limit);
        EXPECT_EQ(QString::fromUtf8(e.what()), limit);
    }
    // The append that threw added nothing.
    EXPECT_EQ(full.countLyric(), LyricTimeline::kMaxSyllables);

    struct Case {
        UserError error;
        QString shown;  // for a failure on /песни/a.mp3
    };
    // Only the limit's message gets a carriage return and the path. A message that already names a
    // file, or any other message, is returned as it is.
    const Case cases[] = {
        {UserError::tooManySyllables(), limit + u'\r' + QStringLiteral("/песни/a.mp3")},
        {UserError(QStringLiteral("Файл повреждён!\r/песни/a.pro+")), QStringLiteral("Файл повреждён!\r/песни/a.pro+")},
        {UserError(QStringLiteral("Лирика внутри файла не распаковывается!")),
         QStringLiteral("Лирика внутри файла не распаковывается!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.message().toStdString());
        EXPECT_EQ(c.error.messageFor(QStringLiteral("/песни/a.mp3")), c.shown);
    }
}
