/*
 * A tool window that shows the karaoke preview. While the window is visible and playing is set, a
 * timer fires every 100 ms. Each tick takes the play position, adds the lead from the last
 * settings, and has the PaintLyric layout draw into frameBitmap; VideoPaintBox reads that bitmap
 * through a reference and scales it onto itself. frameBitmap is kept at the paint box's
 * device-pixel size: resizes and screen changes rebuild it and resend the font parameters, because
 * the layout takes its frame size from the bitmap.
 */
#include "TVideoF.h"

#include "previewplacement.h"

#include "colorref.h"
#include "lyrictimeline.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

// Shows the composed frame; device pixels of the frame map one-to-one onto the screen.
class VideoPaintBox : public QWidget {
public:
    // frame refers to TVideoF's frameBitmap member, so reassigning that image in FormResize keeps
    // the reference valid.
    VideoPaintBox(QWidget* parent, const QImage& frame) : QWidget(parent), frame(frame) {
        setObjectName(QStringLiteral("PaintBox"));
        // Every paint covers the whole rect, so Qt need not erase the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::black);
        setPalette(pal);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (frame.isNull())
            p.fillRect(rect(), palette().color(QPalette::Window));
        else
            p.drawImage(QRectF(rect()), frame, QRectF(frame.rect()));
    }

private:
    const QImage& frame;
};

}  // namespace

TVideoF::TVideoF(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("VideoF"));
    setWindowTitle(QStringLiteral("Видео"));
    frameBitmap = QImage(kClientWidth, kClientHeight, QImage::Format_RGB32);
    frameBitmap.fill(Qt::black);
    // Created after frameBitmap is set up, because the paint box reads it from its first paint on.
    PaintBox = new VideoPaintBox(this, frameBitmap);
    VideoTimer = new QTimer(this);
    VideoTimer->setObjectName(QStringLiteral("VideoTimer"));
    VideoTimer->setInterval(100);
    connect(VideoTimer, &QTimer::timeout, this, &TVideoF::VideoTimerTimer);
    resize(kClientWidth, kClientHeight);
    PaintBox->setGeometry(rect());
}

bool TVideoF::timerActive() const { return VideoTimer->isActive(); }

QSize TVideoF::deviceSize() const {
    // Example: 320 × 240 at a pixel ratio of 1.5 gives 480 × 360.
    const qreal dpr = PaintBox->devicePixelRatioF();
    return QSize(qRound(PaintBox->width() * dpr), qRound(PaintBox->height() * dpr));
}

void TVideoF::SetPlaySong(bool optPlay) {
    playing = optPlay;
    // Starting while hidden is left to showEvent, which reads the stored playing flag.
    if (optPlay && isVisible())
        VideoTimer->start();
    else if (!optPlay)
        VideoTimer->stop();
}

void TVideoF::SendLyric() {
    if (isVisible() && lyricSource) paintLyric.SetLyric(*lyricSource);
}

void TVideoF::SendFontParameter(const VideoSettings& s) {
    settings = s;
    const TFontParameter param = fontParameterOf(s, argbToColorRef(PaintBox->palette().color(QPalette::Window).rgb()));
    // The frame size is taken from frameBitmap, so the parameters must be sent again after the
    // bitmap is replaced.
    paintLyric.SetFontParameter(frameBitmap.width(), frameBitmap.height(), s.fontName, param, 4, s.fly);
}

void TVideoF::FormResize() {
    const QSize size = deviceSize();
    // A zero-sized paint box keeps the old bitmap.
    if (size.isEmpty()) return;
    frameBitmap = QImage(size, QImage::Format_RGB32);
    frameBitmap.fill(PaintBox->palette().color(QPalette::Window));
    SendFontParameter(settings);
}

void TVideoF::VideoTimerTimer() {
    if (deviceSize() != frameBitmap.size()) FormResize();  // moved to a screen of another pixel ratio
    if (paintLyric.dispSyllables.empty()) {
        // No lyric (any more): the picture is the bare background, not the last frame of an old lyric.
        frameBitmap.fill(PaintBox->palette().color(QPalette::Window));
    } else {
        // With no position source, the frame is drawn for position 0.
        const int32_t position = playPositionSource ? playPositionSource() : 0;
        // The sum is done in 64 bits before the cast back.
        paintLyric.PaintLyricFrame(frameBitmap, int32_t(int64_t(position) + settings.lead));
    }
    PaintBox->update();
}

QPoint TVideoF::placeBeside(const QRect& mainFrame, const QSize& frameSize, const QRect& available,
                            const QRect& keepClear, const QRect& timeline) {
    return previewplacement::place(mainFrame, frameSize, available, keepClear, timeline, kGap);
}

void TVideoF::N27Click(const QRect& mainFrame, const QRect& available, const QRect& keepClear, const QRect& timeline) {
    if (isVisible()) {
        close();
        return;
    }
    QRect area = available;
    // The area falls back to the screen under the main window's centre, then the window's own
    // screen, then the primary screen; if none exists, area stays empty.
    if (area.isEmpty()) {
        QScreen* scr = QGuiApplication::screenAt(mainFrame.center());
        if (!scr) scr = screen() ? screen() : QGuiApplication::primaryScreen();
        if (scr) area = scr->availableGeometry();
    }
    // The window leaves full screen first, so the resize to 320 × 240 takes effect.
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    resize(kClientWidth, kClientHeight);
    move(placeBeside(mainFrame, frameGeometry().size(), area, keepClear, timeline));
    show();
    // The window frame is known only once the window exists: place it again with its real size.
    const QPoint place = placeBeside(mainFrame, frameGeometry().size(), area, keepClear, timeline);
    if (frameGeometry().topLeft() != place) move(place);
}

void TVideoF::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PaintBox->setGeometry(rect());
    FormResize();
}

void TVideoF::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!screenHooked && windowHandle()) {
        screenHooked = true;
        // windowHandle exists only once the window is shown, so the hook is made here, and
        // screenHooked keeps it to one connection.
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { FormResize(); });
    }
    // SendLyric skips lyric changes while the window is hidden, so the lyric is sent again on
    // every show.
    SendLyric();
    if (playing)
        VideoTimer->start();
    else
        VideoTimer->stop();
}

void TVideoF::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The timer stops while hidden; showEvent restarts it if playing is set.
    VideoTimer->stop();
}

void TVideoF::closeEvent(QCloseEvent* event) {
    VideoTimer->stop();
    event->accept();
}

void TVideoF::toggleFullScreen() {
    if (isFullScreen()) {
        showNormal();
        if (normalGeometry.isValid()) setGeometry(normalGeometry);
        return;
    }
    normalGeometry = geometry();
    QScreen* s = windowHandle() ? windowHandle()->screen() : screen();
    // The window first covers the whole of its current screen, so full screen opens on that
    // screen.
    if (s) setGeometry(s->geometry());
    showFullScreen();
}

void TVideoF::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        toggleFullScreen();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TVideoF::keyPressEvent(QKeyEvent* event) {
    // Escape only leaves full screen; in any other case the key goes to QWidget.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        toggleFullScreen();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
