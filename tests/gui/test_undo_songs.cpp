// Unsaved timing work and the song commands: opening a song starts a fresh
// history and leaves nothing unsaved, F5 marks the work saved, and opening
// another song with unsaved work asks first.
#include "MainWindow.h"
#include "windowfind.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "TextPaneWidget.h"
#include "audiofixtures.h"
#include "timelinehistory.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include "timelinesupport.h"

namespace {

class UndoSongs : public PromptedWindowTest {
protected:
    void SetUp() override {
        openWindow();
        w->session().recoveryFilePath = dir.filePath("recovery.qlyr");
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    QString mp3(const QString& name) {
        const QString wav = dir.filePath(name + ".wav");
        const QString out = dir.filePath(name + ".mp3");
        EXPECT_TRUE(fixtures::writeFloatWav(wav, 44100 * 8, fixtures::musicSignal()));
        EXPECT_TRUE(fixtures::encodeMp3(wav, out, {QStringLiteral("-b"), QStringLiteral("128")}));
        return out;
    }
};

}  // namespace

TEST_F(UndoSongs, OpeningSavingAndOpeningAnother) {
    const QString first = mp3(QStringLiteral("first"));
    const QString second = mp3(QStringLiteral("second"));

    w->session().openSong(first);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(w->session().state().songFileName, first);
    EXPECT_FALSE(w->session().modified());

    // Timing work, then F5: stored inside the MP3, nothing unsaved any more.
    w->session().loadTimeline(timelineOf({{"/ла", 1000, 1000}, {"ла", 2000, 2000}}));
    named(&*w, "actRecalcEnds")->trigger();
    ASSERT_TRUE(w->session().modified());
    QTest::keyClick(w->windowHandle(), Qt::Key_F5);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_FALSE(w->session().modified());
    const LyricTimeline saved = w->session().state().lyrics;
    // Writing took the line mark off the first syllable, as a step of its own:
    // the history still undoes the work before it.
    EXPECT_EQ(w->session().state().lyrics[0].lyric, QStringLiteral("ла"));
    EXPECT_EQ(named(&*w, "actUndo")->text(), QStringLiteral("Отменить: сохранение лирики"));
    QTest::keyClick(w->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->session().state().lyrics[0].lyric, QStringLiteral("/ла"));
    EXPECT_EQ(named(&*w, "actUndo")->text(), QStringLiteral("Отменить: расчёт времени окончания слогов"));
    QTest::keyClick(w->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(named(&*w, "actUndo")->isEnabled());
    QTest::keyClick(w->windowHandle(), Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(w->windowHandle(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(w->session().state().lyrics == saved);
    EXPECT_FALSE(w->session().modified());

    // Unsaved work and another song: Отмена keeps the song and the work.
    named(&*w, "actClearEnds")->trigger();
    ASSERT_TRUE(w->session().modified());
    const LyricTimeline unsaved = w->session().state().lyrics;
    reply = SessionPrompts::Answer::Cancel;
    w->session().openSong(second);
    EXPECT_EQ(questions, QStringList{"Сохранить лирику в файл песни?\nfirst.mp3"});
    EXPECT_EQ(w->session().state().songFileName, first);
    EXPECT_TRUE(w->session().state().lyrics == unsaved);

    // Нет: the other song opens. It has no lyrics, so the timeline stays, and
    // it is not what this song's file holds.
    reply = SessionPrompts::Answer::No;
    w->session().openSong(second);
    EXPECT_EQ(w->session().state().songFileName, second);
    EXPECT_TRUE(w->session().state().lyrics == unsaved);
    EXPECT_TRUE(w->session().modified());

    // The first song kept what F5 stored: opening it again starts its history
    // afresh, so undo cannot bring the other song's work back.
    questions.clear();
    w->session().openSong(first);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_FALSE(named(&*w, "actUndo")->isEnabled());
    EXPECT_EQ(named(&*w, "actUndo")->text(), QStringLiteral("Отменить"));
    QTest::keyClick(w->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->session().state().songFileName, first);
    ASSERT_EQ(w->session().state().lyrics.countLyric(), saved.countLyric());
    for (int i = 0; i < saved.countLyric(); ++i) {
        EXPECT_EQ(w->session().state().lyrics[i].timeBeg, saved[i].timeBeg);
        EXPECT_EQ(w->session().state().lyrics[i].timeEnd, saved[i].timeEnd);
    }
    EXPECT_FALSE(w->session().modified());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The question before another song opens writes a file when answered Да, and
// Space and Enter are the tapping keys: they never answer it. It has no default
// button, drops those keys for a moment after it appears, and names the file.
TEST_F(UndoSongs, TheTapKeysNeverAnswerTheSaveQuestion) {
    const QString first = mp3(QStringLiteral("first"));
    const QString second = mp3(QStringLiteral("second"));
    w->session().openSong(first);
    ASSERT_EQ(w->session().state().songFileName, first);
    w->session().loadTimeline(timelineOf({{"/ла", 1000, 1000}, {"ла", 2000, 2000}}));
    named(&*w, "actRecalcEnds")->trigger();
    ASSERT_TRUE(w->session().modified());
    const QByteArray before = fixtures::readFile(first);
    w->setPrompts(nullptr);  // the window's own message box

    QString text;
    bool openAfterTapKeys = false, openAfterAMoment = false;
    QTimer poll;
    QElapsedTimer since;
    int stage = 0;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
        if (stage == 0) {
            text = box->text();
            since.start();
            // Taps meant for the song, right after the question appeared.
            for (Qt::Key k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(target, k);
            openAfterTapKeys = box->isVisible();
            stage = 1;
        } else if (stage == 1 && since.elapsed() > 1700) {
            // Later still, Enter finds no default button and Space no focused one.
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Space);
            openAfterAMoment = box->isVisible();
            stage = 2;
            box->button(QMessageBox::No)->click();
        }
    });
    poll.start();
    w->session().openSong(second);
    poll.stop();
    ASSERT_EQ(stage, 2) << "no question appeared";
    EXPECT_EQ(text, QStringLiteral("Сохранить лирику в файл песни?\nfirst.mp3"));
    EXPECT_TRUE(openAfterTapKeys) << "a tapping key answered the question";
    EXPECT_TRUE(openAfterAMoment) << "Enter or Space answered the question";
    EXPECT_EQ(fixtures::readFile(first), before) << "the song's file was written";
    EXPECT_EQ(w->session().state().songFileName, second);  // answered Нет
}
