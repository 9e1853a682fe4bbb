/*
 * Checks the command-line parser against a table of argument lists. It also checks how a lyric
 * file opens the song beside it, which data folder is chosen between one beside the program and an
 * installed share folder, and the window caption with its unsaved mark.
 */
#include "appdata.h"
#include "commandline.h"
#include "windowcaption.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using commandline::Parsed;

TEST(CommandLine, ArgumentsGiveTheFileOrTheHelpVersionOrAnError) {
    struct Case {
        const char* name;
        QStringList args;
        Parsed::Action action;
        QString file;
    };
    const Case cases[] = {
        {"nothing", {}, Parsed::Action::Run, ""},
        {"a relative file", {"Песня.mp3"}, Parsed::Action::Run, "/home/a/Песни/Песня.mp3"},
        {"an absolute file", {"/x/y.pro+"}, Parsed::Action::Run, "/x/y.pro+"},
        {"a file named like an option after --", {"--", "-x.mp3"}, Parsed::Action::Run, "/home/a/Песни/-x.mp3"},
        {"help", {"--help"}, Parsed::Action::Help, ""},
        {"short help after a file", {"a.mp3", "-h"}, Parsed::Action::Help, ""},
        {"version", {"--version"}, Parsed::Action::Version, ""},
        {"unknown option", {"--open"}, Parsed::Action::Error, ""},
        {"two files", {"a.mp3", "b.mp3"}, Parsed::Action::Error, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with the program name, as argv does. Relative files are resolved against
        // the second argument.
        const Parsed p = commandline::parse(QStringList{"quindo-editor"} + c.args, "/home/a/Песни");
        EXPECT_EQ(p.action, c.action);
        EXPECT_EQ(p.file, c.file);
        // A message is expected exactly in the Error cases.
        EXPECT_EQ(p.message.isEmpty(), c.action != Parsed::Action::Error);
    }
    EXPECT_TRUE(commandline::helpText().startsWith("Использование: quindo-editor [ФАЙЛ]"));
    EXPECT_EQ(commandline::versionText(), "quindo-editor 0.18\n");
}

TEST(CommandLine, BinaryLyricFilesOpenTheirSong) {
    QTemporaryDir dir;
    for (const char* name : {"song.MP3", "song.lyr", "alone.lyric"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // song.lyr is expected to open song.MP3, an extension in upper case.
    EXPECT_EQ(commandline::openTarget(dir.filePath("song.lyr")), dir.filePath("song.MP3"));
    EXPECT_EQ(commandline::openTarget(dir.filePath("alone.lyric")), dir.filePath("alone.lyric"));  // nothing beside it
    EXPECT_EQ(commandline::openTarget(dir.filePath("song.elyr")), dir.filePath("song.elyr"));  // as a drop handles it
}

TEST(AppData, FoldersBesideTheProgramOrInstalled) {
    QTemporaryDir root;
    const QString bin = root.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    // Neither exists: beside the program.
    EXPECT_EQ(appdata::folder(bin, "dictionaries"), bin + "/dictionaries");
    // With only the installed share folder present, it wins. Once a folder exists beside the
    // program, that one is chosen again.
    ASSERT_TRUE(QDir().mkpath(root.filePath("share/quindo-editor/dictionaries")));
    EXPECT_EQ(appdata::folder(bin, "dictionaries"), root.filePath("share/quindo-editor/dictionaries"));
    ASSERT_TRUE(QDir().mkpath(bin + "/dictionaries"));
    EXPECT_EQ(appdata::folder(bin, "dictionaries"), bin + "/dictionaries");
}

TEST(WindowCaption, SongNameFirstMarkedWhileWorkIsUnsaved) {
    const QString program = QStringLiteral("Quindo! караоке редактор  v0.18");
    EXPECT_EQ(windowCaption("", false), program);
    EXPECT_EQ(windowCaption("", true), program);
    EXPECT_EQ(windowCaption("/a/Песни/Песня.mp3", false), "Песня.mp3 — " + program);
    // Unsaved work puts an asterisk before the file name only. Without a file, the caption is the
    // same saved or not.
    EXPECT_EQ(windowCaption("/a/Песни/Песня.mp3", true), "*Песня.mp3 — " + program);
}
