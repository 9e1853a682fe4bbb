#pragma once
// A song read from disk into memory: which audio file a chosen path stands for,
// the lyrics stored inside it, the backing track ("минус") and the vocal track
// ("плюс") as encoded bytes, a container's blocks and song text. Nothing here
// throws: every failure is a SessionResult with the message to show.
#include "sessionprompts.h"

#include <QByteArray>
#include <QString>

namespace songsource {

// The lyric extensions; an extension is taken when it occurs anywhere in the
// literal (the dropped-file extensions are songflow::kDropExtensions).
inline const QString kLyricExtensions = QStringLiteral(".lyr.lyr+.lyric.elyr.lrc");

// What opening a chosen path would open.
struct Target {
    QString audioPath;     // the container, or the MP3 (preferred) or WAV of the same name; may be empty
    QString insideLyrics;  // lyrics stored inside the chosen file (not for containers)
    bool nothing = false;  // no audio and no lyrics inside: nothing to open
};
SessionResult resolve(const QString& path, Target& out);

struct Song {
    QString path;                // the audio file or the container
    QString kind;                // "mp3", "wav", "pro+", ...: the extension in lower case without the dot
    QByteArray minus;            // encoded bytes of the backing track
    QByteArray plus;             // encoded bytes of the vocal track; empty when there is none
    QString plusPath;            // the companion "+" file the plus came from (empty for a container)
    QString containerText;       // a container's song text
    QString containerTextError;  // why a container's song text could not be read (the audio still plays)
    bool isContainer = false;
};

// Reads the song at path through the files layer (readSongAudio): a
// container's minus (required) and plus blocks and its song text, or an audio
// file and the companion "+" file beside it. The minus must decode; a plus
// that does not decode is left out.
SessionResult read(const QString& path, Song& out);

// Reads an audio file that is to be the plus; it must decode.
SessionResult readPlus(const QString& path, QByteArray& out);

// Whether the bytes are audio one of the decoders plays; kind is the file's
// extension without the dot ("mp3", "wav"...), a hint for the decoder.
bool decodes(const QByteArray& bytes, const QString& kind);

// "Файл не найден!"-style messages: the text, a carriage return and the path.
QString notAudioMessage(const QString& path);

}  // namespace songsource
