#pragma once
// The karaoke preview window `TVideoF` and the saves of "Видео" as a
// view of the session: the preview shows the session's timeline at the heard
// position, plays while a song is loaded and takes the video settings.
#include <QObject>

class EditorSession;
class PlaybackEngine;
class MainMenus;
class QWidget;
class TVideoF;
struct Settings;

class VideoPreviewLink : public QObject {
    Q_OBJECT
public:
    // "Видео" shows and hides the preview beside window; answers the menu's
    // "Сохранить видео…" and "Сохранить CD+G…".
    VideoPreviewLink(EditorSession& session, PlaybackEngine& engine, const Settings& settings, const MainMenus& menus,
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
