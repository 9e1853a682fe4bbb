// Reading a song's audio for the engine: plain files with their companion
// "+" file, song containers with their minus and plus blocks, and the faults.
#include "eprofile.h"
#include "lyricfile.h"
#include "lyrictimeline.h"
#include "songaudio.h"
#include "songfixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using fixtures::mpegFrames;
using fixtures::writeFile;

namespace {

// Gives each test an empty temporary folder; path builds names inside it.
class SongAudioRead : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// The plus goes before the last four characters whatever they are, as x.flac shows. An empty
// result means no companion: a '+' anywhere in the path, as in /m+/b.wav or a+.wav, or a path of
// only four characters, as in a.mp.
TEST(SongAudioNames, CompanionPlusPathPutsThePlusBeforeTheLastFourCharacters) {
    const struct {
        const char* song;
        const char* plus;
    } cases[] = {
        {"/m/a.wav", "/m/a+.wav"},
        {"/m/x.flac", "/m/x.+.flac"},
        {"/m/Song.MP3", "/m/Song+.MP3"},
        {"/m+/b.wav", ""},
        {"/m/a+.wav", ""},
        {"a.mp", ""},
        {"/m/noext", "/m/n+"},
    };
    for (const auto& c : cases) EXPECT_EQ(companionPlusPath(c.song), QString::fromUtf8(c.plus)) << c.song;
}

TEST_F(SongAudioRead, PlainSongsTakeTheirCompanionPlusWhenItIsAReadableFile) {
    // A '+' in the folder name rules out the companion, so b+.wav is written but not found.
    ASSERT_TRUE(QDir(dir.path()).mkpath("My+Songs"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("d+.wav"));  // a folder where the plus would be
    const struct {
        const char* minus;
        const char* plus;  // written beside it
        bool found;
    } cases[] = {
        {"a.wav", "a+.wav", true},    {"My+Songs/b.wav", "My+Songs/b+.wav", false},
        {"x.flac", "x.+.flac", true}, {"c.wav", "c_plus.wav", false},
        {"d.wav", nullptr, false},    {"E.MP3", "E+.MP3", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QByteArray minus = "minus bytes " + QByteArray::number(++n);
        const QByteArray plus = "plus bytes " + QByteArray::number(n);
        ASSERT_TRUE(writeFile(path(c.minus), minus));
        // A null plus writes no companion, and for d.wav the companion name is a folder, so none
        // is found.
        if (c.plus) {
            ASSERT_TRUE(writeFile(path(c.plus), plus));
        }
        const SongAudio song = readSongAudio(path(c.minus));
        ASSERT_TRUE(song.ok()) << c.minus;
        EXPECT_FALSE(song.isContainer);
        EXPECT_EQ(song.minus, minus) << c.minus;
        EXPECT_EQ(song.plus, c.found ? plus : QByteArray()) << c.minus;
        EXPECT_EQ(song.plusPath, c.found ? path(c.plus) : QString()) << c.minus;
    }
    // The extension is reported in lower case with its dot, even for E.MP3.
    EXPECT_EQ(readSongAudio(path("E.MP3")).extension, ".mp3");
}

TEST_F(SongAudioRead, ContainersGiveTheirBlocksAndTheirErrors) {
    const QByteArray minus = mpegFrames(20, 1);
    const QByteArray plus = mpegFrames(30, 2);
    LyricTimeline tl;
    tl.appendLyric("/Мы ", 1000, 1000);
    saveSongContainer(path("full.pro+"), tl, minus, plus, {}, false, QString());
    saveSongContainer(path("noplus.PRO+"), tl, minus, {}, {}, false, QString());
    // The save data points into b's bytes, so each array must stay alive until saveEproFile
    // returns.
    auto block = [](TTipBlock t, const QByteArray& b) {
        return TEProSaveData{t, reinterpret_cast<const uint8_t*>(b.constData()), uint32_t(b.size()), {}, 0};
    };
    ASSERT_TRUE(TEProFile::saveEproFile(path("nominus.pro+"), {block(tb_Plus, plus)}, QString()));
    ASSERT_TRUE(writeFile(path("bad.pro+"), QByteArray("not a container")));
    // Ten bytes stored as the text block that do not form a readable text.
    const QByteArray brokenText("\x78\x9c garbage", 10);
    ASSERT_TRUE(TEProFile::saveEproFile(path("badtext.pro+"), {block(tb_Minus, minus), block(tb_TextSong, brokenText)},
                                        QString()));

    const SongAudio full = readSongAudio(path("full.pro+"));
    ASSERT_TRUE(full.ok()) << full.message.toStdString();
    EXPECT_TRUE(full.isContainer);
    EXPECT_EQ(full.minus, minus);
    EXPECT_EQ(full.plus, plus);
    EXPECT_TRUE(full.containerText.contains("Мы")) << full.containerText.toStdString();
    EXPECT_TRUE(full.plusPath.isEmpty());

    const SongAudio noPlus = readSongAudio(path("noplus.PRO+"));
    ASSERT_TRUE(noPlus.ok());
    EXPECT_TRUE(noPlus.isContainer);
    EXPECT_TRUE(noPlus.plus.isEmpty());

    const SongAudio noMinus = readSongAudio(path("nominus.pro+"));
    EXPECT_EQ(noMinus.status, SongAudio::ContainerError);
    // The message is fixed text, a CR and the container path, and no minus data comes back.
    EXPECT_EQ(noMinus.message, QStringLiteral("Не найден минус в файле!\r") + path("nominus.pro+"));
    EXPECT_TRUE(noMinus.minus.isEmpty());

    const SongAudio bad = readSongAudio(path("bad.pro+"));
    EXPECT_EQ(bad.status, SongAudio::ContainerError);
    EXPECT_TRUE(bad.message.contains(path("bad.pro+"))) << bad.message.toStdString();

    const SongAudio badText = readSongAudio(path("badtext.pro+"));
    // A broken text block only sets containerTextError; the status stays ok and the minus still
    // reads.
    ASSERT_TRUE(badText.ok()) << "the audio of a container with a damaged text still plays";
    EXPECT_EQ(badText.minus, minus);
    EXPECT_FALSE(badText.containerTextError.isEmpty());
}

TEST_F(SongAudioRead, WhatIsNoReadableFileGivesUnreadableWithoutAMessage) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder.wav"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder.pro+"));
    // A missing file, folders named like a song and like a container, and an empty path all give
    // Unreadable with no message.
    for (const QString& p : {path("missing.wav"), path("folder.wav"), path("folder.pro+"), QString()}) {
        const SongAudio song = readSongAudio(p);
        EXPECT_EQ(song.status, SongAudio::Unreadable) << p.toStdString();
        EXPECT_TRUE(song.message.isEmpty());
        EXPECT_TRUE(song.minus.isEmpty());
    }
    // readSoundFile fails on a folder and leaves the output array as it was.
    QByteArray out = "kept";
    EXPECT_FALSE(readSoundFile(path("folder.wav"), out));
    EXPECT_EQ(out, "kept");
}

}  // namespace
