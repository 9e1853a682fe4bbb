// The main window's side of the karaoke preview window.
#include "MainWindow.h"
#include "MainMenus.h"
#include "RenderVideoDialog.h"
#include "TVideoF.h"
#include "editorsession.h"
#include "playbackengine.h"

#include <QAction>

namespace {

VideoSettings videoSettingsOf(const Settings& s) {
    VideoSettings v;
    v.fontName = s.VideoFontName;
    v.bold = s.VideoBoldText != 0;
    v.fly = s.VideoFlyText != 0;
    v.colorText = s.VideoColorText;
    v.colorPaintText = s.VideoColorPaintText;
    v.colorBorder = s.VideoColorBorder;
    v.colorPaintBorder = s.VideoColorPaintBorder;
    return v;
}

}  // namespace

void MainWindow::setupVideoWindow() {
    VideoF = new TVideoF(this);
    VideoF->setLyricSource(&session_->timeline());
    VideoF->setPlayPositionSource([this] { return session_->state().playPosition; });
    connect(&menus_->videoItem(), &QAction::triggered, this, [this] { VideoF->N27Click(frameGeometry()); });
    sendVideoSettings();  // start-up: the settings are read by now
    // "Видео → Сохранить видео…"; the song's bytes are copied, so the render does not depend on the song staying open.
    RenderVideoDialog::attach(this, &menus_->videoItem(), [this] {
        auto copy = [](const QByteArray& b) { return QByteArray(b.constData(), b.size()); };
        return RenderSource{session_->timeline().arrLyric, videoSettingsOf(settings_), copy(session_->minusBytes()),
                            copy(session_->plusBytes()), session_->songPath()};
    });
}

void MainWindow::sendVideoSettings() {
    if (VideoF) VideoF->SendFontParameter(videoSettingsOf(settings_));
}
