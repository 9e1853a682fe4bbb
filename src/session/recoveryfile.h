#pragma once
// The recovery file of unsaved timing work: the song's path, when it was
// written, and the timed lyric text of the timeline. Written while the
// timeline has changes that are not in the song file; read at the next start.
#include "lyrictimeline.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace recovery {

struct Snapshot {
    QString songPath;
    QDateTime written;  // UTC
    LyricTimeline timeline;
};

// The file's bytes (UTF-8):
//   QUINDO-RECOVERY 1
//   song=<path>
//   written=<ISO 8601 UTC with milliseconds>
//   <empty line>
//   <timed lyric text; nothing for an empty timeline>
QByteArray buildBytes(const QString& songPath, const QDateTime& written, const LyricTimeline& timeline);

// Parses the bytes; false for anything that is not a complete recovery file.
bool parseBytes(QByteArrayView bytes, Snapshot& out);

// Largest file accepted by read.
constexpr qint64 kMaxBytes = 64ll * 1024 * 1024;

bool read(const QString& path, Snapshot& out);
// Replaces the file atomically; error says why it failed.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The timed lyrics the song's files hold now, read as opening the song reads
// them: a container's song text, the lyrics inside the song file, else the
// lyric files beside it. False when the song file is missing or they cannot be
// read.
bool loadSavedLyrics(const QString& songPath, LyricTimeline& out);

// What the start of the program does with a recovery file it found.
struct Offer {
    enum Kind {
        Discard,      // the song's files hold the same lyrics: nothing to recover
        WithSong,     // ask; on yes open the song, then put the timeline back
        WithoutSong,  // the song is no longer where it was: ask, saying so; on
                      // yes put the timeline and the text back without a song
    };
    Kind kind = Discard;
    QString question;  // the text of the question, for the two offers
};
// Compares the snapshot's lyrics with what the song's files hold (the content,
// never the files' times: a save that was cut off still changes those).
Offer decideOffer(const Snapshot& s);

// "recovery.qlyr" in the per-user data folder.
QString defaultPath();

}  // namespace recovery
