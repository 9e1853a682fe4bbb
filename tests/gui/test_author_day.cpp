// An author's day in the main window: "Стоп" then "Старт" with a plus, taps
// while nothing plays, keyboard nudges and F5, a fresh history for every song
// opened, what the status bar and the caption say, the recent songs and a
// second start handing its file over (offscreen, silent audio output).
#include "InstanceLink.h"
#include "MainWindow.h"
#include "RecentSongsMenu.h"
#include "TextPaneWidget.h"
#include "editorsession.h"
#include "playbackengine.h"
#include "audiofixtures.h"
#include "timelinehistory.h"
#include "windowfind.h"
#include "windowprompts.h"
#include "timelinesupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class AuthorDay : public PromptedWindowTest {
protected:
    void SetUp() override {
        openWindow();
        w->session().recoveryFilePath = dir.filePath("recovery.qlyr");
        promptsOf(*w).onChoose = [this](const QString&, const QString&, const QStringList&) { return nextChoice; };
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    QString mp3(const QString& name, double level = 0.3) {
        const QString wav = dir.filePath(name + ".wav");
        const QString out = dir.filePath(name + ".mp3");
        EXPECT_TRUE(fixtures::writeFloatWav(wav, 44100 * 6, fixtures::musicSignal(level)));
        EXPECT_TRUE(fixtures::encodeMp3(wav, out, {QStringLiteral("-b"), QStringLiteral("128")}));
        QFile::remove(wav);
        return out;
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(w->windowHandle(), k, mods); }
    QString status() const { return w->statusBar()->currentMessage(); }
    int count() const { return w->session().state().lyrics.countLyric(); }

    QString nextChoice;
};

}  // namespace

// "Стоп" (F12) then "Старт" plays at once, with the plus added by "Добавить
// плюс"; a tap while the song is stopped moves nothing and says why.
TEST_F(AuthorDay, StopThenStartPlaysAtOnceWithThePlusAndStoppedTapsAreReported) {
    const QString song = mp3(QStringLiteral("Песня"));
    const QString plus = mp3(QStringLiteral("голос"), 0.5);
    w->session().openSong(song);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    nextChoice = plus;
    named(&*w, "actAddPlus")->trigger();
    ASSERT_NE(w->engine().plusChannel, 0u);
    ASSERT_TRUE(named<QPushButton>(&*w, "ButtonPlus")->isEnabled());

    w->textPane().setPlainText(QStringLiteral("ла=ла\nли=ли"));
    named<QToolButton>(&*w, "StartSynhroButton")->click();
    ASSERT_TRUE(w->session().state().syncMode);

    key(Qt::Key_F12);
    EXPECT_FALSE(w->engine().hasSong());
    key(Qt::Key_Space);
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(status().contains(QStringLiteral("не перенесён"))) << status().toStdString();
    EXPECT_EQ(w->textPane().lines().first(), QStringLiteral("/ла=ла")) << "the syllable stays in the pane";

    named(&*w, "actStart")->trigger();
    ASSERT_TRUE(w->engine().hasSong());
    EXPECT_FALSE(w->engine().IsSongPaused()) << "one Старт plays";
    EXPECT_NE(w->engine().plusChannel, 0u) << "the plus added by hand is kept";
    EXPECT_TRUE(named<QPushButton>(&*w, "ButtonPlus")->isEnabled());
    QTest::qWait(300);
    key(Qt::Key_Space);
    ASSERT_EQ(count(), 1);
    EXPECT_GT(w->session().state().lyrics[0].timeBeg, 0u);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Nudges count as changes at once: F5 after them leaves nothing unsaved, so
// opening another song asks nothing. A song opened again starts a fresh
// history: Ctrl+Z cannot bring back work on it from before.
TEST_F(AuthorDay, NudgesAreSavedByF5AndEverySongStartsAFreshHistory) {
    const QString song = mp3(QStringLiteral("Песня"));
    const QString other = mp3(QStringLiteral("другая"));
    w->session().openSong(song);
    w->session().loadTimeline(timelineOf({{"/ла", 1000, 1200}, {"ла", 2000, 2200}, {"ли", 3000, 3200}}));
    w->engine().PauseSong();
    named<QScrollArea>(&*w, "ScrollBox1")->setFocus();
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_EQ(w->session().state().selectedIndex, 1);
    key(Qt::Key_Down, Qt::AltModifier);
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(w->session().state().lyrics[1].timeBeg, 2020u);
    EXPECT_TRUE(w->session().modified()) << "recorded at once";
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("*Песня.mp3 — "))) << w->windowTitle().toStdString();
    key(Qt::Key_F5);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_FALSE(w->session().modified());
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Песня.mp3 — "))) << w->windowTitle().toStdString();
    EXPECT_EQ(status(), QStringLiteral("Сохранено: Песня.mp3"));
    // A nudge right after the save is a change of its own.
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_TRUE(w->session().modified());
    key(Qt::Key_F5);
    EXPECT_FALSE(w->session().modified());
    QTest::qWait(1100);  // past the burst: nothing turns up late
    EXPECT_FALSE(w->session().modified());
    w->session().openSong(other);
    EXPECT_TRUE(questions.isEmpty()) << questions.join('\n').toStdString();
    ASSERT_EQ(w->session().songPath(), other);

    // Unsaved work on the other song; closing is cancelled; the first song is
    // opened again without saving.
    named(&*w, "actRecalcEnds")->trigger();
    named(&*w, "actClearEnds")->trigger();
    ASSERT_TRUE(w->session().modified());
    reply = SessionPrompts::Answer::Cancel;
    EXPECT_FALSE(w->close());
    EXPECT_EQ(questions.size(), 1);
    reply = SessionPrompts::Answer::No;
    w->session().openSong(song);
    ASSERT_EQ(w->session().songPath(), song);
    const LyricTimeline loaded = w->session().timeline();
    ASSERT_EQ(loaded.countLyric(), 3);
    EXPECT_EQ(loaded[1].timeBeg, 2010u);
    EXPECT_FALSE(named(&*w, "actUndo")->isEnabled());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(w->session().timeline() == loaded);
    EXPECT_FALSE(w->session().modified());
}

// The container save names its file; the tempo shows beside its slider; the
// caption is exactly the program's own without a song.
TEST_F(AuthorDay, StatusBarTempoAndCaptionTellWhatHappened) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quindo! караоке редактор  v0.18"));
    const QString song = mp3(QStringLiteral("Песня"));
    w->session().openSong(song);
    w->session().loadTimeline(timelineOf({{"/ла", 1000, 1200}}));
    named(&*w, "actSavePro")->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("Песня.pro+")));
    EXPECT_EQ(status(), QStringLiteral("Сохранено: Песня.pro+"));

    auto* tempo = named<QSlider>(&*w, "TempTrackBar");
    auto* shown = named<QLabel>(&*w, "TempValueLabel");
    EXPECT_EQ(shown->text(), QStringLiteral("0 %"));
    tempo->setValue(-30);
    EXPECT_EQ(shown->text(), QStringLiteral("\u221230 %"));
    tempo->setValue(30);
    EXPECT_EQ(shown->text(), QStringLiteral("+30 %"));
}

// "Файл" lists the songs opened last, newest first; a song that has gone is
// taken off with one message; the list is kept in the settings file.
TEST_F(AuthorDay, RecentSongsInTheFileMenu) {
    const QString a = mp3(QStringLiteral("первая"));
    const QString b = mp3(QStringLiteral("вторая"));
    w->session().openSong(a);
    w->session().openSong(b);
    QMenu& file = *named<QMenu>(&*w, "menuFile");
    auto* recent = named<RecentSongsMenu>(&*w, "RecentSongsMenu");
    ASSERT_NE(recent->item(1), nullptr);
    ASSERT_NE(recent->item(2), nullptr);
    EXPECT_EQ(recent->item(3), nullptr);
    EXPECT_EQ(recent->item(1)->text(), QStringLiteral("&1 вторая.mp3"));
    EXPECT_EQ(recent->item(2)->text(), QStringLiteral("&2 первая.mp3"));
    EXPECT_TRUE(file.actions().contains(recent->item(1)));

    // The older one reopened from the menu goes to the top.
    recent->item(2)->trigger();
    EXPECT_EQ(w->session().songPath(), a);
    EXPECT_EQ(recent->item(1)->text(), QStringLiteral("&1 первая.mp3"));

    // A song removed from the disk: off the list, one message, nothing opened.
    ASSERT_TRUE(QFile::remove(b));
    recent->item(2)->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("вторая.mp3"))) << errors[0].toStdString();
    EXPECT_EQ(recent->item(2), nullptr);
    EXPECT_EQ(w->session().songPath(), a);

    ASSERT_TRUE(w->openSaveSetup(false));
    Settings back;
    ASSERT_TRUE(back.load(w->settingsWritePath()));
    EXPECT_EQ(back.RecentSongs, QStringList{a});
}

// A later start hands its file to the open window, which opens it as a drop
// would (a song, or another program's lyric file) and asks about unsaved work
// as usual.
TEST_F(AuthorDay, SecondStartHandsItsFileToTheOpenWindow) {
    const QString name = QStringLiteral("quindo-editor-test-%1").arg(QCoreApplication::applicationPid());
    InstanceLink link;
    ASSERT_TRUE(link.listen(name));
    QObject::connect(&link, &InstanceLink::fileRequested, w.get(), &MainWindow::openFromOutside);
    InstanceLink second;
    EXPECT_FALSE(second.listen(name)) << "one editor listens";

    auto handOver = [&](const QString& path) {
        std::atomic<int> result{-1};
        std::thread client([&] { result = InstanceLink::handOver(name, path) ? 1 : 0; });
        for (int i = 0; i < 300 && result < 0; ++i) QTest::qWait(10);
        client.join();
        QTest::qWait(50);  // the window opens it from its event loop
        return result == 1;
    };
    const QString song = mp3(QStringLiteral("Песня"));
    ASSERT_TRUE(handOver(song));
    EXPECT_EQ(w->session().songPath(), song);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // A lyric file of another program goes onto the timeline, after the question.
    const QString lrc = dir.filePath("слова.lrc");
    {
        QFile f(lrc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[00:01.00]Белый снег\n[00:03.00]лежит\n");
    }
    w->session().replaceTimeline(timelineOf({{"/ла", 1000, 1500}}), QStringLiteral("правка"));
    ASSERT_TRUE(w->session().modified());
    reply = SessionPrompts::Answer::No;
    ASSERT_TRUE(handOver(lrc));
    EXPECT_EQ(questions, QStringList{QStringLiteral("Сохранить лирику в файл песни?\n") + QFileInfo(song).fileName()});
    EXPECT_EQ(w->session().songPath(), song);
    ASSERT_GE(count(), 2);
    EXPECT_TRUE(w->session().state().lyrics[0].lyric.contains(QStringLiteral("Белый")));

    // A file that is not there: said once, nothing changes.
    ASSERT_TRUE(handOver(dir.filePath("нет.mp3")));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("нет.mp3")));
    EXPECT_EQ(w->session().songPath(), song);

    // Nobody listens: the start opens a window of its own.
    EXPECT_FALSE(InstanceLink::handOver(name + QStringLiteral("-none"), song, 300));
}
