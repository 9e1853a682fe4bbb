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

// The time the song's lyrics were last saved: the newest modification time of
// the song file and of the lyric file beside it (".elyr"); invalid when neither exists.
QDateTime savedLyricsTime(const QString& songPath);
// Whether the snapshot holds work newer than what the song's files hold.
bool newerThanSaved(const Snapshot& s);

// "recovery.qlyr" in the per-user data folder.
QString defaultPath();

}  // namespace recovery
