// Display layout: split pieces and their times, lines, rows, shared bitmaps, font fit, busy flags.
#include "paintlyric.h"

#include <QFontMetrics>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kFont = QStringLiteral("DejaVu Sans");

struct Entry {
    QString text;
    uint32_t beg;
    uint32_t end;
};

std::vector<TMyLyric> timeline(const std::vector<Entry>& entries) {
    std::vector<TMyLyric> out;
    // Each entry becomes a TMyLyric with its last field 0.
    for (const Entry& e : entries) out.push_back(TMyLyric{e.text, e.beg, e.end, 0});
    return out;
}

struct Piece {
    QString text;
    uint32_t beg;
    uint32_t end;
    bool operator==(const Piece&) const = default;
};

// Lets gtest print a Piece as "text" beg..end when an expectation fails.
std::ostream& operator<<(std::ostream& os, const Piece& p) {
    return os << '"' << p.text.toStdString() << "\" " << p.beg << ".." << p.end;
}

// The layout's display syllables reduced to text and times, for comparison with the expected
// pieces.
std::vector<Piece> pieces(const PaintLyric& layout) {
    std::vector<Piece> out;
    for (const TMyLyric& s : layout.dispSyllables) out.push_back({s.lyric, s.timeBeg, s.timeEnd});
    return out;
}

// Frame size and font with default parameters, 4 lines on screen and flyMode off; other tests vary
// the line count and the fly flag.
void setFrame(PaintLyric& layout, int w, int h) { layout.SetFontParameter(w, h, kFont, TFontParameter{}, 4, false); }

}  // namespace

// ---------------------------------------------------------------- splitting

struct SplitCase {
    const char* name;
    QString text;
    uint32_t beg, end;
    bool noSplit;
    std::vector<Piece> expected;
};

TEST(SplitSyllables, VowelRulesAndEvenTimes) {
    // Times are shared evenly: a span of end − beg over n pieces gives each piece span / n, ending
    // one millisecond before the next starts, e.g. молоко over 900 ms gives 1000..1299, 1300..1599
    // and 1600..1899. A zero span gives 500 ms a piece. noSplit and a single character keep the
    // entry whole with its own times, and a backslash marker comes out as a slash.
    const std::vector<SplitCase> cases = {
        {"three open syllables",
         u"молоко"_qs,
         1000,
         1900,
         false,
         {{u"мо"_qs, 1000, 1299}, {u"ло"_qs, 1300, 1599}, {u"ко"_qs, 1600, 1899}}},
        {"two syllables, 1000 ms", u"мама"_qs, 0, 1000, false, {{u"ма"_qs, 0, 499}, {u"ма"_qs, 500, 999}}},
        {"a space never closes a piece", u"ма ма"_qs, 0, 1000, false, {{u"ма ма"_qs, 0, 499}}},
        {"soft sign stays with its consonant", u"семья"_qs, 0, 800, false, {{u"семь"_qs, 0, 399}, {u"я"_qs, 400, 799}}},
        {"two consonants are split between them",
         u"мастер"_qs,
         0,
         600,
         false,
         {{u"мас"_qs, 0, 299}, {u"тер"_qs, 300, 599}}},
        {"line marker", u"/при"_qs, 0, 400, false, {{u"/п"_qs, 0, 199}, {u"ри"_qs, 200, 399}}},
        {"backslash marker becomes a slash", u"\\при"_qs, 0, 400, false, {{u"/п"_qs, 0, 199}, {u"ри"_qs, 200, 399}}},
        {"latin vowels", u"piano"_qs, 0, 300, false, {{u"pi"_qs, 0, 99}, {u"a"_qs, 100, 199}, {u"no"_qs, 200, 299}}},
        {"four pieces over 2000 ms last 500 each",
         u"каракати"_qs,
         0,
         2000,
         false,
         {{u"ка"_qs, 0, 499}, {u"ра"_qs, 500, 999}, {u"ка"_qs, 1000, 1499}, {u"ти"_qs, 1500, 1999}}},
        {"five pieces over 2000 ms last 400 each",
         u"каракатица"_qs,
         0,
         2000,
         false,
         {{u"ка"_qs, 0, 399},
          {u"ра"_qs, 400, 799},
          {u"ка"_qs, 800, 1199},
          {u"ти"_qs, 1200, 1599},
          {u"ца"_qs, 1600, 1999}}},
        {"no time at all gives 500 ms pieces",
         u"мама"_qs,
         700,
         700,
         false,
         {{u"ма"_qs, 700, 1199}, {u"ма"_qs, 1200, 1699}}},
        {"own end time: one piece", u"молоко"_qs, 100, 5000, true, {{u"молоко"_qs, 100, 5000}}},
        {"own end time, backslash marker", u"\\да"_qs, 100, 200, true, {{u"/да"_qs, 100, 200}}},
        {"a single character", u"а"_qs, 100, 2100, false, {{u"а"_qs, 100, 2100}}},
        {"empty text adds nothing", QString(), 100, 2100, false, {}},
    };
    // A fresh layout per case, so pieces from one case never carry into the next.
    for (const SplitCase& c : cases) {
        PaintLyric layout;
        layout.SplitSyllables(c.text, c.beg, c.end, c.noSplit);
        EXPECT_EQ(pieces(layout), c.expected) << c.name;
    }
}

TEST(SplitSyllables, EntryLongerThan255CharactersIsSplitWhole) {
    QString text;
    for (int i = 0; i < 150; ++i) text += u"ма"_qs;  // 300 characters
    PaintLyric layout;
    // 300 characters over 3000 ms give 150 pieces of 20 ms; the last runs from 149 × 20 = 2980 to
    // 2999, and joined the pieces give back the whole text.
    layout.SplitSyllables(text, 0, 3000, false);
    ASSERT_EQ(layout.dispSyllables.size(), 150u);
    QString joined;
    for (const TMyLyric& s : layout.dispSyllables) {
        EXPECT_EQ(s.lyric, u"ма"_qs);
        joined += s.lyric;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(layout.dispSyllables.back().timeBeg, 149u * 20u);
    EXPECT_EQ(layout.dispSyllables.back().timeEnd, 150u * 20u - 1);
}

// ---------------------------------------------------------------- SetLyric end rules

struct EndRuleCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<Piece> expected;
};

TEST(SetLyric, EndRulesAndAdvancingTimes) {
    // Entries whose begin equals their end take their time from what follows. The cases show up to
    // 500 ms a piece, no more than the gap to the next entry, and at most 2000 ms in all, also for
    // the last entry. Pieces of an entry starting where another does are moved to begin at the
    // earlier one's end (па at 1999), while single-piece entries keep their overlap.
    const std::vector<EndRuleCase> cases = {
        {"next entry 600 ms later: one piece of 500 ms",
         {{u"ма"_qs, 1000, 1000}, {u"да"_qs, 1600, 1700}},
         {{u"ма"_qs, 1000, 1499}, {u"да"_qs, 1600, 1700}}},
        {"next entry 900 ms later: three pieces of 300 ms",
         {{u"молоко"_qs, 1000, 1000}, {u"да"_qs, 1900, 2000}},
         {{u"мо"_qs, 1000, 1299}, {u"ло"_qs, 1300, 1599}, {u"ко"_qs, 1600, 1899}, {u"да"_qs, 1900, 2000}}},
        {"next entry 3000 ms later: 2000 ms to share",
         {{u"каракатица"_qs, 0, 0}, {u"да"_qs, 3000, 3100}},
         {{u"ка"_qs, 0, 399},
          {u"ра"_qs, 400, 799},
          {u"ка"_qs, 800, 1199},
          {u"ти"_qs, 1200, 1599},
          {u"ца"_qs, 1600, 1999},
          {u"да"_qs, 3000, 3100}}},
        {"last entry: 2000 ms to share",
         {{u"да"_qs, 0, 100}, {u"каракати"_qs, 1000, 1000}},
         {{u"да"_qs, 0, 100},
          {u"ка"_qs, 1000, 1499},
          {u"ра"_qs, 1500, 1999},
          {u"ка"_qs, 2000, 2499},
          {u"ти"_qs, 2500, 2999}}},
        {"own end time keeps the entry whole", {{u"молоко"_qs, 500, 2600}}, {{u"молоко"_qs, 500, 2600}}},
        {"same start: later pieces begin after the earlier ones end",
         {{u"мама"_qs, 1000, 1000}, {u"папа"_qs, 1000, 1000}, {u"/да"_qs, 5000, 5000}},
         {{u"ма"_qs, 1000, 1499},
          {u"ма"_qs, 1500, 1999},
          {u"па"_qs, 1999, 1999},
          {u"па"_qs, 1999, 1999},
          {u"да"_qs, 5000, 5499}}},
        {"three display syllables keep their overlap",
         {{u"ма"_qs, 1000, 1000}, {u"ма"_qs, 1000, 1000}, {u"да"_qs, 1000, 1000}},
         {{u"ма"_qs, 1000, 1499}, {u"ма"_qs, 1000, 1499}, {u"да"_qs, 1000, 1499}}},
    };
    for (const EndRuleCase& c : cases) {
        PaintLyric layout;
        setFrame(layout, 320, 240);
        const auto tl = timeline(c.entries);
        layout.SetLyric(tl, int(tl.size()));
        EXPECT_EQ(pieces(layout), c.expected) << c.name;
        // SetLyric must leave layoutBusy cleared when it returns.
        EXPECT_FALSE(layout.layoutBusy) << c.name;
    }
}

TEST(SetLyric, CountLimitsTheEntriesTaken) {
    PaintLyric layout;
    setFrame(layout, 320, 240);
    const auto tl = timeline({{u"раз "_qs, 0, 100}, {u"два "_qs, 200, 300}, {u"три"_qs, 400, 500}});
    // Only the first count entries are taken.
    layout.SetLyric(tl, 2);
    EXPECT_EQ(pieces(layout), (std::vector<Piece>{{u"раз "_qs, 0, 100}, {u"два "_qs, 200, 300}}));
    layout.SetLyric(tl, 99);  // a count beyond the array takes what is there
    EXPECT_EQ(layout.dispSyllables.size(), 3u);
}

// ---------------------------------------------------------------- lines

TEST(BuildLyricStrings, LinesTextsTimesAndOffsets) {
    PaintLyric layout;
    setFrame(layout, 320, 240);
    const auto tl = timeline({{u"/Раз "_qs, 1000, 1400},
                              {u"два "_qs, 1500, 1900},
                              {u"\\Ой "_qs, 2000, 2400},
                              {u"да"_qs, 2500, 2900},
                              {u"/  ля "_qs, 3000, 3400}});
    layout.SetLyric(tl, int(tl.size()));
    ASSERT_EQ(layout.lyricStrings.size(), 3u);
    struct Want {
        QString text;
        int32_t beg, end, offset;
    };
    const std::vector<Want> want = {
        {u"Раз два"_qs, 1000, 1900, 0}, {u"Ой да"_qs, 2000, 2900, 2}, {u"ля"_qs, 3000, 3400, 4}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(layout.lyricStrings[i].text, want[i].text) << i;
        EXPECT_EQ(layout.lyricStrings[i].timeBeg, want[i].beg) << i;
        EXPECT_EQ(layout.lyricStrings[i].timeEnd, want[i].end) << i;
        EXPECT_EQ(layout.lyricStrings[i].offsetLyrArray, want[i].offset) << i;
    }
    // Markers are gone from the display syllables too.
    EXPECT_EQ(layout.dispSyllables[0].lyric, u"Раз "_qs);
    EXPECT_EQ(layout.dispSyllables[2].lyric, u"Ой "_qs);
    EXPECT_EQ(layout.dispSyllables[4].lyric, u"  ля "_qs);
}

TEST(BuildLyricStrings, MarkerAfterMarkerGivesAnEmptyLine) {
    PaintLyric layout;
    setFrame(layout, 320, 240);
    // The lone / opens a line of its own with no text but with its own times, and the next marked
    // line absorbs the unmarked три with no space between.
    const auto tl =
        timeline({{u"/раз"_qs, 0, 100}, {u"/"_qs, 200, 300}, {u"/два"_qs, 400, 500}, {u"три"_qs, 600, 700}});
    layout.SetLyric(tl, int(tl.size()));
    ASSERT_EQ(layout.lyricStrings.size(), 3u);
    EXPECT_EQ(layout.lyricStrings[0].text, u"раз"_qs);
    EXPECT_EQ(layout.lyricStrings[1].text, QString());
    EXPECT_EQ(layout.lyricStrings[1].timeBeg, 200);
    EXPECT_EQ(layout.lyricStrings[1].timeEnd, 300);
    EXPECT_EQ(layout.lyricStrings[2].text, u"дватри"_qs);
}

TEST(BuildLyricStrings, LineEndNeverBeforeItsBegin) {
    // A marker-only first syllable with an empty piece: the line ends where it begins.
    PaintLyric layout;
    setFrame(layout, 320, 240);
    // The text is two backslashes: a marker with nothing after it.
    const auto tl = timeline({{u"\\\\"_qs, 1000, 1200}, {u"ой"_qs, 1300, 1400}});
    layout.SetLyric(tl, int(tl.size()));
    ASSERT_GE(layout.lyricStrings.size(), 1u);
    for (const TLyricString& l : layout.lyricStrings) EXPECT_GE(l.timeEnd, l.timeBeg);
}

TEST(GetBitmapID, EqualTextsShareAPairAndSlotsOnlyGrow) {
    PaintLyric layout;
    setFrame(layout, 320, 240);
    // Six lines with five distinct texts: both ля ля lines share one bitmap pair, and each slot's
    // text is the text of the lines that point at it.
    const auto five = timeline({{u"/ля ля"_qs, 0, 100},
                                {u"/ой"_qs, 200, 300},
                                {u"/ля ля"_qs, 400, 500},
                                {u"/да"_qs, 600, 700},
                                {u"/нет"_qs, 800, 900},
                                {u"/ещё"_qs, 1000, 1100}});
    layout.SetLyric(five, int(five.size()));
    ASSERT_EQ(layout.lyricStrings.size(), 6u);
    EXPECT_EQ(layout.lyricStrings[0].bmpID, layout.lyricStrings[2].bmpID);
    EXPECT_NE(layout.lyricStrings[0].bmpID, layout.lyricStrings[1].bmpID);
    EXPECT_EQ(layout.bitmapsInUse(), 5);
    EXPECT_EQ(layout.lyricBitmaps.size(), 5u);
    for (const TLyricString& l : layout.lyricStrings) EXPECT_EQ(layout.lyricBitmaps[size_t(l.bmpID)].text, l.text);

    // After a shorter lyric only two slots are in use, but the vector keeps its five. Ids are
    // handed out again from 0, and ой and Ой get separate slots because the comparison is
    // case-sensitive.
    const auto two = timeline({{u"/ой"_qs, 0, 100}, {u"/Ой"_qs, 200, 300}});  // case matters
    layout.SetLyric(two, int(two.size()));
    EXPECT_EQ(layout.bitmapsInUse(), 2);
    EXPECT_EQ(layout.lyricBitmaps.size(), 5u);
    EXPECT_EQ(layout.lyricStrings[0].bmpID, 0);
    EXPECT_EQ(layout.lyricStrings[1].bmpID, 1);
}

TEST(NumberLines, RowsWrapAndLongPausesStartAPage) {
    struct Case {
        int32_t gapBeforeLast;
        uint8_t lastRow;
    };
    // Lines 0..4 follow each other (rows 0 1 2 3 0); line 5 comes after a pause.
    for (const Case c : {Case{4999, 1}, Case{5000, 0}, Case{12000, 0}, Case{0, 1}}) {
        std::vector<Entry> entries;
        uint32_t t = 1000;
        for (int i = 0; i < 5; ++i, t += 1000) entries.push_back({QStringLiteral("/line%1").arg(i), t, t + 900});
        const uint32_t lastBeg = (t - 100) + uint32_t(c.gapBeforeLast);
        entries.push_back({u"/last"_qs, lastBeg, lastBeg + 500});
        PaintLyric layout;
        setFrame(layout, 320, 240);
        const auto tl = timeline(entries);
        layout.SetLyric(tl, int(tl.size()));
        ASSERT_EQ(layout.lyricStrings.size(), 6u);
        const std::vector<uint8_t> firstRows = {0, 1, 2, 3, 0};
        // With 4 lines on screen, the rows wrap 0 1 2 3 0.
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(layout.lyricStrings[i].nLines, firstRows[i]) << i;
        EXPECT_EQ(layout.lyricStrings[5].nLines, c.lastRow) << "gap " << c.gapBeforeLast;
    }
}

TEST(SetFontParameter, ChangedLineCountRenumbersAtOnce) {
    PaintLyric layout;
    setFrame(layout, 320, 240);
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < 5; ++i) entries.push_back({QStringLiteral("/l%1").arg(i), i * 1000, i * 1000 + 900});
    const auto tl = timeline(entries);
    layout.SetLyric(tl, int(tl.size()));
    EXPECT_EQ(layout.lyricStrings[3].nLines, 3);
    // Dropping to 2 lines on screen renumbers the rows without another SetLyric.
    layout.SetFontParameter(320, 240, kFont, TFontParameter{}, 2, false);
    const std::vector<uint8_t> rows = {0, 1, 0, 1, 0};
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(layout.lyricStrings[i].nLines, rows[i]) << i;
}

// ---------------------------------------------------------------- font fit

namespace {

std::vector<TMyLyric> lines(int n, const QString& longest = {}, int longestAt = -1) {
    std::vector<Entry> entries;
    for (int i = 0; i < n; ++i) {
        const QString text = i == longestAt ? longest : QStringLiteral("строка номер %1").arg(i);
        entries.push_back({u"/"_qs + text, uint32_t(i) * 2000, uint32_t(i) * 2000 + 1500});
    }
    return timeline(entries);
}

// The fit holds at fontSize and fails one size up.
void expectTightFit(const PaintLyric& l) {
    const QImage device(1, 1, QImage::Format_RGB32);
    // A size fits when the widest text plus two Щ is narrower than the frame, and linesOnScreen +
    // 1 line heights, each the font height plus two margins of size / 7, are shorter than the
    // frame; both comparisons are strict.
    auto fits = [&](int size) {
        const QFontMetrics fm(l.videoFont(size), &device);
        const int margin = size / 7;
        return fm.horizontalAdvance(l.widestText + u"ЩЩ"_qs) < l.frameWidth &&
               (fm.height() + 2 * margin) * (l.linesOnScreen + 1) < l.frameHeight;
    };
    EXPECT_TRUE(fits(l.fontSize)) << l.fontSize;
    EXPECT_FALSE(fits(l.fontSize + 1)) << l.fontSize;
    const QFontMetrics fm(l.videoFont(l.fontSize), &device);
    // Line height uses a margin of (fontSize + 1) / 7, and shadow passes grow by one every 40
    // points, e.g. 2 at size 40.
    EXPECT_EQ(l.lineHeight, fm.height() + 2 * ((l.fontSize + 1) / 7));
    EXPECT_EQ(l.shadowPasses, l.fontSize / 40 + 1);
}

}  // namespace

TEST(FitFont, FontGrowsWithTheFrameAndFitsTightly) {
    const auto tl = lines(8);
    int previous = 0;
    for (const QSize size : {QSize(160, 120), QSize(320, 240), QSize(640, 480), QSize(1920, 1080)}) {
        PaintLyric layout;
        // Setting a different width first and the real one after forces the refit over all lines.
        setFrame(layout, size.width() + 1, size.height());
        layout.SetLyric(tl, int(tl.size()));
        setFrame(layout, size.width(), size.height());  // refit over all lines
        // Each larger frame must give a strictly larger font than the one before.
        EXPECT_GT(layout.fontSize, previous) << size.width();
        expectTightFit(layout);
        EXPECT_EQ(layout.fillBitmap.size(), QSize(size.width(), layout.lineHeight));
        for (const TLyricString& l : layout.lyricStrings) {
            const QImage& bmp = layout.lyricBitmaps[size_t(l.bmpID)].bmp;
            EXPECT_EQ(bmp.height(), layout.lineHeight);
            // Every line is centred: a 200-pixel bitmap in a 320-pixel frame starts at 60.
            EXPECT_EQ(l.posTextCenter, (size.width() - bmp.width()) / 2);
        }
        previous = layout.fontSize;
    }
}

TEST(FitFont, SetLyricLeavesOutTheLastThreeLines) {
    const QString longest = u"очень очень длинная строка"_qs;
    struct Case {
        int count, longestAt;
        bool measured;
    };
    // With eight lines, the long text at index 4 is measured; at 5 or 7, among the last three, it
    // is not, and the fit must still hold for whichever text ends up in widestText.
    for (const Case c : {Case{8, 4, true}, Case{8, 5, false}, Case{8, 7, false}}) {
        PaintLyric layout;
        setFrame(layout, 640, 480);
        const auto tl = lines(c.count, longest, c.longestAt);
        layout.SetLyric(tl, int(tl.size()));
        EXPECT_EQ(layout.widestText == longest, c.measured) << c.longestAt;
        expectTightFit(layout);
    }
}

TEST(FitFont, ThreeLinesOrFewerKeepSizeFourUntilTheFrameChanges) {
    PaintLyric layout;
    setFrame(layout, 640, 480);
    const auto tl = lines(3);
    layout.SetLyric(tl, int(tl.size()));
    // Three lines leave nothing to measure, so the size stays 4. The same frame again does not
    // refit, while a one-pixel change does.
    EXPECT_EQ(layout.fontSize, 4);
    setFrame(layout, 640, 480);  // nothing changed: no refit
    EXPECT_EQ(layout.fontSize, 4);
    setFrame(layout, 641, 480);
    EXPECT_GT(layout.fontSize, 4);
    expectTightFit(layout);
}

TEST(RenderLyricBitmaps, UnchangedLinesKeepTheirPairsChangedOnesAreRedrawn) {
    PaintLyric layout;
    layout.SetFontParameter(641, 480, kFont, TFontParameter{}, 4, false);
    auto tl = lines(6);
    layout.SetLyric(tl, int(tl.size()));
    layout.SetFontParameter(640, 480, kFont, TFontParameter{}, 4, false);
    std::vector<qint64> keys;
    // cacheKey identifies the image data, so an unchanged key means the pair was not redrawn; the
    // test relies on line i using slot i when all six texts differ.
    for (const TLyricBitMap& b : layout.lyricBitmaps) keys.push_back(b.bmp.cacheKey());

    tl[2].lyric = u"/другая строка"_qs;
    layout.SetLyric(tl, int(tl.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        const TLyricBitMap& b = layout.lyricBitmaps[i];
        if (i == 2)
            EXPECT_NE(b.bmp.cacheKey(), keys[i]);
        else
            EXPECT_EQ(b.bmp.cacheKey(), keys[i]) << i;
    }
    // A redrawn pair equals one drawn from scratch.
    PaintLyric fresh;
    // A layout built from scratch with the same frames must give pixel-equal bitmaps and the same
    // centring, so redrawing in place leaves nothing of the old line.
    fresh.SetFontParameter(641, 480, kFont, TFontParameter{}, 4, false);
    fresh.SetLyric(tl, int(tl.size()));
    fresh.SetFontParameter(640, 480, kFont, TFontParameter{}, 4, false);
    ASSERT_EQ(fresh.fontSize, layout.fontSize);
    for (size_t i = 0; i < layout.lyricStrings.size(); ++i) {
        EXPECT_EQ(layout.lyricBitmaps[size_t(layout.lyricStrings[i].bmpID)].bmp,
                  fresh.lyricBitmaps[size_t(fresh.lyricStrings[i].bmpID)].bmp)
            << i;
        EXPECT_EQ(layout.lyricStrings[i].posTextCenter, fresh.lyricStrings[i].posTextCenter) << i;
    }
}

TEST(SetFontParameter, ColourOrBoldAloneDoesNotRerender) {
    PaintLyric layout;
    TFontParameter red;
    red.textColor = 0x0000FF;
    layout.SetFontParameter(641, 480, kFont, red, 4, false);
    const auto tl = lines(6);
    layout.SetLyric(tl, int(tl.size()));
    layout.SetFontParameter(640, 480, kFont, red, 4, false);
    const QImage before = layout.lyricBitmaps[0].bmp;
    const int size = layout.fontSize;

    TFontParameter green = red;
    green.textColor = 0x00FF00;
    green.bold = true;
    // Same frame and font with a new colour and bold: the bitmaps and font size are kept, while
    // flyMode and the new parameters are stored.
    layout.SetFontParameter(640, 480, kFont, green, 4, true);
    EXPECT_EQ(layout.lyricBitmaps[0].bmp, before);
    EXPECT_EQ(layout.fontSize, size);
    EXPECT_TRUE(layout.flyMode);
    EXPECT_TRUE(layout.fontParam.bold);

    layout.SetLyric(tl, int(tl.size()));  // the next hand-over shows the new colours
    EXPECT_NE(layout.lyricBitmaps[0].bmp, before);
}

// ---------------------------------------------------------------- busy flags

TEST(SetLyric, DroppedWhileLayoutIsBusy) {
    PaintLyric layout;
    setFrame(layout, 320, 240);
    const auto first = lines(5);
    layout.SetLyric(first, int(first.size()));
    const auto before = pieces(layout);
    // With layoutBusy set the request is dropped, and the flag is left as it was.
    layout.layoutBusy = true;
    const auto other = timeline({{u"/другое"_qs, 0, 500}});
    layout.SetLyric(other, int(other.size()));
    EXPECT_EQ(pieces(layout), before);
    EXPECT_TRUE(layout.layoutBusy);
}

TEST(SetLyric, WaitsForTheFrameAndDropsARequestMadeMeanwhile) {
    PaintLyric layout;
    setFrame(layout, 320, 240);
    layout.renderBusy = true;
    const auto nested = timeline({{u"/вложенный"_qs, 0, 500}});
    const auto outer = lines(5);
    bool ran = false;
    // Runs while SetLyric waits for the frame: a second rebuild is refused, then the frame ends.
    QTimer::singleShot(0, [&] {
        ran = true;
        EXPECT_TRUE(layout.layoutBusy);
        // The outer SetLyric has not built anything yet, so the refused nested call leaves
        // dispSyllables empty.
        layout.SetLyric(nested, int(nested.size()));
        EXPECT_TRUE(layout.dispSyllables.empty());
        // Clearing renderBusy is what lets the waiting outer call go on.
        layout.renderBusy = false;
    });
    layout.SetLyric(outer, int(outer.size()));
    // The zero-delay timer can only fire while events are processed, so ran shows that SetLyric
    // processed events while it waited.
    EXPECT_TRUE(ran);
    ASSERT_EQ(layout.lyricStrings.size(), 5u);
    // The outer lyric, not the nested one, is what ends up laid out.
    EXPECT_EQ(layout.lyricStrings[0].text, u"строка номер 0"_qs);
    EXPECT_FALSE(layout.layoutBusy);
}
