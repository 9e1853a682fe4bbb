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
//
// The file replaced is the one a symbolic link leads to; an existing output
// that is no regular file (a FIFO, a device, a folder, a link that leads
// nowhere or in a loop) is refused with "Это не обычный файл: PATH". A file
// with more than one hard link keeps its links: the new bytes are copied into
// it in place, under a backup copy of the old bytes beside it
// (".NAME.quindo-XXXXXXXX.old"); a crash in between leaves the backup, which
// the next write or opening of that file copies back.
//
// While a writer replaces a file it holds an exclusive advisory lock (flock)
// on it, so two writers of one file (the editor, quindo-cli, another window)
// take turns. Each new file beside the target has a name of its own and is
// locked by its writer while it lives: clean-up removes only new files whose
// writer is gone (no lock), never a live one.
//
// The disk starts writing while the copy goes on, so that the final flush has
// little left to do; the old file's blocks are freed after the write returns.
//
// A size limit (RLIMIT_FSIZE) fails the write with "файл больше допустимого
// размера" like a full disk: the writers ignore SIGXFSZ.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

namespace fileio {

// The system's reason for an errno value, in Russian.
QString systemReason(int err);
// "Это не обычный файл: " and the path.
QString notRegularFileMessage(const QString& path);

// Opens path read-only when it names a regular file (links followed). Never
// blocks. On failure f stays closed and error (when given) says why: the
// system's reason, or notRegularFileMessage.
bool openRegularFile(QFile& f, const QString& path, QString* error = nullptr);

// Whether path names a regular file (links followed); never opens it.
bool isRegularFile(const QString& path);

// Why path cannot be read as a regular file: notRegularFileMessage for
// something that exists and is no regular file, else the system's reason
// (for a missing file "файл не найден"). Empty for a regular file.
QString whyNotReadable(const QString& path);

// The regular file path names; when there is none, the regular file in the
// same folder whose name differs from it in letter case only (the first in
// name order), so that "X.MP3" is found for "X.mp3". Empty when neither exists.
QString findFileAnyCase(const QString& path);

// The file a write to path replaces: path, or the regular file its symbolic
// links lead to. False (error: notRegularFileMessage) when path exists and is
// no regular file, or is a link that leads nowhere or in a loop.
bool resolveOutput(const QString& path, QString& target, QString* error = nullptr);

// An exclusive advisory lock on the file a write to path replaces, held for
// the object's life. Writers of this process that replace the same file while
// it is held take it as theirs. A file that does not exist yet needs none
// (locked() is true).
class WriteLock {
public:
    explicit WriteLock(const QString& path, int timeoutMs = 30000);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool locked() const { return locked_; }
    const QString& error() const { return error_; }

private:
    int fd_ = -1;
    bool locked_ = false;
    bool owner_ = false;
    quint64 dev_ = 0, ino_ = 0;
    QString error_;
};

// Writes bytes to a new file beside path and renames it over path only when
// every byte was written and flushed; on failure the old file is untouched and
// error (when given) says why.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// One piece of a file being written: bytes in memory, or length bytes of the
// file at path from offset on (copied by the kernel or in 1 MiB blocks, never
// read whole).
struct Part {
    QByteArrayView bytes;
    QString file;
    qint64 offset = 0;
    qint64 length = 0;
    static Part data(QByteArrayView b) { return Part{b, QString(), 0, 0}; }
    static Part range(const QString& file, qint64 offset, qint64 length) { return Part{{}, file, offset, length}; }
};
// Writes the parts in order as the new content of path, as writeFileAtomically
// does. A file part that is shorter than its length fails the write.
bool writePartsAtomically(const QString& path, const std::vector<Part>& parts, QString* error = nullptr);

// Reads a whole regular file, refusing files larger than maxBytes. Returns
// false (with error) when the file cannot be opened or is too large.
bool readWholeFile(const QString& path, QByteArray& out, qint64 maxBytes, QString* error = nullptr);

// Replaces everything of path from byte keep on by tail: a new file holding
// the first keep bytes of path and then tail is written beside it and renamed
// over it. expectedSize (when not negative) is the size path must still have,
// so that a file changed by someone else meanwhile is not overwritten. The
// mode of the old file is kept. On failure path is untouched and error says
// why (the system's reason).
bool replaceTailAtomically(const QString& path, qint64 keep, QByteArrayView tail, qint64 expectedSize = -1,
                           QString* error = nullptr);

// Replaces path by head, then the bytes [from, to) of path, then tail, in one
// new file renamed over it, as replaceTailAtomically does (expectedSize, the
// mode, the failures). The kept bytes are copied by the kernel where it can.
bool replaceRangeAtomically(const QString& path, QByteArrayView head, qint64 from, qint64 to, QByteArrayView tail,
                            qint64 expectedSize = -1, QString* error = nullptr);

// A new file beside a target for a writer that fills it by name (an encoder):
// create() checks and locks the target's place, commit() flushes the file,
// and replaces the target with it as the writers above do. Removed when the
// object goes without a commit.
class PendingFile {
public:
    explicit PendingFile(const QString& path);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    bool create(QString* error = nullptr);
    const QString& path() const { return tempPath_; }  // the new file, to be filled
    bool commit(QString* error = nullptr);

private:
    struct State;
    State* d_;
    QString tempPath_;
};

// Removes what writes of path cut off by a crash left beside it: new files
// whose writer is gone, and backups of an in-place write, which are copied
// back first (named after path, as the writers above name them).
void removeStaleTemporaries(const QString& path);

// A replaced file's old bytes are let go (its blocks freed) by a thread of
// their own once the write is over; this waits until every old file of the
// writes done so far is let go.
void waitForReleases();

// Test hook: called with the name of each step of the writers above, in this
// order: "created" (the new file exists, empty), "copied" (the kept bytes are
// in it), "written" (all of it), "synced" (flushed to the disk and read back),
// "renamed" (it has replaced the old file; for a hard-linked file after
// "backed-up", when the backup is on the disk, the new bytes are in place),
// "done" (the folder is flushed).
using StepHook = void (*)(const char* step);
void setStepHook(StepHook hook);

}  // namespace fileio
