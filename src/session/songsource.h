#pragma once
// A song read from disk into memory: which audio file a chosen path stands for,
// the lyrics stored inside it, the backing track ("минус") and the vocal track
// ("плюс") as encoded bytes, a container's blocks and song text. Nothing here
// throws: every failure is a SessionResult with the message to show.
#include "sessionprompts.h"

#include <QByteArray>
#include <QString>
#include <memory>

class TEProFile;

namespace songsource {

// The lyric extensions and the dropped-file extensions; an extension is taken
// when it occurs anywhere in the literal.
inline const QString kLyricExtensions = QStringLiteral(".lyr.lyr+.lyric.elyr.lrc");
inline const QString kDropExtensions = QStringLiteral(".mp3.wav.pro+");

// The extension of a path's file name from its last dot, or empty.
QString fileExtension(const QString& path);

// What opening a chosen path would open.
struct Target {
    QString audioPath;     // the container, or the MP3 (preferred) or WAV of the same name; may be empty
    QString insideLyrics;  // lyrics stored inside the chosen file (not for containers)
    bool nothing = false;  // no audio and no lyrics inside: nothing to open
};
SessionResult resolve(const QString& path, Target& out);

struct Song {
    QString path;           // the audio file or the container
    QString kind;           // "mp3", "wav", "pro+", ...: the extension in lower case without the dot
    QByteArray minus;       // encoded bytes of the backing track
    QByteArray plus;        // encoded bytes of the vocal track; empty when there is none
    QString plusPath;       // the companion "+" file the plus came from (empty for a container)
    QString containerText;  // a container's song text
    bool isContainer = false;
    std::shared_ptr<TEProFile> container;
};

// Reads the song at path: a container's minus (required) and plus blocks and
// its song text, or an audio file and the companion "+" file beside it
// ("Песня.mp3" -> "Песня+.mp3"). Only regular files are opened. The minus must
// decode; a plus that does not decode is left out.
SessionResult read(const QString& path, Song& out);

// The companion "+" file of an audio path, or empty: none for names that
// already hold a "+" or are too short, and none that does not exist.
QString companionPlusPath(const QString& path);

// Reads an audio file that is to be the plus; it must decode.
SessionResult readPlus(const QString& path, QByteArray& out);

// Whether the bytes are audio one of the decoders plays.
bool decodes(const QByteArray& bytes);

// "Файл не найден!"-style messages: the text, a carriage return and the path.
QString notAudioMessage(const QString& path);

}  // namespace songsource
