#pragma once
// The main window `TmainF`: owns the session, the engine and its views (menus,
// timing pane, text pane and commands, transport bar), lays them out and runs
// the refresh timer. The menus call the session's commands and the views.
#include "editorstate.h"
#include "sessionprompts.h"
#include "layoutrules.h"
#include "settings.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QLabel;
class QSplitter;
class QTimer;
class MainMenus;
class RecentSongsMenu;
class TextCommands;
class TextPaneWidget;
class TimingPane;
class VideoPreviewLink;
class EditorSession;
class PlaybackEngine;
class TransportBar;
class VocalAids;

struct MainWindowOptions {
    QString exeDir;         // folder of the executable (settings file, dictionaries)
    QString userConfigDir;  // used when exeDir is not writable
};

class MainWindow : public QMainWindow {
    Q_OBJECT
    // Questions and errors of the session and the window: message boxes, or
    // the prompts installed by setPrompts.
    class WindowPrompts;
    std::unique_ptr<WindowPrompts> prompts_;

public:
    explicit MainWindow(const MainWindowOptions& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    static MainWindowOptions defaultOptions();

    // The editing session that owns the open song and the timing work, the
    // playback engine, the text pane and the settings; the window shows them and
    // calls the session's commands.
    EditorSession& session() const { return *session_; }
    PlaybackEngine& engine() const { return *engine_; }
    TextPaneWidget& textPane() const { return *pane_; }
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }

    // Loads (true) or saves (false) the settings file. Saving reports a failure
    // (a message box titled "Настройки") and returns false.
    bool openSaveSetup(bool optOpen);

    // Questions, errors and file choices go to prompts instead of message boxes
    // and dialogs (tests, scripts); null gives the boxes back.
    void setPrompts(std::unique_ptr<SessionPrompts> prompts);
    SessionPrompts* installedPrompts() const;
    // An error for the author (a message box titled as the window).
    void showError(const QString& text);

    // The refresh timer's tick: the heard position, the time left, the timeline.
    void TimerTimer();
    // The splitter between the timeline and the text pane moved (layout rules).
    void splitterMoved();

    // Spell checking and the other commands of the text pane.
    TextCommands& textCommands() const { return *textCommands_; }

    // A file from the command line or from a later start: the window comes
    // forward and opens it as a drop of it would (empty: only forward).
    void openFromOutside(const QString& path);

    QString exeDir() const { return options_.exeDir; }
    QString settingsWritePath() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;  // MainWindowSongs.cpp
    void dropEvent(QDropEvent* event) override;            // MainWindowSongs.cpp

private:
    PlaybackEngine* const engine_;
    TextPaneWidget* const pane_;
    EditorSession* const session_;
    Settings settings_;

    // Components (designer names).
    QSplitter* Splitter1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* statusPanel0 = nullptr;
    QLabel* statusPanel1 = nullptr;
    QTimer* Timer = nullptr;

    VocalAids* vocalAids = nullptr;  // the vocal lane and the timing aids (VocalAids.cpp)

    void wireAudio();         // opens the output (PlayerInit) and connects the controls
    void closeAudio();        // PlayerInit(false) while the window closes
    void wireOutputDevice();  // "Настройки → Устройство вывода" and the loss of the device
    void wireSongs();
    void wireRecentSongs();  // after the settings are read
    void showCaption();
    void buildComponents();
    void FormResize();
    // The timeline changed: the video window lays its lines out again.
    void lyricChanged();
    // "Настройки…": opens (or raises) the settings dialog (MainWindowSetup.cpp).
    void setupShowMenuClick();

    TransportBar* transportBar_ = nullptr;    // tempo, level, plus, pause, song slider
    MainMenus* menus_ = nullptr;              // the menu bar
    TimingPane* timingPane_ = nullptr;        // the timeline in its scroll box, the tapping buttons
    TextCommands* textCommands_ = nullptr;    // the "Текст" menu, the text popup, the spell check
    VideoPreviewLink* preview_ = nullptr;     // the karaoke preview window, the video saves
    RecentSongsMenu* recentSongs_ = nullptr;  // the songs opened last, in "Файл"

    MainWindowOptions options_;
    SettingsLocation settingsLocation_;
    int lastPanelWidth_ = 209;
};
