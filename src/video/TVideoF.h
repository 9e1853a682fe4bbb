#pragma once
// The karaoke preview window: hands the lyric timeline and the video settings to
// the display layout and, ten times a second while a song is loaded, shows the
// frame for the play position 200 ms ahead.
#include "paintlyric.h"

#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>

class QTimer;
class LyricTimeline;

class TVideoF : public QWidget {
    Q_OBJECT
public:
    explicit TVideoF(QWidget* parent = nullptr);

    // Where the lyric and the play position come from (the main window's state).
    void setLyricSource(const LyricTimeline* timeline) { lyricSource = timeline; }
    void setPlayPositionSource(std::function<int32_t()> source) { playPositionSource = std::move(source); }

    // A song is loaded (true) or stopped/closed (false): runs or stops the preview.
    void SetPlaySong(bool optPlay);
    // Lays the lyric out again; only while the window is visible.
    void SendLyric();
    // Hands the frame size, font and colours to the layout.
    void SendFontParameter(const VideoSettings& settings);
    // The "Видео" command: hides the window, or shows it 320 x 240 beside the main window
    // (mainFrame: the main window's frame geometry).
    // The window is kept inside the available area of the screen that holds
    // the main window (or `available` when given).
    // keepClear and timeline (global): the main window's menu bar and timeline, never covered where
    // the screen leaves a place (see previewplacement::place).
    void N27Click(const QRect& mainFrame, const QRect& available = QRect(), const QRect& keepClear = QRect(),
                  const QRect& timeline = QRect());
    // Where the frame of the window goes: previewplacement::place with kGap.
    static QPoint placeBeside(const QRect& mainFrame, const QSize& frameSize, const QRect& available,
                              const QRect& keepClear = QRect(), const QRect& timeline = QRect());

    // One tick of the preview timer: compose the frame and show it.
    void VideoTimerTimer();

    PaintLyric& layout() { return paintLyric; }
    const QImage& frame() const { return frameBitmap; }
    bool playFlag() const { return playing; }
    bool timerActive() const;
    QWidget* paintBox() const { return PaintBox; }

    static constexpr int kClientWidth = 320;
    static constexpr int kClientHeight = 240;
    static constexpr int kGap = 50;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormResize();
    QSize deviceSize() const;
    void toggleFullScreen();

    PaintLyric paintLyric;
    QWidget* PaintBox = nullptr;
    QTimer* VideoTimer = nullptr;
    QImage frameBitmap;
    bool playing = false;
    VideoSettings settings;
    const LyricTimeline* lyricSource = nullptr;
    std::function<int32_t()> playPositionSource;
    QRect normalGeometry;
    bool screenHooked = false;
};
