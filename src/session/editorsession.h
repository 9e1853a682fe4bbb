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
#include "lyricformats.h"
#include "sessionprompts.h"
#include "songclock.h"
#include "timelinechange.h"
#include "vocalmarks.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class PlaybackEngine;
class QTimer;
class VocalAnalyzer;
namespace vocal {
struct VocalTrack;
}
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
        bool saveFont = false;   // SaveFont
        QString lyricFontName;   // lyricFontName
        bool normalize = true;   // Normalize
        QString lastSongFolder;  // LastSongFolder: where the open dialogs start without a song
        bool id3Lyrics = true;   // Id3Lyrics: F5 and F8 on an MP3 also set its SYLT and USLT frames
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
    // "Старт": plays from 0; after "Стоп" the song comes back first, with the
    // plus it had.
    SessionResult play();
    void stop();
    // "Пауза" (F2): the mark is this session's state.
    SessionResult togglePause();
    bool pauseMarked() const { return pauseMarked_; }
    // The pause button: pauses or plays on, leaving the pause mark alone.
    void pauseButton();
    // Moves playback to ms of the song (the song slider moved by the author).
    void seek(int32_t ms);
    // F3/F4: deltaMs from the position of the last refresh tick (the view
    // turns its visible height into the step); nothing at position 0.
    void rewindBy(int32_t deltaMs);
    void setTempo(int percent);  // -50..50, kept for the next song
    void setLevel(int percent);  // 0..100
    // The minus/plus button; plusAudibleChanged reports which one is heard.
    void switchPlus();
    bool plusAudible() const;
    // Ctrl+Space: plays from 1 s before the selected syllable.
    void playFromSelection();
    // Ctrl+L: repeats the selected syllable's line until called again (or a
    // song is opened); false when nothing is selected or no song plays.
    bool toggleLineLoop();
    bool lineLooping() const;

    // ---- Vocal analysis of the open song ----
    // While on, every song opened and every plus added or removed starts the
    // analysis of the minus and plus in the background (a newer song cancels
    // the running one). Off by default: the window switches it on.
    void setVocalAnalysisEnabled(bool on);
    const vocal::VocalTrack& vocalTrack() const;
    bool vocalAnalysisRunning() const;
    // The tap delay subtracted from every tap stamp, and whether taps and
    // drags snap to the vocal onsets: applied when set and when the analysis
    // ends, nowhere else.
    void setTapDelay(int32_t ms);
    void setSnapToVocal(bool on);
    // "Выровнять по вокалу" as one recorded step; false when there are no onsets.
    bool alignToVocal();

    // ---- Timeline commands (each one recorded step) ----
    void clearTimeline();  // "Очистить всю лирику"
    void clearEndTimes();
    void recalcEndTimes();
    void stretchLyric(bool slower);
    // "Лирика → Расставить по вокалу": the syllables of the timeline (or, on an
    // empty one, of the text pane's prepared text) placed on the syllable
    // starts of the voice, as one step. Returns how many it was sure of, -1
    // when there was nothing to place or no starts.
    int placeOnVocal(const VocalMarks& marks, const std::vector<float>& envelope, int stepMs);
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
    // "Экспорт лирики…": the timeline written in the format of the dialog's
    // filter (or of the typed extension; path gets the format's extension when
    // it has none), with the song's title, artist, album and length from the
    // bytes read when it opened. An error is shown and returned; an old file
    // at path is then left as it was.
    SessionResult exportLyrics(QString path, const QString& filter, const lyricformats::LyricWriteOptions& options);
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
    QString recoveryFilePath;  // the per-user data folder unless set otherwise
    int recoveryIntervalMs = 30000;
    void writeRecoveryNow();
    void waitForRecoveryWrites();
    // At start: offers recovered work and restores it.
    void offerRecovery();

signals:
    void timelineChanged(TimelineChange range);  // entries replaced; {0, old count, new count} for whole steps
    void repaintRequested();
    void songOpened(const QString& shownPath);  // the path the author chose
    void songLengthChanged(int32_t ms);
    void undoStateChanged();
    void playStateChanged(bool pauseMarked);
    void savedStateChanged(bool modified);
    void syncModeChanged(bool on);  // the text pane is read-only while tapping
    void focusPaneRequested();
    void plusChanged(bool available);
    void plusAudibleChanged(bool audible);
    void lineLoopChanged(bool on);
    void vocalAnalysisStarted();
    void vocalProgress(int percent);
    void vocalAnalysisFinished();  // vocalTrack() holds the result
    void vocalAnalysisFailed(const QString& message);
    void vocalAnalysisCleared();          // no song: nothing to analyse
    void lyricsWritten();                 // F5 wrote the song file (also a lyric that is too long)
    void fileSaved(const QString& path);  // F5 or a container save wrote this file
    void tapIgnored();                    // a tap while nothing plays moved no syllable

private:
    struct Recovery;
    // freshHistory: a song opened starts its own history; the same song read
    // again after a change made elsewhere keeps the work a step to undo.
    SessionResult loadSong(const QString& path, const QString& shownPath, const QString& insideLyrics,
                           bool freshHistory = true);
    SessionResult reloadSong();
    // Whether a write of path (F5, F8, the tag removal, the container save) may
    // go on when the file changed elsewhere; yesDoes names what "Да" does.
    bool confirmChangedOnDisk(const QString& path, const QString& yesDoes = QString());
    bool engineLoad(const QByteArray& minus, const QByteArray& plus, const QString& kind, const QString& plusKind);
    bool removeFirstLineMark();
    void beginWhole(const QString& label);
    bool endWhole();
    void discardRecovery();
    void emitWhole(int oldCount);
    void historyChanged();
    void restartVocalAnalysis();
    void applySnap();

    PlaybackEngine& engine_;
    TextLines& pane_;
    SessionPrompts& prompts_;
    EditorState state_;
    QString kind_;
    QByteArray minus_, plus_;
    QString plusKind_;
    DiskSnapshot disk_;  // what the open song's file held when it was read or saved last
    bool pauseMarked_ = false;
    QTimer* loopTimer_ = nullptr;
    int64_t loopStart_ = 0, loopEnd_ = 0;
    std::unique_ptr<VocalAnalyzer> analyzer_;
    bool analysisOn_ = false;
    bool analysisQueued_ = false;
    bool snapToVocal_ = false;
    QByteArray analysedMinus_, analysedPlus_;
    bool lastModified_ = false;
    int wholeCount_ = 0;
    std::unique_ptr<SongClock> clock_;
    std::unique_ptr<TimelineHistory> history_;
    std::unique_ptr<TimelineEditor> editor_;
    std::unique_ptr<TapSync> tapSync_;
    std::unique_ptr<TapUndo> tapUndo_;
    std::unique_ptr<Recovery> recovery_;
};
