/*
 * Lays out a timed lyric for the karaoke picture and paints frames of it. SetLyric splits entries
 * into syllables, joins them into screen lines at backslash or slash marks and numbers their rows.
 * FitFont then picks the largest font that fits the widest line and the rows, and pre-renders each
 * distinct line text twice, unsung and sung. PaintLyricFrame finds the line current at a time and
 * draws pages of rows or lines rising upward, filling the sung part from the pre-rendered images;
 * frameKey repeats its choices without drawing. The layoutBusy and renderBusy flags keep layout
 * and painting from running into each other.
 */
#include "paintlyric.h"

#include "colorref.h"
#include "glyphcache.h"
#include "textutil.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int kTextLeft = 15;  // text inside a line bitmap starts here ...
constexpr int kTextTop = 5;    // ... and this far from the top
// Text after a line mark is cut to this many characters.
constexpr int kMaxPieceLength = 1024;
// Milliseconds between lines counted as a long pause: rows restart, a countdown bar shows and the
// screen empties.
constexpr int64_t kLongPause = 5000;

// Clears a flag when the scope ends, also on an exception.
struct FlagReset {
    bool& flag;
    // False lets the flag stay set after the scope, as FitFont(true) does for SetLyric.
    bool active = true;
    ~FlagReset() {
        if (active) flag = false;
    }
};

// Upper-casing that yields more than one character leaves the character as it is.
QChar upperOf(QChar c) {
    const QString u = QString(c).toUpper();
    return u.size() == 1 ? u[0] : c;
}

// Soft or hard sign.
bool isSign(QChar c) {
    const QChar u = upperOf(c);
    return u == QChar(0x042C) || u == QChar(0x042A);
}

QColor colourOf(int32_t colorRef) { return QColor::fromRgb(colorRefToArgb(colorRef)); }

// Drops trailing characters with codes 0x20 and below, spaces and control characters alike.
QString trimmedRight(QString s) {
    int n = int(s.size());
    while (n > 0 && s[n - 1].unicode() <= 0x20) --n;
    s.truncate(n);
    return s;
}

// A small device for measuring text with the same engine the images use.
const QImage& measureDevice() {
    // One shared raster device, so metrics taken here agree with painting onto raster images.
    static const QImage img(1, 1, QImage::Format_RGB32);
    return img;
}

// Height of the sample text "╫Їp": the cell height of the font, whatever the glyphs.
int sampleHeight(const QFontMetrics& fm) { return fm.height(); }

}  // namespace

// Keeps the chosen family when installed; otherwise the first listed sans serif with Cyrillic, and
// failing all, the chosen name unchanged.
QString videoFontFamily(const QString& chosen) {
    if (!chosen.isEmpty() && QFontDatabase::hasFamily(chosen)) return chosen;
    // Left to itself, fontconfig may stand in a script or display face for a
    // missing family; a plain sans serif stays legible at every size.
    static const char* const kSans[] = {"DejaVu Sans", "Noto Sans", "Liberation Sans", "FreeSans", "Arial"};
    for (const char* name : kSans) {
        const QString family = QString::fromLatin1(name);
        if (QFontDatabase::hasFamily(family) && QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic))
            return family;
    }
    return chosen;
}

// Each PaintLyric owns its glyph cache, so two layouts never share cached images.
PaintLyric::PaintLyric() : glyphs(std::make_unique<GlyphCache>()) {}

PaintLyric::~PaintLyric() = default;

QFont PaintLyric::videoFont(int size) const {
    QFont f(videoFontFamily(fontName));
    // Point size to pixels at 96 per inch, rounded to the nearest pixel.
    f.setPixelSize(std::max(1, (size * 96 + 36) / 72));
    f.setBold(fontParam.bold);
    f.setKerning(false);  // widths of a line's parts add up to the width of the line
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// ---------------------------------------------------------------- layout

void PaintLyric::SetLyric(const std::vector<TMyLyric>& timeline, int count) {
    // A call while layout is running is ignored.
    if (layoutBusy) return;
    layoutBusy = true;
    FlagReset reset{layoutBusy};

    while (renderBusy && QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    dispSyllables.clear();
    count = std::clamp(count, 0, int(timeline.size()));
    for (int i = 0; i < count; ++i) {
        const TMyLyric& e = timeline[size_t(i)];
        // An entry with its own end keeps it and is not split. Otherwise it runs to the next entry
        // when that starts at most 2000 ms later, else 2000 ms: beginning at 1000, a next entry at
        // 2500 gives 2500, one at 4000 gives 3000.
        const bool ownEnd = e.timeEnd != e.timeBeg;
        uint32_t end;
        if (ownEnd) {
            end = e.timeEnd;
        } else if (i == count - 1) {
            end = e.timeBeg + 2000;
        } else {
            const uint32_t next = timeline[size_t(i + 1)].timeBeg;
            end = (next - e.timeBeg <= 2000u) ? next : e.timeBeg + 2000;
        }
        SplitSyllables(e.lyric, e.timeBeg, end, ownEnd);
    }

    // With more than three syllables, each starts no earlier than the one before ends, and its end
    // is raised to its start when needed.
    if (dispSyllables.size() > 3) {
        for (size_t i = 1; i < dispSyllables.size(); ++i) {
            const TMyLyric& prev = dispSyllables[i - 1];
            TMyLyric& cur = dispSyllables[i];
            if (prev.timeEnd > cur.timeBeg) cur.timeBeg = prev.timeEnd;
            if (cur.timeBeg > cur.timeEnd) cur.timeEnd = cur.timeBeg;
        }
    }

    BuildLyricStrings();
    NumberLines();
    FitFont(true);
}

void PaintLyric::SplitSyllables(const QString& text, uint32_t begin, uint32_t end, bool noSplit) {
    const int n = int(text.size());
    const size_t first = dispSyllables.size();
    auto add = [&](QString piece) {
        // A leading backslash becomes a slash; BuildLyricStrings reads either as a line start.
        if (!piece.isEmpty() && piece[0] == u'\\') piece[0] = u'/';
        dispSyllables.push_back(TMyLyric{piece, begin, end, 0});
    };

    if (noSplit || n < 2) {
        if (n > 0) add(text);
        return;
    }

    // Positions count from 1; the split covers the whole text, however long.
    auto ch = [&](int p) { return text[p - 1]; };
    // A soft or hard sign counts as a vowel only when a vowel follows it.
    auto V = [&](int p) -> bool {
        if (p < 1 || p > n) return false;
        const QChar c = ch(p);
        if (isSign(c)) return p < n && isVowel(ch(p + 1));
        return isVowel(c);
    };

    QString piece;
    for (int i = 1; i <= n; ++i) {
        const QChar c = ch(i);
        piece += c;
        // A space joins the current piece and never ends it.
        if (c == u' ') continue;
        const bool twoVowels = V(i) && V(i + 1);
        const bool vowelConsonantVowel = V(i) && i + 2 <= n && ch(i + 1) != u' ' && V(i + 2) && !isSign(ch(i + 2));
        const bool twoConsonants =
            i > 1 && ch(i - 1) != u' ' && !V(i) && i + 2 <= n && ch(i + 1) != u' ' && !V(i + 1) && V(i + 2);
        // A piece ends after a vowel followed by a vowel, after a vowel before consonant-vowel, or
        // after the first of two consonants before a vowel; consonant-vowel-consonant-vowel splits
        // into two pieces of two letters.
        if (twoVowels || vowelConsonantVowel || twoConsonants) {
            add(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty()) add(piece);

    const int64_t k = int64_t(dispSyllables.size() - first);
    if (k < 1) return;
    // Each piece gets an equal share of the span; a share over 500 ms, under 5 ms or negative
    // becomes 500. E.g. 1200 ms over 3 pieces: 400 each, ending at begin+399, +799 and +1199.
    int64_t d = int64_t(int32_t(end - begin)) / k;
    if (d > 500 || d < 5) d = 500;
    for (int64_t j = 0; j < k; ++j) {
        TMyLyric& s = dispSyllables[first + size_t(j)];
        s.timeBeg = uint32_t(int64_t(begin) + j * d);
        s.timeEnd = uint32_t(int64_t(begin) + (j + 1) * d - 1);
    }
}

void PaintLyric::BuildLyricStrings() {
    lyricStrings.clear();
    bitmapSlotsUsed = 0;
    const int count = int(dispSyllables.size());
    if (count == 0) return;

    // The first syllable's line mark is dropped, as no line comes before it.
    QString& first = dispSyllables[0].lyric;
    if (!first.isEmpty() && (first[0] == u'\\' || first[0] == u'/')) first.remove(0, 1);

    // Leading blank syllables move the first line's start and end to the last blank syllable's
    // times.
    int64_t lineBegin = dispSyllables[0].timeBeg;
    int64_t runningEnd = lineBegin;  // an empty first line ends where it begins
    for (int i = 0; i < count && textutil::trimmed(dispSyllables[size_t(i)].lyric).isEmpty(); ++i) {
        lineBegin = dispSyllables[size_t(i)].timeBeg;
        runningEnd = dispSyllables[size_t(i)].timeEnd;
    }

    auto emitLine = [&](int64_t beg, int64_t end, int start, const QString& piece) {
        TLyricString line;
        line.timeBeg = int32_t(beg);
        // A line never ends before it begins.
        line.timeEnd = std::max(int32_t(end), line.timeBeg);
        line.offsetLyrArray = start;
        line.text = textutil::trimmed(piece);
        line.bmpID = GetBitmapID(line.text);
        lyricStrings.push_back(std::move(line));
    };

    QString piece;
    int lineStart = 0;
    for (int i = 0; i < count; ++i) {
        TMyLyric& s = dispSyllables[size_t(i)];
        // A backslash, or a slash after the first syllable, closes the text so far as a line; the
        // mark is stripped from the syllable in place and the rest cut to kMaxPieceLength.
        if (!s.lyric.isEmpty() && (s.lyric[0] == u'\\' || (s.lyric[0] == u'/' && i > 0))) {
            emitLine(lineBegin, runningEnd, lineStart, piece);
            piece = s.lyric.mid(1, kMaxPieceLength);
            s.lyric = piece;
            lineStart = i;
            lineBegin = s.timeBeg;
        } else {
            piece += s.lyric;
        }
        runningEnd = s.timeEnd;
    }
    // A final empty piece gives no line.
    if (!piece.isEmpty()) emitLine(lineBegin, runningEnd, lineStart, piece);
}

// Lines with equal text share a slot. Slots past bitmapSlotsUsed are reused, not freed, so their
// images and stamps stay for RenderLyricBitmaps to compare.
int PaintLyric::GetBitmapID(const QString& text) {
    for (int i = 0; i < bitmapSlotsUsed; ++i)
        if (lyricBitmaps[size_t(i)].text == text) return i;
    if (bitmapSlotsUsed >= int(lyricBitmaps.size())) lyricBitmaps.emplace_back();
    lyricBitmaps[size_t(bitmapSlotsUsed)].text = text;
    return bitmapSlotsUsed++;
}

// Rows run 0 to linesOnScreen-1 and wrap, restarting at 0 after a gap of kLongPause or more; with
// 4 rows: 0, 1, 2, 3, 0, …
void PaintLyric::NumberLines() {
    int r = 0;
    for (size_t i = 0; i < lyricStrings.size(); ++i) {
        if (r == linesOnScreen ||
            (i > 0 && int64_t(lyricStrings[i].timeBeg) - lyricStrings[i - 1].timeEnd >= kLongPause))
            r = 0;
        lyricStrings[i].nLines = uint8_t(r);
        ++r;
    }
}

// Grows the size from 5 until the widest text plus two extra letters reaches the frame width, or
// linesOnScreen+1 rows with size/7 margins reach its height, then takes one size less.
void PaintLyric::FitFont(bool keepBusy) {
    layoutBusy = true;
    FlagReset reset{layoutBusy, !keepBusy};
    const QImage& device = measureDevice();

    int size = 5;
    int margin = size / 7;
    widestText.clear();
    {
        const QFontMetrics fm(videoFont(size), &device);
        // From SetLyric (keepBusy) the last four lines are left out of the search, and with fewer
        // than five lines none is measured; a later FitFont(false) measures all lines.
        const int last = keepBusy ? int(lyricStrings.size()) - 4 : int(lyricStrings.size()) - 1;
        int widest = 0;
        for (int i = 0; i <= last; ++i) {
            const int w = fm.horizontalAdvance(lyricStrings[size_t(i)].text);
            if (w > widest) {
                widest = w;
                widestText = lyricStrings[size_t(i)].text;
            }
        }
    }

    if (!textutil::trimmed(widestText).isEmpty()) {
        const QString wide = widestText + QStringLiteral("ЩЩ");
        for (; size < 4096; ++size, margin = size / 7) {
            const QFontMetrics fm(videoFont(size), &device);
            if (fm.horizontalAdvance(wide) >= frameWidth) break;
            // e.g. a 20-pixel cell, margin 3 and 4 rows need (20+6)*5 = 130 below the frame
            // height.
            if ((int64_t(sampleHeight(fm)) + 2 * margin) * (linesOnScreen + 1) >= frameHeight) break;
        }
        fontSize = size - 1;
    } else {
        // With no visible text the font stays at size 4.
        fontSize = 4;
    }
    lineHeight = sampleHeight(QFontMetrics(videoFont(fontSize), &device)) + 2 * ((fontSize + 1) / 7);

    if (frameWidth > 0 && lineHeight > 0)
        fillBitmap = QImage(frameWidth, lineHeight, QImage::Format_RGB32);
    else
        fillBitmap = QImage();
    // One shadow pass below size 40, two from 40 to 79, and so on.
    shadowPasses = fontSize / 40 + 1;

    // Line images depend on the new size, so they are rendered again here.
    RenderLyricBitmaps();
}

void PaintLyric::SetFontParameter(int width, int height, const QString& name, const TFontParameter& param, int lines,
                                  bool fly) {
    // Only a new font name, frame size or row count refits the font.
    const bool changed = name != fontName || width != frameWidth || height != frameHeight || lines != linesOnScreen;
    if (lines != linesOnScreen) {
        linesOnScreen = lines;
        // Rows wrap at linesOnScreen, so a new count renumbers them.
        NumberLines();
    }
    fontParam = param;
    fontName = name;
    frameWidth = width;
    frameHeight = height;
    flyMode = fly;
    if (changed) FitFont(false);
}

// ---------------------------------------------------------------- rendering

void PaintLyric::drawShadowText(QPainter& p, int x, int y, const QString& text, bool fillColours, int maxX) {
    // Shadow copies are drawn k pixels left and down for each pass, then the text over them.
    const QRgb shadow = colorRefToArgb(fillColours ? fontParam.paintBorderColor : fontParam.borderColor);
    const QRgb colour = colorRefToArgb(fillColours ? fontParam.paintTextColor : fontParam.textColor);
    const QFont font = p.font();
    const int baseline = y + p.fontMetrics().ascent();
    // Shadows only when they start right of column 0.
    if (x > shadowPasses)
        for (int k = 1; k <= shadowPasses; ++k) glyphs->draw(p, font, x - k, baseline + k, text, shadow, maxX);
    glyphs->draw(p, font, x, baseline, text, colour, maxX);
}

void PaintLyric::RenderLyricBitmaps() {
    const QFont font = videoFont(fontSize);
    const QFontMetrics fm(font, &measureDevice());
    const QColor back = colourOf(fontParam.backColor);
    // Everything a pair's pixels depend on besides its text. A slot that already
    // shows the same text drawn the same way is kept as it is: rebuilding the
    // layout after every tap then redraws only the lines that changed.
    const QString style = QStringLiteral("|%1|%2|%3|%4|%5|%6|%7|%8")
                              .arg(font.key())
                              .arg(lineHeight)
                              .arg(shadowPasses)
                              .arg(fontParam.backColor)
                              .arg(fontParam.textColor)
                              .arg(fontParam.paintTextColor)
                              .arg(fontParam.borderColor)
                              .arg(fontParam.paintBorderColor);
    // GetBitmapID hands out ids in line order, so the first line using a slot is the one raising
    // highest; later lines sharing it only take its centre.
    int highest = -1;
    for (size_t l = 0; l < lyricStrings.size(); ++l) {
        TLyricString& line = lyricStrings[l];
        TLyricBitMap& pair = lyricBitmaps[size_t(line.bmpID)];
        if (line.bmpID > highest) {
            highest = line.bmpID;
            const QString stamp = line.text + style;
            // Same text and style: the slot's images are kept as they are.
            if (pair.renderedAs == stamp && !pair.bmp.isNull() && !pair.bmpPaint.isNull()) {
                line.posTextCenter = (frameWidth - pair.bmp.width()) / 2;
                continue;
            }
            pair.renderedAs = stamp;
            // Image width is the text's advance plus kTextLeft on both sides.
            const int width = fm.horizontalAdvance(line.text) + 2 * kTextLeft;
            for (QImage* img : {&pair.bmp, &pair.bmpPaint}) {
                if (lineHeight > 0)
                    *img = QImage(width, lineHeight, QImage::Format_RGB32);
                else
                    *img = QImage();
                if (img->isNull()) continue;
                img->fill(back);
                QPainter p(img);
                p.setRenderHint(QPainter::TextAntialiasing);
                p.setFont(font);
                // The unsung image gets fill 0, which draws plain text only; the sung one gets -1,
                // drawing in the fill colours.
                DrawLyricString(p, int(l), kTextLeft, kTextTop, img == &pair.bmp ? 0 : -1);
            }
        }
        // Centred in the frame; an odd remainder rounds toward zero.
        line.posTextCenter = (frameWidth - pair.bmp.width()) / 2;
    }
}

// Pixel width of what is sung at t, from the line text's left edge: whole syllables that ended by
// t, plus a linear share of the current syllable's inked span.
int64_t PaintLyric::fillWidth(int line, int64_t t, const QFontMetrics& fm) const {
    const TLyricString& ls = lyricStrings[size_t(line)];
    const int n = int(dispSyllables.size());
    int i = ls.offsetLyrArray;
    QString sung;
    while (i >= 0 && i < n && int64_t(dispSyllables[size_t(i)].timeEnd) <= t &&
           int64_t(dispSyllables[size_t(i)].timeBeg) <= ls.timeEnd) {
        sung += dispSyllables[size_t(i)].lyric;
        ++i;
    }
    // The line text starts at the first non-space of its first syllable.
    {
        int lead = 0;
        while (lead < sung.size() && sung[lead].unicode() <= 0x20) ++lead;
        sung.remove(0, lead);
    }
    if (i >= 0 && i < n) {
        const TMyLyric& s = dispSyllables[size_t(i)];
        const int64_t beg = s.timeBeg, end = s.timeEnd;
        // Zero-length syllables are not swept; they count in full once ended.
        if (t >= beg && beg <= ls.timeEnd && end > beg) {
            // The sweep covers the syllable's own glyphs, from the first to the
            // last, over its own time: spaces around it are passed at once.
            const QString& before = sung;
            // The first syllable is trimmed as the line text is.
            const QString own = before.isEmpty() ? textutil::trimmed(s.lyric) : s.lyric;
            int lead = 0;
            while (lead < own.size() && own[lead].unicode() <= 0x20) ++lead;
            // From the first glyph's ink to the last one's (bearings may be negative).
            const QString inked = trimmedRight(own.mid(lead));
            int64_t from = fm.horizontalAdvance(before + own.left(lead));
            int64_t to = fm.horizontalAdvance(trimmedRight(before + own));
            if (!inked.isEmpty()) {
                from += fm.leftBearing(inked.front());
                to -= fm.rightBearing(inked.back());
            }
            // e.g. from 50, to 90, beg 1000, end 1400, t 1100: 50 + 40*100/400 = 60.
            return from + (std::max<int64_t>(to - from, 0)) * (t - beg) / (end - beg);
        }
    }
    return fm.horizontalAdvance(trimmedRight(sung));
}

void PaintLyric::DrawLyricString(QPainter& p, int line, int x, int y, int64_t fill) {
    const TLyricString& ls = lyricStrings[size_t(line)];
    if (fill == -1) {
        drawShadowText(p, x, y, ls.text, true);
        return;
    }
    drawShadowText(p, x, y, ls.text, false);
    // No fill before the line starts, at a time of 0 or less, or without a fill image.
    if (fill <= 0 || ls.timeBeg >= fill || fillBitmap.isNull()) return;

    // w includes the text's x offset and is capped at the fill image's width.
    const int64_t w = std::min<int64_t>(x + fillWidth(line, fill, p.fontMetrics()), fillBitmap.width());
    fillBitmap.fill(colourOf(fontParam.backColor));
    {
        QPainter fp(&fillBitmap);
        fp.setFont(p.font());
        // Glyphs right of the fill boundary are never copied; they are not drawn.
        drawShadowText(fp, x, 0, ls.text, true, int(std::max<int64_t>(w, 0)));
    }
    if (w > 0) p.drawImage(QPoint(0, y), fillBitmap, QRect(0, 0, int(w), lineHeight));
}

void PaintLyric::copyBitmap(QPainter& p, const QImage& img, int x, int y) const {
    if (!img.isNull()) p.drawImage(QPoint(x, y), img);
}

// Draws the left part, up to the fill boundary plus kTextLeft, from the sung image and the rest
// from the unsung one.
void PaintLyric::PaintLyricString(QPainter& p, int line, int y, int64_t t) {
    const TLyricString& ls = lyricStrings[size_t(line)];
    const TLyricBitMap& pair = lyricBitmaps[size_t(ls.bmpID)];
    if (pair.bmpPaint.isNull()) return;
    const int width = pair.bmpPaint.width();
    const int e = int(std::clamp<int64_t>(fillWidth(line, t, p.fontMetrics()) + kTextLeft, 0, width));
    if (e > 0) p.drawImage(QPoint(ls.posTextCenter, y), pair.bmpPaint, QRect(0, 0, e, pair.bmpPaint.height()));
    if (e < width && !pair.bmp.isNull())
        p.drawImage(QPoint(ls.posTextCenter + e, y), pair.bmp, QRect(e, 0, pair.bmp.width() - e, pair.bmp.height()));
}

// After the line ends it shrinks toward the frame's centre line and rises over duration.
void PaintLyric::FlyAwayString(QPainter& p, int line, int64_t duration, int64_t t, int top) {
    const TLyricString& ls = lyricStrings[size_t(line)];
    const QImage& img = lyricBitmaps[size_t(ls.bmpID)].bmpPaint;
    const int64_t lh = lineHeight;
    int64_t d = t - ls.timeEnd;
    if (d > duration || duration == 0 || lh <= 0 || img.isNull()) return;
    // d is cut by an eighth, so the line reaches only 7/8 of the way: with lh 40, duration 2000
    // and 800 ms past its end, d becomes 700, the height 26 and the rise 14.
    d -= d >> 3;
    const int64_t h = lh - lh * d / duration;
    const int64_t w = int64_t(img.width()) * h / lh;
    if (w <= 0 || h <= 0) return;
    const QRect target(int((frameWidth - w) / 2), int(top - lh * d / duration), int(w), int(h));
    p.drawImage(target, img);
}

void PaintLyric::paintFly(QPainter& p, int i, int64_t t) {
    const int n = int(lyricStrings.size());
    const int64_t H = frameHeight, LH = lineHeight;
    // P is the top of the rows block: linesOnScreen-1 line heights above the frame bottom.
    const int P = int(H - int64_t(linesOnScreen) * LH + LH);
    const auto& L = lyricStrings;

    // Past the last line it flies away for 4000 ms, only when the lyric has more than one
    // syllable.
    if (i == n) {
        if (dispSyllables.size() > 1) FlyAwayString(p, n - 1, 4000, t, P);
        return;
    }
    // Before a line more than kLongPause away only the previous line flies away, over 2000 ms.
    if (i > 0 && L[size_t(i)].timeBeg - t > kLongPause) {
        FlyAwayString(p, i - 1, 2000, t, P);
        return;
    }

    const TLyricString& cur = L[size_t(i)];
    int64_t y;
    // After a long pause, or for the first line, y moves up from the bottom by (H-P)*t/timeEnd; a
    // timeEnd of 0 keeps it at the bottom.
    if (i == 0 || int64_t(cur.timeBeg) - L[size_t(i - 1)].timeEnd > kLongPause) {
        y = cur.timeEnd == 0 ? H : H - (H - P) * t / cur.timeEnd;
    } else {
        const int64_t prevEnd = L[size_t(i - 1)].timeEnd;
        // Otherwise the block rises one line height between the previous line's end and this
        // one's.
        y = prevEnd == cur.timeEnd ? H : P + LH - (t - prevEnd) * LH / (cur.timeEnd - prevEnd);
    }

    // Lines stack downward from y until the frame bottom or a long pause.
    for (int k = i; y < H && k < n; ++k) {
        const TLyricString& line = L[size_t(k)];
        // The current line also shows the one before it flying away over its own duration.
        if (k == i && k > 0 && int64_t(line.timeBeg) - L[size_t(k - 1)].timeEnd < kLongPause)
            FlyAwayString(p, k - 1, int64_t(line.timeEnd) - line.timeBeg, t, P);
        // A line not begun is copied unsung; one under way gets its partial fill.
        if (line.timeBeg >= t)
            copyBitmap(p, lyricBitmaps[size_t(line.bmpID)].bmp, line.posTextCenter, int(y));
        else
            PaintLyricString(p, k, int(y), t);
        y += LH;
        if (k + 1 < n && int64_t(L[size_t(k + 1)].timeBeg) - line.timeEnd > kLongPause) break;
    }
}

void PaintLyric::paintPages(QPainter& p, int i, int64_t t) {
    const int n = int(lyricStrings.size());
    const int64_t LH = lineHeight;
    // The rows block sits linesOnScreen and a half line heights above the frame bottom.
    const int top = int(int64_t(frameHeight) - int64_t(linesOnScreen) * LH - LH / 2);
    const auto& L = lyricStrings;

    int j;
    if (i == n) {
        // The last line stays 2000 ms after its end.
        if (t - L[size_t(n - 1)].timeEnd > 2000) return;
        j = n - 1;
    } else {
        // After a long pause, and before the first line, nothing shows until 4000 ms before the
        // line.
        if (i > 0 && int64_t(L[size_t(i)].timeBeg) - L[size_t(i - 1)].timeEnd > kLongPause &&
            L[size_t(i)].timeBeg - t > 4000)
            return;
        if (i == 0 && L[0].timeBeg - t > 4000) return;
        j = i;
    }

    const TLyricString& cur = L[size_t(j)];
    // Only the current line is drawn with a live fill, at its own row.
    DrawLyricString(p, j, cur.posTextCenter + kTextLeft, int(cur.nLines * LH + top + kTextTop), t);

    int held = -1;
    // During the first third of the current line's time the previous line, unless a long pause
    // ends it, stays in sung colours on its row instead of the later line that takes that row.
    if (j > 0 && t - cur.timeBeg < (int64_t(cur.timeEnd) - cur.timeBeg) / 3 &&
        int64_t(cur.timeBeg) - L[size_t(j - 1)].timeEnd < kLongPause)
        held = j - 1;

    int drawn = 1;
    // Up to linesOnScreen lines in all, stopping at a long pause; the others show unsung.
    for (int k = j + 1;
         k < n && drawn < linesOnScreen && int64_t(L[size_t(k)].timeBeg) - L[size_t(k - 1)].timeEnd < kLongPause;
         ++k, ++drawn) {
        const TLyricString& line = L[size_t(k)];
        if (held >= 0 && line.nLines == L[size_t(held)].nLines) {
            const TLyricString& h = L[size_t(held)];
            copyBitmap(p, lyricBitmaps[size_t(h.bmpID)].bmpPaint, h.posTextCenter, int(h.nLines * LH + top));
        } else {
            copyBitmap(p, lyricBitmaps[size_t(line.bmpID)].bmp, line.posTextCenter, int(line.nLines * LH + top));
        }
    }
}

void PaintLyric::PaintLyricFrame(QImage& frame, int32_t time) {
    // Nothing is drawn while layout runs or another frame is being painted.
    if (dispSyllables.empty() || layoutBusy || renderBusy) return;
    renderBusy = true;
    FlagReset reset{renderBusy};
    if (frame.isNull()) return;

    QPainter p(&frame);
    p.fillRect(frame.rect(), colourOf(fontParam.backColor));
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(videoFont(fontSize));

    const int n = int(lyricStrings.size());
    if (n == 0) return;
    const int64_t t = time;
    int i = 0;
    while (i < n && lyricStrings[size_t(i)].timeEnd < t) ++i;
    const int64_t prevEnd = i > 0 ? lyricStrings[size_t(i - 1)].timeEnd : 0;

    // Countdown bar: shrinks from the full width to nothing while the pause before a line runs out.
    if ((i < n && lyricStrings[size_t(i)].timeBeg > t && lyricStrings[size_t(i)].timeBeg - prevEnd > kLongPause) ||
        lyricStrings[0].timeBeg > t) {
        const int64_t next = lyricStrings[size_t(i)].timeBeg;
        const int64_t span = next - prevEnd;
        if (span > 0) {
            const int64_t x = (next - t) * frameWidth / span;
            if (x > 0) p.fillRect(QRect(0, countdownRow, int(x), 1), colourOf(fontParam.paintTextColor));
        }
    }

    if (flyMode)
        paintFly(p, i, t);
    else
        paintPages(p, i, t);
}

// Gathers, without drawing, the values PaintLyricFrame's picture depends on, so frames with equal
// keys need not be composed again; in fly mode the time itself goes in, as lines move on every
// frame.
PaintLyric::FrameKey PaintLyric::frameKey(int32_t time) const {
    FrameKey key;
    const int n = int(lyricStrings.size());
    if (dispSyllables.empty() || n == 0) return key;  // background only
    const auto& L = lyricStrings;
    const int64_t t = time;
    int i = 0;
    while (i < n && L[size_t(i)].timeEnd < t) ++i;
    key.line = i;
    const int64_t prevEnd = i > 0 ? L[size_t(i - 1)].timeEnd : 0;

    // The countdown bar, as PaintLyricFrame draws it.
    if ((i < n && L[size_t(i)].timeBeg > t && L[size_t(i)].timeBeg - prevEnd > kLongPause) || L[0].timeBeg > t) {
        const int64_t next = L[size_t(i)].timeBeg;
        const int64_t span = next - prevEnd;
        if (span > 0) key.countdown = std::max<int64_t>(0, (next - t) * frameWidth / span);
    }

    if (flyMode) {
        key.time = t;
        return key;
    }

    // The lines paintPages draws.
    int j;
    if (i == n) {
        if (t - L[size_t(n - 1)].timeEnd > 2000) return key;
        j = n - 1;
    } else {
        if (i > 0 && int64_t(L[size_t(i)].timeBeg) - L[size_t(i - 1)].timeEnd > kLongPause &&
            L[size_t(i)].timeBeg - t > 4000)
            return key;
        if (i == 0 && L[0].timeBeg - t > 4000) return key;
        j = i;
    }
    key.shown = j;
    const TLyricString& cur = L[size_t(j)];

    // The fill DrawLyricString draws for the shown line.
    if (t == -1) {
        key.fill = -2;  // drawn in the fill colours throughout
    } else if (t > 0 && cur.timeBeg < t && !fillBitmap.isNull()) {
        const QFontMetrics fm(videoFont(fontSize), &measureDevice());
        // The same w as DrawLyricString computes, with x at posTextCenter + kTextLeft.
        const int64_t w = std::min<int64_t>(cur.posTextCenter + kTextLeft + fillWidth(j, t, fm), fillBitmap.width());
        key.fill = std::max<int64_t>(w, 0);
    }

    // The held line, chosen as in paintPages.
    if (j > 0 && t - cur.timeBeg < (int64_t(cur.timeEnd) - cur.timeBeg) / 3 &&
        int64_t(cur.timeBeg) - L[size_t(j - 1)].timeEnd < kLongPause)
        key.held = j - 1;
    return key;
}

// Bold and the four text colours come from the settings; the background colour is the caller's.
TFontParameter fontParameterOf(const VideoSettings& s, int32_t backColor) {
    TFontParameter p;
    p.bold = s.bold;
    p.backColor = backColor;
    p.textColor = s.colorText;
    p.paintTextColor = s.colorPaintText;
    p.borderColor = s.colorBorder;
    p.paintBorderColor = s.colorPaintBorder;
    return p;
}
