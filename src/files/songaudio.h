#pragma once
// The encoded audio of a song as the playback engine takes it: the minus and
// the plus read from a plain sound file (with its companion "+" file beside
// it) or from the blocks of a song container (.pro+). The engine plays bytes;
// finding and reading them is done here.
#include <QByteArray>
#include <QString>

struct SongAudio {
    enum Status {
        Loaded,          // minus holds the song's audio
        Unreadable,      // no such file, not a regular file, or it cannot be read (no message)
        ContainerError,  // a container that cannot be used: message says why (with the path)
    };
    Status status = Unreadable;
    QString message;
    QByteArray minus;
    QByteArray plus;             // empty when the song has no plus
    bool isContainer = false;    // read from a .pro+ container
    QString containerText;       // a container's own song text (empty otherwise)
    QString containerTextError;  // why a container's song text could not be read (audio still usable)
    QString plusPath;            // the companion "+" file the plus was read from
    QString extension;           // lower-case extension of the file the minus came from (".mp3", ".pro+"...)

    bool ok() const { return status == Loaded; }
};

// The companion "+" file of a plain song: the path without its last four
// characters, "+", then the extension ("a.wav" -> "a+.wav", "x.flac" ->
// "x.+.flac"); empty for a path of four characters or fewer or one that
// already holds a "+". Whether it exists is not checked.
QString companionPlusPath(const QString& songPath);

// Reads a song's audio. A name ending in ".pro+" (any case) is read as a
// container: its minus and plus blocks; a container without a minus gives
// ContainerError "Не найден минус в файле!", CR, path; any other container
// fault gives the container reader's message. Any other file is the minus
// itself, and its companion "+" file, when it is a regular file that can be
// read, is the plus.
SongAudio readSongAudio(const QString& path);

// Reads one sound file whole (a plus chosen by the user). False when it is no
// regular file, cannot be read or is larger than a container may be.
bool readSoundFile(const QString& path, QByteArray& out);
