#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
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
        {"whole file", [](const QString& p, QString* e) { return fileio::writeFileAtomically(p, QByteArray(64 * 1024, 'n'), e); }},
        {"tail", [&](const QString& p, QString* e) {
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

