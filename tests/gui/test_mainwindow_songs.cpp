// The song commands through the main window's menus and drops (offscreen,
// silent audio output, generated songs).
#include "MainWindow.h"
#include "windowfind.h"
#include "TimelineWidget.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "TextPaneWidget.h"
#include "eprofile.h"
#include "lyricfile.h"
#include "lyrics3tag.h"
#include "mp3lyrics.h"
#include "playbackengine.h"
#include "songfixtures.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include "timelinesupport.h"

namespace {

// Each test gets a window in a temporary folder. Errors are collected in errors, and the file
// chooser records "title|folder|filters" in asked and returns nextChoice. The tests use an empty
// nextChoice as a cancelled dialog.
class MainWindowSongs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        w = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        promptsOf(*w).onError = [this](const QString& text) { errors << text; };
        promptsOf(*w).onChoose = [this](const QString& title, const QString& folder, const QStringList& filters) {
            asked << (title + "|" + folder + "|" + filters.join(";;"));
            return nextChoice;
        };
    }
    // song() writes 200 generated MPEG frames. If lyrics are given, it embeds them with mp3lyrics
    // and expects the Written status.
    QString song(const QString& name, const QString& lyrics = QString()) {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeFile(p, fixtures::mpegFrames(200)));
        if (!lyrics.isEmpty()) {
            EXPECT_EQ(mp3lyrics::writeMp3Lyrics(p, lyrics).status, mp3lyrics::WriteResult::Written);
        }
        return p;
    }
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
    QStringList errors, asked;
    QString nextChoice;
};

// A header line, then two entries in time=text form at 1000 and 1500 ms. The tests expect two
// lyrics, which the pane shows as the single line "Ой лю".
const QString kLyrics = QStringLiteral("quindo.test ver=02 crc=00000000 \r\n1000=/Ой \r\n1500=лю\r\n");

}  // namespace

TEST_F(MainWindowSongs, OpenMinusLoadsPlaysAndShowsTheLyrics) {
    nextChoice = song("Песня.mp3", kLyrics);
    named(&*w, "actOpenMinus")->trigger();
    ASSERT_EQ(asked.size(), 1);
    // Only the end of the recorded entry is compared; the dialog title and the folder come before
    // the filters.
    EXPECT_TRUE(asked[0].endsWith("Песни караоке (*.mp3 *.pro+ *.elyr);;Звук WAV (*.wav)"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(w->session().state().songFileName, nextChoice);
    EXPECT_EQ(named<QLabel>(&*w, "statusPanel0")->text(), nextChoice);
    EXPECT_TRUE(named<QTimer>(&*w, "Timer")->isActive());
    EXPECT_FALSE(named<TimelineWidget>(&*w, "PBox")->isHidden());
    // The timeline is shown at the height held in the session state.
    EXPECT_EQ(named<TimelineWidget>(&*w, "PBox")->height(), w->session().state().timelineHeight);
    EXPECT_EQ(w->session().state().lyrics.countLyric(), 2);
    EXPECT_EQ(w->textPane().lines(), QStringList{"Ой лю"});
    // Playback starts unpaused as soon as the song is opened.
    EXPECT_FALSE(w->engine().IsSongPaused());

    // Cancelling the dialog opens nothing.
    const QString before = w->session().state().songFileName;
    // An empty choice stands for a cancelled dialog, and the song already open must stay.
    nextChoice.clear();
    named(&*w, "actOpenMinus")->trigger();
    EXPECT_EQ(w->session().state().songFileName, before);
}

// After a good song is open, a container that fails to load gives exactly one error, while the
// timer and the timeline of the first song stay as they were.
TEST_F(MainWindowSongs, BrokenContainerIsReportedAndTheTimerKeepsRunning) {
    nextChoice = song("first.mp3");
    named(&*w, "actOpenMinus")->trigger();
    ASSERT_TRUE(named<QTimer>(&*w, "Timer")->isActive());
    const QString bad = dir.filePath("bad.pro+");
    // A five-byte file under the .pro+ extension; the test expects it to be rejected with the
    // signature message.
    ASSERT_TRUE(fixtures::writeFile(bad, QByteArray("\xDC\xAC\x00\x01\x00", 5)));
    nextChoice = bad;
    named(&*w, "actOpenMinus")->trigger();
    ASSERT_EQ(errors.size(), 1);
    // The message is the text, then "\r", then the full path.
    EXPECT_EQ(errors[0], QStringLiteral("Файл не имеет требуемой сигнатуры!\r") + bad);
    EXPECT_TRUE(named<QTimer>(&*w, "Timer")->isActive());
    EXPECT_FALSE(named<TimelineWidget>(&*w, "PBox")->isHidden());
}

TEST_F(MainWindowSongs, DroppedElyrOpensItsMp3) {
    const QString mp3 = song("Drop.mp3");
    ASSERT_TRUE(fixtures::writeFile(dir.filePath("Drop.elyr"), kLyrics.toUtf8()));
    // Only the first file counts; a plain text file first opens nothing.
    w->session().dropFiles({dir.filePath("x.txt"), dir.filePath("Drop.elyr")});
    EXPECT_TRUE(w->session().state().songFileName.isEmpty());
    w->session().dropFiles({dir.filePath("Drop.elyr"), dir.filePath("x.txt")});
    EXPECT_EQ(w->session().state().songFileName, mp3);
    EXPECT_EQ(w->session().state().lyrics.countLyric(), 2);
}

TEST_F(MainWindowSongs, LyricCommandsAndThePlus) {
    nextChoice = song("Cmd.mp3", kLyrics);
    named(&*w, "actOpenMinus")->trigger();
    const QString mp3 = w->session().state().songFileName;

    // F8: the lyrics inside the song and the timeline are cleared.
    named(&*w, "actClearLyric")->trigger();
    // Clearing empties both the timeline and the lyric text inside the mp3, but the Lyrics3 tail
    // stays until actDeleteInMp3 removes it.
    EXPECT_EQ(w->session().state().lyrics.countLyric(), 0);
    EXPECT_EQ(mp3lyrics::readMp3Lyrics(mp3), QString());
    EXPECT_TRUE(lyrics3::locateTail(fixtures::readFile(mp3)).hasLyrics3);

    // F5 stores the timeline.
    w->session().loadTimeline(timelineOf({{"/Ну", 2000, 2000}}));
    named(&*w, "actSavePlain")->trigger();
    // The entry "/Ну" is saved as the line "2000=Ну", without the "/".
    EXPECT_TRUE(mp3lyrics::readMp3Lyrics(mp3).endsWith("2000=Ну\r\n"));
    named(&*w, "actDeleteInMp3")->trigger();
    EXPECT_FALSE(lyrics3::locateTail(fixtures::readFile(mp3)).hasLyrics3);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    // The plus: chosen in the song's folder; clearing disables the command.
    nextChoice = song("Cmd vocal.mp3");
    named(&*w, "actAddPlus")->trigger();
    // The plus chooser opens in the song's folder with an mp3-only filter.
    EXPECT_TRUE(asked.last().contains("|" + dir.path() + "|Плюс MP3 (*.mp3)"));
    EXPECT_TRUE(named(&*w, "actClearPlus")->isEnabled());
    named(&*w, "actClearPlus")->trigger();
    EXPECT_FALSE(named(&*w, "actClearPlus")->isEnabled());
    // Clearing the plus resets plusChannel to 0 and disables its own action.
    EXPECT_EQ(w->engine().plusChannel, 0u);

    // Container save beside the song.
    named(&*w, "actSavePro")->trigger();
    // The container is saved beside the song, with the same base name and a .pro+ extension.
    EXPECT_TRUE(QFile::exists(dir.filePath("Cmd.pro+")));
}

// "Старт" and F2 after "Стоп" bring back the song as it was opened: a
// container damaged on the disk meanwhile stops nothing and shows no error.
TEST_F(MainWindowSongs, StartAfterStopPlaysTheOpenedSongWhenTheContainerIsDamaged) {
    const QString p = dir.filePath("Песня.pro+");
    LyricTimeline tl;
    ASSERT_TRUE(loadLyricText(tl, QString(), kLyrics));
    // A container holding kLyrics and 150 frames is built and opened. Its good bytes are kept so
    // each case can restore the file after damaging it.
    saveSongContainer(p, tl, fixtures::mpegFrames(150), {}, {}, false, QString());
    const QByteArray good = fixtures::readFile(p);
    nextChoice = p;
    named(&*w, "actOpenMinus")->trigger();
    ASSERT_EQ(w->session().state().songFileName, p);
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    // There are two ways back to playing after stop: the start action, or the pause action pressed
    // twice.
    struct Case {
        const char* name;
        std::function<void()> play;
    } cases[] = {
        {"Старт", [&] { named(&*w, "actStart")->trigger(); }},
        {"F2 twice",
         [&] {
             named(&*w, "actPause")->trigger();
             named(&*w, "actPause")->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        named(&*w, "actStop")->trigger();
        // Stop unloads the song from the engine, so the next play has to load it again.
        ASSERT_FALSE(w->engine().hasSong());
        ASSERT_TRUE(fixtures::writeFile(p, "damaged"));
        errors.clear();
        c.play();
        // With the file on disk damaged, playing must still succeed with no error and the two
        // lyrics, so the song comes back as it was opened.
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_TRUE(w->engine().hasSong());
        EXPECT_FALSE(named(&*w, "actPause")->isChecked());
        EXPECT_EQ(w->session().state().songFileName, p);
        EXPECT_EQ(w->session().state().lyrics.countLyric(), 2);
        // The intact bytes are restored so the next case starts from a good file, and the start
        // that follows checks that this file still plays.
        ASSERT_TRUE(fixtures::writeFile(p, good));
        errors.clear();
        named(&*w, "actStart")->trigger();
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_TRUE(w->engine().hasSong());
    }
}
