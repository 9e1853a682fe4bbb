#pragma once
// Draws text from rasterised, coloured glyph images kept between calls.
// QPainter draws glyphs above 64 pixels as outlines on every call, which costs
// milliseconds per line; the karaoke frame draws large text ten times a second.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QString>
#include <climits>

class QPainter;

class GlyphCache {
public:
    // Draws `text` with its left edge at x and its baseline at `baseline`, like
    // QPainter::drawText(x, baseline, text). Glyphs starting at or right of maxX are skipped.
    void draw(QPainter& p, const QFont& font, int x, int baseline, const QString& text, QRgb colour,
              int maxX = INT_MAX);
    void clear();
    qint64 bytes() const { return totalBytes; }

    static constexpr qint64 kMaxBytes = 96ll * 1024 * 1024;

private:
    struct Glyph {
        QImage image;   // premultiplied ARGB; null for glyphs without ink
        QPoint offset;  // from the pen position on the baseline to the image's top-left
    };
    const Glyph& mask(const QString& fontKey, const class QRawFont& raw, quint32 index);
    const Glyph& tinted(const QString& fontKey, const QRawFont& raw, quint32 index, QRgb colour);

    QHash<QString, QHash<quint64, Glyph>> masks;    // font -> glyph index -> white mask
    QHash<QString, QHash<quint64, Glyph>> colours;  // font -> (glyph index, colour) -> image
    qint64 totalBytes = 0;
};
