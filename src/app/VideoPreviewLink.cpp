#include "VideoPreviewLink.h"

#include <QMainWindow>
#include <QMenuBar>
#include "MainMenus.h"
#include "RenderVideoDialog.h"
#include "TVideoF.h"
#include "editorsession.h"
#include "playbackengine.h"
#include "settings.h"

#include <QAction>

VideoPreviewLink::VideoPreviewLink(EditorSession& session, PlaybackEngine& engine, const Settings& settings,
                                   const MainMenus& menus, QWidget* window)
    : QObject(window), session_(session), settings_(settings) {
    QAction& videoItem = menus.item("N27");
    VideoF = new TVideoF(window);
    VideoF->setLyricSource(&session_.timeline());
    VideoF->setPlayPositionSource([this] { return session_.state().playPosition; });
    connect(&videoItem, &QAction::triggered, this, [this, window] {
        // The preview covers neither the main window's menus nor its timeline.
        QRect menus, timeline;
        if (auto* main = qobject_cast<QMainWindow*>(window); main && main->menuBar())
            menus = QRect(main->menuBar()->mapToGlobal(QPoint(0, 0)), main->menuBar()->size());
        if (auto* box = window->findChild<QWidget*>(QStringLiteral("ScrollBox1")))
            timeline = QRect(box->mapToGlobal(QPoint(0, 0)), box->size());
        VideoF->N27Click(window->frameGeometry(), QRect(), menus, timeline);
    });
    connect(&engine, &PlaybackEngine::songLoadedChanged, this, [this](bool loaded) { VideoF->SetPlaySong(loaded); });
    sendSettings();  // start-up: the settings are read by now
    // "Сохранить видео…" and "Сохранить CD+G…" take a copy of the song's bytes,
    // so the save does not depend on the song staying open.
    auto source = [this] {
        auto copy = [](const QByteArray& b) { return QByteArray(b.constData(), b.size()); };
        return RenderSource{session_.timeline().arrLyric, videoSettingsOf(settings_), copy(session_.minusBytes()),
                            copy(session_.plusBytes()), session_.songPath()};
    };
    connect(&menus.item("actSaveVideo"), &QAction::triggered, this,
            [window, source] { RenderVideoDialog::saveVideo(window, source()); });
    connect(&menus.item("actSaveCdg"), &QAction::triggered, this,
            [window, source] { RenderVideoDialog::saveCdg(window, source()); });
}

void VideoPreviewLink::sendSettings() { VideoF->SendFontParameter(videoSettingsOf(settings_)); }

void VideoPreviewLink::sendLyric() { VideoF->SendLyric(); }

void VideoPreviewLink::stop() { VideoF->SetPlaySong(false); }
