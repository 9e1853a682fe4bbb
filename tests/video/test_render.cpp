// Frame composition checked on real pixels: fill boundary, countdown bar, page rows,
// fly positions, shadows, busy flags.
#include "paintlyric.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Font family handed to SetFontParameter; metrics() builds its QFontMetrics from the same
// PaintLyric, so expected widths come from the font that painted the frame.
const QString kFont = QStringLiteral("DejaVu Sans");
// Solid glyph used for measured lines, so a pixel row through the text meets text-coloured pixels
// along the glyph run.
const QString kBlock = QStringLiteral("█");

// COLORREF values (0x00BBGGRR).
TFontParameter testColours() {
    // Each role gets its own channel mix (text red, sung text green, borders magenta and blue), so
    // the classifiers below can tell from one pixel which role painted it.
    TFontParameter p;
    p.backColor = 0x000000;
    p.textColor = 0x0000FF;         // red
    p.paintTextColor = 0x00FF00;    // green
    p.borderColor = 0xFF00FF;       // magenta
    p.paintBorderColor = 0xFF0000;  // blue
    return p;
}

// The 60 and 40 limits leave room for antialiased blends against the black back, so edge pixels
// still count when one channel clearly dominates.
bool isRed(QRgb c) { return qRed(c) >= 60 && qGreen(c) < 40 && qBlue(c) < 40; }
bool isGreen(QRgb c) { return qGreen(c) >= 60 && qRed(c) < 40 && qBlue(c) < 40; }
bool isMagenta(QRgb c) { return qRed(c) >= 60 && qBlue(c) >= 60 && qGreen(c) < 40; }
// Green is not checked because the blue border of the sung bitmap can blend with the green fill
// beside it.
bool isBlue(QRgb c) { return qBlue(c) >= 60 && qRed(c) < 40; }  // may blend with the green edge
// The back colour 0x000000 as QImage::pixel reports it from a Format_RGB32 frame, with the alpha
// byte at 0xFF.
constexpr QRgb kBack = 0xFF000000;

// One syllable with start and end times in ms. A leading '/' starts a new lyric line: one '/'
// gives one entry in lyricStrings, six give six.
struct Entry {
    QString text;
    uint32_t beg, end;
};

// Lays the lyric out and fits the font over all its lines.
void layOut(PaintLyric& l, const std::vector<Entry>& entries, int w, int h, bool fly) {
    std::vector<TMyLyric> tl;
    for (const Entry& e : entries) tl.push_back(TMyLyric{e.text, e.beg, e.end, 0});
    // The two SetFontParameter calls differ in width by one, and SetLyric sits between them, so
    // the final call at the wanted width is made with the lyric already loaded.
    l.SetFontParameter(w + 1, h, kFont, testColours(), 4, fly);
    l.SetLyric(tl, int(tl.size()));
    l.SetFontParameter(w, h, kFont, testColours(), 4, fly);
}

QImage paint(PaintLyric& l, int64_t t) {
    // Prefilled gray rather than black, so pixels that PaintLyricFrame leaves untouched can be
    // told apart from painted back colour, as the busy test needs.
    QImage frame(l.frameWidth, l.frameHeight, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    l.PaintLyricFrame(frame, int32_t(t));
    return frame;
}

QFontMetrics metrics(const PaintLyric& l) {
    // A 1x1 image as the metrics device makes widths use the image resolution that frames are
    // painted at, not the screen's. Being static, it is built only once.
    static const QImage device(1, 1, QImage::Format_RGB32);
    return QFontMetrics(l.videoFont(l.fontSize), &device);
}

// Width of the sung part at t after the proportion rule, from the font's own metrics.
double expectedFill(const PaintLyric& l, const std::vector<Entry>& syllables, int64_t t) {
    const QFontMetrics fm = metrics(l);
    QString sung;
    double current = 0;
    for (const Entry& s : syllables) {
        QString text = s.text;
        // The '/' line marker is not drawn, so it is dropped before measuring.
        if (text.startsWith(u'/')) text.remove(0, 1);
        // A syllable counts as sung from its end time on, inclusive. A zero-length syllable at
        // 3000..3000 therefore adds its whole width at t 3000.
        if (t >= int64_t(s.end)) {
            sung += text;
        } else {
            // The sweep runs over the syllable's glyphs where the line has them: from the ink
            // of its first glyph to the ink of its last.
            if (t >= int64_t(s.beg) && s.end > s.beg) {
                const double from = fm.horizontalAdvance(sung) + fm.leftBearing(text.front());
                const double to = fm.horizontalAdvance(sung + text) - fm.rightBearing(text.back());
                return from + (to - from) * double(t - s.beg) / double(s.end - s.beg);
            }
            break;
        }
    }
    return fm.horizontalAdvance(sung) + current;
}

// The middle of the pixel rows that hold (nearly) the most text pixels.
int textRow(const QImage& f) {
    std::vector<int> count(size_t(f.height()), 0);
    int most = 0;
    for (int y = 0; y < f.height(); ++y) {
        for (int x = 0; x < f.width(); ++x) count[size_t(y)] += isRed(f.pixel(x, y)) || isGreen(f.pixel(x, y));
        most = std::max(most, count[size_t(y)]);
    }
    if (most == 0) return -1;
    int first = -1, last = -1;
    for (int y = 0; y < f.height(); ++y)
        if (count[size_t(y)] * 10 >= most * 9) {
            if (first < 0) first = y;
            last = y;
        }
    return (first + last) / 2;
}

// Leftmost and rightmost x of red and of green pixels in a single row; -1 when that colour is
// absent.
struct Boundary {
    int firstRed = -1, lastGreen = -1, firstGreen = -1, lastRed = -1;
};

Boundary boundaryIn(const QImage& f, int y) {
    Boundary b;
    for (int x = 0; x < f.width(); ++x) {
        const QRgb c = f.pixel(x, y);
        if (isRed(c)) {
            if (b.firstRed < 0) b.firstRed = x;
            b.lastRed = x;
        }
        if (isGreen(c)) {
            if (b.firstGreen < 0) b.firstGreen = x;
            b.lastGreen = x;
        }
    }
    return b;
}

// Exact pixel equality, so it passes only where the bitmap was copied unscaled at (x, y). Parts
// that fall outside the frame are skipped, and a null bitmap never matches.
bool regionEquals(const QImage& frame, const QImage& img, int x, int y) {
    if (img.isNull()) return false;
    for (int yy = 0; yy < img.height(); ++yy)
        for (int xx = 0; xx < img.width(); ++xx) {
            const int fx = x + xx, fy = y + yy;
            if (fx < 0 || fy < 0 || fx >= frame.width() || fy >= frame.height()) continue;
            if (frame.pixel(fx, fy) != img.pixel(xx, yy)) return false;
        }
    return true;
}

bool rectIsBack(const QImage& f, QRect r) {
    // After clipping, an area wholly outside the frame is empty, the loops do not run, and the
    // result is true.
    r = r.intersected(f.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (f.pixel(x, y) != kBack) return false;
    return true;
}

// Counts the pixels from x 0 that exactly equal the sung text colour. An antialiased or blended
// pixel ends the bar.
int barLength(const QImage& f, int row) {
    int n = 0;
    while (n < f.width() && f.pixel(n, row) == 0xFF00FF00) ++n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------- fill boundary

TEST(FillBoundary, MovesRightWithTimeAndSitsWhereTheProportionSays) {
    const std::vector<Entry> line = {
        {u"/"_qs + kBlock.repeated(3), 1000, 1600}, {kBlock.repeated(4), 1600, 2400}, {kBlock.repeated(2), 2400, 3000}};
    for (bool fly : {false, true}) {
        PaintLyric l;
        layOut(l, line, 320, 240, fly);
        ASSERT_EQ(l.lyricStrings.size(), 1u);
        // posTextCenter is where the line bitmap is placed. The glyphs start 15 pixels into it,
        // the same offset the LineBitmaps test reads its pixels by.
        const int textX = l.lyricStrings[0].posTextCenter + 15;
        const int textW = metrics(l).horizontalAdvance(kBlock.repeated(9));
        int previous = -1;
        // 1050 + 26 * 75 = 3000, so the last frame is sampled exactly at the line's end.
        for (int64_t t = 1050; t <= 3000; t += 75) {
            const QImage f = paint(l, t);
            const int y = textRow(f);
            ASSERT_GE(y, 0) << "fly " << fly << " t " << t;
            const Boundary b = boundaryIn(f, y);
            const double fill = expectedFill(l, line, t);
            const int boundary = b.lastGreen + 1;
            // Frames with under a pixel of fill may show no green, and lastGreen + 1 would then be
            // 0. Those frames are skipped for the position and monotonic checks.
            if (fill >= 1.0) {
                EXPECT_NEAR(boundary, textX + fill, 1.0) << "fly " << fly << " t " << t;
                EXPECT_GE(boundary, previous) << "fly " << fly << " t " << t;
                previous = boundary;
            }
            if (b.firstRed >= 0) {
                // Allows the last green and first red to share one x, but never unsung red to the
                // left of the sung part.
                EXPECT_GE(b.firstRed, b.lastGreen) << "unsung colour left of the fill, t " << t;
            }
        }
        // previous holds the boundary at t 3000, which must cover all nine blocks.
        EXPECT_NEAR(previous, textX + textW, 1.0) << "the whole line is filled at its end, fly " << fly;
    }
}

TEST(FillBoundary, FinishedSyllablesFillWholeAndAZeroLengthOneJumps) {
    // The second entry ends before the first: advancing makes it 3000..3000.
    const std::vector<Entry> entries = {{u"/"_qs + kBlock.repeated(3), 1000, 3000},
                                        {kBlock.repeated(3), 1500, 2500},
                                        {kBlock.repeated(2), 3000, 4000},
                                        {u"/"_qs + kBlock, 20000, 21000}};
    PaintLyric l;
    layOut(l, entries, 320, 240, false);
    // SetLyric must have moved the second syllable to 3000..3000, after the first syllable ends.
    // The cases below depend on that.
    ASSERT_EQ(l.dispSyllables[1].timeBeg, 3000u);
    ASSERT_EQ(l.dispSyllables[1].timeEnd, 3000u);
    const QFontMetrics fm = metrics(l);
    const int textX = l.lyricStrings[0].posTextCenter + 15;
    const int w3 = fm.horizontalAdvance(kBlock.repeated(3));
    const int w6 = fm.horizontalAdvance(kBlock.repeated(6));
    const int w8 = fm.horizontalAdvance(kBlock.repeated(8));

    struct Case {
        int64_t t;
        double fill;
    };
    // Widths here are plain advances without bearings; the one-pixel tolerance of the check below
    // has to absorb the difference.
    const std::vector<Case> cases = {
        {2000, w3 * 0.5},              // half of the first syllable
        {2999, w3 * 1999.0 / 2000.0},  // the zero-length syllable not yet, not partly
        {3000, double(w6)},            // first counts as sung at its end; the second jumps whole
        {3500, w6 + (w8 - w6) * 0.5},  // the third in proportion
        {4000, double(w8)},
    };
    for (const Case& c : cases) {
        const QImage f = paint(l, c.t);
        const Boundary b = boundaryIn(f, textRow(f));
        EXPECT_NEAR(b.lastGreen + 1, textX + c.fill, 1.0) << "t " << c.t;
    }
}

// ---------------------------------------------------------------- countdown bar

TEST(CountdownBar, LengthFollowsThePauseLeft) {
    struct Case {
        const char* name;
        std::vector<Entry> lyric;
        int64_t t;
        int length;  // at a frame width of 320
    };
    const std::vector<Entry> late = {{u"/раз"_qs, 10000, 10900}, {u"/два"_qs, 11000, 11900}};
    const std::vector<Entry> pause = {{u"/раз"_qs, 1000, 2000}, {u"/два"_qs, 12000, 12900}};
    const std::vector<Entry> shortPause = {{u"/раз"_qs, 1000, 2000}, {u"/два"_qs, 7000, 7900}};
    const std::vector<Case> cases = {
        {"full width at 0", late, 0, 320},
        {"three quarters left", late, 2500, 240},
        {"half left", late, 5000, 160},
        {"last moment rounds to nothing", late, 9999, 0},
        {"line started", late, 10000, 0},
        {"long pause, half left", pause, 7000, 160},
        {"long pause, a tenth left", pause, 11000, 32},
        {"pause of 5000 ms has no bar", shortPause, 4000, 0},
        {"no bar while a line is sung", pause, 1500, 0},
    };
    for (bool fly : {false, true})
        for (const Case& c : cases) {
            PaintLyric l;
            layOut(l, c.lyric, 320, 240, fly);
            const QImage f = paint(l, c.t);
            // The bar is drawn on pixel row 5. Rows 4 and 6 are checked to stay free, so the bar
            // is one pixel high.
            EXPECT_EQ(barLength(f, 5), c.length) << c.name << " fly " << fly;
            if (c.length < 320) {
                // The first pixel past the expected length must not be bar colour, so the bar is
                // not longer than expected.
                EXPECT_NE(f.pixel(c.length, 5), 0xFF00FF00u) << c.name;
            }
            EXPECT_NE(f.pixel(0, 4), 0xFF00FF00u) << "one pixel row only: " << c.name;
            EXPECT_NE(f.pixel(0, 6), 0xFF00FF00u) << "one pixel row only: " << c.name;
        }
}

// ---------------------------------------------------------------- page mode

namespace {

// How a row is expected to look: back colour only, the unsung bitmap copied exactly, the fully
// sung bitmap copied exactly, or a line in the middle of being sung that shows both colours.
enum class Shows { Nothing, Bmp, Paint, Current };

// Six one-word lines. Line k starts at start + 1000 * k and lasts 900 ms, so each gap is 100 ms.
std::vector<Entry> sixLines(uint32_t start) {
    const QStringList words = {u"Один"_qs, u"Два"_qs, u"Три"_qs, u"Четыре"_qs, u"Пять"_qs, u"Шесть"_qs};
    std::vector<Entry> out;
    for (int k = 0; k < words.size(); ++k) {
        const uint32_t beg = start + 1000u * uint32_t(k);
        out.push_back({u"/"_qs + words[k], beg, beg + 900});
    }
    return out;
}

}  // namespace

TEST(PageMode, LinesStandInTheirRowsAtChosenTimes) {
    struct Case {
        int64_t t;
        std::vector<std::pair<int, Shows>> rows;  // per row 0..3: line shown and how
        const char* why;
    };
    // Lines 0..5 at 1000, 2000, ... each 900 ms long; rows 0 1 2 3 0 1.
    const std::vector<Case> cases = {
        {900, {{0, Shows::Bmp}, {1, Shows::Bmp}, {2, Shows::Bmp}, {3, Shows::Bmp}}, "first page before it starts"},
        {1500, {{0, Shows::Current}, {1, Shows::Bmp}, {2, Shows::Bmp}, {3, Shows::Bmp}}, "line 0 being sung"},
        {2250, {{0, Shows::Paint}, {1, Shows::Current}, {2, Shows::Bmp}, {3, Shows::Bmp}}, "line 0 held filled"},
        {2350,
         {{4, Shows::Bmp}, {1, Shows::Current}, {2, Shows::Bmp}, {3, Shows::Bmp}},
         "held only for the first third"},
        {2500, {{4, Shows::Bmp}, {1, Shows::Current}, {2, Shows::Bmp}, {3, Shows::Bmp}}, "next page shows in row 0"},
        {5500, {{4, Shows::Current}, {5, Shows::Bmp}, {-1, Shows::Nothing}, {-1, Shows::Nothing}}, "last page"},
        {6950,
         {{-1, Shows::Nothing}, {5, Shows::Paint}, {-1, Shows::Nothing}, {-1, Shows::Nothing}},
         "last line stays filled"},
        {8950,
         {{-1, Shows::Nothing}, {-1, Shows::Nothing}, {-1, Shows::Nothing}, {-1, Shows::Nothing}},
         "2 s after the end"},
    };
    PaintLyric l;
    layOut(l, sixLines(1000), 320, 240, false);
    ASSERT_EQ(l.lyricStrings.size(), 6u);
    const int LH = l.lineHeight;
    // The four rows sit in a block that ends half a line above the frame bottom. For example, with
    // LH 40 and height 240, the block starts at 240 - 160 - 20 = 60.
    const int top = l.frameHeight - 4 * LH - LH / 2;
    for (const Case& c : cases) {
        const QImage f = paint(l, c.t);
        for (int row = 0; row < 4; ++row) {
            // For Nothing rows the line index is -1 and is never used.
            const auto [line, shows] = c.rows[size_t(row)];
            const int y = row * LH + top;
            if (shows == Shows::Nothing) {
                EXPECT_TRUE(rectIsBack(f, QRect(0, y, f.width(), LH))) << c.why << ", row " << row;
                continue;
            }
            const TLyricString& ls = l.lyricStrings[size_t(line)];
            // nLines holds the row index a line is placed in, which the row checks below rely on.
            ASSERT_EQ(ls.nLines, row);
            const TLyricBitMap& pair = l.lyricBitmaps[size_t(ls.bmpID)];
            if (shows == Shows::Bmp) {
                EXPECT_TRUE(regionEquals(f, pair.bmp, ls.posTextCenter, y)) << c.why << ", row " << row;
            } else if (shows == Shows::Paint) {
                EXPECT_TRUE(regionEquals(f, pair.bmpPaint, ls.posTextCenter, y)) << c.why << ", row " << row;
            }
            // For the line being sung, only the presence of both colours somewhere in its row band
            // is checked.
            if (shows == Shows::Current) {
                int green = 0, red = 0;
                for (int yy = y; yy < y + LH; ++yy)
                    for (int x = 0; x < f.width(); ++x) green += isGreen(f.pixel(x, yy)), red += isRed(f.pixel(x, yy));
                EXPECT_GT(green, 0) << c.why << ": sung part";
                EXPECT_GT(red, 0) << c.why << ": unsung part";
            }
        }
    }
}

TEST(PageMode, PassageAfterALongPauseShowsFromFourSecondsBefore) {
    PaintLyric l;
    layOut(l, sixLines(10000), 320, 240, false);
    const int LH = l.lineHeight;
    const int top = l.frameHeight - 4 * LH - LH / 2;
    const QRect text(0, top, 320, 4 * LH);
    EXPECT_TRUE(rectIsBack(paint(l, 5500), text));
    const QImage f = paint(l, 6500);
    const TLyricString& first = l.lyricStrings[0];
    EXPECT_TRUE(regionEquals(f, l.lyricBitmaps[size_t(first.bmpID)].bmp, first.posTextCenter, top));
}

// ---------------------------------------------------------------- fly mode

namespace {

// Bounding box of the pixels that differ from the back colour, within `area`.
std::optional<QRect> inkBox(const QImage& f, QRect area) {
    area = area.intersected(f.rect());
    std::optional<QRect> box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (f.pixel(x, y) != kBack) box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
    return box;
}

}  // namespace

TEST(FlyMode, CurrentLineScrollsUpOneRowWhileSung) {
    PaintLyric l;
    layOut(l, sixLines(1000), 320, 240, true);
    const int H = l.frameHeight, LH = l.lineHeight;
    // P is H - 3 * LH, the row the sung line rises to.
    const int P = H - 4 * LH + LH;
    // Line 2 runs 3000..3900, line 1 ended at 2900: it rises from P + LH to P.
    for (const int64_t t : {2950, 3450, 3900}) {
        // The sung line's top is linear over the 1000 ms from the previous line's end (2900) to
        // this line's end (3900). At 2950 it is P + LH - LH / 20; at 3900 it reaches P. Integer
        // division truncates, as the painter is expected to.
        const int y = int(P + LH - (t - 2900) * LH / (3900 - 2900));
        const QImage f = paint(l, t);
        const TLyricString& next = l.lyricStrings[3];
        EXPECT_TRUE(regionEquals(f, l.lyricBitmaps[size_t(next.bmpID)].bmp, next.posTextCenter, y + LH)) << "t " << t;
        // The +2 check makes sure the exact match above is not satisfied two pixels lower as well.
        EXPECT_FALSE(regionEquals(f, l.lyricBitmaps[size_t(next.bmpID)].bmp, next.posTextCenter, y + LH + 2)) << t;
    }
}

TEST(FlyMode, FinishedLineShrinksAndRises) {
    PaintLyric l;
    layOut(l, sixLines(1000), 320, 240, true);
    const int W = l.frameWidth, H = l.frameHeight, LH = l.lineHeight;
    const int P = H - 4 * LH + LH;
    struct Case {
        int line;
        int64_t t, duration;
        int64_t currentTop;  // top of the line being sung, -1 when none
    };
    // Line 1 flies away during line 2 (900 ms); the last line over 4 s after its end.
    const std::vector<Case> cases = {
        {1, 3450, 900, P + LH - (3450 - 2900) * LH / 1000},
        {1, 3100, 900, P + LH - (3100 - 2900) * LH / 1000},
        {5, 6900 + 2000, 4000, -1},
        {5, 6900 + 3900, 4000, -1},
    };
    for (const Case& c : cases) {
        const TLyricString& ls = l.lyricStrings[size_t(c.line)];
        const QImage& paintBmp = l.lyricBitmaps[size_t(ls.bmpID)].bmpPaint;
        int64_t d = c.t - ls.timeEnd;
        d -= d >> 3;
        const int64_t h = LH - LH * d / c.duration;
        const int64_t w = paintBmp.width() * h / LH;
        const QRect target(int((W - w) / 2), int(P - LH * d / c.duration), int(w), int(h));
        const QImage f = paint(l, c.t);
        // The search area stops at the top of the line being sung, so only the shrinking line is
        // found. When no line is sung, the whole frame is searched.
        const QRect above(0, 0, W, c.currentTop < 0 ? H : int(c.currentTop));
        const auto box = inkBox(f, above);
        ASSERT_TRUE(box.has_value()) << "t " << c.t;
        EXPECT_TRUE(target.adjusted(-1, -1, 1, 1).contains(*box)) << "t " << c.t;
        // The shrunk line is in fill colours.
        bool green = false;
        for (int y = box->top(); y <= box->bottom(); ++y)
            for (int x = box->left(); x <= box->right(); ++x) green = green || isGreen(f.pixel(x, y));
        EXPECT_TRUE(green) << "t " << c.t;
    }
    // One ms past the 4000 ms fly-away of the last line, nothing at all is drawn, not even a bar.
    EXPECT_FALSE(inkBox(paint(l, 6900 + 4001), QRect(0, 0, W, H)).has_value());
}

TEST(FlyMode, LongPauseFliesTheLineAwayThenShowsOnlyTheBar) {
    PaintLyric l;
    layOut(l, {{u"/Один"_qs, 1000, 1900}, {u"/Два"_qs, 2000, 2900}, {u"/Три"_qs, 20000, 20900}}, 320, 240, true);
    // Starts at row 6 so that the countdown bar on row 5 is left out of the search.
    const QRect belowBar(0, 6, 320, 240 - 6);
    // The gap from 2900 to 20000 is long, so the finished line flies away. At 3500 it is still
    // visible; by 5000 only the bar remains.
    EXPECT_TRUE(inkBox(paint(l, 3500), belowBar).has_value()) << "flying away";
    EXPECT_FALSE(inkBox(paint(l, 5000), belowBar).has_value()) << "2 s after the end";
    EXPECT_GT(barLength(paint(l, 5000), 5), 0);
}

// ---------------------------------------------------------------- line bitmaps

TEST(LineBitmaps, ShadowsByRoleAndAntialiasedText) {
    struct Case {
        QSize frame;
        int minPasses, maxPasses;
    };
    // A 320x240 frame expects exactly one shadow pass, and 1920x1080 expects at least two.
    for (const Case c : {Case{{320, 240}, 1, 1}, Case{{1920, 1080}, 2, 99}}) {
        std::vector<Entry> lyric;
        for (int i = 0; i < 4; ++i)
            lyric.push_back({u"/"_qs + kBlock.repeated(5) + u" Ой"_qs, uint32_t(i) * 1000, uint32_t(i) * 1000 + 900});
        PaintLyric l;
        layOut(l, lyric, c.frame.width(), c.frame.height(), false);
        ASSERT_GE(l.shadowPasses, c.minPasses);
        ASSERT_LE(l.shadowPasses, c.maxPasses);
        const int passes = l.shadowPasses;
        const TLyricBitMap& pair = l.lyricBitmaps[0];
        // A row about halfway down the glyphs' ascent, where x 17 falls inside the first block.
        const int mid = 5 + metrics(l).ascent() / 2;
        EXPECT_TRUE(isRed(pair.bmp.pixel(17, mid)));
        EXPECT_TRUE(isGreen(pair.bmpPaint.pixel(17, mid)));
        // The shadow reaches `passes` pixels to the left, in the border colour of each role.
        EXPECT_TRUE(isMagenta(pair.bmp.pixel(15 - passes, mid))) << passes;
        EXPECT_TRUE(isBlue(pair.bmpPaint.pixel(15 - passes, mid))) << passes;
        EXPECT_EQ(pair.bmp.pixel(15 - passes - 3, mid), kBack);
        // Antialiased edges: shades between the back colour and the text colour.
        int shades = 0;
        for (int y = 0; y < pair.bmp.height(); ++y)
            for (int x = 0; x < pair.bmp.width(); ++x) {
                const QRgb p = pair.bmp.pixel(x, y);
                // Pixels with only a red channel strictly between 0 and 255 are blends of the red
                // text with the black back, which antialiasing produces.
                shades += qGreen(p) == 0 && qBlue(p) == 0 && qRed(p) > 0 && qRed(p) < 255;
            }
        EXPECT_GT(shades, 5);
    }
}

// ---------------------------------------------------------------- busy flags

TEST(PaintLyricFrame, DrawsNothingWhileBusyOrEmpty) {
    struct Case {
        const char* name;
        bool layoutBusy, renderBusy, empty;
    };
    // The empty case sets only the font parameters and never loads a lyric.
    for (const Case c : {Case{"layout busy", true, false, false}, Case{"render busy", false, true, false},
                         Case{"no syllables", false, false, true}}) {
        PaintLyric l;
        if (c.empty)
            l.SetFontParameter(320, 240, kFont, testColours(), 4, false);
        else
            layOut(l, sixLines(1000), 320, 240, false);
        l.layoutBusy = c.layoutBusy;
        l.renderBusy = c.renderBusy;
        const QImage f = paint(l, 1500);
        // An ink box equal to the whole frame means pixels on all four edges differ from the back
        // colour. The sampled check below then confirms they are still the gray prefill.
        EXPECT_EQ(inkBox(f, f.rect()), std::optional<QRect>(f.rect())) << c.name;
        bool allGray = true;
        for (int y = 0; y < f.height(); y += 7)
            for (int x = 0; x < f.width(); x += 7) allGray = allGray && f.pixel(x, y) == QColor(Qt::gray).rgb();
        EXPECT_TRUE(allGray) << c.name;
        // The busy flags keep the values set before painting.
        EXPECT_EQ(l.renderBusy, c.renderBusy) << c.name;
        EXPECT_EQ(l.layoutBusy, c.layoutBusy) << c.name;
    }
    PaintLyric l;
    layOut(l, sixLines(1000), 320, 240, false);
    const QImage f = paint(l, 1500);
    // Without busy flags the frame is painted over from its corner, and renderBusy is left false
    // after the call.
    EXPECT_EQ(f.pixel(0, 0), kBack);
    EXPECT_FALSE(l.renderBusy);
}
