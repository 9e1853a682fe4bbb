// The "Правка" menu of the main window: every timeline command is one step
// that Ctrl+Z takes back and Ctrl+Y / Ctrl+Shift+Z gives again; keys sent
// through the window as a user would type them. And the question about unsaved
// timing work when the window closes.
#include "MainWindow.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "mp3lyrics.h"
#include "songfixtures.h"
#include "fakeclock.h"
#include "lyricfile.h"
#include "mp3lyrics.h"
#include "recoveryfile.h"
#include "recoverysupport.h"
#include "TextPaneWidget.h"
#include "TimelineWidget.h"
#include "timelineeditor.h"
#include "timelinehistory.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include "windowfind.h"

#include <functional>

namespace {

// Built on PromptedWindowTest, which provides the window, the folder, the reply and the recorded
// questions. The window reads time from a PlayingClock, and inputText is replaced so the add and
// edit dialogs return answer, or their default text when answer is empty.
class UndoWindowTest : public PromptedWindowTest {
public:
    void SetUp() override {
        openWindow();
        w->session().setClockSource(&clock);
        w->session().setSongLength(60000);
        w->session().timelineEditor().inputText = [this](const QString&, const QString&, const QString& text) {
            return answer.isEmpty() ? text : answer;
        };
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override {
        // The popup is hidden before the base teardown runs, so no menu stays open over the next
        // test.
        if (w) timelinePopup(w.get())->hide();
        PromptedWindowTest::TearDown();
        w.reset();  // while the clock it reads is still there
    }
    // Six syllables, every other one with an end time, as saved work.
    void seed() { w->session().loadTimeline(seededTimeline()); }
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held, Qt::KeyboardModifiers mods = {}) {
        // The event carries both the local and the global position and goes straight to PBox. A
        // press, the moves with the button held and the release therefore reach the widget as one
        // drag.
        QMouseEvent e(type, QPointF(p), named<TimelineWidget>(&*w, "PBox")->mapToGlobal(QPointF(p)), b, held, mods);
        QApplication::sendEvent(named<TimelineWidget>(&*w, "PBox"), &e);
    }
    // Right-click on the timeline (sets the popup's place); the menu is closed
    // again and the window active, as after choosing an item.
    void rightClick(int y) {
        QTest::mousePress(named<TimelineWidget>(&*w, "PBox"), Qt::RightButton, Qt::NoModifier, QPoint(120, y));
        timelinePopup(w.get())->hide();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Keys go to the window handle, so shortcuts and the focused widget get them as they would
        // get real keystrokes.
        QTest::keyClick(w->windowHandle(), Qt::Key(k), mods);
    }
    void undoKey() { key(Qt::Key_Z, Qt::ControlModifier); }
    PlayingClock clock;
    QString answer;
};

}  // namespace

TEST_F(UndoWindowTest, EditMenuBeforeLyricWithItsKeys) {
    QStringList top;
    for (QAction* a : w->menuBar()->actions()) top << a->text();
    // "Правка" must come directly before "Лирика". Undo and redo both start disabled, and redo
    // answers to two key sequences.
    EXPECT_EQ(top.indexOf("Правка") + 1, top.indexOf("Лирика"));
    EXPECT_EQ(named(&*w, "actUndo")->text(), QStringLiteral("Отменить"));
    EXPECT_EQ(named(&*w, "actRedo")->text(), QStringLiteral("Повторить"));
    EXPECT_FALSE(named(&*w, "actUndo")->isEnabled());
    EXPECT_FALSE(named(&*w, "actRedo")->isEnabled());
    EXPECT_EQ(named(&*w, "actUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(
        named(&*w, "actRedo")->shortcuts(),
        (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}));
}

TEST_F(UndoWindowTest, EveryTimelineCommandIsOneStepUndoneAndRedoneByKeys) {
    struct Case {
        const char* caption;  // of the undo item after the command
        std::function<void(UndoWindowTest&)> command;
        int selBegin = -1, selEnd = -1;  // block selected before the command
    };
    // Each case starts from the seeded timeline with an optional block selected. The command must
    // produce exactly one history step whose caption names it, then undo, redo and the second redo
    // key are each checked.
    const Case cases[] = {
        {"перемещение слога",
         [](UndoWindowTest& t) {
             // Press on "мир" (2000 ms = row 200), three moves, release: one step.
             named<QScrollArea>(&*t.w, "ScrollBox1")->setFocus();
             t.mouse(QEvent::MouseButtonPress, {120, 200}, Qt::LeftButton, Qt::LeftButton);
             // Three moves and a release with the button held must still add only one history
             // step.
             for (int y : {205, 212, 209}) t.mouse(QEvent::MouseMove, {120, y}, Qt::NoButton, Qt::LeftButton);
             t.mouse(QEvent::MouseButtonRelease, {120, 209}, Qt::LeftButton, Qt::NoButton);
         }},
        {"установка окончания слога",
         [](UndoWindowTest& t) {
             // Ctrl+click at x 55 on row 250 sets an end time on the syllable there.
             QTest::mouseClick(named<TimelineWidget>(&*t.w, "PBox"), Qt::LeftButton, Qt::ControlModifier,
                               QPoint(55, 250));
         }},
        {"добавление лирики",
         [](UndoWindowTest& t) {
             // rightClick sets where the popup acts, and answer supplies the text the add dialog
             // returns.
             t.rightClick(250);
             t.answer = QStringLiteral("новый ");
             popupItem(t.w.get(), "addLyricMenu")->trigger();
         }},
        {"редактирование лирики",
         [](UndoWindowTest& t) {
             t.rightClick(320);
             t.answer = QStringLiteral("/Дом");
             popupItem(t.w.get(), "editLyricMenu")->trigger();
         }},
        {"удаление лирики",
         [](UndoWindowTest& t) {
             t.rightClick(150);
             popupItem(t.w.get(), "deleteLyricMenu")->trigger();
         }},
        {"копирование блока",
         [](UndoWindowTest& t) {
             // Alt+click at row 900, with block 0..2 selected, copies the block to that point.
             QTest::mouseClick(named<TimelineWidget>(&*t.w, "PBox"), Qt::LeftButton, Qt::AltModifier, QPoint(120, 900));
         },
         0, 2},
        {"удаление блока", [](UndoWindowTest& t) { popupItem(t.w.get(), "deleteBlockMenu")->trigger(); }, 1, 3},
        {"очистка лирики", [](UndoWindowTest& t) { popupItem(t.w.get(), "menuClearLyric")->trigger(); }},
        {"очистка времени окончания слогов", [](UndoWindowTest& t) { named(&*t.w, "actClearEnds")->trigger(); }},
        {"расчёт времени окончания слогов", [](UndoWindowTest& t) { named(&*t.w, "actRecalcEnds")->trigger(); }},
        {"растяжение лирики", [](UndoWindowTest& t) { t.key(Qt::Key_F1, Qt::ShiftModifier); }},
        {"сжатие лирики", [](UndoWindowTest& t) { t.key(Qt::Key_F2, Qt::ShiftModifier); }},
        {"перенос слога",
         [](UndoWindowTest& t) {
             t.w->textPane().setPlainText(QStringLiteral("ла ла\nдальше"));
             named<QToolButton>(&*t.w, "StartSynhroButton")->click();
             t.clock.position = 5000;
             t.key(Qt::Key_Space);  // the pane has the focus in the mode
         }},
        {"возврат слога",
         [](UndoWindowTest& t) {
             t.w->textPane().setPlainText(QStringLiteral("дальше"));
             named<QToolButton>(&*t.w, "StartSynhroButton")->click();
             // In sync mode SpeedButton2 takes a syllable back off the seeded timeline; that is
             // the change this case undoes.
             named<QToolButton>(&*t.w, "SpeedButton2")->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // A sync-mode case leaves the mode on; it is switched off here so seed and the next
        // command start in edit mode.
        if (w->session().state().syncMode) named<QToolButton>(&*w, "StartSynhroButton")->click();
        seed();
        w->session().setBlock(c.selBegin, c.selEnd);
        // The lyrics and the block are recorded both before and after the command, so undo and
        // redo must restore each exactly, selection included.
        const LyricTimeline before = w->session().state().lyrics;
        const int bb = w->session().state().blockBegin, be = w->session().state().blockEnd;
        c.command(*this);
        const LyricTimeline after = w->session().state().lyrics;
        const int ab = w->session().state().blockBegin, ae = w->session().state().blockEnd;
        // Without this guard a command that did nothing would pass every check after it.
        ASSERT_FALSE(after == before) << "the command changed nothing";
        EXPECT_EQ(w->session().history().undoCount(), 1);
        EXPECT_TRUE(named(&*w, "actUndo")->isEnabled());
        EXPECT_FALSE(named(&*w, "actRedo")->isEnabled());
        EXPECT_EQ(named(&*w, "actUndo")->text(), QStringLiteral("Отменить: ") + QString::fromUtf8(c.caption));

        undoKey();
        EXPECT_TRUE(w->session().state().lyrics == before);
        EXPECT_EQ(w->session().state().blockBegin, bb);
        EXPECT_EQ(w->session().state().blockEnd, be);
        EXPECT_FALSE(named(&*w, "actUndo")->isEnabled());
        EXPECT_EQ(named(&*w, "actRedo")->text(), QStringLiteral("Повторить: ") + QString::fromUtf8(c.caption));
        key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(w->session().state().lyrics == after);
        EXPECT_EQ(w->session().state().blockBegin, ab);
        EXPECT_EQ(w->session().state().blockEnd, ae);
        undoKey();
        // Ctrl+Shift+Z is the second redo key; it is tried after undoing again.
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(w->session().state().lyrics == after);
        // After the redo, the timeline differs from the seeded saved state, so the history reports
        // it modified.
        EXPECT_TRUE(w->session().history().modified());
    }
}

// Ctrl+Z goes to the pane's own undo until the timeline is edited after the typing. Typing again
// makes the pane the target once more, and in sync mode the keys reach the timeline.
TEST_F(UndoWindowTest, CtrlZInTheTextPane) {
    seed();
    const LyricTimeline original = w->session().state().lyrics;
    w->textPane().setPlainText(QStringLiteral("текст"));
    w->textPane().setFocus();
    w->textPane().moveCursor(QTextCursor::End);
    for (char ch : {'a', 'b', 'c'}) QTest::keyClick(w->windowHandle(), ch);
    ASSERT_EQ(w->textPane().toPlainText(), QStringLiteral("текстabc"));

    // Nothing on the timeline yet: the pane's own undo.
    undoKey();
    EXPECT_EQ(w->textPane().toPlainText(), QStringLiteral("текст"));
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(w->textPane().toPlainText(), QStringLiteral("текстabc"));

    // A timeline edit after the typing: Ctrl+Z in the pane takes the edit back.
    named(&*w, "actClearEnds")->trigger();
    named(&*w, "actRecalcEnds")->trigger();
    const LyricTimeline recalculated = w->session().state().lyrics;
    w->textPane().setFocus();
    undoKey();
    // Only the recalculation is undone: the pane keeps "abc" and the undo caption now names the
    // clearing step.
    EXPECT_EQ(w->textPane().toPlainText(), QStringLiteral("текстabc"));
    EXPECT_FALSE(w->session().state().lyrics == recalculated);
    EXPECT_EQ(named(&*w, "actUndo")->text(), QStringLiteral("Отменить: очистка времени окончания слогов"));

    // Typing again makes the pane the last thing touched.
    w->textPane().moveCursor(QTextCursor::Start);
    QTest::keyClick(w->windowHandle(), 'd');
    ASSERT_EQ(w->textPane().toPlainText(), QStringLiteral("dтекстabc"));
    undoKey();
    EXPECT_EQ(w->textPane().toPlainText(), QStringLiteral("текстabc"));
    // Undoing the new typing leaves the single timeline step in the history.
    EXPECT_EQ(w->session().history().undoCount(), 1);

    // In the sync mode the pane is read-only: the keys reach the timeline.
    w->textPane().setPlainText(QStringLiteral("ла ла"));
    named<QToolButton>(&*w, "StartSynhroButton")->click();
    ASSERT_TRUE(w->textPane().hasFocus());
    clock.position = 9000;
    key(Qt::Key_Space);
    // The Space tap adds a second step. Two undos then remove it and the clearing step, leaving
    // the seeded timeline.
    ASSERT_EQ(w->session().history().undoCount(), 2);
    undoKey();
    EXPECT_EQ(w->session().history().undoCount(), 1);
    undoKey();
    EXPECT_TRUE(w->session().state().lyrics == original);
}

// Each row: whether the timeline was edited, the reply to the question, and whether a song is
// open, then the outcomes: the window closes, the question is asked, lyrics are saved into the
// song, the work stays modified.
TEST_F(UndoWindowTest, ClosingWithUnsavedTimingWorkAsks) {
    using A = SessionPrompts::Answer;
    struct Case {
        const char* name;
        bool edited;
        A reply;
        bool withSong;  // a song to save into; without one Да cannot save
        bool closes, asked, saved, modifiedAfter;
    } cases[] = {
        {"nothing to save", false, A::Cancel, true, true, false, false, false},
        {"Да saves and closes", true, A::Yes, true, true, true, true, false},
        {"Да without a song to save into stays open", true, A::Yes, false, false, true, false, true},
        {"Нет closes without saving", true, A::No, true, true, true, false, true},
        {"Отмена keeps the editor", true, A::Cancel, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes a new window with SetUp and ends with TearDown and a reset, so no case
        // sees another's history.
        SetUp();
        const QString song = dir.filePath(QStringLiteral("Песня.mp3"));
        ASSERT_TRUE(fixtures::writeFile(song, fixtures::mpegFrames(200)));
        if (c.withSong) {
            w->session().openSong(song);
            ASSERT_EQ(w->session().songPath(), song);
        }
        seed();
        if (c.edited) named(&*w, "actClearEnds")->trigger();
        ASSERT_EQ(w->session().modified(), c.edited);
        reply = c.reply;
        questions.clear();
        // close() returns false when closing is refused, and the window stays visible in that
        // case.
        EXPECT_EQ(w->close(), c.closes);
        EXPECT_EQ(w->isVisible(), !c.closes);
        // The question names the file Да writes.
        const QString asked =
            QStringLiteral("Сохранить лирику в файл песни?") + (c.withSong ? QStringLiteral("\nПесня.mp3") : QString());
        EXPECT_EQ(questions, c.asked ? QStringList{asked} : QStringList{});
        EXPECT_EQ(!mp3lyrics::readMp3Lyrics(song).isEmpty(), c.saved);
        EXPECT_EQ(w->session().modified(), c.modifiedAfter);
        // Opening another song asks the same question.
        questions.clear();
        reply = A::Cancel;
        // The same question comes back only while the work is still modified; with Cancel it then
        // returns false.
        EXPECT_EQ(w->session().confirmLoseWork(), !c.modifiedAfter);
        EXPECT_EQ(questions.size(), c.modifiedAfter ? 1 : 0);
        TearDown();
        w.reset();
    }
}

namespace {

recovery::Snapshot readRecovery(const QString& path) {
    recovery::Snapshot s;
    // EXPECT, not ASSERT, so a failed read is reported while the snapshot, possibly empty, is
    // still returned.
    EXPECT_TRUE(recovery::read(path, s)) << path.toStdString();
    return s;
}

std::vector<std::tuple<QString, uint32_t, uint32_t>> entries(const LyricTimeline& t) {
    std::vector<std::tuple<QString, uint32_t, uint32_t>> out;
    // Tuples of text, start and end, so a mismatch is printed lyric by lyric.
    for (const TMyLyric& l : t.arrLyric) out.emplace_back(l.lyric, l.timeBeg, l.timeEnd);
    return out;
}

// The timeline as the recovery file gives it back (its timed lyric text).
LyricTimeline throughRecoveryText(const LyricTimeline& t) {
    recovery::Snapshot s;
    // Builds the recovery bytes and parses them back, so expectations compare against the timeline
    // after the same text conversion the file goes through.
    EXPECT_TRUE(recovery::parseBytes(recovery::buildBytes(QString(), QDateTime::currentDateTimeUtc(), t), s));
    return s.timeline;
}

}  // namespace

TEST_F(UndoWindowTest, RecoveryIsWrittenAfterChangesAndNotBefore) {
    const QString path = dir.filePath(QStringLiteral("data/recovery.qlyr"));
    w->session().recoveryFilePath = path;
    // A 20 ms interval; the 120 ms waits below cover several intervals.
    w->session().recoveryIntervalMs = 20;
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(fixtures::writeFile(song, fixtures::mpegFrames(500)));  // a song of 13 s that plays, without lyrics
    w->session().openSong(song);
    ASSERT_EQ(w->session().songPath(), song);
    seed();
    // Seeding loads saved work, so even after several intervals no file may appear.
    QTest::qWait(120);
    w->session().waitForRecoveryWrites();
    EXPECT_FALSE(QFile::exists(path)) << "written without a change";

    // A change: written within the interval, with the timeline as it is.
    named(&*w, "actClearEnds")->trigger();
    // qWaitFor polls, and waitForRecoveryWrites lets pending writes finish before each existence
    // check.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        w->session().waitForRecoveryWrites();
        return QFile::exists(path);
    }));
    recovery::Snapshot s = readRecovery(path);
    EXPECT_EQ(s.songPath, w->session().state().songFileName);
    EXPECT_EQ(entries(s.timeline), entries(throughRecoveryText(w->session().state().lyrics)));
    // The stored write time must be within 5 s of now.
    EXPECT_LE(qAbs(s.written.secsTo(QDateTime::currentDateTimeUtc())), 5);

    // Saving removes it; undoing back to the saved state writes nothing new.
    w->session().markSaved();
    EXPECT_FALSE(QFile::exists(path));
    undoKey();
    ASSERT_TRUE(w->session().modified());
    key(Qt::Key_Y, Qt::ControlModifier);
    w->session().markSaved();
    QTest::qWait(120);
    w->session().waitForRecoveryWrites();
    EXPECT_FALSE(QFile::exists(path));

    // A sync session: the end of the session writes at once, long before the interval.
    w->session().recoveryIntervalMs = 600000;
    w->textPane().setPlainText(QStringLiteral("ла ла"));
    named<QToolButton>(&*w, "StartSynhroButton")->click();
    clock.position = 9000;
    key(Qt::Key_Space);
    QTest::qWait(50);
    w->session().waitForRecoveryWrites();
    EXPECT_FALSE(QFile::exists(path));
    // The second click ends sync mode, and the file then appears with the current timeline.
    named<QToolButton>(&*w, "StartSynhroButton")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        w->session().waitForRecoveryWrites();
        return QFile::exists(path);
    }));
    EXPECT_EQ(entries(readRecovery(path).timeline), entries(throughRecoveryText(w->session().state().lyrics)));

    // Closing and confirming the loss of the changes removes it.
    reply = SessionPrompts::Answer::No;
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(UndoWindowTest, ACrashedSessionIsOfferedOnceAndRestored) {
    // The expected work, done here the same way as in the helper.
    seedTimeline(*w);
    editTimeline(*w);
    const LyricTimeline expected = throughRecoveryText(w->session().state().lyrics);
    w.reset();

    const QString song = dir.filePath(QStringLiteral("Песня.mp3"));
    {
        ASSERT_TRUE(fixtures::writeFile(song, fixtures::mpegFrames(200)));
        QFile f(song);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    using A = SessionPrompts::Answer;
    // Whether the song was left alone, touched without a save, saved with the same lyrics, or
    // moved away between the crash and the next start.
    enum Since { Nothing, TouchedOnly, SameLyricsSaved, SongMoved };
    struct Case {
        const char* name;
        A answer;
        Since since;  // what happened to the song after the crash
    } cases[] = {
        {"yes restores", A::Yes, Nothing},
        {"no deletes", A::No, Nothing},
        // A save cut off by the crash still touches the song: its time says
        // nothing, the work is offered.
        {"song touched but not saved: offered", A::Yes, TouchedOnly},
        {"same lyrics saved since: not offered", A::Yes, SameLyricsSaved},
        {"song moved: offered without it", A::Yes, SongMoved},
    };
    const QString moved = dir.filePath(QStringLiteral("moved.mp3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have moved the song; it is renamed back so every case starts with
        // the song at its path.
        if (QFile::exists(moved)) {
            ASSERT_TRUE(QFile::rename(moved, song));
        }
        // A song that plays, without lyrics inside.
        ASSERT_TRUE(fixtures::writeFile(song, fixtures::mpegFrames(200)));
        const bool songSavedSince = c.since == SameLyricsSaved;
        const QString path = dir.filePath(QStringLiteral("crash/recovery.qlyr"));
        // The old file is removed, so the existence check below can only see the one this helper
        // writes.
        QFile::remove(path);
        QProcess helper;
        // The helper program gets its own folder, the recovery path and the song.
        helper.start(QStringLiteral(RECOVERY_HELPER), {dir.filePath(QStringLiteral("helper")), path, song});
        ASSERT_TRUE(helper.waitForStarted(10000));
        // Waits up to 20 s for the helper to print "ready" or stop; it must still be running when
        // it is killed.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return helper.readAllStandardOutput().contains("ready") || helper.state() != QProcess::Running; },
            20000));
        ASSERT_EQ(helper.state(), QProcess::Running) << helper.readAllStandardError().toStdString();
        helper.kill();  // SIGKILL: nothing is cleaned up
        ASSERT_TRUE(helper.waitForFinished(10000));
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
        ASSERT_TRUE(QFile::exists(path));
        if (c.since == TouchedOnly) {
            QFile f(song);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // The modification time is set 60 s ahead, which makes the song look touched after the
            // crash while its lyrics stay unsaved.
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
        } else if (c.since == SameLyricsSaved) {
            LyricTimeline same = expected;
            // The expected lyrics are written into the song, so the offer finds them already
            // saved, removes the file and asks nothing.
            ASSERT_EQ(mp3lyrics::writeMp3Lyrics(song, buildLyricText(same, false, QString())).status,
                      mp3lyrics::WriteResult::Written);
        } else if (c.since == SongMoved) {
            ASSERT_TRUE(QFile::rename(song, moved));
        }

        // The next start.
        SetUp();
        w->session().recoveryFilePath = path;
        QStringList asked;
        promptsOf(*w).onAskYesNo = [&](const QString& text) {
            asked << text;
            return c.answer;
        };
        w->session().offerRecovery();
        // With the song moved away, the question names the missing path, and the lyrics and the
        // pane text come back without a song, marked modified.
        if (c.since == SongMoved) {
            ASSERT_EQ(asked.size(), 1);
            EXPECT_TRUE(asked[0].contains(QStringLiteral("Файл песни не найден")));
            EXPECT_TRUE(asked[0].contains(song));
            EXPECT_TRUE(w->session().songPath().isEmpty()) << "no song to open";
            EXPECT_EQ(entries(w->session().state().lyrics), entries(expected));
            EXPECT_FALSE(w->textPane().lines().isEmpty()) << "the text comes back too";
            EXPECT_TRUE(w->session().modified());
        } else if (songSavedSince) {
            EXPECT_TRUE(asked.isEmpty());
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_TRUE(w->session().state().lyrics.isEmpty());
        } else {
            ASSERT_EQ(asked.size(), 1);
            EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Восстановить несохранённую лирику?")));
            EXPECT_TRUE(asked[0].contains(QStringLiteral("Песня.mp3")));
            // Yes reopens the song and the work as one undoable step, and the recovery file stays.
            if (c.answer == A::Yes) {
                EXPECT_EQ(w->session().songPath(), song);
                EXPECT_EQ(entries(w->session().state().lyrics), entries(expected));
                EXPECT_TRUE(w->session().modified());
                EXPECT_EQ(named(&*w, "actUndo")->text(), QStringLiteral("Отменить: восстановление лирики"));
                EXPECT_TRUE(QFile::exists(path));  // until saved or closed cleanly
            } else {
                EXPECT_TRUE(w->session().songPath().isEmpty());
                EXPECT_TRUE(w->session().state().lyrics.isEmpty());
                EXPECT_FALSE(QFile::exists(path));
            }
        }
        // Offered once: nothing more to offer.
        asked.clear();
        // A second offer is tried only in the cases that leave no recovery file behind.
        if (c.answer != A::Yes || songSavedSince) {
            w->session().offerRecovery();
            EXPECT_TRUE(asked.isEmpty());
        }
        // No to the close question discards the restored work, and the close removes the file.
        reply = A::No;
        EXPECT_TRUE(w->close());
        EXPECT_FALSE(QFile::exists(path));
        TearDown();
        w.reset();
    }
}
