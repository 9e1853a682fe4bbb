#pragma once
// The editing session: the one owner of the open song and of the timing work
// on it. It holds the song (path, kind, minus and plus bytes, container,
// length), the lyric timeline with its block selection, the undo history with
// the crash-recovery writer and the song clock, and offers every command that
// opens, saves or changes them. The timeline is changed only here: every
// change is a recorded step of the history. Questions and errors go through
// SessionPrompts; commands that can fail return a SessionResult and never
// throw. QtCore only: the window is one view of it, tests drive it headless.
#include "disksnapshot.h"
#include "editorstate.h"
#include "sessionprompts.h"
#include "songclock.h"
#include "timelinechange.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class PlaybackEngine;
class TapSync;
class TapUndo;
class TextLines;
class TimelineEditor;
class TimelineHistory;

class EditorSession : public QObject {
    Q_OBJECT
public:
    // What the session reads from the settings at the moment of use.
    struct Options {
        bool saveFont = false;       // SaveFont
        QString lyricFontName;       // lyricFontName
        bool normalize = true;       // Normalize
        QString lastSongFolder;      // LastSongFolder: where the open dialogs start without a song
    };

    EditorSession(PlaybackEngine& engine, TextLines& pane, SessionPrompts& prompts, QObject* parent = nullptr);
    ~EditorSession() override;

    std::function<Options()> options;

    // ---- What the views read ----
    const EditorState& state() const { return state_; }
    const LyricTimeline& timeline() const { return state_.lyrics; }
    const QString& songPath() const { return state_.songFileName; }
    const QString& songKind() const { return kind_; }
    const QByteArray& minusBytes() const { return minus_; }
    const QByteArray& plusBytes() const { return plus_; }
    int32_t songLength() const { return state_.songLength; }
    bool hasSong() const { return !state_.songFileName.isEmpty(); }
    SongClock& clock();
    PlaybackEngine& engine() { return engine_; }
    const TimelineHistory& history() const { return *history_; }
    // Where the clock reads the position: the engine, or (tests) another clock.
    void setClockSource(SongClock* source);
    // Bound to this session: every change they make is recorded.
    TapSync& tapSync() { return *tapSync_; }
    TimelineEditor& timelineEditor() { return *editor_; }

    // ---- View values (not the timing work) ----
    // Zoom: the one stored value is percentLyric; ms per pixel follows from it.
    void setZoomPercent(int32_t percentLyric);
    static int32_t msPerPixelFor(int32_t percentLyric);
    void setTimelineHeight(int32_t pixels) { state_.timelineHeight = pixels; }
    // The refresh tick: the heard position and the cursor row.
    int32_t updatePlayPosition();
    void setSongLength(int32_t ms) { state_.songLength = ms; }  // a song without audio (tests, tools)

    // ---- Songs ----
    // Opens a song (menu or drop): asks about unsaved timing work first. A song
    // that cannot be read or does not decode leaves the open song as it was.
    // A container whose song text cannot be read opens (it plays) and the
    // result carries why its lyrics were not loaded.
    SessionResult openSong(const QString& path);
    SessionResult openSongWithDialog();
    // Where the open dialogs start: the open song's folder, else the folder of
    // the song opened last while it exists.
    QString dialogFolder() const;
    // Dropped files: the first only; ".elyr" opens the MP3 of the same name.
    SessionResult dropFiles(const QStringList& files);
    static QString dropTarget(const QStringList& files);
    SessionResult addPlus(const QString& path);
    SessionResult addPlusWithDialog();
    void clearPlus();
    void toggleBackVocal();
    bool playInPlayer();
    // F5: the timed lyric text stored inside the song file. When the file was
    // changed on disk since it was opened (another window, another program),
    // the author is asked first: Да overwrites it, Нет reads it again (the
    // timing work is written to the recovery copy first and stays a step to
    // undo), Отмена saves nothing. The container save asks the same about the
    // open container.
    SessionResult saveLyricsToSong();
    SessionResult deleteLyricsInSong();
    // F8: the lyrics in the song file removed, then the timeline emptied.
    SessionResult clearLyricsInSong();
    // "Сохранить в PRO+ формате": withPicture asks for a JPEG first.
    SessionResult saveContainer(bool withPicture);

    // ---- Playback ("Мелодия") ----
    // "Старт": from 0; after "Стоп" the song is read again from its file.
    SessionResult play();
    void stop();
    // "Пауза" (F2): the mark is this session's state.
    SessionResult togglePause();
    bool pauseMarked() const { return pauseMarked_; }

    // ---- Timeline commands (each one recorded step) ----
    void clearTimeline();          // "Очистить всю лирику"
    void clearEndTimes();
    void recalcEndTimes();
    void stretchLyric(bool slower);
    // Replaces the whole timeline (recovered work, imported lyrics).
    void replaceTimeline(const LyricTimeline& timeline, const QString& label);
    // Starts the timing work afresh on a timeline that is saved work (what a
    // song file or a tool hands over): the block selection goes, the history
    // starts empty and the state counts as saved.
    void loadTimeline(const LyricTimeline& timeline);
    // A lyric file of another program (LRC, ASS, TTML, WebVTT, SRT) onto the
    // timeline as one step "импорт лирики", after the unsaved-work question;
    // the text pane is rebuilt from it. A file that cannot be read changes
    // nothing and its error is shown and returned.
    SessionResult importLyrics(const QString& path);
    void setBlock(int32_t begin, int32_t end);
    // A drag ends: its moves are one step.
    void endDrag();
    bool undo();
    bool redo();

    // ---- Saved state and crash recovery ----
    bool modified() const;
    // The timeline as it is now is what the song file holds.
    void markSaved();
    // Asks "Сохранить лирику в файл песни?" when there is unsaved work; false:
    // keep the song open (cancelled, or the save failed).
    bool confirmLoseWork();
    QString recoveryFilePath;       // the per-user data folder unless set otherwise
    int recoveryIntervalMs = 30000;
    void writeRecoveryNow();
    void waitForRecoveryWrites();
    // At start: offers recovered work and restores it.
    void offerRecovery();

signals:
    void timelineChanged(TimelineChange range);  // entries replaced; {0, old count, new count} for whole steps
    void repaintRequested();
    void songOpened(const QString& shownPath);    // the path the author chose
    void songLengthChanged(int32_t ms);
    void undoStateChanged();
    void playStateChanged(bool pauseMarked);
    void savedStateChanged(bool modified);
    void syncModeChanged(bool on);  // the text pane is read-only while tapping
    void focusPaneRequested();
    void plusChanged(bool available);
    void lyricsWritten();  // F5 wrote the song file (also a lyric that is too long)

private:
    struct Recovery;
    SessionResult loadSong(const QString& path, const QString& shownPath, const QString& insideLyrics);
    SessionResult reloadSong();
    // Whether the save of path may go on (see saveLyricsToSong).
    bool confirmChangedOnDisk(const QString& path);
    bool engineLoad(const QByteArray& minus, const QByteArray& plus, const QString& kind, const QString& plusKind);
    bool removeFirstLineMark();
    void beginWhole(const QString& label);
    bool endWhole();
    void discardRecovery();
    void emitWhole(int oldCount);
    void historyChanged();

    PlaybackEngine& engine_;
    TextLines& pane_;
    SessionPrompts& prompts_;
    EditorState state_;
    QString kind_;
    QByteArray minus_, plus_;
    QString plusKind_;
    DiskSnapshot disk_;  // what the open song's file held when it was read or saved last
    bool pauseMarked_ = false;
    bool lastModified_ = false;
    int wholeCount_ = 0;
    std::unique_ptr<SongClock> clock_;
    std::unique_ptr<TimelineHistory> history_;
    std::unique_ptr<TimelineEditor> editor_;
    std::unique_ptr<TapSync> tapSync_;
    std::unique_ptr<TapUndo> tapUndo_;
    std::unique_ptr<Recovery> recovery_;
};
