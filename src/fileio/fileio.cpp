#include "fileio.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

std::atomic<StepHook> stepHook{nullptr};

void step(const char* name) {
    if (StepHook h = stepHook.load()) h(name);
}

void setError(QString* error, const QString& why) {
    if (error) *error = why;
}

// A size limit stops a write with EFBIG instead of killing the process (a
// handler the program set stays).
void ignoreFileSizeSignal() {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGXFSZ, SIG_IGN);
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
    int release() { return std::exchange(fd, -1); }
};

// Opens without blocking and keeps the descriptor only for a regular file.
int openRegularFd(const QByteArray& native, const QString& shown, QString* error, struct stat* info = nullptr,
                  int access = O_RDONLY) {
    int fd;
    do {
        fd = ::open(native.constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        if (e != ENOENT && e != ELOOP && ::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            setError(error, notRegularFileMessage(shown));
        else
            setError(error, e == ELOOP ? notRegularFileMessage(shown) : systemReason(e));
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
        setError(error, notRegularFileMessage(shown));
        return -1;
    }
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

// The disk starts writing what was copied every few MiB, while the copy goes
// on, so that the flush at the end finds little left to write.
constexpr qint64 kWriteBackStep = 8 << 20;

void startWriteBack(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

// Copies len bytes of src from offset in to dst at offset out (the current
// position when out is negative): by the kernel where it can, else through
// one 1 MiB buffer.
bool copyRange(int src, off_t in, int dst, off_t out, qint64 len, int& err) {
    bool kernelCopy = true;
    const bool atPosition = out < 0;
    qint64 sinceWriteBack = 0;
    while (len > 0) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(src, &in, dst, atPosition ? nullptr : &out,
                                                size_t(std::min<qint64>(len, kWriteBackStep)), 0);
            if (n > 0) {
                len -= n;
                startWriteBack(dst);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
                kernelCopy = false;  // not on this file system: copy through a buffer
                continue;
            }
            err = n < 0 ? errno : EIO;  // 0: the source is shorter than it should be
            return false;
        }
        std::vector<char> buf(size_t(std::min<qint64>(len, 1 << 20)));
        while (len > 0) {
            const qint64 n = std::min<qint64>(len, qint64(buf.size()));
            if (!preadAll(src, buf.data(), n, in, err)) return false;
            if (atPosition) {
                if (!writeAll(dst, buf.data(), n, err)) return false;
            } else {
                qint64 left = n;
                const char* p = buf.data();
                while (left > 0) {
                    const ssize_t w = ::pwrite(dst, p, size_t(left), out);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        err = w < 0 ? errno : EIO;
                        return false;
                    }
                    p += w;
                    left -= w;
                    out += w;
                }
            }
            in += off_t(n);
            len -= n;
            if ((sinceWriteBack += n) >= kWriteBackStep) {
                startWriteBack(dst);
                sinceWriteBack = 0;
            }
        }
    }
    return true;
}

bool syncFolderOf(const QString& path) {
    const QByteArray dirNative = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(dirNative.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    const bool ok = ::fsync(dfd) == 0;
    ::close(dfd);
    return ok;
}

// ---- old files let go in the background
//
// A replaced file's blocks are freed when its last descriptor is closed; on a
// disk told of every freed block (discard) that takes about a tenth of a
// second per 100 MB, which a save need not wait for. The writer hands one
// descriptor of the old file to a thread of its own, which closes it once the
// save's lock on that file is let go: by then it is the last one.
class OldFileReleaser {
public:
    // Never destroyed: at the process's end the system closes what is left.
    static OldFileReleaser& instance() {
        static OldFileReleaser* r = new OldFileReleaser;
        return *r;
    }

    void release(int fd) {
        // A forked child has no such thread (and may hold a copy of a locked
        // mutex): it lets go at once.
        const pid_t self = ::getpid();
        if (const pid_t owner = owner_.load(); owner != 0 && owner != self) {
            ::close(fd);
            return;
        }
        std::lock_guard g(mutex_);
        if (owner_.load() == 0) {
            owner_ = self;
            std::thread([this] { run(); }).detach();  // lives as long as the process
        }
        queue_.push_back(fd);
        wake_.notify_all();
    }

    void waitUntilIdle() {
        if (owner_.load() != ::getpid()) return;
        std::unique_lock g(mutex_);
        idle_.wait(g, [this] { return queue_.empty() && !busy_; });
    }

private:
    void run() {
        std::unique_lock g(mutex_);
        for (;;) {
            wake_.wait(g, [this] { return !queue_.empty(); });
            const int fd = queue_.front();
            queue_.pop_front();
            busy_ = true;
            g.unlock();
            while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::close(fd);
            g.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<int> queue_;
    std::atomic<pid_t> owner_{0};
    bool busy_ = false;
};

// ---- process-wide record of the write locks held

std::mutex heldMutex;
std::set<std::pair<quint64, quint64>>& held() {
    static std::set<std::pair<quint64, quint64>> s;
    return s;
}

// ---- names beside the target

QString temporaryPrefix(const QString& target) {
    return QStringLiteral(".") + QFileInfo(target).fileName() + QStringLiteral(".quindo-");
}

constexpr int kNameChars = 8;

QString randomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString s;
    for (int i = 0; i < kNameChars; ++i) s += QChar(kChars[QRandomGenerator::global()->bounded(36)]);
    return s;
}

// Whether nobody holds a lock on the file: its writer is gone. Taken and kept
// on success (fd returned), so that the caller may act on it.
int lockIfAbandoned(const QByteArray& native) {
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies the whole of src over dst in place (dst keeps its inode and links).
bool copyInPlace(int src, int dst, int& err) {
    struct stat st {};
    if (::fstat(src, &st) != 0) {
        err = errno;
        return false;
    }
    if (!copyRange(src, 0, dst, 0, st.st_size, err)) return false;
    if (::ftruncate(dst, st.st_size) != 0 || ::fsync(dst) != 0) {
        err = errno;
        return false;
    }
    return true;
}

void removeStaleIn(const QString& target) {
    const QFileInfo fi(target);
    const QString prefix = temporaryPrefix(target);
    QDir dir = fi.absoluteDir();
    const QStringList names = dir.entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
    // Backups of an in-place write first: the target gets its old bytes back.
    for (const QString& name : names) {
        if (!(name.size() == prefix.size() + kNameChars + 4 && name.endsWith(QLatin1String(".old")))) continue;
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        Fd backup(lockIfAbandoned(native));
        if (backup.fd < 0) continue;
        struct stat bst {};
        if (::fstat(backup.fd, &bst) != 0 || bst.st_nlink == 0) continue;
        Fd out(::open(QFile::encodeName(target).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat tst {};
        int err = 0;
        if (out.fd >= 0 && ::fstat(out.fd, &tst) == 0 && S_ISREG(tst.st_mode) && copyInPlace(backup.fd, out.fd, err))
            ::unlink(native.constData());
    }
    // New files whose writer is gone.
    for (const QString& name : names) {
        if (name.size() != prefix.size() + kNameChars) continue;
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        Fd tmp(lockIfAbandoned(native));
        if (tmp.fd >= 0) ::unlink(native.constData());
    }
    // Videos an earlier version left under "NAME.XXXXXX.part" (never locked):
    // taken once they are a minute old.
    const QStringList parts =
        dir.entryList({fi.fileName() + QStringLiteral(".??????.part")}, QDir::Files | QDir::Hidden | QDir::System);
    const QDateTime minuteAgo = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QString& name : parts) {
        const QFileInfo part(dir.filePath(name));
        if (part.lastModified().toUTC() < minuteAgo) dir.remove(name);
    }
}

}  // namespace

QString systemReason(int err) {
    switch (err) {
    case ENOSPC: return QStringLiteral("на диске нет места");
    case EDQUOT: return QStringLiteral("исчерпана дисковая квота");
    case EROFS: return QStringLiteral("диск только для чтения");
    case EACCES:
    case EPERM: return QStringLiteral("нет прав доступа");
    case EFBIG: return QStringLiteral("файл больше допустимого размера");
    case ENOENT: return QStringLiteral("файл не найден");
    case ENOTDIR: return QStringLiteral("часть пути не является папкой");
    case EISDIR: return QStringLiteral("это папка");
    case ELOOP: return QStringLiteral("слишком много символических ссылок");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя файла");
    case EIO: return QStringLiteral("ошибка ввода-вывода");
    case EMFILE:
    case ENFILE: return QStringLiteral("открыто слишком много файлов");
    case ENOMEM: return QStringLiteral("недостаточно памяти");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("файл занят");
    case EEXIST: return QStringLiteral("файл уже существует");
    case EXDEV: return QStringLiteral("файлы на разных дисках");
    case EAGAIN: return QStringLiteral("файл занят другой записью");
    default: return QStringLiteral("системная ошибка %1").arg(err);
    }
}

QString notRegularFileMessage(const QString& path) { return QStringLiteral("Это не обычный файл: ") + path; }

void setStepHook(StepHook hook) { stepHook.store(hook); }

bool isRegularFile(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString whyNotReadable(const QString& path) {
    if (path.isEmpty()) return systemReason(ENOENT);
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) return S_ISREG(st.st_mode) ? QString() : notRegularFileMessage(path);
    const int e = errno;
    // A link that leads nowhere or in a loop exists but is no file.
    if (::lstat(native.constData(), &st) == 0) return notRegularFileMessage(path);
    return systemReason(e);
}

bool openRegularFile(QFile& f, const QString& path, QString* error) {
    if (path.isEmpty()) {
        setError(error, systemReason(ENOENT));
        return false;
    }
    const int fd = openRegularFd(QFile::encodeName(path), path, error);
    if (fd < 0) return false;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, f.errorString());
        return false;
    }
    return true;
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

bool resolveOutput(const QString& path, QString& target, QString* error) {
    if (path.isEmpty()) {
        setError(error, systemReason(ENOENT));
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat lst {};
    if (::lstat(native.constData(), &lst) != 0) {
        if (errno != ENOENT) {
            setError(error, systemReason(errno));
            return false;
        }
        target = path;  // a new file
        return true;
    }
    if (S_ISLNK(lst.st_mode)) {
        struct stat st {};
        if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            setError(error, notRegularFileMessage(path));
            return false;
        }
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty()) {
            setError(error, notRegularFileMessage(path));
            return false;
        }
        target = real;
        return true;
    }
    if (!S_ISREG(lst.st_mode)) {
        setError(error, notRegularFileMessage(path));
        return false;
    }
    target = path;
    return true;
}

// ---------------------------------------------------------------- the lock

WriteLock::WriteLock(const QString& path, int timeoutMs) {
    QString target;
    if (!resolveOutput(path, target, &error_)) return;
    const QByteArray native = QFile::encodeName(target);

    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    for (;;) {
        const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                locked_ = true;  // nothing to guard yet
            else
                error_ = systemReason(errno);
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            error_ = notRegularFileMessage(path);
            return;
        }
        {
            std::lock_guard g(heldMutex);
            if (held().count({quint64(st.st_dev), quint64(st.st_ino)})) {
                // This process replaces the file already: the lock is its own.
                ::close(fd);
                locked_ = true;
                return;
            }
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            if (errno != EWOULDBLOCK && errno != EINTR) {
                error_ = systemReason(errno);
                return;
            }
            if (QDateTime::currentMSecsSinceEpoch() > deadline) {
                error_ = systemReason(EAGAIN);
                return;
            }
            QThread::msleep(20);
            continue;
        }
        // The file may have been replaced while we waited: the lock must be on
        // the file the name stands for now.
        struct stat now {};
        if (::stat(native.constData(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        dev_ = quint64(st.st_dev);
        ino_ = quint64(st.st_ino);
        {
            std::lock_guard g(heldMutex);
            held().insert({dev_, ino_});
        }
        owner_ = true;
        locked_ = true;
        return;
    }
}

WriteLock::~WriteLock() {
    if (owner_) {
        std::lock_guard g(heldMutex);
        held().erase({dev_, ino_});
    }
    if (fd_ >= 0) ::close(fd_);
}

// ---------------------------------------------------------------- the writer

namespace {

// A new file beside the target, which replaces it in commit(); removed when
// the object goes without a commit. Locked while it lives.
class ReplacementFile {
public:
    explicit ReplacementFile(const QString& target) : target_(target) {}
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() {
        if (!tempNative_.isEmpty() && !committed_) ::unlink(tempNative_.constData());
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const { return fd_; }
    QString tempPath() const { return QFile::decodeName(tempNative_); }

    bool create(QString* error) {
        ignoreFileSizeSignal();
        const QString dir = QFileInfo(target_).absolutePath();
        const QString prefix = temporaryPrefix(target_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray native = QFile::encodeName(QDir(dir).filePath(prefix + randomSuffix()));
            const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                setError(error, systemReason(errno));
                return false;
            }
            // Locked as ours; a clean-up that took it between the two calls
            // has removed it: then another name.
            struct stat st {};
            if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
                ::close(fd);
                continue;
            }
            fd_ = fd;
            tempNative_ = native;
            step("created");
            return true;
        }
        setError(error, systemReason(EEXIST));
        return false;
    }

    // Takes over the mode (and, where allowed, the owner) of the old file.
    void keepAttributes(const struct stat& old) {
        (void)!::fchown(fd_, old.st_uid, old.st_gid);
        ::fchmod(fd_, old.st_mode & 07777);
    }

    // Flushes the new file, reads back its size and last bytes, and puts it in
    // place of the target.
    bool commit(qint64 expectedSize, QByteArrayView expectedTail, QString* error) {
        step("written");
        if (::fsync(fd_) != 0) return fail(errno, error);
        // What the disk holds after the flush: its size and the bytes written last.
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return fail(errno, error);
        if (expectedSize >= 0 && st.st_size != expectedSize) return fail(EIO, error);
        if (!expectedTail.isEmpty()) {
            int err = 0;
            QByteArray back(expectedTail.size(), Qt::Uninitialized);
            if (!preadAll(fd_, back.data(), back.size(), off_t(st.st_size - expectedTail.size()), err))
                return fail(err, error);
            if (back != expectedTail) {
                setError(error, QStringLiteral("записанные данные не совпадают"));
                return false;
            }
        }
        step("synced");
        const QByteArray targetNative = QFile::encodeName(target_);
        struct stat old {};
        const bool exists = ::stat(targetNative.constData(), &old) == 0 && S_ISREG(old.st_mode);
        if (exists && old.st_nlink > 1) return replaceInPlace(targetNative, error);
        // A descriptor of the old file, for letting it go in the background.
        Fd oldFile;
        if (exists) {
            oldFile.reset(::open(targetNative.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
            struct stat same {};
            if (oldFile.fd >= 0 &&
                (::fstat(oldFile.fd, &same) != 0 || same.st_dev != old.st_dev || same.st_ino != old.st_ino))
                oldFile.reset();
        }
        if (::rename(tempNative_.constData(), targetNative.constData()) != 0) return fail(errno, error);
        committed_ = true;
        step("renamed");
        // The rename itself reaches the disk with the folder.
        syncFolderOf(target_);
        step("done");
        if (oldFile.fd >= 0) OldFileReleaser::instance().release(oldFile.release());
        return true;
    }

private:
    // A file with other names: its bytes are replaced where they are, under a
    // backup of the old ones that the next clean-up copies back after a crash.
    bool replaceInPlace(const QByteArray& targetNative, QString* error) {
        Fd out(::open(targetNative.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (out.fd < 0) return fail(errno, error);
        ReplacementFile backup(target_);
        if (!backup.create(error)) return false;
        int err = 0;
        if (!copyInPlace(out.fd, backup.fd_, err)) return fail(err, error);
        const QByteArray backupNative = QFile::encodeName(QFileInfo(target_).absoluteDir().filePath(
            QFileInfo(backup.tempPath()).fileName() + QStringLiteral(".old")));
        if (::rename(backup.tempNative_.constData(), backupNative.constData()) != 0) return fail(errno, error);
        backup.tempNative_ = backupNative;  // removed with the object from now on
        syncFolderOf(target_);
        step("backed-up");
        if (!copyInPlace(fd_, out.fd, err)) {
            // The old bytes go back; should even that fail, the backup stays
            // for the next clean-up.
            int again = 0;
            if (!copyInPlace(backup.fd_, out.fd, again)) backup.committed_ = true;
            return fail(err, error);
        }
        step("renamed");
        ::unlink(backupNative.constData());
        backup.committed_ = true;
        syncFolderOf(target_);
        step("done");
        return true;  // the new file goes with the object
    }

    bool fail(int err, QString* error) {
        setError(error, systemReason(err));
        return false;
    }

    QString target_;
    QByteArray tempNative_;
    int fd_ = -1;
    bool committed_ = false;
};

// Resolves, locks and checks the target of a write; old is filled when it exists.
struct WriteStart {
    QString target;
    std::unique_ptr<WriteLock> lock;
    bool exists = false;
    struct stat old {};
};

bool startWrite(const QString& path, WriteStart& w, QString* error) {
    if (!resolveOutput(path, w.target, error)) return false;
    w.lock = std::make_unique<WriteLock>(w.target);
    if (!w.lock->locked()) {
        setError(error, w.lock->error());
        return false;
    }
    const QByteArray native = QFile::encodeName(w.target);
    w.exists = ::stat(native.constData(), &w.old) == 0;
    if (w.exists && ::access(native.constData(), W_OK) != 0) {
        setError(error, systemReason(errno));
        return false;
    }
    removeStaleIn(w.target);
    return true;
}

}  // namespace

void waitForReleases() { OldFileReleaser::instance().waitUntilIdle(); }

void removeStaleTemporaries(const QString& path) {
    if (path.isEmpty()) return;
    QString target;
    if (resolveOutput(path, target)) removeStaleIn(target);
}

bool writePartsAtomically(const QString& path, const std::vector<Part>& parts, QString* error) {
    WriteStart w;
    if (!startWrite(path, w, error)) return false;
    ReplacementFile out(w.target);
    if (!out.create(error)) return false;
    if (w.exists) out.keepAttributes(w.old);
    step("copied");
    int err = 0;
    qint64 total = 0;
    QByteArrayView lastBytes;
    for (const Part& p : parts) {
        if (p.file.isEmpty()) {
            if (!writeAll(out.fd(), p.bytes.data(), p.bytes.size(), err)) {
                setError(error, systemReason(err));
                return false;
            }
            total += p.bytes.size();
            lastBytes = p.bytes;
            continue;
        }
        QString why;
        Fd src(openRegularFd(QFile::encodeName(p.file), p.file, &why));
        if (src.fd < 0) {
            setError(error, why);
            return false;
        }
        if (!copyRange(src.fd, off_t(p.offset), out.fd(), -1, p.length, err)) {
            setError(error, systemReason(err));
            return false;
        }
        total += p.length;
        lastBytes = {};
    }
    return out.commit(total, lastBytes.last(std::min<qsizetype>(lastBytes.size(), 1 << 20)), error);
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    return writePartsAtomically(path, {Part::data(bytes)}, error);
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

bool replaceTailAtomically(const QString& path, qint64 keep, QByteArrayView tail, qint64 expectedSize, QString* error) {
    return replaceRangeAtomically(path, {}, 0, keep, tail, expectedSize, error);
}

bool replaceRangeAtomically(const QString& path, QByteArrayView head, qint64 from, qint64 to, QByteArrayView tail,
                            qint64 expectedSize, QString* error) {
    WriteStart w;
    if (!startWrite(path, w, error)) return false;
    struct stat old {};
    Fd src(openRegularFd(QFile::encodeName(w.target), path, error, &old));
    if (src.fd < 0) return false;
    if ((expectedSize >= 0 && old.st_size != expectedSize) || from < 0 || to < from || to > old.st_size) {
        setError(error, QStringLiteral("файл изменился во время записи"));
        return false;
    }
    ReplacementFile out(w.target);
    if (!out.create(error)) return false;
    out.keepAttributes(old);
    int err = 0;
    if (!writeAll(out.fd(), head.data(), head.size(), err) ||
        !copyRange(src.fd, off_t(from), out.fd(), -1, to - from, err)) {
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

// ---------------------------------------------------------------- a file filled by name

struct PendingFile::State {
    QString path;
    WriteStart start;
    std::unique_ptr<ReplacementFile> file;
};

PendingFile::PendingFile(const QString& path) : d_(new State) { d_->path = path; }

PendingFile::~PendingFile() { delete d_; }

bool PendingFile::create(QString* error) {
    if (!startWrite(d_->path, d_->start, error)) return false;
    d_->file = std::make_unique<ReplacementFile>(d_->start.target);
    if (!d_->file->create(error)) return false;
    tempPath_ = d_->file->tempPath();
    return true;
}

bool PendingFile::commit(QString* error) {
    if (!d_->file) {
        setError(error, systemReason(ENOENT));
        return false;
    }
    // The old file's mode only now: the filler opens the new file by name, and
    // a read-only mode taken over at the start would keep it out.
    if (d_->start.exists) d_->file->keepAttributes(d_->start.old);
    return d_->file->commit(-1, {}, error);
}

}  // namespace fileio
