#pragma once
// Karaoke display: turns the lyric timeline into display syllables and lines,
// fits one font to the frame, pre-renders every distinct line text and composes
// the frame for a given time. QtGui only (QImage, QPainter, QFont); no widgets.
#include "lyrictimeline.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

class GlyphCache;
class QPainter;
class QFontMetrics;

using TarrayMyLyric = std::vector<TMyLyric>;

// One display line.
struct TLyricString {
    int32_t timeBeg = 0;         // begin of its first display syllable
    int32_t timeEnd = 0;         // end of its last display syllable, never below timeBeg
    int32_t offsetLyrArray = 0;  // index of its first display syllable
    uint8_t nLines = 0;          // row on the page
    QString text;                // syllables joined, markers removed, trimmed
    int32_t posTextCenter = 0;   // left edge of the line bitmap when centred in the frame
    int32_t bmpID = 0;           // index into lyricBitmaps
};

// The pre-rendered pair of one distinct line text.
struct TLyricBitMap {
    QImage bmp;       // normal colours
    QImage bmpPaint;  // fill colours
    QString text;
    QString renderedAs;  // text, font and colours the pair was last drawn with
};

// Colours are COLORREF values (0x00BBGGRR).
struct TFontParameter {
    bool bold = false;
    int32_t backColor = 0;
    int32_t textColor = 0xFFFFFF;
    int32_t paintTextColor = 0x0000FF;
    int32_t borderColor = 0x0000FF;
    int32_t paintBorderColor = 0xFFFFFF;
};

// The video settings the preview window, the renderer and the CD+G writer draw
// with; videoSettingsOf (src/app/settings.h) makes them from the settings.
struct VideoSettings {
    QString fontName;
    bool bold = false;
    bool fly = false;
    int32_t colorText = 0xFFFFFF;
    int32_t colorPaintText = 0x0000FF;
    int32_t colorBorder = 0x0000FF;
    int32_t colorPaintBorder = 0xFFFFFF;
    int32_t lead = 200;  // ms the highlight runs ahead of the sound; 0 = on the sound
};

// The family the karaoke text is drawn with for a chosen name: the name itself
// when it is installed, else an installed sans serif with Cyrillic letters (the
// preview, the video and the CD+G all draw with this one).
QString videoFontFamily(const QString& chosen);

// The font parameters of the video settings over a background colour
// (COLORREF): what the preview window and the video file both draw with.
TFontParameter fontParameterOf(const VideoSettings& settings, int32_t backColor);

class PaintLyric {
public:
    PaintLyric();
    ~PaintLyric();
    PaintLyric(const PaintLyric&) = delete;
    PaintLyric& operator=(const PaintLyric&) = delete;

    // ---- layout ----
    // Rebuilds syllables, lines, rows, font size and bitmaps. Dropped while layoutBusy.
    void SetLyric(const std::vector<TMyLyric>& timeline, int count);
    void SetLyric(const LyricTimeline& timeline) { SetLyric(timeline.arrLyric, timeline.countLyric()); }
    // Stores the frame and font; refits only when the font name, the frame or the line count changed.
    void SetFontParameter(int width, int height, const QString& fontName, const TFontParameter& param, int lines,
                          bool fly);

    void SplitSyllables(const QString& text, uint32_t begin, uint32_t end, bool noSplit);
    void BuildLyricStrings();
    int GetBitmapID(const QString& text);
    void NumberLines();
    void FitFont(bool keepBusy);

    // ---- rendering ----
    void RenderLyricBitmaps();
    // Composes the frame for time t (ms). Does nothing while a busy flag is set.
    void PaintLyricFrame(QImage& frame, int32_t t);

    // What the frame for time t depends on besides the layout: two times with
    // equal keys give the same picture, so a video writer can repeat the
    // previous frame instead of composing it again. Fly mode moves the lines
    // with every millisecond; its key holds the time itself.
    struct FrameKey {
        int32_t line = -1;      // first line whose end is not yet passed
        int32_t shown = -1;     // page mode: the line drawn with its fill; -1 when no line is drawn
        int32_t held = -1;      // page mode: the finished line kept on its row
        int64_t countdown = 0;  // width of the countdown bar
        int64_t fill = -1;      // page mode: right edge of the fill inside the frame
        int64_t time = -1;      // fly mode: the time
        bool operator==(const FrameKey&) const = default;
    };
    FrameKey frameKey(int32_t t) const;

    // Width in pixels of the sung part of line `line` at time t, measured with fm.
    int64_t fillWidth(int line, int64_t t, const QFontMetrics& fm) const;
    // The video font at `size` points (converted to pixels at 96 per inch).
    QFont videoFont(int size) const;
    int bitmapsInUse() const { return bitmapSlotsUsed; }

    // ---- state ----
    TarrayMyLyric dispSyllables;
    std::vector<TLyricString> lyricStrings;
    std::vector<TLyricBitMap> lyricBitmaps;  // only grows

    QString fontName;
    int frameWidth = 0;
    int frameHeight = 0;
    int linesOnScreen = 0;
    bool flyMode = false;
    int fontSize = 4;
    int lineHeight = 0;
    int shadowPasses = 1;
    QString widestText;
    QImage fillBitmap;
    TFontParameter fontParam;
    bool layoutBusy = false;
    bool renderBusy = false;
    int countdownRow = 5;

private:
    void drawShadowText(QPainter& p, int x, int y, const QString& text, bool fillColours, int maxX = INT_MAX);
    void DrawLyricString(QPainter& p, int line, int x, int y, int64_t fill);
    void PaintLyricString(QPainter& p, int line, int y, int64_t t);
    void FlyAwayString(QPainter& p, int line, int64_t duration, int64_t t, int top);
    void copyBitmap(QPainter& p, const QImage& img, int x, int y) const;
    void paintFly(QPainter& p, int i, int64_t t);
    void paintPages(QPainter& p, int i, int64_t t);

    int bitmapSlotsUsed = 0;
    std::unique_ptr<GlyphCache> glyphs;  // rasterised glyphs of the video font, per colour
};
