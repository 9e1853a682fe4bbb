// The timing editor as the main window wires it: buttons, keys of the text
// pane and of the timeline's scroll box, the timeline popup menu.
#include "MainWindow.h"
#include "editorsession.h"
#include "fakeclock.h"
#include "TextPaneWidget.h"
#include "TimelineWidget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include "windowfind.h"
#include "timelinesupport.h"
#include "editorsession.h"

namespace {

// The window reads time from a PlayingClock with a 60000 ms song length. It is shown and exposed
// because the key clicks and mouse clicks go to real widgets.
class TimingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        w = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        w->session().setClockSource(&clock);
        w->session().setSongLength(60000);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override {
        // A right-click can leave the timeline popup open; it is hidden before the window goes.
        if (w) timelinePopup(w.get())->hide();
    }
    QTemporaryDir dir;
    PlayingClock clock;
    std::unique_ptr<MainWindow> w;
};

// Only the lyric strings of the timeline, in order, so whole sequences compare in one expectation.
QStringList texts(const LyricTimeline& t) {
    QStringList out;
    for (const TMyLyric& l : t.arrLyric) out << l.lyric;
    return out;
}

}  // namespace

TEST_F(TimingWindowTest, TappingFromTheTextPaneAndTheScrollBox) {
    const QList<QWidget*> boxes = w->findChildren<QWidget*>(QStringLiteral("PBox"));
    // Exactly one widget named PBox, and it is the TimelineWidget inside ScrollBox1.
    ASSERT_EQ(boxes.size(), 1);  // the timeline took the empty panel's place
    EXPECT_NE(qobject_cast<TimelineWidget*>(boxes.front()), nullptr);
    EXPECT_EQ(named<QScrollArea>(&*w, "ScrollBox1")->widget(), named<TimelineWidget>(&*w, "PBox"));
    w->textPane().setText(QStringLiteral("при=вет мир\nдом"));
    const QColor normalGround = w->textPane().viewport()->palette().color(w->textPane().viewport()->backgroundRole());
    // Starting sync mode makes the pane read-only, changes its background and seeks the clock to 0
    // exactly once.
    named<QToolButton>(&*w, "StartSynhroButton")->click();
    EXPECT_TRUE(w->session().state().syncMode);
    EXPECT_TRUE(w->textPane().isReadOnly());
    EXPECT_NE(w->textPane().viewport()->palette().color(w->textPane().viewport()->backgroundRole()), normalGround);
    EXPECT_EQ(clock.seeks, std::vector<int32_t>{0});
    // Three taps at 1000, 1400 and 1800 ms come from Space in the pane, Return in the scroll box
    // and the send button. Each one sends the next syllable, so the first line becomes "/при",
    // "вет " and "мир", and the pane then shows "/дом".
    clock.position = 1000;
    QTest::keyClick(&w->textPane(), Qt::Key_Space);
    clock.position = 1400;
    QTest::keyClick(named<QScrollArea>(&*w, "ScrollBox1"), Qt::Key_Return);
    clock.position = 1800;
    named<QToolButton>(&*w, "SendLyricButton")->click();
    EXPECT_EQ(texts(w->session().state().lyrics), (QStringList{"/при", "вет ", "мир"}));
    EXPECT_EQ(w->textPane().toPlainText(), QStringLiteral("/дом"));
    // SpeedButton2 takes the last sent syllable back: "мир" returns to the pane and leaves the
    // timeline.
    named<QToolButton>(&*w, "SpeedButton2")->click();
    EXPECT_EQ(w->textPane().toPlainText(), QStringLiteral("мир\n/дом"));
    // Leaving the mode restores the pane's text, its editability and its background, while the
    // timed syllables stay on the timeline.
    named<QToolButton>(&*w, "Image1")->click();  // the picture switches the mode as well
    EXPECT_FALSE(w->session().state().syncMode);
    EXPECT_FALSE(w->textPane().isReadOnly());
    EXPECT_EQ(w->textPane().viewport()->palette().color(w->textPane().viewport()->backgroundRole()), normalGround);
    EXPECT_EQ(w->textPane().toPlainText(), QStringLiteral("при=вет мир\nдом"));
    EXPECT_EQ(texts(w->session().state().lyrics), (QStringList{"/при", "вет "}));
    // Outside the mode space types into the pane again.
    w->textPane().moveCursor(QTextCursor::End);
    QTest::keyClick(&w->textPane(), Qt::Key_Space);
    // Out of sync mode, Space is typed into the text.
    EXPECT_EQ(w->textPane().toPlainText(), QStringLiteral("при=вет мир\nдом "));
}

TEST_F(TimingWindowTest, TimelineMouseAndPopupMenu) {
    w->session().loadTimeline(timelineOf({{"/a", 1000, 1000}, {"b", 3000, 3000}}, true));
    // Ctrl+left-click at x 55 sets an end time. Row 150 gives 1500 ms, the same scale as row 200
    // for 2000 ms in the undo tests.
    QTest::mouseClick(named<TimelineWidget>(&*w, "PBox"), Qt::LeftButton, Qt::ControlModifier, QPoint(55, 150));
    EXPECT_EQ(w->session().state().lyrics[0].timeEnd, 1500u);
    // A right press opens the popup and records index 1 as the lyric the menu acts on.
    QTest::mousePress(named<TimelineWidget>(&*w, "PBox"), Qt::RightButton, Qt::NoModifier, QPoint(120, 200));
    EXPECT_TRUE(timelinePopup(w.get())->isVisible());
    EXPECT_EQ(w->session().state().popupIndex, 1);
    timelinePopup(w.get())->hide();
    // Select all sets the block to 0..1. Deleting the block empties the timeline and resets
    // blockBegin to -1.
    popupItem(w.get(), "selectAllMenu")->trigger();
    EXPECT_EQ(w->session().state().blockBegin, 0);
    EXPECT_EQ(w->session().state().blockEnd, 1);
    popupItem(w.get(), "deleteBlockMenu")->trigger();
    EXPECT_TRUE(w->session().state().lyrics.isEmpty());
    EXPECT_EQ(w->session().state().blockBegin, -1);
}
