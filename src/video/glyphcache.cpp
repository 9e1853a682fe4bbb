/*
 * Keeps rasterised glyph images between calls. draw lays the text out on one unwrapped line with
 * QTextLayout and, for each glyph of each run, fetches an image tinted to the colour. tinted
 * builds that image from a white antialiased coverage mask, which mask caches per font and glyph
 * index. Both caches add their image sizes to totalBytes, and draw empties them all once that
 * total passes kMaxBytes.
 */
#include "glyphcache.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>

namespace {

// Family, style name, pixel size, weight and style all go into the key, so one family at two sizes
// or weights keeps separate glyph tables.
QString keyOf(const QRawFont& raw) {
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(raw.familyName(), raw.styleName())
        .arg(raw.pixelSize())
        .arg(int(raw.weight()))
        .arg(int(raw.style()));
}

}  // namespace

void GlyphCache::clear() {
    masks.clear();
    colours.clear();
    totalBytes = 0;
}

const GlyphCache::Glyph& GlyphCache::mask(const QString& fontKey, const QRawFont& raw, quint32 index) {
    auto& byFont = masks[fontKey];
    auto it = byFont.find(index);
    if (it != byFont.end()) return *it;

    Glyph g;
    const QPainterPath path = raw.pathForGlyph(index);
    const QRectF box = path.boundingRect();
    // A glyph with no outline or a zero-area box keeps a null image, which draw skips.
    if (!path.isEmpty() && box.width() > 0 && box.height() > 0) {
        // The box is widened to whole pixels plus one on each side so antialiased edges are not
        // cut; e.g. a box from 2.3 to 9.6 becomes columns 1 to 11, an image 10 pixels wide.
        const int left = int(std::floor(box.left())) - 1;
        const int top = int(std::floor(box.top())) - 1;
        const int right = int(std::ceil(box.right())) + 1;
        const int bottom = int(std::ceil(box.bottom())) + 1;
        g.image = QImage(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
        if (!g.image.isNull()) {
            g.image.fill(Qt::transparent);
            QPainter gp(&g.image);
            gp.setRenderHint(QPainter::Antialiasing);
            gp.translate(-left, -top);
            gp.fillPath(path, Qt::white);
            g.offset = QPoint(left, top);
            totalBytes += g.image.sizeInBytes();
        }
    }
    // Inserted even when inkless, so an empty glyph is not outlined again on later calls.
    return *byFont.insert(index, g);
}

const GlyphCache::Glyph& GlyphCache::tinted(const QString& fontKey, const QRawFont& raw, quint32 index, QRgb colour) {
    auto& byFont = colours[fontKey];
    // Glyph index in the upper 32 bits, the colour's RGB in the lower 24; alpha is dropped, so
    // colours differing only in alpha share one image.
    const quint64 key = (quint64(index) << 32) | (colour & 0xFFFFFFu);
    auto it = byFont.find(key);
    if (it != byFont.end()) return *it;

    const Glyph& m = mask(fontKey, raw, index);
    Glyph g;
    g.offset = m.offset;
    if (!m.image.isNull()) {
        g.image = m.image.copy();
        const uint r = qRed(colour), gr = qGreen(colour), b = qBlue(colour);
        for (int y = 0; y < g.image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(g.image.scanLine(y));
            for (int x = 0; x < g.image.width(); ++x) {
                const uint a = qAlpha(line[x]);  // white mask: every channel equals the coverage
                // Premultiplies the colour by coverage with rounding: red 200 at coverage 128
                // gives (200*128+127)/255 = 100.
                line[x] = a == 0 ? 0u
                                 : qRgba(int((r * a + 127) / 255), int((gr * a + 127) / 255), int((b * a + 127) / 255),
                                         int(a));
            }
        }
        totalBytes += g.image.sizeInBytes();
    }
    return *byFont.insert(key, g);
}

void GlyphCache::draw(QPainter& p, const QFont& font, int x, int baseline, const QString& text, QRgb colour, int maxX) {
    if (text.isEmpty()) return;
    // The limit is checked once per call, before any lookup, so a single call can take the total
    // past kMaxBytes.
    if (totalBytes > kMaxBytes) clear();

    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    // NoWrap with a vast width keeps the whole text on one line.
    line.setLineWidth(1e9);
    layout.endLayout();
    const qreal ascent = line.ascent();

    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QString fontKey = keyOf(raw);
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            const int penX = x + int(std::lround(positions[i].x()));
            // Run positions are measured from the line's top, so the ascent is taken off to put
            // the glyph on the given baseline.
            const int penY = baseline + int(std::lround(positions[i].y() - ascent));
            const Glyph& g = tinted(fontKey, raw, indexes[i], colour);
            if (g.image.isNull()) continue;
            const int left = penX + g.offset.x();
            // Only the glyph's left edge is tested: a glyph starting left of maxX is drawn whole.
            if (left >= maxX) continue;
            p.drawImage(QPoint(left, penY + g.offset.y()), g.image);
        }
    }
}
