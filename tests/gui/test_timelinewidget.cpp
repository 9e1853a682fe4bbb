// The timeline surface in its scroll box, driven by real Qt events.
#include "../editor/editortestsupport.h"
#include "TimelineWidget.h"
#include "tapsync.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include "windowfind.h"

namespace {

// Builds a real TimelineWidget inside a QScrollArea over an EditorState, a FakeClock and a
// two-line text pane; members are initialized in declaration order, so state, clock and pane exist
// before the editor and the tap sync that take them.
struct WidgetFixture {
    EditorState state;
    FakeClock clock;
    StringListLines pane{QStringList{"при=вет мир", "дом"}};
    TimelineEditor editor{state, clock};
    TapSync sync{state, pane, clock};
    QScrollArea area;
    TimelineWidget* box;
    int videoUpdates = 0;

    WidgetFixture() {
        state.songLength = 60000;
        state.timelineHeight = 8000;
        // The widget height comes from setTimelineHeight with 8000, which the first test reads
        // back as the surface's height.
        box = new TimelineWidget(state, editor, clock);
        box->attachTo(&area);
        box->setTimelineHeight(state.timelineHeight);
        // Routes the surface's keys to the tap sync, ignoring the second argument; whether a key
        // taps is left to mKeyPress and the mode it is in.
        box->keyHandler = [this](int key, uint64_t) { return sync.mKeyPress(key); };
        // Counts change notifications, so a test can check that one edit sends exactly one.
        editor.timelineChanged = [this] { ++videoUpdates; };
        sync.repaintTimeline = [this] { box->refreshTimeline(); };
        // Answers the text prompt with a fixed word, so "Добавить лирику" inserts "новый" without
        // a dialog.
        editor.inputText = [](const QString&, const QString&, const QString&) { return QStringLiteral("новый"); };
        area.resize(220, 400);
        area.show();
        area.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
    }
    ~WidgetFixture() { box->popupMenu()->hide(); }
    void send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPointF local(x, y);
        // Builds the mouse event by hand so that the changing button and the held buttons can
        // differ: a move reports NoButton while LeftButton is held; sendEvent delivers it
        // synchronously to the surface.
        QMouseEvent e(type, local, box->mapToGlobal(local), button, buttons, mods);
        QApplication::sendEvent(box, &e);
    }
};

}  // namespace

// The width must follow the viewport minus one pixel, also after a resize, once processEvents has
// delivered the new size.
TEST(TimelineWidget, SitsInTheScrollBoxAtItsClientWidthMinusOne) {
    WidgetFixture f;
    EXPECT_EQ(f.box->width(), f.area.viewport()->width() - 1);
    EXPECT_EQ(f.box->height(), 8000);
    f.area.resize(300, 400);
    QApplication::processEvents();
    EXPECT_EQ(f.box->width(), f.area.viewport()->width() - 1);
    EXPECT_EQ(f.box->objectName(), QStringLiteral("PBox"));
}

// With "при=вет мир", taps at 1200, 1900 and 2600 ms give "/при", "вет " and "мир": Space, Return
// and Enter each tap, the line's first syllable gets "/", and Key_A at 3000 adds nothing.
TEST(TimelineWidget, SpaceInTheScrollBoxTapsOnlyInTheMode) {
    WidgetFixture f;
    f.area.setFocus();
    f.clock.position = 1200;
    QTest::keyClick(&f.area, Qt::Key_Space);
    EXPECT_EQ(f.state.lyrics.countLyric(), 0) << "mode off: the key passes";
    f.sync.StartSynhroButtonClick();
    EXPECT_EQ(f.clock.position, 0) << "an empty timeline starts from the beginning";
    f.clock.position = 1200;
    QTest::keyClick(&f.area, Qt::Key_Space);
    f.clock.position = 1900;
    QTest::keyClick(&f.area, Qt::Key_Return);
    f.clock.position = 2600;
    QTest::keyClick(&f.area, Qt::Key_Enter);
    f.clock.position = 3000;
    QTest::keyClick(&f.area, Qt::Key_A);
    EXPECT_EQ(textsOf(f.state.lyrics), (QStringList{"/при", "вет ", "мир"}));
    EXPECT_EQ(timesOf(f.state.lyrics), (Times{{1200, 1200}, {1900, 1900}, {2600, 2600}}));
}

// In this fixture one pixel is 10 ms: y 150 sets 1500, a press at y 301 picks b at 3000, and a
// press at y 420 left of the frame seeks to 4200. Dragging b to y 101 (1010 ms) stops it at a's
// end 1500 plus 1.
TEST(TimelineWidget, MouseEventsEditTheTimeline) {
    WidgetFixture f;
    fillTimeline(f.state.lyrics, {{u"/a", 1000, 1000}, {u"b", 3000, 3000}, {u"c", 6000, 6000}});
    // Ctrl+click on the strip sets the end of the syllable above.
    QTest::mouseClick(f.box, Qt::LeftButton, Qt::ControlModifier, QPoint(55, 150));
    EXPECT_EQ(f.state.lyrics[0].timeEnd, 1500u);
    EXPECT_EQ(f.videoUpdates, 1);
    EXPECT_TRUE(f.area.hasFocus()) << "a press on the surface focuses the scroll box";
    // Drag b upwards onto a: it stops 1 ms after a's end.
    f.send(QEvent::MouseButtonPress, 100, 301, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(f.state.dragIndex, 1);
    f.send(QEvent::MouseMove, 100, 251, Qt::NoButton, Qt::LeftButton);
    f.send(QEvent::MouseMove, 100, 101, Qt::NoButton, Qt::LeftButton);
    f.send(QEvent::MouseButtonRelease, 100, 101, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(timesOf(f.state.lyrics), (Times{{1000, 1500}, {1501, 1501}, {6000, 6000}}));
    EXPECT_EQ(f.state.dragIndex, -1);
    // A press left of the frame seeks.
    QTest::mouseClick(f.box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 420));
    EXPECT_EQ(f.clock.seeks, std::vector<int32_t>{4200});
}

// A right press at y 200 records 2000 ms and popup index 1, between a and b, so "Добавить лирику"
// inserts there; select-all then spans indices 0 to 2 of the three syllables.
TEST(TimelineWidget, RightPressOpensThePopupMenu) {
    WidgetFixture f;
    fillTimeline(f.state.lyrics, {{u"/a", 1000, 1000}, {u"b", 3000, 3000}});
    QMenu* menu = f.box->popupMenu();
    QStringList captions;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{"Начало блока (Shift + клик)", "Конец блока (Ctrl+клик)",
                                     "Начало блока и до конца (Shift+Ctrl+клик)", "Выделить всё",
                                     "Скопировать блок (Alt+клик)", "Отменить блок", "Удалить блок", "Добавить лирику",
                                     "Редактировать лирику", "Удалить лирику", "Очистить всю лирику"}));
    EXPECT_EQ(menu->objectName(), QStringLiteral("PopupMenu"));
    f.send(QEvent::MouseButtonPress, 120, 200, Qt::RightButton, Qt::RightButton);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(f.state.popupIndex, 1);
    EXPECT_EQ(f.state.clickTime, 2000);
    menu->hide();
    popupItem(f.box, "addLyricMenu")->trigger();  // "Добавить лирику"
    EXPECT_EQ(textsOf(f.state.lyrics), (QStringList{"/a", "новый", "b"}));
    popupItem(f.box, "selectAllMenu")->trigger();  // "Выделить всё"
    EXPECT_EQ(f.state.blockBegin, 0);
    EXPECT_EQ(f.state.blockEnd, 2);
    popupItem(f.box, "menuClearLyric")->trigger();  // "Очистить всю лирику"
    EXPECT_TRUE(f.state.lyrics.isEmpty());
}

TEST(TimelineWidget, RefreshFollowsTheCursorOnlyWhilePlaying) {
    WidgetFixture f;
    QScrollBar* bar = f.area.verticalScrollBar();
    // The view must be able to scroll past 3000, or a value of 2500 could not be reached.
    ASSERT_GT(bar->maximum(), 3000);
    f.state.cursorY = 2500;
    f.clock.active = true;
    f.clock.paused = true;
    f.box->refreshTimeline();
    EXPECT_EQ(bar->value(), 0) << "paused: the view stays";
    f.clock.paused = false;
    f.box->refreshTimeline();
    EXPECT_EQ(bar->value(), 2500) << "playing: the cursor jumps to the top";
    f.state.cursorY = 2700;
    // The view shows 2500 to about 2900, so a cursor at 2700 is still visible and no scroll
    // happens.
    f.box->refreshTimeline();
    EXPECT_EQ(bar->value(), 2500) << "still in view";
}

TEST(TimelineWidget, TapKeyFilterRoutesTheTextPaneKeys) {
    QWidget pane;
    int taps = 0;
    // The handler counts and accepts only key 32, Space; B is refused, so it reaches the pane
    // untouched and taps stays 1.
    pane.installEventFilter(new TapKeyFilter([&](int key, uint64_t) { return key == 32 && ++taps > 0; }, &pane));
    QTest::keyClick(&pane, Qt::Key_Space);
    QTest::keyClick(&pane, Qt::Key_B);
    EXPECT_EQ(taps, 1);
}
