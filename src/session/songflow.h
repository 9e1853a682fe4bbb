#pragma once
// The song commands of the main window without their dialogs and widgets:
// opening a song (menu or drop), the plus, the back-vocal mark, the companion
// player, saving a container, and the commands for the lyrics stored inside
// the song file. The window implements SongView and shows what these return.
#include <QString>
#include <QStringList>
#include <optional>

class PlaybackEngine;
class TextLines;
struct EditorState;
struct SongAudio;

namespace songflow {

// What opening a song does to the main window's controls.
class SongView {
public:
    virtual ~SongView() = default;
    virtual void setRefreshTimerActive(bool active) = 0;  // Timer
    virtual void scrollTimelineToTop() = 0;               // ScrollBox1
    virtual void setTimelineHeight(int height) = 0;       // PBox
    virtual void setTimelineVisible(bool visible) = 0;    // PBox
    virtual void processPendingEvents() = 0;
    virtual void clearPauseMark() = 0;                    // menuPauseMelody
    virtual void resetTempoBar() = 0;                     // TempTrackBar to 0 (tempo 0)
    virtual void showStatusPath(const QString& path) = 0; // StatusBar1 panel 0
    virtual void repaintTimeline() = 0;                   // PBox
    virtual void sendLyric() = 0;                         // the video window's SendLyric
};

struct SongContext {
    EditorState& state;     // songFileName, msPerPixel, timelineHeight, ..., lyrics
    TextLines& m;           // the text pane
    PlaybackEngine& engine;
    SongView& view;
};

// The lyric extensions and the dropped-file extensions; an extension is taken
// when it occurs anywhere in the literal.
inline const QString kLyricExtensions = QStringLiteral(".lyr.lyr+.lyric.elyr.lrc");
inline const QString kDropExtensions = QStringLiteral(".mp3.wav.pro+");

// Name filters of the open dialogs (Qt form of the documented filters). The
// song dialog offers WAV files in a second line.
QStringList openSongFilters();   // "quindo karaoke (*.mp3 *.pro+ .elyr)", "quindo karaoke (*.wav)"
QStringList addPlusFilters();    // "quindo karaoke (*.mp3)"
QStringList pictureFilters();    // "quindo karaoke (*.jpg)"
inline const QString kPictureDialogTitle = QStringLiteral("Выберите файл");

// The extension of a path's file name from its last dot, or empty.
QString fileExtension(const QString& path);

struct OpenResult {
    enum Status {
        NothingToOpen,  // no audio and no lyrics inside: nothing changed
        Opened,         // loaded and playing
        LoadFailed,     // the engine could not load it (no message)
        Error,          // message holds the error to show in a message box
    };
    Status status = NothingToOpen;
    QString audioPath;  // the file handed to LoadSong
    QString message;
};

// Opens a song: lyrics stored inside the chosen file, the MP3 of the same name
// preferred over a WAV, the engine's LoadSong, the timeline view, the lyrics
// through the companion lookup (a container's own song text only), the timer
// and playback from 0. Errors of the container reader, the engine and the
// lyrics reader end the opening with Error; the timer and the timeline panel
// are then as they were before.
OpenResult openSong(SongContext& ctx, const QString& path);

// Loads a song read by readSongAudio into the engine: the minus, then its plus
// when it has one. False when nothing could be loaded (the engine's previous
// song is released in every case).
bool loadSongAudio(PlaybackEngine& engine, const SongAudio& song);

// "Старт"/"Пауза" after "Стоп": the song named by songFileName is read and
// loaded again, paused at 0. message: a container's error to show, else empty.
struct ReloadResult {
    bool loaded = false;
    QString message;
};
ReloadResult reloadSong(PlaybackEngine& engine, const QString& songFileName);

// The file to open for dropped files, or empty to ignore the drop: the first
// file only; an ".elyr" (any case) gives the MP3 of the same name, using
// ".MP3" or ".mp3" as it exists (".MP3" when neither does); otherwise the
// file when its extension occurs in kDropExtensions.
QString dropTarget(const QStringList& files);

// "Добавить плюс" after the dialog: loads the chosen file as the plus when it
// exists. The start folder of the dialog is the folder of songFileName.
bool addPlus(PlaybackEngine& engine, const QString& chosen);
QString dialogFolder(const QString& songFileName);

// "Очистить данные о плюсе": releases the plus; when the plus was the audible
// track, playback stays stopped until the user plays again.
void clearPlusInfo(PlaybackEngine& engine);

// Puts "·" before the extension of path, or removes the first "·" when there
// is one; renames the file. False when the file does not exist or the rename
// fails; newPath (when given) receives the new name on success.
bool toggleBackVocalMark(const QString& path, QString* newPath = nullptr);
// The back-vocal command: the .elyr beside songFileName first, then the song;
// songFileName follows the song's rename when it succeeds.
void toggleBackVocal(EditorState& state);

// Hands the song to the companion player: a running one listening on the local
// socket socketName gets "playfile-" and the path (UTF-8, ended by a zero
// byte); otherwise program is started with the path as its one argument
// (directly, never through a shell). False when the song file does not exist
// or the program cannot be started.
struct PlayerTarget {
    QString socketName = QStringLiteral("quindo-player");
    QString program = QStringLiteral("quindo");
    int connectTimeoutMs = 300;
};
bool playInPlayer(const QString& songFileName, const PlayerTarget& target = PlayerTarget());

// "Сохранить в PRO+ формате" (picture = nullopt) and "... с JPG картинкой"
// (picture = the chosen file; empty when the dialog was cancelled). Saves the
// container beside songFileName: picture, song text, minus, plus. False when
// nothing was saved (no song, minus under 10 bytes, cancelled or missing
// picture). Raises EProError when the container cannot be written.
bool saveSongAsContainer(EditorState& state, PlaybackEngine& engine, const std::optional<QString>& picture,
                         bool saveFont, const QString& lyricFontName);

struct LyricWriteResult {
    enum Status {
        NotWritten,  // nothing to store, or no song open
        Written,
        TooLong,     // message: "Длинная лирика!", CR and the length
        Failed,      // message: why, and the path; the file is unchanged
    };
    Status status = NotWritten;
    QString message;
    // The window beeps after F5 when this is true (Written and TooLong).
    bool beep() const { return status == Written || status == TooLong; }
};

// Whether path names a song container (".pro+", any letter case).
bool isContainerPath(const QString& path);

// Stores text (empty: removes the lyrics) inside the song file at path: a
// container is written anew with it and its search words, an MP3 gets its tag
// block rewritten. Written only when the file, read back, gives the text.
LyricWriteResult storeLyricText(const QString& path, const QString& text, const QString& searchWords);

// F5 "Сохранить некодированную лирику" and the hidden "Сохранить лирику внутри
// mp3": the timed lyric text of the timeline stored inside songFileName; for a
// song container, the container is written anew with it
// (saveSongTextIntoContainer). Written only when the file, read back, gives
// the text; otherwise Failed.
LyricWriteResult saveLyricInsideSong(EditorState& state, bool saveFont, const QString& lyricFontName);
// Hidden "Удалить лирику внутри mp3": removes the Lyrics3 block and ID3v1 tag.
LyricWriteResult deleteLyricInsideSong(const EditorState& state);
// F8 "Очистить лирику": the lyrics inside the song are removed (the block
// stays, without LYR; a container loses its song text), then the timeline is
// emptied. The window then repaints
// the timeline and calls SendLyric.
LyricWriteResult clearLyric(EditorState& state);

}  // namespace songflow
