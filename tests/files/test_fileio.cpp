#include "fileio.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(FileIo, AtomicWriteReplacesAndLeavesNoTemporaryFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    ASSERT_TRUE(fileio::writeFileAtomically(path, "old"));
    ASSERT_TRUE(fileio::writeFileAtomically(path, "new content"));
    QByteArray back;
    ASSERT_TRUE(fileio::readWholeFile(path, back, 1 << 20));
    EXPECT_EQ(back, "new content");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(FileIo, FailedWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    QString error;
    EXPECT_FALSE(fileio::writeFileAtomically(dir.filePath("missing/a.bin"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(fileio::writeFileAtomically(path, "old"));
    // A directory in place of the target cannot be replaced by a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("d"));
    EXPECT_FALSE(fileio::writeFileAtomically(dir.filePath("d"), "x"));
    QByteArray back;
    ASSERT_TRUE(fileio::readWholeFile(path, back, 100));
    EXPECT_EQ(back, "old");
}

TEST(FileIo, ReadRefusesOversizeAndMissingFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    ASSERT_TRUE(fileio::writeFileAtomically(path, QByteArray(1000, 'x')));
    QByteArray out;
    EXPECT_FALSE(fileio::readWholeFile(path, out, 999));
    EXPECT_TRUE(fileio::readWholeFile(path, out, 1000));
    EXPECT_FALSE(fileio::readWholeFile(dir.filePath("none"), out, 1000));
}

// The file system refuses to grow a file past a limit part-way through the
// write (RLIMIT_FSIZE in a child process, as a full disk would): every writer
// must fail with the reason and leave the old file byte for byte. A writer
// that truncated the old file and wrote into it would leave a mixture here.
TEST(FileIo, AWriteCutOffByTheFileSystemLeavesTheOldFileWhole) {
    const QByteArray old = QByteArray("ID3") + QByteArray(6000, 'a') + QByteArray("TAG") + QByteArray(125, 't');
    struct Case {
        const char* name;
        std::function<bool(const QString& path, QString* error)> write;
    } cases[] = {
        {"whole file",
         [](const QString& p, QString* e) { return fileio::writeFileAtomically(p, QByteArray(64 * 1024, 'n'), e); }},
        {"tail",
         [&](const QString& p, QString* e) {
             return fileio::replaceTailAtomically(p, old.size() - 128, QByteArray(64 * 1024, 'n'), old.size(), e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("song.mp3");
        ASSERT_TRUE(fileio::writeFileAtomically(path, old));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Past the limit a write fails with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16 * 1024, 16 * 1024};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
            QString error;
            const bool written = c.write(path, &error);
            _exit(written ? 1 : (error.isEmpty() ? 2 : 0));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as written, 2: failed without a reason, 3: no limit";
        QByteArray back;
        ASSERT_TRUE(fileio::readWholeFile(path, back, 1 << 20));
        EXPECT_TRUE(back == old) << "the old file changed: " << back.size() << " bytes";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a partial new file stayed";
    }
}

namespace {

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray native(const QString& p) { return QFile::encodeName(p); }

const char* gStopAt = nullptr;
void killAtStep(const char* step) {
    if (std::strcmp(step, gStopAt) == 0) ::kill(::getpid(), SIGKILL);
}

}  // namespace

// Every way of writing refuses an output that exists and is no regular file,
// leaving it as it is; the message names the path.
TEST(FileIoOutputs, SpecialFilesAndBrokenLinksAreRefused) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.lrc");
    ASSERT_EQ(::mkfifo(native(fifo).constData(), 0644), 0);
    const QString folder = dir.filePath("folder.lrc");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.lrc"));
    const QString device = dir.filePath("null.lrc");  // a link to a device node
    ASSERT_EQ(::symlink("/dev/null", native(device).constData()), 0);
    const QString dangling = dir.filePath("dangling.lrc");
    ASSERT_EQ(::symlink(native(dir.filePath("nowhere")).constData(), native(dangling).constData()), 0);
    const QString loop = dir.filePath("loop.lrc");
    ASSERT_EQ(::symlink(native(loop).constData(), native(loop).constData()), 0);
    const QString song = dir.filePath("song.mp3");
    ASSERT_TRUE(fileio::writeFileAtomically(song, QByteArray(100, 's')));
    const QStringList before = entries(dir.path());

    using Writer = std::function<bool(const QString&, QString*)>;
    const std::vector<std::pair<const char*, Writer>> writers = {
        {"whole", [](const QString& p, QString* e) { return fileio::writeFileAtomically(p, "x", e); }},
        {"parts",
         [&](const QString& p, QString* e) {
             return fileio::writePartsAtomically(p, {fileio::Part::data("x"), fileio::Part::range(song, 0, 10)}, e);
         }},
        {"tail", [](const QString& p, QString* e) { return fileio::replaceTailAtomically(p, 0, "x", -1, e); }},
        {"range",
         [](const QString& p, QString* e) { return fileio::replaceRangeAtomically(p, "h", 0, 0, "x", -1, e); }},
        {"pending", [](const QString& p, QString* e) { return fileio::PendingFile(p).create(e); }},
    };
    for (const QString& target : {fifo, folder, device, dangling, loop}) {
        for (const auto& [name, write] : writers) {
            SCOPED_TRACE(target.toStdString() + " " + name);
            QString error;
            EXPECT_FALSE(write(target, &error));
            EXPECT_EQ(error, QStringLiteral("Это не обычный файл: ") + target);
        }
    }
    EXPECT_EQ(entries(dir.path()), before);
    struct stat st {};
    ASSERT_EQ(::lstat(native(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(native(dangling).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Readers say the same.
    QFile f;
    QString error;
    EXPECT_FALSE(fileio::openRegularFile(f, fifo, &error));
    EXPECT_EQ(error, QStringLiteral("Это не обычный файл: ") + fifo);
    EXPECT_EQ(fileio::whyNotReadable(dangling), QStringLiteral("Это не обычный файл: ") + dangling);
    EXPECT_EQ(fileio::whyNotReadable(dir.filePath("none")), QStringLiteral("файл не найден"));
}

// A link is followed to the file it names: the link stays, the file gets the
// bytes. A file with a second name keeps it, and both names show the new bytes.
TEST(FileIoOutputs, LinksAreFollowedAndHardLinksKept) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real.mp3");
    const QString link = dir.filePath("link.mp3");
    ASSERT_TRUE(fileio::writeFileAtomically(real, QByteArray(1000, 'a')));
    ASSERT_EQ(::symlink("real.mp3", native(link).constData()), 0);
    ASSERT_TRUE(fileio::replaceTailAtomically(link, 900, "TAIL"));
    EXPECT_EQ(readBytes(real), QByteArray(900, 'a') + "TAIL");
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    const QString other = dir.filePath("other-name.mp3");
    ASSERT_EQ(::link(native(real).constData(), native(other).constData()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(native(real).constData(), &before), 0);
    ASSERT_EQ(::chmod(native(real).constData(), 0640), 0);
    const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
        {"tail", [&] { return fileio::replaceTailAtomically(real, 100, "NEW TAIL"); }},
        {"range through the link", [&] { return fileio::replaceRangeAtomically(link, "HEAD", 10, 60, "END"); }},
        {"whole", [&] { return fileio::writeFileAtomically(other, "whole new file"); }},
        {"through the link", [&] { return fileio::writeFileAtomically(link, QByteArray(3000, 'L')); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(write());
        struct stat st {};
        ASSERT_EQ(::stat(native(real).constData(), &st), 0);
        EXPECT_EQ(st.st_ino, before.st_ino);
        EXPECT_EQ(st.st_nlink, 2u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(readBytes(real), readBytes(other));
        EXPECT_EQ(entries(dir.path()), (QStringList{"link.mp3", "other-name.mp3", "real.mp3"}));
    }
    EXPECT_EQ(readBytes(other), QByteArray(3000, 'L'));
}

// A crash while a hard-linked file is rewritten in place leaves its backup;
// the next clean-up (a write, or opening the song) puts the old bytes back
// under both names, at any step.
TEST(FileIoOutputs, HardLinkedWriteKilledAtEachStepIsRestored) {
    const QByteArray oldBytes = QByteArray(5000, 'o');
    const QByteArray newBytes = QByteArray(3000, 'n');
    for (const char* step : {"created", "written", "synced", "backed-up", "renamed", "done"}) {
        SCOPED_TRACE(step);
        QTemporaryDir dir;
        const QString a = dir.filePath("a.mp3"), b = dir.filePath("b.mp3");
        ASSERT_TRUE(fileio::writeFileAtomically(a, oldBytes));
        ASSERT_EQ(::link(native(a).constData(), native(b).constData()), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            gStopAt = step;
            fileio::setStepHook(killAtStep);
            fileio::writeFileAtomically(a, newBytes);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the write did not reach the step";
        fileio::removeStaleTemporaries(a);
        const QByteArray now = readBytes(a);
        // "done" comes after the backup is gone: the new bytes stay.
        EXPECT_EQ(now, std::strcmp(step, "done") == 0 ? newBytes : oldBytes);
        EXPECT_EQ(readBytes(b), now);
        EXPECT_EQ(entries(dir.path()), (QStringList{"a.mp3", "b.mp3"}));
    }
}

// New files beside a target are cleaned up only when their writer is gone:
// one still locked by a live writer stays, an abandoned one goes.
TEST(FileIoLeftovers, OnlyFilesOfWritersThatAreGoneAreRemoved) {
    QTemporaryDir dir;
    const QString song = dir.filePath("song.mp3");
    ASSERT_TRUE(fileio::writeFileAtomically(song, "song"));
    const QString abandoned = dir.filePath(".song.mp3.quindo-abandon1");
    const QString live = dir.filePath(".song.mp3.quindo-livewrit");
    const QString oldPart = dir.filePath("song.mp3.abc123.part");
    const QString freshPart = dir.filePath("song.mp3.xyz789.part");
    for (const QString& p : {abandoned, live, oldPart, freshPart}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    }
    const struct timeval twoMinutesAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimes(native(oldPart).constData(), twoMinutesAgo), 0);
    // Another process writes the live one and holds its lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(native(live).constData(), O_RDWR);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "1", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    ASSERT_TRUE(fileio::writeFileAtomically(song, "song again"));
    EXPECT_EQ(entries(dir.path()), (QStringList{".song.mp3.quindo-livewrit", "song.mp3", "song.mp3.xyz789.part"}));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    // Its writer gone, opening the song takes it too.
    fileio::removeStaleTemporaries(song);
    EXPECT_EQ(entries(dir.path()), (QStringList{"song.mp3", "song.mp3.xyz789.part"}));
    ::close(ready[0]);
    ::close(ready[1]);
}

namespace {

// Descriptors of this process that still hold a removed file of dir.
QStringList heldRemovedFiles(const QString& dir) {
    QStringList held;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return {QStringLiteral("/proc/self/fd cannot be read")};
    while (const dirent* e = ::readdir(fds)) {
        char target[4096];
        const ssize_t n = ::readlinkat(::dirfd(fds), e->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        const QString t = QString::fromLocal8Bit(target, int(n));
        if (t.startsWith(dir) && t.endsWith(QLatin1String(" (deleted)"))) held << t;
    }
    ::closedir(fds);
    return held;
}

}  // namespace

// A replaced file is let go after the write (its blocks are freed): once the
// writes are over no descriptor of an old file stays open, whether the write
// took the lock itself or ran under one held around it (as F5 reads and
// writes a song).
TEST(FileIoLeftovers, ReplacedFilesAreLetGo) {
    QTemporaryDir dir;
    const QString song = dir.filePath("song.mp3");
    const QByteArray bytes(256 * 1024, 'x');
    ASSERT_TRUE(fileio::writeFileAtomically(song, bytes));
    struct Case {
        const char* name;
        std::function<bool()> write;
    } cases[] = {
        {"whole file", [&] { return fileio::writeFileAtomically(song, bytes + "w"); }},
        {"parts",
         [&] {
             return fileio::writePartsAtomically(song, {fileio::Part::range(song, 0, 1000), fileio::Part::data("p")});
         }},
        {"range", [&] { return fileio::replaceRangeAtomically(song, "h", 0, 1000, "r"); }},
        {"tail", [&] { return fileio::replaceTailAtomically(song, 500, "t"); }},
    };
    for (const bool outerLock : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (outerLock ? ", under a lock" : ""));
            {
                std::unique_ptr<fileio::WriteLock> lock;
                if (outerLock) lock = std::make_unique<fileio::WriteLock>(song);
                for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.write());
            }
            fileio::waitForReleases();
            EXPECT_EQ(heldRemovedFiles(dir.path()).join(QStringLiteral("; ")).toStdString(), "");
            EXPECT_EQ(entries(dir.path()), QStringList{"song.mp3"});
        }
    }
}

// Two writers of one file take turns: while one holds the lock the other
// waits, and gives up with a clear reason when it waits too long.
TEST(FileIoLocks, WritersOfOneFileTakeTurns) {
    QTemporaryDir dir;
    const QString song = dir.filePath("song.mp3");
    ASSERT_TRUE(fileio::writeFileAtomically(song, "first"));
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        fileio::WriteLock lock(song);
        (void)!::write(ready[1], lock.locked() ? "1" : "0", 1);
        char x;
        (void)!::read(release[0], &x, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    {
        fileio::WriteLock waiting(song, 200);
        EXPECT_FALSE(waiting.locked());
        EXPECT_EQ(waiting.error(), QStringLiteral("файл занят другой записью"));
    }
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)!::write(release[1], "x", 1);
    });
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(fileio::writeFileAtomically(song, "second"));
    EXPECT_GE(t.elapsed(), 250);
    letGo.join();
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(readBytes(song), "second");
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// Under a file size limit a writer is not killed by SIGXFSZ: the write fails
// with the reason, the old file stays and no new file is left beside it.
TEST(FileIoLimits, SizeLimitFailsTheWriteLikeAFullDisk) {
    QTemporaryDir dir;
    const QString song = dir.filePath("song.pro+");
    ASSERT_TRUE(fileio::writeFileAtomically(song, "old"));
    const QString source = dir.filePath("big.mp3");
    ASSERT_TRUE(fileio::writeFileAtomically(source, QByteArray(200000, 'b')));
    const QStringList before = entries(dir.path());
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_DFL);  // as a freshly started program has it
            struct rlimit lim {
                100000, 100000
            };
            ::setrlimit(RLIMIT_FSIZE, &lim);
            QString error;
            bool ok = false;
            if (which == 0) ok = fileio::writeFileAtomically(song, QByteArray(150000, 'x'), &error);
            if (which == 1) ok = fileio::writePartsAtomically(song, {fileio::Part::range(source, 0, 200000)}, &error);
            if (which == 2) ok = fileio::replaceTailAtomically(source, 100, QByteArray(150000, 't'), -1, &error);
            const QByteArray msg = error.toUtf8();
            (void)!::write(pipeFd[1], msg.constData(), size_t(msg.size()));
            ::_exit(ok ? 0 : 3);
        }
        ::close(pipeFd[1]);
        QByteArray msg;
        char buf[256];
        ssize_t n;
        while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0) msg.append(buf, n);
        ::close(pipeFd[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_EQ(QString::fromUtf8(msg), fileio::systemReason(EFBIG));
        EXPECT_EQ(entries(dir.path()), before);
        EXPECT_EQ(readBytes(song), "old");
        EXPECT_EQ(readBytes(source), QByteArray(200000, 'b'));
    }
}
