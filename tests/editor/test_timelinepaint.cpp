#include "editortestsupport.h"
#include "timelinepaint.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>

namespace {

TimelineStyle testStyle() {
    TimelineStyle s;
    s.colorPBox = 0xFF000000;
    s.colorDef = 0xFFFF0000;
    s.colorTimeLine = 0xFF0000FF;
    s.colorTimeOfLine = 0xFF00FFFF;
    s.colorLineLyric = 0xFFFF00FF;
    s.colorLyric1 = 0xFFFFFF00;
    s.colorLyric2 = 0xFFFFFFFF;
    s.colorSelectedLyric = 0xFF00FF00;
    s.colorTimeRect = 0xFF808080;
    s.panelFont = QFont(QStringLiteral("DejaVu Sans"), 8, QFont::Bold);
    s.lyricFontName = QStringLiteral("DejaVu Sans");
    s.LyricFontSize = 10;
    s.percentLyric = 100;
    return s;
}

struct Painted {
    QImage image;
    int top;
    int drawn;
    QRgb at(int x, int surfaceY) const { return image.pixel(x, surfaceY - top) | 0xFF000000; }
    // Whether any pixel of the colour lies in the surface rows [y0, y1) and columns [x0, x1).
    bool has(QRgb colour, int x0, int x1, int y0, int y1) const {
        for (int y = std::max(y0, top); y < std::min(y1, top + image.height()); ++y)
            for (int x = x0; x < std::min(x1, image.width()); ++x)
                if ((image.pixel(x, y - top) | 0xFF000000) == colour) return true;
        return false;
    }
};

// Paints the view [top, top + height) of the surface as the widget would.
Painted paint(const EditorState& state, const TimelineStyle& style, int top, int height, int viewHeight = -1) {
    Painted out{QImage(208, height, QImage::Format_RGB32), top, 0};
    out.image.fill(Qt::darkCyan);  // anything the paint leaves alone shows up
    QPainter p(&out.image);
    p.translate(0, -top);
    out.drawn = PBoxPaint(p, state, style, {top, viewHeight < 0 ? height : viewHeight, 208, 1000000});
    return out;
}

}  // namespace

TEST(TimelinePaint, SyllableAndCursorAtTheSameRow) {
    EditorState state;
    fillTimeline(state.lyrics, {{u"/a", 12345, 12345}});
    state.cursorY = 12345 / state.msPerPixel;
    const TimelineStyle style = testStyle();
    const Painted img = paint(state, style, 1000, 400);
    EXPECT_EQ(img.at(47, 1234), style.colorDef) << "cursor row";
    EXPECT_EQ(img.at(63, 1234), style.colorDef) << "cursor row";
    EXPECT_EQ(img.at(66, 1234), style.colorLineLyric) << "syllable line";
    EXPECT_EQ(img.at(66, 1230), style.colorPBox);
    EXPECT_EQ(img.at(47, 1240), style.colorPBox) << "the cursor is 3 px high";
    EXPECT_TRUE(img.has(style.colorLyric1, 70, 208, 1234, 1260)) << "text of an even syllable";
    EXPECT_FALSE(img.has(style.colorLyric1, 0, 208, 1000, 1230)) << "no text above its row";
    EXPECT_FALSE(img.has(0xFF000000 | Qt::darkCyan, 0, 208, 1000, 1400)) << "the whole view is painted";
}

TEST(TimelinePaint, DurationBarsAndFrame) {
    EditorState state;
    fillTimeline(state.lyrics, {{u"/a", 2050, 3050}, {u"b", 4000, 4000}, {u"c", 5000, 4500}});
    const TimelineStyle style = testStyle();
    const Painted img = paint(state, style, 0, 700);
    for (int y : {205, 250, 304}) EXPECT_EQ(img.at(54, y), style.colorTimeRect) << y;
    EXPECT_EQ(img.at(54, 204), style.colorPBox);
    EXPECT_EQ(img.at(54, 305), style.colorPBox);
    EXPECT_EQ(img.at(58, 250), style.colorTimeRect);
    EXPECT_FALSE(img.has(style.colorTimeRect, 51, 59, 400, 700)) << "no bar without a length, none for end < start";
    for (int y : {10, 333, 650}) {
        EXPECT_EQ(img.at(50, y), style.colorTimeLine) << y;
        EXPECT_EQ(img.at(60, y), style.colorTimeLine) << y;
    }
}

TEST(TimelinePaint, OnlyTheSyllableDirectlyAboveTheViewIsDrawn) {
    EditorState state;
    // a lasts far into the view but is two syllables above it; b is directly above.
    fillTimeline(state.lyrics, {{u"/a", 1000, 6000}, {u"b", 2000, 4000}, {u"c", 3500, 3500}});
    const TimelineStyle style = testStyle();
    const Painted img = paint(state, style, 300, 300);
    EXPECT_EQ(img.at(54, 320), style.colorTimeRect) << "b's bar reaches into the view";
    EXPECT_EQ(img.at(54, 399), style.colorTimeRect);
    EXPECT_EQ(img.at(54, 450), style.colorPBox) << "a is not drawn";
    EXPECT_EQ(img.drawn, 2);
    EXPECT_EQ(firstVisibleSyllable(state.lyrics, 300, 10), 1);
    EXPECT_EQ(firstVisibleSyllable(state.lyrics, 350, 10), 1) << "a syllable exactly on the top row";
    EXPECT_EQ(firstVisibleSyllable(state.lyrics, 351, 10), 2);
    EXPECT_EQ(firstVisibleSyllable(state.lyrics, 0, 10), 0);
    EXPECT_EQ(firstVisibleSyllable(state.lyrics, 5000, 10), 2);
}

TEST(TimelinePaint, DrawsOnlyTheVisibleSyllablesOfALongTimeline) {
    EditorState state;
    state.lyrics.arrLyric.resize(100000);
    for (int i = 0; i < 100000; ++i) {
        TMyLyric& l = state.lyrics[i];
        l.lyric = QStringLiteral("la");
        l.timeBeg = l.timeEnd = uint32_t(i) * 300;
        l.left = i % 2 ? 100 : 70;
    }
    struct Case {
        int top, height;
    } cases[] = {{0, 1600}, {1500000, 1600}, {2999000, 1600}, {1000, 900}};
    for (const Case& c : cases) {
        int want = 0;  // counted independently: starts inside the view, plus the one above it
        bool above = false;
        for (const TMyLyric& l : state.lyrics.arrLyric) {
            if (int64_t(l.timeBeg) < int64_t(c.top) * 10)
                above = true;
            else if (int64_t(l.timeBeg) <= int64_t(c.top + c.height) * 10)
                ++want;
        }
        const Painted img = paint(state, testStyle(), c.top, c.height);
        EXPECT_EQ(img.drawn, want + (above ? 1 : 0)) << "top " << c.top;
    }
}

// A crafted source can put thousands of syllables on one pixel row; the paint
// draws each column of a row once, so its work follows the view's height.
TEST(TimelinePaint, SyllablesSharingAPixelRowAreDrawnOncePerColumn) {
    struct Case {
        const char* name;
        int count;
        uint32_t stepMs;  // between start times; 10 ms per pixel
        int top, height;
    } cases[] = {
        {"one millisecond apart", 400000, 1, 1000, 1600},
        {"all at one moment", 200000, 0, 0, 800},
        {"three per row", 30000, 3, 200, 900},
        {"one per row", 3000, 10, 0, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorState state;
        state.lyrics.arrLyric.resize(size_t(c.count));
        for (int i = 0; i < c.count; ++i) {
            TMyLyric& l = state.lyrics[i];
            l.lyric = QStringLiteral("x");
            l.timeBeg = l.timeEnd = 5000 + uint32_t(i) * c.stepMs;
            l.left = i % 2 ? 100 : 70;
        }
        // Columns of the rows that hold a start inside the view, plus the one above it.
        std::set<std::pair<int64_t, int32_t>> rowColumns;
        int64_t aboveRow = -1;
        for (const TMyLyric& l : std::as_const(state.lyrics.arrLyric)) {
            const int64_t row = l.timeBeg / 10;
            if (row < c.top)
                aboveRow = row;
            else if (row <= c.top + c.height)
                rowColumns.insert({row, l.left});
        }
        const Painted img = paint(state, testStyle(), c.top, c.height);
        EXPECT_EQ(img.drawn, int(rowColumns.size()) + (aboveRow >= 0 ? 1 : 0));
        EXPECT_LE(img.drawn, 2 * (c.height + 2));
    }
}

// An imported line mark and the syllable 1 ms after it share a pixel row at
// every zoom but 1 ms a pixel: both texts show, side by side in their columns.
TEST(TimelinePaint, SyllableRightAfterALineMarkIsShown) {
    EditorState state;
    fillTimeline(state.lyrics, {{u"\\", 10000, 10000}, {u"Ой", 10001, 10400}, {u"да", 11000, 11200}});
    const TimelineStyle style = testStyle();
    const Painted img = paint(state, style, 900, 300);
    EXPECT_TRUE(img.has(style.colorLyric1, 70, 100, 1000, 1025)) << "the mark, even column";
    EXPECT_TRUE(img.has(style.colorLyric2, 100, 208, 1000, 1025)) << "the syllable after it, odd column";
    EXPECT_TRUE(img.has(style.colorLyric1, 70, 100, 1100, 1125)) << "the next syllable";
    EXPECT_EQ(img.drawn, 3);
}

TEST(TimelinePaint, SelectionColours) {
    struct Case {
        const char* name;
        int blockBegin, blockEnd, dragIndex;
        std::vector<bool> selected;
    } cases[] = {
        {"half-marked block from -1", -1, 4, -1, {true, true, true, true, true, false}},
        {"block in the middle", 2, 3, -1, {false, false, true, true, false, false}},
        {"grabbed syllable", -1, -1, 5, {false, false, false, false, false, true}},
        {"block past the end shows nothing", 6, 6, -1, {false, false, false, false, false, false}},
    };
    const TimelineStyle style = testStyle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorState state;
        fillTimeline(state.lyrics, {{u"/a", 1000, 1000},
                                    {u"bb", 2000, 2000},
                                    {u"cc", 3000, 3000},
                                    {u"dd", 4000, 4000},
                                    {u"ee", 5000, 5000},
                                    {u"ff", 6000, 6000}});
        state.blockBegin = c.blockBegin;
        state.blockEnd = c.blockEnd;
        state.dragIndex = c.dragIndex;
        const Painted img = paint(state, style, 0, 800);
        for (int i = 0; i < 6; ++i) {
            const int y = 100 * (i + 1);
            const QRgb normal = i % 2 ? style.colorLyric2 : style.colorLyric1;
            EXPECT_EQ(img.has(style.colorSelectedLyric, 70, 208, y, y + 30), bool(c.selected[size_t(i)])) << i;
            EXPECT_EQ(img.has(normal, 70, 208, y, y + 30), !c.selected[size_t(i)]) << i;
        }
    }
}

TEST(TimelinePaint, RulerMarksStopBelowTheViewHeightInPixels) {
    EditorState state;
    TimelineStyle style = testStyle();
    // A view 900 px high shows the marks of seconds 1 to 899 only, however far the surface goes.
    const Painted img = paint(state, style, 89500, 900);
    EXPECT_EQ(img.at(47, 89800), style.colorTimeLine);
    EXPECT_EQ(img.at(47, 89900), style.colorTimeLine);
    EXPECT_TRUE(img.has(style.colorTimeOfLine, 0, 45, 89900, 89915)) << "label of second 899";
    EXPECT_EQ(img.at(47, 90000), style.colorPBox);
    EXPECT_FALSE(img.has(style.colorTimeOfLine, 0, 45, 89950, 90400));
    EXPECT_FALSE(img.has(style.colorTimeLine, 0, 48, 89950, 90400));
    // Another scale: the marks follow the scale, labels on a box of the background.
    style.percentLyric = 20;
    state.msPerPixel = 50;
    const Painted small = paint(state, style, 960, 50);
    EXPECT_EQ(small.at(47, 960), style.colorTimeLine);
    EXPECT_EQ(small.at(47, 980), style.colorTimeLine);
    EXPECT_TRUE(small.has(style.colorTimeOfLine, 0, 45, 980, 995)) << "label of second 49";
    EXPECT_FALSE(small.has(style.colorTimeLine, 0, 48, 990, 1010)) << "no mark for second 50";
    EXPECT_FALSE(small.has(style.colorTimeOfLine, 0, 45, 996, 1010));
    // A tall view at the default scale: a label for each second in view.
    style.percentLyric = 100;
    state.msPerPixel = 10;
    const Painted tall = paint(state, style, 5000, 400);
    for (int y : {5000, 5100, 5200, 5300}) {
        EXPECT_EQ(tall.at(47, y), style.colorTimeLine) << y;
        EXPECT_TRUE(tall.has(style.colorTimeOfLine, 0, 45, y, y + 12)) << y;
    }
}

// Zoom steps make the scale a rounded ms-per-pixel: the ruler follows the
// same scale as the syllables, so a syllable at a whole second sits on that
// second's mark at every step (three steps in, 1000/115 px per second would
// put second 3 at row 345 while the syllable is drawn at 3000/8 = 375).
TEST(TimelinePaint, RulerMarksAndSyllablesShareTheScaleAtEveryZoomStep) {
    for (const int steps : {-12, -5, 0, 1, 3, 7, 20}) {
        EditorState state;
        TimelineStyle style = testStyle();
        for (int k = 0; k < std::abs(steps); ++k)
            (steps > 0 ? menuScaleIncrementClick : menuScaleDecrementClick)(style.percentLyric, state.msPerPixel);
        fillTimeline(state.lyrics, {{u"/ра", 3000, 3000}, {u"ду", 7000, 7000}});
        for (const int64_t ms : {3000, 7000}) {
            const int row = int(rulerRow(ms, state.msPerPixel));
            const Painted img = paint(state, style, std::max(0, row - 20), 60, 900);
            EXPECT_EQ(img.at(47, row), style.colorTimeLine) << steps << " steps: mark of " << ms << " ms";
            EXPECT_EQ(img.at(66, row), style.colorLineLyric) << steps << " steps: syllable at " << ms << " ms";
        }
    }
}

TEST(TimelinePaint, FollowTheCursorOnlyWhilePlaying) {
    struct Case {
        int cursorY, top, height;
        bool playing;
        int want;
    } cases[] = {{500, 1000, 300, true, 500},
                 {1400, 1000, 300, true, 1400},
                 {1300, 1000, 300, true, -1},
                 {1000, 1000, 300, true, -1},
                 {500, 1000, 300, false, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(followCursorTop(c.cursorY, c.top, c.height, c.playing), c.want) << c.cursorY << " " << c.playing;
}

TEST(VocalLanePaint, BarsFollowTheEnvelopeBehindTheSyllablesAndTicksMarkOnsets) {
    EditorState state;
    fillTimeline(state.lyrics, {{u"/ла", 2000, 2400}});
    // 5 ms steps: silence, then full level from 2000 to 2500 ms, half level from 3000 to 3500 ms.
    std::vector<float> env(1000, 0.0f);
    for (int k = 400; k < 500; ++k) env[size_t(k)] = 0.8f;
    for (int k = 600; k < 700; ++k) env[size_t(k)] = 0.4f;
    const std::vector<int64_t> onsets = {2150, 3270, 9000};
    VocalLane lane;
    lane.envelope = &env;
    lane.peak = 0.8f;
    lane.onsets = &onsets;
    lane.colour = 0xFF204060;
    const TimelineStyle style = testStyle();
    Painted out{QImage(208, 600, QImage::Format_RGB32), 0, 0};
    out.image.fill(Qt::darkCyan);
    {
        QPainter p(&out.image);
        out.drawn = PBoxPaint(p, state, style, {0, 600, 208, 1000000}, &lane);
    }
    const QRgb bar = 0xFF204060;
    // Full width in the loud rows (under the text, which is drawn over it), none in silence.
    EXPECT_EQ(out.at(200, 230), bar);
    EXPECT_EQ(out.at(VocalLane::kLeft + 1, 230), bar);
    EXPECT_FALSE(out.has(bar, 62, 208, 0, 200));
    EXPECT_FALSE(out.has(bar, 62, 208, 250, 300));
    // Half level: half the width of the lane.
    const int half = VocalLane::kLeft + (208 - VocalLane::kLeft) / 2;
    EXPECT_EQ(out.at(half - 3, 320), bar);
    EXPECT_EQ(out.at(half + 3, 320), style.colorPBox);
    // The frame and the syllable are painted over the lane.
    EXPECT_EQ(out.at(50, 230), style.colorTimeLine);
    EXPECT_TRUE(out.has(style.colorLyric1, 70, 120, 200, 220));
    // Onset ticks at 2150 and 3270 ms, left of the text; nothing for 9000 (out of view).
    const QRgb tick = QColor::fromRgb(bar).lighter(170).rgb();
    EXPECT_EQ(out.at(67, 215), tick);
    EXPECT_EQ(out.at(67, 327), tick);
    EXPECT_FALSE(out.has(tick, 61, 70, 0, 214));
    EXPECT_FALSE(out.has(tick, 61, 70, 216, 326));
}

// Syllable starts stand out (3 px, contrast of at least 3:1 against the
// envelope, for dark and light lane colours); onsets inside a syllable are
// thin and faint.
TEST(VocalLanePaint, SyllableStartsAreBoldAndOtherOnsetsFaint) {
    for (const QRgb laneColour : {QRgb(0xFF3C4B5A), QRgb(0xFF204060), QRgb(0xFFC8D0E0)}) {
        std::vector<float> env(2000, 0.8f);
        VocalMarks marks;
        marks.ms = {2150, 2300, 3270};
        marks.strength = {1, 0.5f, 0.2f};
        marks.start = {1, 0, 1};
        VocalLane lane;
        lane.envelope = &env;
        lane.peak = 0.8f;
        lane.marks = &marks;
        lane.colour = laneColour;
        EditorState state;
        Painted out{QImage(208, 600, QImage::Format_RGB32), 0, 0};
        {
            QPainter p(&out.image);
            PBoxPaint(p, state, testStyle(), {0, 600, 208, 1000000}, &lane);
        }
        const QRgb start = VocalLane::startColour(laneColour);
        EXPECT_GE(contrastRatio(start, laneColour), 3.0) << std::hex << laneColour;
        for (const int y : {215, 327}) {
            int rows = 0;
            for (int r = y - 3; r <= y + 3; ++r) rows += out.at(66, r) == (start | 0xFF000000);
            EXPECT_GE(rows, 2) << y;
            EXPECT_EQ(out.at(VocalLane::kStartRight, y), start | 0xFF000000) << "wider than an onset";
        }
        // The onset inside the syllable: one faint row, not in the start colour.
        const QRgb faint = QColor::fromRgb(laneColour).lighter(140).rgb();
        EXPECT_EQ(out.at(66, 230), faint);
        EXPECT_NE(out.at(66, 229), faint);
        EXPECT_NE(out.at(66, 231), faint);
        EXPECT_FALSE(out.has(start | 0xFF000000, 61, 73, 225, 235));
    }
}

TEST(VocalLanePaint, OnlyTheRowsInViewAreDrawn) {
    std::vector<float> env(200000, 0.5f);  // over 16 minutes of level
    VocalLane lane;
    lane.envelope = &env;
    lane.peak = 1.0f;
    QImage img(208, 900, QImage::Format_RGB32);
    QPainter p(&img);
    struct Case {
        int top, height, msPerPixel, bars;
    };
    const Case cases[] = {{0, 900, 10, 900}, {50000, 900, 10, 900}, {99900, 900, 10, 100}, {0, 900, 66, 900}};
    for (const auto& c : cases) {
        p.resetTransform();
        p.translate(0, -c.top);
        EXPECT_EQ(paintVocalLane(p, lane, {c.top, c.height, 208, 1000000}, c.msPerPixel), c.bars) << c.top;
    }
    // No envelope, or a silent one, draws nothing.
    EXPECT_EQ(paintVocalLane(p, VocalLane{}, {0, 900, 208, 1000000}, 10), 0);
}
