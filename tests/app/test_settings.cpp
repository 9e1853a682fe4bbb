#include "settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

Settings loaded(const QByteArray& bytes) {
    Settings s;
    s.loadFromBytes(bytes);
    return s;
}

}  // namespace

TEST(Settings, NoFileKeepsStartValues) {
    QTemporaryDir dir;
    Settings s;
    EXPECT_FALSE(s.load(dir.filePath("quindoEdit.ini")));
    EXPECT_EQ(s, Settings());
    EXPECT_EQ(s.LyricFontSize, 14);
    EXPECT_EQ(s.VideoFlyText, 0);
    EXPECT_EQ(s.msPerPixel(), 10);
}

TEST(Settings, WrittenFileHasTwentyTwoLinesInOrder) {
    const QByteArray bytes = Settings().toBytes();
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 28);  // 22 lines, the 4 of the vocal lane and the highlight lead, each ended by CR LF
    EXPECT_TRUE(lines.last().isEmpty());
    const char* order[] = {"lyricFontName",
                           "LyricFontSize",
                           "colorPBox",
                           "colorDef",
                           "colorTimeLine",
                           "colorTimeOfLine",
                           "colorLineLyric",
                           "colorLyric1",
                           "colorLyric2",
                           "colorSelectedLyric",
                           "colorTimeRect",
                           "percentLyric",
                           "VideoFontName",
                           "VideoBoldText",
                           "VideoFlyText",
                           "VideoColorText",
                           "VideoColorPaintText",
                           "VideoColorBorder",
                           "VideoColorPaintBorder",
                           "Normalize",
                           "dictID",
                           "SaveFont",
                           "colorVocal",
                           "showVocal",
                           "snapVocal",
                           "tapDelay"};
    for (int i = 0; i < 26; ++i) {
        EXPECT_TRUE(lines[i].endsWith('\r'));
        EXPECT_TRUE(lines[i].startsWith(QByteArray(order[i]) + '=')) << lines[i].toStdString();
    }
    EXPECT_EQ(lines[0], "lyricFontName=Tahoma\r");
    EXPECT_EQ(lines[13], "VideoBoldText=1\r");
    EXPECT_EQ(lines[21], "SaveFont=no\r");
    EXPECT_EQ(lines[25], "tapDelay=0\r");
    EXPECT_EQ(lines[26], "VideoLeadMs=200\r");
}

TEST(Settings, HighlightLead) {
    const struct {
        QByteArray file;
        int32_t lead;
    } cases[] = {
        {"colorDef=1\r\n", 200},   // missing: the preview's usual lead
        {"VideoLeadMs=0\r\n", 0},  // on the sound
        {"VideoLeadMs=350\r\n", 350},
        {"VideoLeadMs=-5\r\n", 0},  // clamped
        {"VideoLeadMs=99999\r\n", Settings::kMaxVideoLead},
        {"VideoLeadMs=soon\r\n", 200},
    };
    for (const auto& c : cases) EXPECT_EQ(loaded(c.file).VideoLeadMs, c.lead) << c.file.toStdString();
    Settings s;
    s.VideoLeadMs = 0;
    EXPECT_EQ(loaded(s.toBytes()), s);
}

TEST(Settings, VocalLaneKeys) {
    struct Case {
        QByteArray file;
        int32_t colorVocal;
        uint8_t showVocal, snapVocal;
        int32_t tapDelay;
    };
    const Case cases[] = {
        {"colorDef=1\r\n", 5917500, 1, 0, 0},  // missing: defaults
        {"colorVocal=255\r\nshowVocal=0\r\nsnapVocal=1\r\ntapDelay=-85\r\n", 255, 0, 1, -85},
        {"TAPDELAY=120\r\n", 5917500, 1, 0, 120},   // keys ignore case
        {"tapDelay=5000\r\n", 5917500, 1, 0, 300},  // clamped
        {"tapDelay=-301\r\n", 5917500, 1, 0, -300},
        {"tapDelay=12ms\r\nshowVocal=256\r\n", 5917500, 0, 0, 0},  // unparsable; low 8 bits
    };
    for (const auto& c : cases) {
        const Settings s = loaded(c.file);
        EXPECT_EQ(s.colorVocal, c.colorVocal) << c.file.toStdString();
        EXPECT_EQ(s.showVocal, c.showVocal) << c.file.toStdString();
        EXPECT_EQ(s.snapVocal, c.snapVocal) << c.file.toStdString();
        EXPECT_EQ(s.tapDelay, c.tapDelay) << c.file.toStdString();
    }
    Settings s;
    s.tapDelay = -42;
    s.snapVocal = 1;
    Settings back;
    back.loadFromBytes(s.toBytes());
    EXPECT_EQ(back, s);
}

TEST(Settings, OneLineFileGivesFallbacks) {
    const Settings s = loaded("colorDef=65280\r\n");
    EXPECT_EQ(s.colorDef, 65280);
    EXPECT_EQ(s.LyricFontSize, 12);
    EXPECT_EQ(s.VideoFlyText, 0);  // a file without the key keeps the page mode, as a new file does
    EXPECT_EQ(s.colorTimeLine, 15453831);
    EXPECT_EQ(s.lyricFontName, QStringLiteral("Tahoma"));
    EXPECT_EQ(s.percentLyric, 100);
}

TEST(Settings, KeyMatchingRules) {
    struct Case {
        QByteArray file;
        int32_t fontSize;
    } cases[] = {
        {"LYRICFONTSIZE=20", 20},                    // case-insensitive key
        {"LyricFontSize =20", 12},                   // the key part ends in a space
        {"LyricFontSize=20 ", 12},                   // trailing space: unparsable
        {"LyricFontSize=$1A", 26},                   // hexadecimal
        {"LyricFontSize=30\nLyricFontSize=40", 30},  // the first line counts
        {"junk line\nLyricFontSize=16\rother=1", 16},
        {"LyricFontSize=", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(loaded(c.file).LyricFontSize, c.fontSize) << c.file.toStdString();
}

TEST(Settings, FlagsFontsAndSaveFont) {
    Settings s = loaded("VideoBoldText=256\nNormalize=2\nSaveFont=Yes\nlyricFontName=\nVideoFontName=Arial\n");
    EXPECT_EQ(s.VideoBoldText, 0);
    EXPECT_EQ(s.Normalize, 2);
    EXPECT_FALSE(s.SaveFont);
    EXPECT_EQ(s.lyricFontName, QStringLiteral("Tahoma"));
    EXPECT_EQ(s.VideoFontName, QStringLiteral("Arial"));
    EXPECT_TRUE(loaded("SaveFont=yes").SaveFont);
    EXPECT_FALSE(loaded("SaveFont=yes ").SaveFont);
    EXPECT_TRUE(s.toBytes().contains("Normalize=1\r\n"));
    s.lyricFontName.clear();
    EXPECT_FALSE(s.toBytes().contains("lyricFontName"));
}

TEST(Settings, HexColourIsRewrittenInDecimalAndScaleDerives) {
    Settings s = loaded("colorPBox=$FF\npercentLyric=60\n");
    EXPECT_EQ(s.colorPBox, 255);
    EXPECT_EQ(s.msPerPixel(), 16);
    EXPECT_TRUE(s.toBytes().contains("colorPBox=255\r\n"));
}

TEST(Settings, ScaleOutsideTheZoomRangeIsRepaired) {
    EXPECT_EQ(loaded("percentLyric=0").percentLyric, 100);
    EXPECT_EQ(loaded("percentLyric=-5").percentLyric, 100);
    EXPECT_EQ(loaded("percentLyric=5000").msPerPixel(), 1);
}

TEST(Settings, HandEditedSizesAndNamesAreBroughtIntoTheDialogsRange) {
    const QByteArray longName(8 * 1024 * 1024, 'F');
    struct Case {
        QByteArray line;
        int32_t size;
    } cases[] = {
        {"LyricFontSize=2147483647", 50}, {"LyricFontSize=-2147483648", 5}, {"LyricFontSize=0", 5},
        {"LyricFontSize=4", 5},           {"LyricFontSize=5", 5},           {"LyricFontSize=50", 50},
        {"LyricFontSize=51", 50},         {"LyricFontSize=17", 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const Settings s = loaded(c.line + "\r\nlyricFontName=" + longName + "\r\nVideoFontName=" + longName + "\r\n");
        EXPECT_EQ(s.LyricFontSize, c.size);
        EXPECT_EQ(s.lyricFontName, QString(255, QChar('F')));
        EXPECT_EQ(s.VideoFontName, QString(255, QChar('F')));
        // What is written back is what was loaded.
        EXPECT_EQ(loaded(s.toBytes()), s);
    }
    const Settings ordinary = loaded("lyricFontName=Arial Black\r\nVideoFontName=Comic Sans MS\r\n");
    EXPECT_EQ(ordinary.lyricFontName, "Arial Black");
    EXPECT_EQ(ordinary.VideoFontName, "Comic Sans MS");
}

TEST(Settings, EncodingsByByteOrderMark) {
    const QString cyr = QStringLiteral("Шрифт");
    QByteArray utf8 = "\xEF\xBB\xBFlyricFontName=" + cyr.toUtf8();
    EXPECT_EQ(loaded(utf8).lyricFontName, cyr);
    QByteArray utf16 = "\xFF\xFE";
    const QString line = QStringLiteral("VideoFontName=") + cyr + QStringLiteral("\r\n");
    utf16.append(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
    EXPECT_EQ(loaded(utf16).VideoFontName, cyr);
    EXPECT_EQ(loaded("lyricFontName=\xD8\xF0\xE8\xF4\xF2").lyricFontName, cyr);  // code page 1251
    // Saved in code page 1251.
    Settings s;
    s.lyricFontName = cyr;
    EXPECT_TRUE(s.toBytes().startsWith("lyricFontName=\xD8\xF0\xE8\xF4\xF2\r\n"));
}

TEST(Settings, BadBytesLoadWithFallbacks) {
    QByteArray garbage;
    for (int i = 0; i < 5000; ++i) garbage.append(char((i * 7919) & 0xFF));
    const QByteArray cases[] = {
        garbage,
        QByteArray("colorDef=12\0\nLyricFontSize=20", 29),
        QByteArray(10 * 1024 * 1024, 'a') + "\nLyricFontSize=22",
        QByteArray("\xEF\xBB\xBF\xFF\xFE\xC0LyricFontSize=\xC3\x28\n colorDef=3"),
    };
    for (const QByteArray& bytes : cases) {
        Settings s = loaded(bytes);
        EXPECT_GT(s.msPerPixel(), 0);
    }
    EXPECT_EQ(loaded(cases[2]).LyricFontSize, 22);
    EXPECT_EQ(loaded(cases[1]).LyricFontSize, 20);
}

TEST(Settings, SaveReplacesAtomicallyAndLoadReadsBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("quindoEdit.ini");
    QFile other(dir.filePath("keep.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("x");
    other.close();
    Settings s;
    s.colorLyric1 = -5;
    s.dictID = 3;
    s.SaveFont = true;
    ASSERT_TRUE(s.save(path));
    Settings back;
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back, s);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // A failed write leaves the old file as it was.
    QDir(dir.path()).mkdir("sub");
    const QString inSub = dir.filePath("sub/quindoEdit.ini");
    ASSERT_TRUE(s.save(inSub));
    QFile::setPermissions(dir.filePath("sub"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Settings changed = s;
    changed.dictID = 9;
    QString error;
    const bool ok = changed.save(inSub, &error);
    QFile::setPermissions(dir.filePath("sub"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!ok) {  // root may write anyway
        EXPECT_FALSE(error.isEmpty());
        Settings again;
        ASSERT_TRUE(again.load(inSub));
        EXPECT_EQ(again.dictID, 3);
    }
}

TEST(Settings, LocationFallsBackToTheUserFolderWhenTheProgramFolderIsReadOnly) {
    QTemporaryDir exe, user;
    auto loc = settingsLocation(exe.path(), user.path());
    EXPECT_EQ(loc.readPath, exe.filePath("quindoEdit.ini"));
    EXPECT_EQ(loc.writePath, loc.readPath);
    auto ro = settingsLocation("/nonexistent-folder/bin", user.path());
    EXPECT_EQ(ro.writePath, user.filePath("quindoEdit.ini"));
    EXPECT_EQ(ro.readPath, QStringLiteral("/nonexistent-folder/bin/quindoEdit.ini"));
    QFile f(user.filePath("quindoEdit.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(settingsLocation("/nonexistent-folder/bin", user.path()).readPath, user.filePath("quindoEdit.ini"));
}

// The output device is kept by name after the other settings, only when one
// was chosen, and read back as written (also the "no sound" choice).
TEST(Settings, OutputDeviceFollowsTheOthersOnlyWhenChosen) {
    EXPECT_FALSE(Settings().toBytes().contains("OutputDevice"));
    for (const QString& device : {QStringLiteral("JACK Audio Connection Kit: system"), QStringLiteral("none"),
                                  QStringLiteral("ALSA: HDA Intel PCH: ALC892 Analog (hw:0,0)")}) {
        Settings s;
        s.OutputDevice = device;
        const QByteArray bytes = s.toBytes();
        EXPECT_TRUE(bytes.endsWith("tapDelay=0\r\nVideoLeadMs=200\r\nOutputDevice=" + device.toUtf8() + "\r\n"))
            << bytes.toStdString();
        EXPECT_EQ(loaded(bytes).OutputDevice, device);
    }
}

TEST(Settings, LastSongFolderFollowsTheTwentyTwoWhenSetAndComesBackUnchanged) {
    // Not set: not written, the file keeps its 27 lines.
    EXPECT_FALSE(Settings().toBytes().contains("LastSongFolder"));

    struct Case {
        const char* name;
        QString folder;
        QByteArray line;  // as written; empty: the line is not written
    };
    const Case cases[] = {
        {"latin", QStringLiteral("/home/a/songs"), "LastSongFolder=/home/a/songs"},
        {"cyrillic, in the code page", QStringLiteral("/home/a/Песни"), "LastSongFolder=/home/a/\xCF\xE5\xF1\xED\xE8"},
        {"outside the code page: a file URL", QStringLiteral("/home/a/歌 ü"),
         "LastSongFolder=file:///home/a/%E6%AD%8C%20%C3%BC"},
        {"a folder named like a URL", QStringLiteral("file:x"), "LastSongFolder=file:file:x"},
        {"a line break cannot be written", QStringLiteral("/a\nLyricFontSize=99"), ""},
        {"longer than any path", QStringLiteral("/") + QString(5000, u'x'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.LastSongFolder = c.folder;
        const QByteArray bytes = s.toBytes();
        const QList<QByteArray> lines = bytes.split('\n');
        if (c.line.isEmpty()) {
            EXPECT_EQ(lines.size(), 28);
            EXPECT_EQ(loaded(bytes).LastSongFolder, QString());
            EXPECT_EQ(loaded(bytes).LyricFontSize, 14);
            continue;
        }
        ASSERT_EQ(lines.size(), 29);  // after the 22, the vocal lane keys and the lead, ended by CR LF
        EXPECT_EQ(lines[27], c.line + '\r');
        EXPECT_EQ(loaded(bytes).LastSongFolder, c.folder);
    }
    // An empty value keeps what is set; a damaged URL is ignored.
    Settings s;
    s.LastSongFolder = QStringLiteral("/kept");
    s.loadFromBytes("LastSongFolder=\r\n");
    EXPECT_EQ(s.LastSongFolder, QStringLiteral("/kept"));
    s.loadFromBytes("LastSongFolder=file://host%zz/a\r\n");
    EXPECT_EQ(s.LastSongFolder, QStringLiteral("/kept"));
}

// The recent songs follow LastSongFolder, one key each, newest first; a path
// outside the code page comes back unchanged and damaged lines are skipped.
TEST(Settings, RecentSongsFollowTheOtherKeysAndComeBackUnchanged) {
    EXPECT_FALSE(Settings().toBytes().contains("RecentSong"));
    Settings s;
    s.LastSongFolder = QStringLiteral("/home/a");
    s.RecentSongs = {QStringLiteral("/home/a/Песня.mp3"), QStringLiteral("/home/a/歌.pro+"),
                     QStringLiteral("/a\nLyricFontSize=99")};
    const QByteArray bytes = s.toBytes();
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 31);  // the 22, the vocal lane's four, the video lead, then these
    EXPECT_EQ(lines[27], "LastSongFolder=/home/a\r");
    EXPECT_EQ(lines[28], "RecentSong1=/home/a/\xCF\xE5\xF1\xED\xFF.mp3\r");
    EXPECT_EQ(lines[29], "RecentSong2=file:///home/a/%E6%AD%8C.pro+\r");
    const Settings back = loaded(bytes);
    EXPECT_EQ(back.RecentSongs, (QStringList{QStringLiteral("/home/a/Песня.mp3"), QStringLiteral("/home/a/歌.pro+")}));
    EXPECT_EQ(back.LyricFontSize, 14);

    // Gaps and repeats in a hand-edited file; only ten are read.
    QByteArray file = "RecentSong1=/x.mp3\r\nRecentSong3=/y.mp3\r\nRecentSong4=/x.mp3\r\n";
    for (int i = 5; i <= 12; ++i)
        file += "RecentSong" + QByteArray::number(i) + "=/s" + QByteArray::number(i) + ".mp3\r\n";
    const Settings edited = loaded(file);
    ASSERT_EQ(edited.RecentSongs.size(), 8);
    EXPECT_EQ(edited.RecentSongs.first(), QStringLiteral("/x.mp3"));
    EXPECT_EQ(edited.RecentSongs[1], QStringLiteral("/y.mp3"));
    EXPECT_EQ(edited.RecentSongs.last(), QStringLiteral("/s10.mp3"));
}
