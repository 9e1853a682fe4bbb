#pragma once
// Drawing of the timeline panel, its scale and its height.
#include "colorref.h"
#include "editorstate.h"
#include "timetext.h"
#include "vocalmarks.h"

#include <QFont>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <vector>

class QPainter;

// Colours and fonts of the panel, taken from the settings at every paint.
struct TimelineStyle {
    QRgb colorPBox = 0xFF000000;
    QRgb colorDef = 0xFFFF0000;
    QRgb colorTimeLine = 0xFFFFFFFF;
    QRgb colorTimeOfLine = 0xFFFFFFFF;
    QRgb colorLineLyric = 0xFFFFFFFF;
    QRgb colorLyric1 = 0xFFFFFF00;
    QRgb colorLyric2 = 0xFFFFFFFF;
    QRgb colorSelectedLyric = 0xFFFF0000;
    QRgb colorTimeRect = 0xFF808080;
    QFont panelFont;  // the panel's own font: Tahoma 8 pt, bold
    QString lyricFontName = QStringLiteral("Tahoma");
    int LyricFontSize = 14;
    int percentLyric = 100;  // pixels per second of the ruler
};

// Fills the style from any settings record with the documented key names
// (colours as COLORREF values).
template <class S>
TimelineStyle timelineStyleFrom(const S& s) {
    TimelineStyle st;
    st.colorPBox = colorRefToArgb(s.colorPBox);
    st.colorDef = colorRefToArgb(s.colorDef);
    st.colorTimeLine = colorRefToArgb(s.colorTimeLine);
    st.colorTimeOfLine = colorRefToArgb(s.colorTimeOfLine);
    st.colorLineLyric = colorRefToArgb(s.colorLineLyric);
    st.colorLyric1 = colorRefToArgb(s.colorLyric1);
    st.colorLyric2 = colorRefToArgb(s.colorLyric2);
    st.colorSelectedLyric = colorRefToArgb(s.colorSelectedLyric);
    st.colorTimeRect = colorRefToArgb(s.colorTimeRect);
    st.panelFont = QFont(QStringLiteral("Tahoma"), 8, QFont::Bold);
    st.lyricFontName = s.lyricFontName;
    st.LyricFontSize = s.LyricFontSize;
    st.percentLyric = s.percentLyric;
    return st;
}

// What part of the surface is shown: top = the scroll position, height = the
// height of the scroll box.
struct TimelineView {
    int top = 0;
    int height = 0;
    int surfaceWidth = 208;
    int surfaceHeight = 0;
};

// The first syllable to draw for a view starting at row top: the first one
// starting at or below it, and the one directly above it.
int firstVisibleSyllable(const LyricTimeline& lyrics, int top, int msPerPixel);

// The vocal lane: the envelope of the voice (or of a whole track) drawn as a
// horizontal bar per pixel row behind the syllable columns, and its onsets as
// short ticks beside the frame.
struct VocalLane {
    const std::vector<float>* envelope = nullptr;  // RMS per stepMs
    int stepMs = 5;
    float peak = 0;                                // full bar width
    const std::vector<int64_t>* onsets = nullptr;  // ms, ascending (used when marks is not set)
    // Onsets with syllable starts: starts drawn as 3 px ticks in
    // startColour(colour), the other onsets as faint 1 px ones.
    const VocalMarks* marks = nullptr;
    QRgb colour = 0xFF3C4B5A;
    static constexpr int kLeft = 62;  // bars start right of the frame
    static constexpr int kTickLeft = 61, kTickRight = 69, kStartRight = 72;
    static QRgb startColour(QRgb lane);
};
// WCAG contrast ratio of two colours (1 to 21).
double contrastRatio(QRgb a, QRgb b);
// The surface row of a time (ms) at a scale: the same for syllables, lane and ruler.
constexpr int64_t rulerRow(int64_t ms, int msPerPixel) { return ms / (msPerPixel > 0 ? msPerPixel : 1); }
// Paints the rows of the view only; returns the number of bars drawn.
int paintVocalLane(QPainter& p, const VocalLane& lane, const TimelineView& view, int msPerPixel);

// Paints the panel into p in surface coordinates (the caller translates or
// clips to the view). The vocal lane (when given) under everything else, the
// frame, the ruler, the visible syllables and the cursor; returns the number
// of syllables drawn. Of several syllables starting on one pixel row only the
// first is drawn, so the work is bounded by the height of the view, however
// many syllables there are.
int PBoxPaint(QPainter& p, const EditorState& state, const TimelineStyle& style, const TimelineView& view,
              const VocalLane* lane = nullptr);

// The new scroll position that keeps the cursor in view while the song plays,
// or -1 when the view stays.
int followCursorTop(int cursorY, int top, int height, bool playing);

// Zoom: "Увеличить" (Ctrl+F1) and "Уменьшить" (Ctrl+F2). They change
// percentLyric and msPerPixel and return whether anything changed.
constexpr int32_t kMinPercentLyric = 15;
constexpr int32_t kMaxPercentLyricZoom = 1000;  // msPerPixel stays at least 1
bool menuScaleIncrementClick(int32_t& percentLyric, int32_t& msPerPixel);
bool menuScaleDecrementClick(int32_t& percentLyric, int32_t& msPerPixel);

// Height of the timeline surface for a newly opened song.
int32_t timelineHeightForSong(int32_t songLength, int32_t msPerPixel);
