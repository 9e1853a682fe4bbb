#include "timelinepaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

int firstVisibleSyllable(const LyricTimeline& lyrics, int top, int msPerPixel) {
    int i = lyrics.findLyricIndex(int64_t(top) * msPerPixel);
    if (i > 0) --i;
    return i;
}

int followCursorTop(int cursorY, int top, int height, bool playing) {
    if (!playing) return -1;
    if (cursorY < top || cursorY > top + height) return cursorY;
    return -1;
}

int paintVocalLane(QPainter& p, const VocalLane& lane, const TimelineView& view, int msPerPixel) {
    msPerPixel = std::max(1, msPerPixel);
    const int top = std::max(0, view.top), bottom = top + std::max(0, view.height);
    const int maxWidth = view.surfaceWidth - VocalLane::kLeft;
    int bars = 0;
    if (lane.envelope && !lane.envelope->empty() && lane.peak > 0 && lane.stepMs > 0 && maxWidth > 0) {
        const std::vector<float>& env = *lane.envelope;
        const int64_t n = int64_t(env.size());
        QVector<QRect> rects;
        rects.reserve(bottom - top);
        for (int y = top; y < bottom; ++y) {
            // The loudest step that overlaps the row's time span.
            const int64_t a = int64_t(y) * msPerPixel / lane.stepMs;
            if (a >= n) break;
            const int64_t b = std::min<int64_t>(n, (int64_t(y + 1) * msPerPixel + lane.stepMs - 1) / lane.stepMs);
            float v = 0;
            for (int64_t k = a; k < std::max(b, a + 1); ++k) v = std::max(v, env[size_t(k)]);
            const int w = int(std::min(1.0f, v / lane.peak) * float(maxWidth) + 0.5f);
            if (w > 0) rects.append(QRect(VocalLane::kLeft, y, w, 1));
        }
        bars = int(rects.size());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(lane.colour));
        p.drawRects(rects);
        p.setBrush(Qt::NoBrush);
    }
    const int64_t from = int64_t(top) * msPerPixel, to = int64_t(bottom) * msPerPixel;
    if (lane.marks && !lane.marks->empty()) {
        // Syllable starts as bold ticks in a colour that stands out from the
        // envelope; the other onsets (vowels, codas) as faint thin ones.
        const VocalMarks& m = *lane.marks;
        const QColor startColour = QColor::fromRgb(VocalLane::startColour(lane.colour));
        const QPen faint(QColor::fromRgb(lane.colour).lighter(140), 1);
        for (auto it = std::lower_bound(m.ms.begin(), m.ms.end(), from); it != m.ms.end() && *it < to; ++it) {
            const int y = int(*it / msPerPixel);
            if (m.isStart(size_t(it - m.ms.begin()))) {
                p.fillRect(QRect(VocalLane::kTickLeft, y - 1, VocalLane::kStartRight - VocalLane::kTickLeft + 1, 3),
                           startColour);
            } else {
                p.setPen(faint);
                p.drawLine(VocalLane::kTickLeft, y, VocalLane::kTickRight, y);
            }
        }
    } else if (lane.onsets && !lane.onsets->empty()) {
        p.setPen(QPen(QColor::fromRgb(lane.colour).lighter(170), 1));
        for (auto it = std::lower_bound(lane.onsets->begin(), lane.onsets->end(), from);
             it != lane.onsets->end() && *it < to; ++it) {
            const int y = int(*it / msPerPixel);
            p.drawLine(VocalLane::kTickLeft, y, VocalLane::kTickRight, y);
        }
    }
    return bars;
}

QRgb VocalLane::startColour(QRgb lane) {
    // Light amber on a dark lane, near black on a light one.
    return qGray(lane) < 110 ? 0xFFFFD060 : 0xFF202020;
}

double contrastRatio(QRgb a, QRgb b) {
    auto luminance = [](QRgb c) {
        auto lin = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int PBoxPaint(QPainter& p, const EditorState& state, const TimelineStyle& style, const TimelineView& view,
              const VocalLane* lane) {
    const int msPerPixel = std::max(1, state.msPerPixel);
    const int top = std::max(0, view.top);
    const int h = std::max(0, view.height);
    const int bottom = top + h;  // last row of the view (exclusive)
    const int surfaceBottom = view.surfaceHeight > 0 ? view.surfaceHeight : bottom;

    p.save();
    p.setBackgroundMode(Qt::TransparentMode);
    p.fillRect(QRect(0, top, view.surfaceWidth, h), QColor::fromRgb(style.colorPBox));
    if (lane) paintVocalLane(p, *lane, view, msPerPixel);

    // Frame lines of the duration strip (only the part in view is drawn).
    QPen framePen(QColor::fromRgb(style.colorTimeLine), 2);
    p.setPen(framePen);
    const int frameTop = std::max(0, top - 1);
    const int frameBottom = std::min(surfaceBottom, bottom + 1);
    p.drawLine(50, frameTop, 50, frameBottom);
    p.drawLine(60, frameTop, 60, frameBottom);

    // Ruler: a mark for every second r with r below the view's height in
    // pixels; only the marks whose label or tick reaches into the view.
    p.setFont(style.panelFont);
    const QFontMetrics rulerMetrics(style.panelFont, p.device());
    const int labelHeight = rulerMetrics.height();
    // The marks use the content's own scale (ms per pixel), so a syllable at a
    // whole second sits on that second's mark at every zoom step.
    const int64_t rFirst = std::max<int64_t>(1, (int64_t(top) - labelHeight) * msPerPixel / 1000);
    const int64_t rLast = std::min<int64_t>(int64_t(h) - 1, int64_t(bottom) * msPerPixel / 1000 + 1);
    const QColor rulerText = QColor::fromRgb(style.colorTimeOfLine);
    const QColor background = QColor::fromRgb(style.colorPBox);
    for (int64_t r = rFirst; r <= rLast; ++r) {
        const int y = int(rulerRow(r * 1000, msPerPixel));
        const QString label = timeToText(r * 1000);
        p.fillRect(QRect(0, y, rulerMetrics.horizontalAdvance(label), labelHeight), background);
        p.setPen(rulerText);
        p.drawText(0, y + rulerMetrics.ascent(), label);
        p.setPen(framePen);
        p.drawLine(45, y, 65, y);
    }

    // Syllables: from the one directly above the view to the last one starting in it.
    QFont lyricFont(style.lyricFontName);
    lyricFont.setPointSize(std::max(1, style.LyricFontSize));
    lyricFont.setBold(true);
    p.setFont(lyricFont);
    const int lyricAscent = QFontMetrics(lyricFont, p.device()).ascent();
    const QPen linePen(QColor::fromRgb(style.colorLineLyric), 1);
    const QColor barColour = QColor::fromRgb(style.colorTimeRect);
    const QColor selected = QColor::fromRgb(style.colorSelectedLyric);
    const QColor lyric1 = QColor::fromRgb(style.colorLyric1);
    const QColor lyric2 = QColor::fromRgb(style.colorLyric2);
    const LyricTimeline& lyrics = state.lyrics;
    const LyricList& list = lyrics.arrLyric;
    const int count = lyrics.countLyric();
    const int64_t lastTime = int64_t(bottom) * msPerPixel;
    // Bounded by the rows in view, not by the syllables: of several syllables
    // starting on one pixel row only the first of each column is drawn (so a
    // syllable 1 ms after a line mark still shows beside it), looked for among
    // the first few of the row; the next one looked at is the first starting on
    // a later row (found by binary search while the start times are in order).
    constexpr int kRowScan = 8;
    const bool inOrder = list.startsInOrder();
    int drawn = 0;
    int64_t lastRow = -1;
    int32_t rowColumns[2] = {-1, -1};  // columns already drawn on lastRow
    auto drawSyllable = [&](int index, int y) {
        const TMyLyric& l = list[size_t(index)];
        if (y != lastRow) {
            lastRow = y;
            rowColumns[0] = rowColumns[1] = -1;
        }
        if (rowColumns[0] == l.left || rowColumns[1] == l.left) return;
        if (rowColumns[0] < 0)
            rowColumns[0] = l.left;
        else if (rowColumns[1] < 0)
            rowColumns[1] = l.left;
        else
            return;
        const int yEnd = int(l.timeEnd / uint32_t(msPerPixel));
        p.setPen(linePen);
        p.drawLine(60, y, l.left, y);
        if (yEnd > y) p.fillRect(QRect(51, y, 8, yEnd - y), barColour);
        const bool isSelected = index == state.dragIndex || index == state.selectedIndex ||
                                (state.blockBegin <= index && index <= state.blockEnd);
        p.setPen(isSelected ? selected : (l.left == LyricTimeline::kLeftEven ? lyric1 : lyric2));
        p.drawText(l.left, y + lyricAscent, l.lyric);
        ++drawn;
    };
    int i = firstVisibleSyllable(lyrics, top, msPerPixel);
    while (i < count && int64_t(list[size_t(i)].timeBeg) <= lastTime) {
        const int y = int(list[size_t(i)].timeBeg / uint32_t(msPerPixel));
        if (!inOrder) {
            drawSyllable(i, y);
            ++i;
            continue;
        }
        const int64_t nextRow = (int64_t(y) + 1) * msPerPixel;
        const int rowEnd =
            int(std::partition_point(list.begin() + i + 1, list.end(),
                                     [nextRow](const TMyLyric& e) { return int64_t(e.timeBeg) < nextRow; }) -
                list.begin());
        for (int j = i; j < std::min(rowEnd, i + kRowScan); ++j) drawSyllable(j, y);
        i = rowEnd;
    }

    // Playback cursor.
    QPen cursorPen(QColor::fromRgb(style.colorDef), 3);
    cursorPen.setCapStyle(Qt::FlatCap);
    p.setPen(cursorPen);
    p.drawLine(45, state.cursorY, 65, state.cursorY);
    p.restore();
    return drawn;
}

bool menuScaleIncrementClick(int32_t& percentLyric, int32_t& msPerPixel) {
    if (percentLyric >= kMaxPercentLyricZoom) return false;
    percentLyric = std::min(percentLyric + 5, kMaxPercentLyricZoom);
    msPerPixel = 1000 / percentLyric;
    return true;
}

bool menuScaleDecrementClick(int32_t& percentLyric, int32_t& msPerPixel) {
    if (percentLyric < 16) return false;
    percentLyric -= 5;
    msPerPixel = 1000 / percentLyric;
    return true;
}

int32_t timelineHeightForSong(int32_t songLength, int32_t msPerPixel) {
    const int64_t h = int64_t(std::max(0, songLength)) / std::max(1, msPerPixel) + 2000;
    return int32_t(std::min<int64_t>(h, std::numeric_limits<int32_t>::max()));
}
