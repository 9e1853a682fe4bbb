// What the author sees and does in the main window: undo while tapping, the
// pause mark, the text pane after tapping, clearing the timeline, the wheel
// over the timeline, the open dialogs and the preview window's place
// (offscreen, silent audio output, generated songs).
#include "MainWindow.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "TextPaneWidget.h"
#include "TimelineWidget.h"
#include "TVideoF.h"
#include "audiofixtures.h"
#include "lyricfile.h"
#include "mp3lyrics.h"
#include "playbackengine.h"

#include <QAction>
#include <QDir>
#include <QMenuBar>
#include <QFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include "windowfind.h"
#include "timelinesupport.h"

namespace {

class AuthorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        w = makeWindow();
    }
    std::unique_ptr<MainWindow> makeWindow() {
        auto win = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        promptsOf(*win).onError = [this](const QString& text) { errors << text; };
        promptsOf(*win).onAskYesNoCancel = [](const QString&) { return SessionPrompts::Answer::No; };
        win->session().recoveryFilePath = dir.filePath("recovery.qlyr");
        promptsOf(*win).onChoose = [this](const QString& title, const QString& folder, const QStringList&) {
            asked << (title + "|" + folder);
            return nextChoice;
        };
        return win;
    }
    void showWindow() {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    QString mp3(const QString& folder, const QString& name, int seconds = 8) {
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString wav = QDir(folder).filePath(name + ".wav");
        const QString out = QDir(folder).filePath(name + ".mp3");
        EXPECT_TRUE(fixtures::writeFloatWav(wav, 44100 * seconds, fixtures::musicSignal()));
        EXPECT_TRUE(fixtures::encodeMp3(wav, out, {QStringLiteral("-b"), QStringLiteral("128")}));
        QFile::remove(wav);  // only the MP3 beside it: it is the song that opens
        return out;
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(w->windowHandle(), k, mods); }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
    QStringList errors, asked;
    QString nextChoice;
};

QStringList texts(const LyricTimeline& t) {
    QStringList out;
    for (const TMyLyric& l : t.arrLyric) out << l.lyric;
    return out;
}

}  // namespace

// Ctrl+Z of a tap puts the syllable back on top of the text (as the step-back
// button does) and Ctrl+Y takes it off again, so the lyric saved after
// tapping to the end holds every syllable of the text exactly once.
TEST_F(AuthorWindow, UndoAndRedoOfATapKeepTheTextAndTheSavedLyricWhole) {
    showWindow();
    const QString song = mp3(dir.path(), QStringLiteral("song"));
    w->session().openSong(song);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_TRUE(w->engine().IsSongActive());
    const QString text = QStringLiteral("при=вет мир\nдо=мой");
    w->textPane().setText(text);
    named<QToolButton>(&*w, "StartSynhroButton")->click();
    ASSERT_TRUE(w->session().state().syncMode);

    QTest::qWait(200);
    key(Qt::Key_Space);
    QTest::qWait(80);
    key(Qt::Key_Space);
    ASSERT_EQ(texts(w->session().state().lyrics), (QStringList{"/при", "вет "}));
    ASSERT_EQ(w->textPane().lines(), (QStringList{"мир", "/до=мой"}));

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts(w->session().state().lyrics), QStringList{"/при"});
    EXPECT_EQ(w->textPane().lines(), (QStringList{"вет мир", "/до=мой"}));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(w->session().state().lyrics.isEmpty());
    EXPECT_EQ(w->textPane().lines(), (QStringList{"/при=вет мир", "/до=мой"}));
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(texts(w->session().state().lyrics), QStringList{"/при"});
    EXPECT_EQ(w->textPane().lines(), (QStringList{"вет мир", "/до=мой"}));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->textPane().lines(), (QStringList{"/при=вет мир", "/до=мой"}));

    // Tapping on to the end of the text, then F5.
    for (int guard = 0; w->session().state().syncMode && guard < 20; ++guard) {
        QTest::qWait(80);
        key(Qt::Key_Space);
    }
    ASSERT_FALSE(w->session().state().syncMode);
    EXPECT_EQ(w->textPane().toPlainText(), text);
    key(Qt::Key_F5);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    LyricTimeline saved;
    ASSERT_TRUE(loadLyricText(saved, song, mp3lyrics::readMp3Lyrics(song)));
    // The saved syllables put together are the text without its syllable marks
    // (saving takes the line mark off the very first syllable).
    QString joined;
    for (const TMyLyric& l : saved.arrLyric) joined += l.lyric;
    EXPECT_EQ(joined.replace(u'/', u'\n'), QString(text).remove(u'='));
    for (int i = 1; i < saved.countLyric(); ++i) EXPECT_GT(saved[i].timeBeg, saved[i - 1].timeBeg);
}

// The pause mark and the transport's pause state are one: after a song is
// opened while paused, a single F2 pauses again.
TEST_F(AuthorWindow, PauseAfterOpeningASongWhilePaused) {
    showWindow();
    const QString first = mp3(dir.path(), QStringLiteral("first"), 4);
    const QString second = mp3(dir.path(), QStringLiteral("second"), 4);
    w->session().openSong(first);
    ASSERT_FALSE(w->engine().IsSongPaused());
    key(Qt::Key_F2);
    ASSERT_TRUE(w->engine().IsSongPaused());
    ASSERT_TRUE(named(&*w, "actPause")->isChecked());

    w->session().openSong(second);
    ASSERT_EQ(w->session().state().songFileName, second);
    EXPECT_FALSE(w->engine().IsSongPaused()) << "an opened song plays";
    EXPECT_FALSE(named(&*w, "actPause")->isChecked());

    key(Qt::Key_F2);
    EXPECT_TRUE(w->engine().IsSongPaused());
    EXPECT_TRUE(named(&*w, "actPause")->isChecked());
    key(Qt::Key_F2);
    EXPECT_FALSE(w->engine().IsSongPaused());
    EXPECT_FALSE(named(&*w, "actPause")->isChecked());
}

// Switching tapping on and off gives the pane its text back exactly, line
// breaks at the end and blank lines included.
TEST_F(AuthorWindow, TextPaneGetsItsTextBackExactlyWhenTappingEnds) {
    const QStringList cases = {
        QStringLiteral("при=вет мир\nдом\n"),
        QStringLiteral("a\n\n\nb\n\n"),
        QStringLiteral("одна строка\n"),
        QStringLiteral("  отступ\n/уже отмечено\n\n"),
        QStringLiteral("без перевода строки"),
        QStringLiteral("\n"),
        QString(),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        w->textPane().setPlainText(text);
        named<QToolButton>(&*w, "StartSynhroButton")->click();
        ASSERT_TRUE(w->session().state().syncMode);
        named<QToolButton>(&*w, "StartSynhroButton")->click();
        ASSERT_FALSE(w->session().state().syncMode);
        EXPECT_EQ(w->textPane().toPlainText(), text);
    }
}

// Every command that empties the timeline also drops the block marks, or the
// next syllables tapped would be drawn as a marked block.
TEST_F(AuthorWindow, ClearingTheTimelineClearsTheBlockMarks) {
    struct Case {
        const char* name;
        QAction* command;
    };
    const Case cases[] = {
        {"Очистить всю лирику (timeline popup)", popupItem(w.get(), "menuClearLyric")},
        {"Очистить лирику (F8)", named(w.get(), "actClearLyric")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->session().loadTimeline(
            timelineOf({{"ла", 1000, 1000}, {"ла", 2000, 2000}, {"ла", 3000, 3000}, {"ла", 4000, 4000}}));
        w->session().setBlock(1, 2);
        c.command->trigger();
        EXPECT_TRUE(w->session().state().lyrics.isEmpty());
        EXPECT_EQ(w->session().state().blockBegin, -1);
        EXPECT_EQ(w->session().state().blockEnd, -1);
        // Undo brings the syllables and their block back.
        named(&*w, "actUndo")->trigger();
        EXPECT_EQ(w->session().state().lyrics.countLyric(), 4);
        EXPECT_EQ(w->session().state().blockBegin, 1);
        EXPECT_EQ(w->session().state().blockEnd, 2);
    }
}

// The wheel over the timeline: a third of the view per 120 units of angle
// delta, however the units are split over events.
TEST_F(AuthorWindow, WheelScrollsAThirdOfTheViewPer120Units) {
    showWindow();
    named<TimelineWidget>(&*w, "PBox")->setTimelineHeight(200000);
    QScrollBar* sb = named<QScrollArea>(&*w, "ScrollBox1")->verticalScrollBar();
    QWidget* view = named<QScrollArea>(&*w, "ScrollBox1")->viewport();
    const int step = named<QScrollArea>(&*w, "ScrollBox1")->height() / 3;
    ASSERT_GT(step, 10);
    auto wheel = [&](int delta) {
        const QPointF at(view->width() / 2.0, view->height() / 2.0);
        QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &e);
    };
    struct Case {
        const char* name;
        std::vector<int> deltas;
        int expected;  // in pixels, from the start
    };
    const std::vector<Case> cases = {
        {"one notch down", {-120}, step},
        {"two notches down", {-120, -120}, 2 * step},
        {"a touchpad's eight small events make one notch", std::vector<int>(8, -15), step},
        {"uneven pieces add up", {-50, -31, -39}, step},
        {"half a notch scrolls half as far", {-60}, step / 2},
        {"down then up comes back", {-120, -120, 120}, step},
        {"a high-resolution wheel: 24 events of 5 units", std::vector<int>(24, -5), step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sb->setValue(sb->maximum() / 2);
        wheel(240);
        wheel(-240);  // level again, nothing left over
        const int start = sb->value();
        for (int d : c.deltas) wheel(d);
        EXPECT_NEAR(sb->value() - start, c.expected, 1);
    }
}

// "Открыть минус" and "Добавить плюс" are titled and start in the folder of
// the song opened last, also after a restart (remembered in the settings).
TEST_F(AuthorWindow, OpenDialogsAreTitledAndStartInTheLastSongsFolder) {
    const QString folder = dir.filePath(QStringLiteral("песни"));
    nextChoice = mp3(folder, QStringLiteral("song"), 2);
    named(&*w, "actOpenMinus")->trigger();
    ASSERT_EQ(w->session().state().songFileName, nextChoice);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Выберите файл|")));

    nextChoice.clear();
    named(&*w, "actOpenMinus")->trigger();
    named(&*w, "actAddPlus")->trigger();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[1], QStringLiteral("Выберите файл|") + folder);
    EXPECT_EQ(asked[2], QStringLiteral("Выберите файл|") + folder);

    // The next start remembers the folder.
    ASSERT_TRUE(w->openSaveSetup(false));
    w.reset();
    asked.clear();
    w = makeWindow();
    EXPECT_TRUE(w->session().state().songFileName.isEmpty());
    named(&*w, "actOpenMinus")->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Выберите файл|") + folder);

    // A remembered folder that is gone: the dialog's own choice.
    w.reset();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    asked.clear();
    w = makeWindow();
    named(&*w, "actOpenMinus")->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Выберите файл|"));
}

// "Видео" next to a main window at the left edge of the screen: the preview
// stays inside the available screen area.
TEST_F(AuthorWindow, VideoWindowStaysOnTheScreen) {
    showWindow();
    QScreen* scr = w->screen();
    ASSERT_TRUE(scr);
    const QRect avail = scr->availableGeometry();
    w->move(avail.topLeft());
    QTest::qWait(20);
    named(&*w, "N27")->trigger();
    ASSERT_TRUE(named<TVideoF>(&*w, "VideoF")->isVisible());
    const QRect frame = named<TVideoF>(&*w, "VideoF")->frameGeometry();
    EXPECT_TRUE(avail.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                       << frame.height();
    // Beside the main window, never over its menus.
    const QRect menus(w->menuBar()->mapToGlobal(QPoint(0, 0)), w->menuBar()->size());
    EXPECT_FALSE(frame.intersects(menus));
    named(&*w, "N27")->trigger();
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->isVisible());
}
