#include "fileio.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

std::atomic<StepHook> stepHook{nullptr};

void step(const char* name) {
    if (StepHook h = stepHook.load()) h(name);
}

QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

void setError(QString* error, const QString& why) {
    if (error) *error = why;
}

QString notRegularReason(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("это папка, а не файл");
    if (S_ISFIFO(mode)) return QStringLiteral("это канал (FIFO), а не файл");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("это устройство, а не файл");
    if (S_ISSOCK(mode)) return QStringLiteral("это сокет, а не файл");
    return QStringLiteral("это не обычный файл");
}

// Opens without blocking and keeps the descriptor only for a regular file.
int openRegularFd(const QByteArray& native, QString* error, struct stat* info = nullptr) {
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setError(error, systemReason(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        setError(error, systemReason(e));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, notRegularReason(st.st_mode));
        return -1;
    }
    // Reads of a regular file never block anyway; the flag goes for clarity.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (info) *info = st;
    return fd;
}

bool writeAll(int fd, const char* data, qint64 len, int& err) {
    while (len > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(len, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = EIO;
            return false;
        }
        data += n;
        len -= n;
    }
    return true;
}

bool preadAll(int fd, char* data, qint64 len, off_t offset, int& err) {
    while (len > 0) {
        const ssize_t n = ::pread(fd, data, size_t(std::min<qint64>(len, 1 << 30)), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = EIO;  // the file is shorter than it was
            return false;
        }
        data += n;
        len -= n;
        offset += n;
    }
    return true;
}

// Copies len bytes from offset from of src to the current position of dst.
bool copyPrefix(int src, int dst, qint64 len, int& err, off_t from = 0) {
    off_t in = from;
    bool kernelCopy = true;
    while (len > 0) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(src, &in, dst, nullptr, size_t(std::min<qint64>(len, 1 << 30)), 0);
            if (n > 0) {
                len -= n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                          errno == EPERM)) {
                kernelCopy = false;  // not on this file system: copy through a buffer
                continue;
            }
            err = n < 0 ? errno : EIO;
            return false;
        }
        std::vector<char> buf(size_t(std::min<qint64>(len, 1 << 20)));
        while (len > 0) {
            const qint64 n = std::min<qint64>(len, qint64(buf.size()));
            if (!preadAll(src, buf.data(), n, in, err) || !writeAll(dst, buf.data(), n, err)) return false;
            in += off_t(n);
            len -= n;
        }
    }
    return true;
}

// The file a write to path replaces: the target of a symbolic link.
QString writeTarget(const QString& path) {
    const QFileInfo fi(path);
    if (fi.isSymLink()) {
        const QString target = fi.canonicalFilePath();
        if (!target.isEmpty()) return target;
    }
    return path;
}

QString temporaryPrefix(const QString& target) {
    const QFileInfo fi(target);
    return QStringLiteral(".") + fi.fileName() + QStringLiteral(".quindo-");
}

void removeStaleIn(const QString& target) {
    const QFileInfo fi(target);
    const QString prefix = temporaryPrefix(target);
    QDir dir = fi.absoluteDir();
    const QStringList names = dir.entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (name.size() == prefix.size() + 8) dir.remove(name);
}

// A new file beside the target, renamed over it by commit(); removed when the
// object goes without a commit.
class ReplacementFile {
public:
    explicit ReplacementFile(const QString& target) : target_(target) {}
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!tempNative_.isEmpty() && !committed_) ::unlink(tempNative_.constData());
    }

    int fd() const { return fd_; }

    bool create(QString* error) {
        const QFileInfo fi(target_);
        const QString dir = fi.absolutePath();
        const QString prefix = temporaryPrefix(target_);
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString name = prefix;
            for (int i = 0; i < 8; ++i) name += QChar(kChars[QRandomGenerator::global()->bounded(36)]);
            const QByteArray native = QFile::encodeName(QDir(dir).filePath(name));
            const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_ = fd;
                tempNative_ = native;
                step("created");
                return true;
            }
            if (errno != EEXIST) {
                setError(error, systemReason(errno));
                return false;
            }
        }
        setError(error, systemReason(EEXIST));
        return false;
    }

    // Takes over the mode (and, where allowed, the owner) of the old file.
    void keepAttributes(const struct stat& old) {
        (void)!::fchown(fd_, old.st_uid, old.st_gid);
        ::fchmod(fd_, old.st_mode & 07777);
    }

    bool commit(qint64 expectedSize, QByteArrayView expectedTail, QString* error) {
        int err = 0;
        // Read back what the disk holds: its size and the bytes written last.
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return fail(errno, error);
        if (st.st_size != expectedSize) return fail(EIO, error);
        if (!expectedTail.isEmpty()) {
            QByteArray back(expectedTail.size(), Qt::Uninitialized);
            if (!preadAll(fd_, back.data(), back.size(), off_t(expectedSize - expectedTail.size()), err))
                return fail(err, error);
            if (back != expectedTail) {
                setError(error, QStringLiteral("записанные данные не совпадают"));
                return false;
            }
        }
        step("written");
        if (::fsync(fd_) != 0) return fail(errno, error);
        step("synced");
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail(errno, error);
        if (::rename(tempNative_.constData(), QFile::encodeName(target_).constData()) != 0) return fail(errno, error);
        committed_ = true;
        step("renamed");
        // The rename itself reaches the disk with the folder.
        const QByteArray dirNative = QFile::encodeName(QFileInfo(target_).absolutePath());
        const int dfd = ::open(dirNative.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        step("done");
        return true;
    }

private:
    bool fail(int err, QString* error) {
        setError(error, systemReason(err));
        return false;
    }

    QString target_;
    QByteArray tempNative_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace

void setStepHook(StepHook hook) { stepHook.store(hook); }

void removeStaleTemporaries(const QString& path) {
    if (!path.isEmpty()) removeStaleIn(writeTarget(path));
}

bool openRegularFile(QFile& f, const QString& path, QString* error) {
    if (path.isEmpty()) {
        setError(error, systemReason(ENOENT));
        return false;
    }
    const int fd = openRegularFd(QFile::encodeName(path), error);
    if (fd < 0) return false;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, f.errorString());
        return false;
    }
    return true;
}

bool isRegularFile(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString findFileAnyCase(const QString& path) {
    if (path.isEmpty()) return QString();
    if (isRegularFile(path)) return path;
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    if (name.isEmpty()) return QString();
    const QDir dir = fi.dir();
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& candidate : names) {
        if (candidate.compare(name, Qt::CaseInsensitive) != 0) continue;
        const QString full = dir.filePath(candidate);
        if (isRegularFile(full)) return full;
    }
    return QString();
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    const QString target = writeTarget(path);
    const QByteArray native = QFile::encodeName(target);
    struct stat old {};
    const bool exists = ::stat(native.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        setError(error, notRegularReason(old.st_mode));
        return false;
    }
    if (exists && ::access(native.constData(), W_OK) != 0) {
        setError(error, systemReason(errno));
        return false;
    }
    ReplacementFile out(target);
    if (!out.create(error)) return false;
    if (exists) out.keepAttributes(old);
    step("copied");
    int err = 0;
    if (!writeAll(out.fd(), bytes.constData(), bytes.size(), err)) {
        setError(error, systemReason(err));
        return false;
    }
    return out.commit(bytes.size(), QByteArrayView(bytes).last(std::min<qsizetype>(bytes.size(), 1 << 20)), error);
}

bool readWholeFile(const QString& path, QByteArray& out, qint64 maxBytes, QString* error) {
    QFile f;
    if (!openRegularFile(f, path, error)) return false;
    const qint64 size = f.size();
    if (size > maxBytes) {
        setError(error, QStringLiteral("файл слишком большой"));
        return false;
    }
    out = f.read(size);
    if (out.size() != size) {
        setError(error, f.errorString());
        return false;
    }
    return true;
}

bool replaceTailAtomically(const QString& path, qint64 keep, QByteArrayView tail, qint64 expectedSize,
                           QString* error) {
    const QString target = writeTarget(path);
    const QByteArray native = QFile::encodeName(target);
    struct stat old {};
    const int src = openRegularFd(native, error, &old);
    if (src < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{src};
    if ((expectedSize >= 0 && old.st_size != expectedSize) || keep < 0 || keep > old.st_size) {
        setError(error, QStringLiteral("файл изменился во время записи"));
        return false;
    }
    if (::access(native.constData(), W_OK) != 0) {
        setError(error, systemReason(errno));
        return false;
    }
    removeStaleIn(target);
    ReplacementFile out(target);
    if (!out.create(error)) return false;
    out.keepAttributes(old);
    int err = 0;
    if (!copyPrefix(src, out.fd(), keep, err)) {
        setError(error, systemReason(err));
        return false;
    }
    step("copied");
    if (!writeAll(out.fd(), tail.data(), tail.size(), err)) {
        setError(error, systemReason(err));
        return false;
    }
    return out.commit(keep + tail.size(), tail, error);
}

bool replaceRangeAtomically(const QString& path, QByteArrayView head, qint64 from, qint64 to, QByteArrayView tail,
                            qint64 expectedSize, QString* error) {
    const QString target = writeTarget(path);
    const QByteArray native = QFile::encodeName(target);
    struct stat old {};
    const int src = openRegularFd(native, error, &old);
    if (src < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{src};
    if ((expectedSize >= 0 && old.st_size != expectedSize) || from < 0 || to < from || to > old.st_size) {
        setError(error, QStringLiteral("файл изменился во время записи"));
        return false;
    }
    if (::access(native.constData(), W_OK) != 0) {
        setError(error, systemReason(errno));
        return false;
    }
    removeStaleIn(target);
    ReplacementFile out(target);
    if (!out.create(error)) return false;
    out.keepAttributes(old);
    int err = 0;
    if (!writeAll(out.fd(), head.data(), head.size(), err) || !copyPrefix(src, out.fd(), to - from, err, off_t(from))) {
        setError(error, systemReason(err));
        return false;
    }
    step("copied");
    if (!writeAll(out.fd(), tail.data(), tail.size(), err)) {
        setError(error, systemReason(err));
        return false;
    }
    return out.commit(head.size() + (to - from) + tail.size(), tail, error);
}

}  // namespace fileio
