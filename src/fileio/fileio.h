#pragma once
// Reading and replacing whole files safely.
//
// Every reader of a path chosen by the user opens it through openRegularFile:
// only regular files are opened, and a FIFO, a device, a directory or a loop
// of symbolic links is refused at once instead of blocking the caller.
//
// Every writer replaces a file through a new file beside it: the new file is
// written, flushed to the disk and read back, then renamed over the old one,
// and the folder is flushed. A failure or a crash at any moment leaves either
// the old file or the new one, never a mixture.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace fileio {

// Opens path read-only when it names a regular file (links followed). Never
// blocks. On failure f stays closed and error (when given) says why: the
// system's reason, or that the path is not a regular file.
bool openRegularFile(QFile& f, const QString& path, QString* error = nullptr);

// Whether path names a regular file (links followed); never opens it.
bool isRegularFile(const QString& path);

// The regular file path names; when there is none, the regular file in the
// same folder whose name differs from it in letter case only (the first in
// name order), so that "X.MP3" is found for "X.mp3". Empty when neither exists.
QString findFileAnyCase(const QString& path);

// Writes bytes to a new file beside path and renames it over path only when
// every byte was written and flushed; on failure the old file is untouched and
// error (when given) says why.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Reads a whole regular file, refusing files larger than maxBytes. Returns
// false (with error) when the file cannot be opened or is too large.
bool readWholeFile(const QString& path, QByteArray& out, qint64 maxBytes, QString* error = nullptr);

// Replaces everything of path from byte keep on by tail: a new file holding
// the first keep bytes of path and then tail is written beside it and renamed
// over it. expectedSize (when not negative) is the size path must still have,
// so that a file changed by someone else meanwhile is not overwritten. The
// mode of the old file is kept. On failure path is untouched and error says
// why (the system's reason). Files left beside path by an earlier rewrite that
// was cut off are removed first.
bool replaceTailAtomically(const QString& path, qint64 keep, QByteArrayView tail, qint64 expectedSize = -1,
                           QString* error = nullptr);

// Replaces path by head, then the bytes [from, to) of path, then tail, in one
// new file renamed over it, as replaceTailAtomically does (expectedSize, the
// mode, the failures). The kept bytes are copied by the kernel where it can.
bool replaceRangeAtomically(const QString& path, QByteArrayView head, qint64 from, qint64 to, QByteArrayView tail,
                            qint64 expectedSize = -1, QString* error = nullptr);

// Removes the files that a rewrite of path cut off by a crash left beside it
// (named after path, as the writers above name their new files).
void removeStaleTemporaries(const QString& path);

// Test hook: called with the name of each step of the writers above, in this
// order: "created" (the new file exists, empty), "copied" (the kept bytes are
// in it), "written" (all of it), "synced" (flushed to the disk), "renamed"
// (it has replaced the old file), "done" (the folder is flushed).
using StepHook = void (*)(const char* step);
void setStepHook(StepHook hook);

}  // namespace fileio
