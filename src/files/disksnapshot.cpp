/*
 * Records a file's device, inode, size, nanosecond change time and a SHA-256 over either all its
 * bytes or its head and tail, then compares a fresh record of the same path and extent with it.
 * take reads stat from the open handle and hashes through addRange, and changedOnDisk compares
 * every field through the defaulted equality.
 */
#include "disksnapshot.h"

#include "fileio.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Hashes length bytes of f from offset on, 1 MiB at a time.
bool addRange(QCryptographicHash& hash, QFile& f, qint64 offset, qint64 length) {
    if (!f.seek(offset)) return false;
    QByteArray buf;
    while (length > 0) {
        buf = f.read(std::min<qint64>(length, 1 << 20));
        // A read that ends early, at end of file or on error, fails the whole snapshot.
        if (buf.isEmpty()) return false;
        hash.addData(buf);
        length -= buf.size();
    }
    return true;
}

}  // namespace

DiskSnapshot DiskSnapshot::take(const QString& path, Extent extent) {
    DiskSnapshot s;
    QFile f;
    if (!fileio::openRegularFile(f, path)) return s;
    struct stat st {};
    if (::fstat(f.handle(), &st) != 0) return s;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qint64 size = st.st_size;
    bool ok;
    // Files no larger than head plus tail (320 KiB) are hashed whole, so the two ranges never
    // overlap: a 300 KiB file is hashed in one range.
    if (extent == Extent::WholeFile || size <= kHeadBytes + kTailBytes) {
        ok = addRange(hash, f, 0, size);
    } else {
        ok = addRange(hash, f, 0, kHeadBytes) && addRange(hash, f, size - kTailBytes, kTailBytes);
    }
    if (!ok) return s;
    s.valid_ = true;
    s.extent_ = extent;
    s.device_ = quint64(st.st_dev);
    s.inode_ = quint64(st.st_ino);
    s.size_ = size;
    s.changedNs_ = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.hash_ = hash.result();
    return s;
}

bool DiskSnapshot::changedOnDisk(const QString& path) const {
    if (!valid_) return false;
    return !(take(path, extent_) == *this);
}
