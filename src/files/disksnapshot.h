#pragma once
// What a song file held when it was read, to tell before a save whether
// another program (another window, quindo-cli embed, a tag editor) has
// written it since: its identity (device and inode), size and time of the
// last change, and a hash of the bytes that our saves rewrite. For a song
// file those are the first 64 KiB and the last 256 KiB (tags at the start and
// at the end); for a container, where the song text sits among the blocks,
// the whole file. Files are read in 1 MiB blocks, never whole.
#include <QByteArray>
#include <QString>

class DiskSnapshot {
public:
    enum class Extent { HeadAndTail, WholeFile };

    // What path holds now; an invalid snapshot when it is no regular file or
    // cannot be read.
    static DiskSnapshot take(const QString& path, Extent extent);

    bool isValid() const { return valid_; }
    // Whether path holds something else now than when this was taken (a file
    // that went away counts as changed). False for an invalid snapshot: there
    // is nothing to compare with.
    bool changedOnDisk(const QString& path) const;
    bool operator==(const DiskSnapshot&) const = default;

    static constexpr qint64 kHeadBytes = 64 * 1024;
    static constexpr qint64 kTailBytes = 256 * 1024;

private:
    bool valid_ = false;
    Extent extent_ = Extent::HeadAndTail;
    quint64 device_ = 0, inode_ = 0;
    qint64 size_ = 0;
    qint64 changedNs_ = 0;
    QByteArray hash_;
};
