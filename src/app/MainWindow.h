#pragma once
// The main window `TmainF`: owns the session, the engine and its views (menus,
// timing pane, text pane and commands, transport bar), lays them out and runs
// the refresh timer. Commands delegate to the session.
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

    // The refresh timer's tick.
    void TimerTimer();
    // Repaints the timeline panel.
    void repaintTimeline();
    // Every command that changes the timeline ends here (the video window re-lays out).
    void lyricChanged();

    // Layout rules.
    void FormResize();
    void splitterMoved();

    // Commands of the "Лирика" menu that act on the whole timeline.
    void menuClearLyricClick();
    void clearEndTimeLyricMenuClick();
    void recalcLyricEndTimeMenuClick();
    void tempLyricUpMenuClick();
    void tempLyricDownMenuClick();
    void menuScaleIncrementClick();
    void menuScaleDecrementClick();
    void menuSaveFontClick();

    // The "Настройки" command: opens (or raises) the settings dialog (MainWindowSetup.cpp).
    void setupShowMenuClick();
    // --- Text commands and spell checking (TextCommands) ---
    // Discovers the dictionaries and chooses settings.dictID; runs once, from the
    // event loop right after the window is shown (the chosen dictionary loads on
    // a worker) or, at the latest, when the spell check is first opened.
    void orfoStartUp(bool loadInBackground = true);
    // "Проверить орфографию": the spell-check dialog, modal.
    void checkOrfoMenuClick();
    QString dictionariesFolder() const;
    // --- end of text commands ---

    // The video settings to the karaoke preview window (the settings dialog's video "Применить").
    void sendVideoSettings();

    // --- The tapping buttons (TimingPane) ---
    void StartSynhroButtonClick();
    void SendLyricButtonClick();
    void SpeedButton2Click();
    // --- end of tapping buttons ---

    // --- Undo history and unsaved timing work (the session's) ---
    void undoMenuClick();
    void redoMenuClick();
    // Timing work not yet in the song file.
    bool timingModified() const;
    void markTimingSaved();
    // Asks "Сохранить лирику в файл песни?" when there is unsaved timing work.
    // False: keep the editor and the song (cancelled, or the save failed).
    bool confirmLoseTimingWork();
    // Crash recovery (the session's writer).
    void writeRecoveryNow();
    void waitForRecoveryWrites();
    // At start: offers recovered work ("Восстановить несохранённую лирику?").
    void offerRecovery();
    // --- end of undo history ---

    // ---- Songs (MainWindowSongs.cpp): opening a song (menu and drop), the
    // plus, the back-vocal mark, the companion player, container saves and the
    // lyrics stored inside the song file.
    void openSong(const QString& path);  // shows an error in a message box
    void dropFiles(const QStringList& files);  // files dropped on the window
    // A file from the command line or from a later start: the window comes
    // forward and opens it as a drop of it would (empty: only forward).
    void openFromOutside(const QString& path);
    void openMP3MenuClick();
    void NaddPlusClick();
    void NDeletePlusInfoClick();
    void NbekClick();
    void playInPlayerMenuClick();
    void ePRO1Click();
    void PRO1Click();
    void saveLyricMenuClick();  // F5 and the hidden "Сохранить лирику внутри mp3"
    void deleteLyricMp3Click();
    void clearLyricMenuClick();  // F8
    // ---- end of songs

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

    void wireAudio();   // opens the output (PlayerInit) and connects the controls
    void closeAudio();  // PlayerInit(false) while the window closes
    void wireSongs();
    void wireRecentSongs();  // after the settings are read
    void showCaption();
    void buildComponents();

    TransportBar* transportBar_ = nullptr;  // tempo, level, plus, pause, song slider
    MainMenus* menus_ = nullptr;  // the menu bar
    TimingPane* timingPane_ = nullptr;  // the timeline in its scroll box, the tapping buttons
    TextCommands* textCommands_ = nullptr;  // the "Текст" menu, the text popup, the spell check
    VideoPreviewLink* preview_ = nullptr;  // the karaoke preview window, "Сохранить видео…"
    RecentSongsMenu* recentSongs_ = nullptr;  // the songs opened last, in "Файл"

    MainWindowOptions options_;
    SettingsLocation settingsLocation_;
    int lastPanelWidth_ = 209;
};
