#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
