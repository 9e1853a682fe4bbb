// Tapping a real song: the window opens a generated WAV, plays it on the
// silent real-time output, and space/Enter presses through the window system
// move syllables onto the timeline at the position being heard.
#include "MainWindow.h"
#include "windowfind.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "TextPaneWidget.h"
#include "audiofixtures.h"
#include "playbackengine.h"

#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sndfile.h>

namespace {

class Tapping : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        song = dir.filePath("song.wav");
        ASSERT_TRUE(fixtures::writeFloatWav(song, 44100 * 20, fixtures::musicSignal()));
        w = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        promptsOf(*w).onError = [this](const QString& text) { errors << text; };
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }

    // Presses a key through the window and checks that the new syllable is
    // stamped between the heard positions just before and just after.
    void tap(Qt::Key key, int expectedCount) {
        const int32_t before = w->engine().GetSongPosition();
        QTest::keyClick(w->windowHandle(), key);
        const int32_t after = w->engine().GetSongPosition();
        ASSERT_EQ(w->session().state().lyrics.countLyric(), expectedCount);
        const TMyLyric& l = w->session().state().lyrics[expectedCount - 1];
        EXPECT_GE(int64_t(l.timeBeg), before);
        EXPECT_LE(int64_t(l.timeBeg), after + 1);  // +1: taps start 1 ms after a previous end
    }

    QTemporaryDir dir;
    QString song;
    std::unique_ptr<MainWindow> w;
    QStringList errors;
};

}  // namespace

TEST_F(Tapping, SpaceAndEnterMoveSyllablesAtTheHeardPosition) {
    w->session().openSong(song);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_GT(w->session().state().songLength, 19000);
    ASSERT_TRUE(w->engine().IsSongActive());
    w->textPane().setText(QStringLiteral("при=вет мир\nв_лесу"));
    named<QToolButton>(&*w, "StartSynhroButton")->click();
    ASSERT_TRUE(w->session().state().syncMode);
    EXPECT_TRUE(w->textPane().isReadOnly());

    QTest::qWait(250);
    tap(Qt::Key_Space, 1);
    EXPECT_EQ(w->session().state().lyrics[0].lyric, QStringLiteral("/при"));
    QTest::qWait(120);
    named<QScrollArea>(&*w, "ScrollBox1")->setFocus();  // keys reach the tapping handler from the timeline too
    tap(Qt::Key_Return, 2);
    QTest::qWait(120);
    tap(Qt::Key_Space, 3);
    EXPECT_EQ(w->session().state().lyrics[2].lyric, QStringLiteral("мир"));
    QTest::qWait(120);
    tap(Qt::Key_Space, 4);
    EXPECT_EQ(w->session().state().lyrics[3].lyric, QStringLiteral("/в лесу"));
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(w->session().state().lyrics[i].timeBeg, w->session().state().lyrics[i - 1].timeBeg);

    // The text is used up: the mode ends, the text comes back, end times are set.
    EXPECT_FALSE(w->session().state().syncMode);
    EXPECT_FALSE(w->textPane().isReadOnly());
    EXPECT_EQ(w->textPane().lines(), (QStringList{"при=вет мир", "в_лесу"}));
    for (const TMyLyric& l : w->session().state().lyrics.arrLyric) EXPECT_GE(l.timeEnd, l.timeBeg);

    // Outside the mode a space is just a space in the pane and no tap.
    w->textPane().setFocus();
    QTest::keyClick(w->windowHandle(), Qt::Key_Space);
    EXPECT_EQ(w->session().state().lyrics.countLyric(), 4);
}
