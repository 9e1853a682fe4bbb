#pragma once
// The karaoke preview window `TVideoF` and "Видео → Сохранить видео…" as a
// view of the session: the preview shows the session's timeline at the heard
// position, plays while a song is loaded and takes the video settings.
#include <QObject>

class EditorSession;
class PlaybackEngine;
class QAction;
class QWidget;
class TVideoF;
struct Settings;

class VideoPreviewLink : public QObject {
    Q_OBJECT
public:
    // videoItem ("Видео") shows and hides the preview beside window.
    VideoPreviewLink(EditorSession& session, PlaybackEngine& engine, const Settings& settings, QAction& videoItem,
                     QWidget* window);

    // The video settings to the preview (the settings dialog's video "Применить").
    void sendSettings();
    // The timeline changed: the preview lays its lines out again.
    void sendLyric();
    // The window closes: the preview stops.
    void stop();

private:
    EditorSession& session_;
    const Settings& settings_;
    TVideoF* VideoF = nullptr;
};
