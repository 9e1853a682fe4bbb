/*
 * Checks the main window built over a settings folder: its captions, menu names and shortcuts,
 * writing and reading quindoEdit.ini, the timer tick, layout and splitter limits, wheel scrolling,
 * focus moves, the lyric menu commands, the zoom bounds and the text pane's line list. Each
 * MainWindowTest builds a fresh window over a temporary folder and collects error prompts in
 * errors instead of showing them, so a test can assert that nothing went wrong or read the
 * message. Several tests build a second window over the same folder to check what the first one
 * saved.
 */
#include "MainWindow.h"
#include "TimelineWidget.h"
#include <QMenu>
#include "windowprompts.h"
#include "editorsession.h"
#include "fakeclock.h"
#include "TextPaneWidget.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include "windowfind.h"
#include "timelinesupport.h"

namespace {

// Builds the window over a temporary folder, which holds the quindoEdit.ini that the closing tests
// read back, and turns error prompts into entries of errors.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        w = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        // Errors land in errors instead of a dialog, so a test can check that none was raised or
        // look at its text.
        promptsOf(*w).onError = [this](const QString& text) { errors << text; };
    }
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
    QStringList errors;
};

// Menu captions in order, with separators left out so that the lists below compare only the items.
QStringList captions(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}

}  // namespace

TEST_F(MainWindowTest, CaptionMenusAndShortcuts) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quindo! караоке редактор  v0.18"));
    QStringList top;
    for (QAction* a : w->menuBar()->actions()) top << a->text();
    EXPECT_EQ(top, (QStringList{"Файл", "Мелодия", "Текст", "Правка", "Лирика", "Видео", "Настройки"}));
    EXPECT_EQ(captions(named<QMenu>(&*w, "menuMelody")),
              (QStringList{"Старт", "Стоп", "Пауза", "Перемотка вверх", "Перемотка вниз", "Проиграть в плеере"}));
    EXPECT_EQ(captions(named<QMenu>(&*w, "PopupMenuText")),
              (QStringList{"вставить из буфера текст", "Удалить спец. символы", "Разбить длинные строки",
                           "Разбить слова на слоги", "Проверить орфографию"}));
    // The timeline's popup menu is checked only for its count of eleven items other than
    // separators.
    EXPECT_EQ(captions(timelinePopup(w.get())).size(), 11);
    struct Key {
        QAction* action;
        QKeySequence key;
    } keys[] = {{named(&*w, "actStop"), Qt::Key_F12},
                {named(&*w, "actPause"), Qt::Key_F2},
                {named(&*w, "actRewindUp"), Qt::Key_F3},
                {named(&*w, "actRewindDown"), Qt::Key_F4},
                {named(&*w, "actRemoveSpecial"), Qt::Key_F9},
                {named(&*w, "actSplitLong"), Qt::Key_F10},
                {named(&*w, "actSyllables"), Qt::Key_F11},
                {named(&*w, "actSpell"), QKeySequence(Qt::CTRL | Qt::Key_O)},
                {named(&*w, "actScaleUp"), QKeySequence(Qt::CTRL | Qt::Key_F1)},
                {named(&*w, "actTempoSlower"), QKeySequence(Qt::SHIFT | Qt::Key_F1)},
                {named(&*w, "actClearLyric"), Qt::Key_F8},
                {named(&*w, "actSavePlain"), Qt::Key_F5}};
    // Each listed action must carry exactly the given key sequence, and a failure is reported by
    // the action's caption.
    for (const Key& k : keys) EXPECT_EQ(k.action->shortcut(), k.key) << k.action->text().toStdString();
    // These items exist and keep their shortcuts, as the next test shows for F1, but are not shown
    // in the menus.
    for (QAction* hidden : {named(&*w, "actPlayInPlayer"), named(&*w, "actSyllablesSonar"), named(&*w, "menuSaveFont"),
                            named(&*w, "actSavePlainLrc"), named(&*w, "actSaveInMp3"), named(&*w, "actDeleteInMp3"),
                            named(&*w, "actBackVocal")})
        EXPECT_FALSE(hidden->isVisible()) << hidden->text().toStdString();
    // In a fresh window both the clear-plus item and the Plus button start disabled.
    EXPECT_FALSE(named(&*w, "actClearPlus")->isEnabled());
    EXPECT_FALSE(named<QPushButton>(w.get(), "ButtonPlus")->isEnabled());
    EXPECT_EQ(named<QToolButton>(&*w, "StartSynhroButton")->toolTip(),
              QStringLiteral("Старт\\стоп синхронизации (перенос слогов)"));
}

// Every item of the menu bar is found by its name (views, tests and scripts
// rely on it), no name is used twice, and each menu exists once.
TEST_F(MainWindowTest, EveryMenuItemHasItsOwnName) {
    QStringList names, menus;
    // std::function lets the lambda call itself for submenus; each submenu is recorded in menus
    // and only leaf actions need an object name.
    std::function<void(const QMenu*)> walk = [&](const QMenu* menu) {
        menus << menu->objectName();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            if (a->menu()) {
                walk(a->menu());
                continue;
            }
            // An unnamed leaf item fails and is reported by its caption.
            EXPECT_FALSE(a->objectName().isEmpty()) << a->text().toStdString();
            names << a->objectName();
        }
    };
    for (QAction* a : w->menuBar()->actions()) {
        // Every top-level entry must open a menu, because walk starts from the menu and not from
        // the action.
        ASSERT_NE(a->menu(), nullptr) << a->text().toStdString();
        walk(a->menu());
    }
    // Each name may occur only once, among items and among menus alike.
    for (const QStringList& list : {names, menus})
        for (const QString& n : list) EXPECT_EQ(list.count(n), 1) << n.toStdString();
    // The walk is depth-first, so each submenu follows its parent: menuScale and menuLyricTempo
    // sit inside menuLyric, and menuDevices inside menuSetup.
    EXPECT_EQ(menus, (QStringList{"menuFile", "menuMelody", "menuText", "menuEdit", "menuLyric", "menuScale",
                                  "menuLyricTempo", "menuVideo", "menuSetup", "menuDevices"}));
    EXPECT_EQ(captions(named<QMenu>(&*w, "menuSetup")),
              (QStringList{"Настройки…", "Устройство вывода", "Калибровка задержки…"}));
}

TEST_F(MainWindowTest, HiddenItemShortcutRunsAndDisabledItemShortcutDoesNot) {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The spy counts triggered signals of the hidden player item, which F1 is expected to reach.
    QSignalSpy player(named(&*w, "actPlayInPlayer"), &QAction::triggered);
    w->textPane().setFocus();
    // Keys go through the window system path, as a real key press does.
    QWindow* win = w->windowHandle();
    // F1 reaches the hidden item even though the text pane has the focus.
    QTest::keyClick(win, Qt::Key_F1);
    EXPECT_EQ(player.count(), 1);
    QSignalSpy stop(named(&*w, "actStop"), &QAction::triggered);
    QTest::keyClick(win, Qt::Key_F12);
    EXPECT_EQ(stop.count(), 1);
    // The shortcut still works with the focus on the timeline's scroll area.
    named<QScrollArea>(&*w, "ScrollBox1")->setFocus();  // regardless of focus
    QTest::keyClick(win, Qt::Key_F12);
    EXPECT_EQ(stop.count(), 2);
    // A disabled action ignores its shortcut, so the count stays at 2.
    named(&*w, "actStop")->setEnabled(false);
    QTest::keyClick(win, Qt::Key_F12);
    EXPECT_EQ(stop.count(), 2);
    // Disabling the hidden item stops F1 as well, leaving the count at 1.
    named(&*w, "actPlayInPlayer")->setEnabled(false);
    QTest::keyClick(win, Qt::Key_F1);
    EXPECT_EQ(player.count(), 1);
}

TEST_F(MainWindowTest, ClosingWritesTheSettingsFile) {
    w->settings().colorDef = 65280;
    // One step down the scale gives percentLyric 95, which the file below must contain.
    named(&*w, "actScaleDown")->trigger();
    w->close();
    // Closing writes quindoEdit.ini into the first folder given to MainWindowOptions.
    QFile f(dir.filePath("quindoEdit.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file ends its lines with CRLF, so counting them counts the written keys.
    EXPECT_EQ(bytes.count("\r\n"), 27);  // the 22 keys, the 4 of the vocal lane and the video lead
    EXPECT_TRUE(bytes.contains("VideoLeadMs=200\r\n"));
    EXPECT_TRUE(bytes.contains("colorDef=65280\r\n"));
    EXPECT_TRUE(bytes.contains("percentLyric=95\r\n"));
    EXPECT_TRUE(errors.isEmpty());
    // The next start reads it back.
    MainWindow again(MainWindowOptions{dir.path(), dir.filePath("user")});
    EXPECT_EQ(again.settings().colorDef, 65280);
    // The scale is derived on load as 1000 / percentLyric in integer division, so 1000 / 95 gives
    // 10 ms per pixel.
    EXPECT_EQ(again.session().state().msPerPixel, 1000 / 95);
}

TEST_F(MainWindowTest, FailedSettingsWriteIsReportedAndTheWindowStillCloses) {
    // A folder with the file's name makes the settings write fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir("quindoEdit.ini"));  // a folder where the file should go
    w->show();
    // close() still returns true, and the single error names the file.
    EXPECT_TRUE(w->close());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("quindoEdit.ini"));
}

TEST_F(MainWindowTest, SettingsLoadedAtCreationAndScaleDerived) {
    QFile f(dir.filePath("quindoEdit.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only three keys are given, and every other setting keeps its default.
    f.write("percentLyric=60\r\nSaveFont=yes\r\ncolorPBox=255\r\n");
    f.close();
    MainWindow x(MainWindowOptions{dir.path(), QString()});
    // 1000 / 60 = 16 in integer division.
    EXPECT_EQ(x.session().state().msPerPixel, 16);
    EXPECT_TRUE(named(&x, "menuSaveFont")->isChecked());
    // colorPBox=255 becomes pure red, so the stored number keeps red in its low byte.
    EXPECT_EQ(named<TimelineWidget>(&x, "PBox")->palette().color(QPalette::Window), QColor(255, 0, 0));
    // Triggering the checkable item flips the setting and the check mark together.
    named(&x, "menuSaveFont")->trigger();
    EXPECT_FALSE(x.settings().SaveFont);
    EXPECT_FALSE(named(&x, "menuSaveFont")->isChecked());
}

TEST_F(MainWindowTest, TimerTickShowsRemainingTimeWithoutSeeking) {
    // The session reads the play position from clock, which the test sets by hand and which
    // records any seek in seeks.
    PlayingClock clock;
    w->session().setClockSource(&clock);
    w->session().setSongLength(65 * 60000 + 9000);
    QSlider* song = named<QSlider>(w.get(), "SongTrackBar");
    // The slider's range is set to the song length by hand so that 2000 lies inside it.
    song->setRange(0, w->session().state().songLength);
    clock.position = 2000;
    // One timer tick copies the clock position into the session and the slider without asking the
    // clock to seek.
    w->TimerTimer();
    EXPECT_EQ(w->session().state().playPosition, 2000);
    EXPECT_EQ(song->value(), 2000);
    EXPECT_TRUE(clock.seeks.empty()) << "the slider followed; nobody sought";
    // Remaining time is 3909000 − 2000 = 3907000 ms, that is 1 h 5 min 7 s, and the label shows
    // only minutes and seconds: 05:07.
    EXPECT_EQ(named<QLabel>(&*w, "statusPanel1")->text(), QStringLiteral("05:07"));
    // cursorY follows the position, and 2000 ms at this scale come to 200 pixels.
    EXPECT_EQ(w->session().state().cursorY, 200);
    // Past the end the remaining time stops at 00:00 instead of going negative.
    clock.position = w->session().state().songLength + 5000;
    w->TimerTimer();
    EXPECT_EQ(named<QLabel>(&*w, "statusPanel1")->text(), QStringLiteral("00:00"));
}

TEST_F(MainWindowTest, LayoutRules) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->resize(800, 700);
    QCoreApplication::processEvents();
    // PBox fills the scroll area's viewport less one pixel.
    EXPECT_EQ(named<TimelineWidget>(&*w, "PBox")->width(),
              named<QScrollArea>(&*w, "ScrollBox1")->viewport()->width() - 1);
    // StartSynhroButton sits 10 pixels from Panel1's right edge, and Image1 sits 5 pixels to the
    // left of the button.
    EXPECT_EQ(named<QToolButton>(&*w, "StartSynhroButton")->x(),
              named<QWidget>(&*w, "Panel1")->width() - named<QToolButton>(&*w, "StartSynhroButton")->width() - 10);
    EXPECT_EQ(named<QToolButton>(&*w, "Image1")->x(),
              named<QToolButton>(&*w, "StartSynhroButton")->x() - named<QToolButton>(&*w, "Image1")->width() - 5);
    // The window can shrink to no less than 351 × 201 pixels.
    EXPECT_GE(w->minimumWidth(), 351);
    EXPECT_GE(w->minimumHeight(), 201);

    // Once the panel is 200 pixels or narrower, the next splitter move is refused.
    named<QSplitter>(&*w, "Splitter1")->setSizes({150, 600});
    w->splitterMoved();  // accepted: the panel was 209 wide before
    // This move is carried out and takes the panel down to 200 pixels or less.
    EXPECT_LE(named<QScrollArea>(&*w, "ScrollBox1")->width(), 200);
    named<QSplitter>(&*w, "Splitter1")->setSizes({120, 630});
    w->splitterMoved();
    // From that width the next move is refused and the panel is set back to 201.
    EXPECT_EQ(named<QScrollArea>(&*w, "ScrollBox1")->width(), 201);
}

TEST_F(MainWindowTest, WheelScrollsAThirdOfTheView) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // A tall timeline gives the scroll bar room to move both ways.
    named<TimelineWidget>(&*w, "PBox")->setFixedHeight(20000);
    QCoreApplication::processEvents();
    QScrollBar* sb = named<QScrollArea>(&*w, "ScrollBox1")->verticalScrollBar();
    sb->setValue(0);
    // One 120-unit notch moves a third of the scroll area's height.
    const int step = named<QScrollArea>(&*w, "ScrollBox1")->height() / 3;
    QWheelEvent down(QPointF(10, 10), named<QScrollArea>(&*w, "ScrollBox1")->viewport()->mapToGlobal(QPointF(10, 10)),
                     QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(named<QScrollArea>(&*w, "ScrollBox1")->viewport(), &down);
    EXPECT_EQ(sb->value(), step);
    QWheelEvent up(QPointF(10, 10), named<QScrollArea>(&*w, "ScrollBox1")->viewport()->mapToGlobal(QPointF(10, 10)),
                   QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(named<QScrollArea>(&*w, "ScrollBox1")->viewport(), &up);
    // Two notches up from one step down: the second stops at 0, the top.
    QCoreApplication::sendEvent(named<QScrollArea>(&*w, "ScrollBox1")->viewport(), &up);
    EXPECT_EQ(sb->value(), 0);
}

TEST_F(MainWindowTest, TouchingTheTimelineOrASliderFocusesTheScrollBox) {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // Focus starts in the text pane, so a move to ScrollBox1 can be seen.
    w->textPane().setFocus();
    QTest::mouseClick(named<TimelineWidget>(&*w, "PBox"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(named<QScrollArea>(&*w, "ScrollBox1")->hasFocus());
    // Each slider passes its focus on to ScrollBox1 as soon as it gets it.
    for (QSlider* s : {named<QSlider>(w.get(), "TempTrackBar"), named<QSlider>(w.get(), "TrackBarLevel"),
                       named<QSlider>(w.get(), "SongTrackBar")}) {
        w->textPane().setFocus();
        s->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_TRUE(named<QScrollArea>(&*w, "ScrollBox1")->hasFocus()) << s->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, LyricMenuCommandsActOnTheTimeline) {
    w->session().setSongLength(600000);
    // Two syllables on one line, and a third that starts a new line at 3000 ms.
    w->session().loadTimeline(timelineOf({{"/ма", 1000, 1000}, {"ма", 1400, 1400}, {"/дом", 3000, 3000}}));
    named(&*w, "actRecalcEnds")->trigger();
    // Recalculating the ends moves the second syllable's end from 1400 to 2400.
    EXPECT_EQ(w->session().state().lyrics[1].timeEnd, 2400u);
    named(&*w, "actClearEnds")->trigger();
    // Clearing the ends sets it back to its start, 1400.
    EXPECT_EQ(w->session().state().lyrics[1].timeEnd, 1400u);
    named(&*w, "actTempoSlower")->trigger();
    // 3000 × 1.0002 = 3000.6 rounds to 3001 and 1400 × 1.0002 = 1400.28 rounds to 1400, so 3001 −
    // 1400 + 1400 = 3001.
    EXPECT_EQ(w->session().state().lyrics[2].timeBeg, 3001u);  // round(3000 * 1.0002) - round(1400 * 1.0002) + 1400
    popupItem(w.get(), "menuClearLyric")->trigger();
    // The popup's clear-all item empties the timeline.
    EXPECT_EQ(w->session().state().lyrics.countLyric(), 0);
}

TEST_F(MainWindowTest, ZoomStopsAtItsBounds) {
    w->settings().percentLyric = 995;
    named(&*w, "actScaleUp")->trigger();
    named(&*w, "actScaleUp")->trigger();
    // From 995, two steps up stop at 1000, and 1000 / 1000 gives 1 ms per pixel.
    EXPECT_EQ(w->settings().percentLyric, 1000);
    EXPECT_EQ(w->session().state().msPerPixel, 1);
    w->settings().percentLyric = 20;
    named(&*w, "actScaleDown")->trigger();
    // From 20 one step down gives 15, and the next step is refused.
    EXPECT_EQ(w->settings().percentLyric, 15);
    named(&*w, "actScaleDown")->trigger();
    EXPECT_EQ(w->settings().percentLyric, 15);
    // 1000 / 15 = 66 in integer division.
    EXPECT_EQ(w->session().state().msPerPixel, 66);
}

TEST(TextPane, LinesBehaveLikeAListOfLines) {
    TextPaneWidget pane;
    EXPECT_EQ(pane.count(), 0);
    pane.appendLine("один");
    pane.appendLine("два");
    EXPECT_EQ(pane.lines(), (QStringList{"один", "два"}));
    pane.insertLine(1, "полтора");
    pane.setLine(0, "ноль");
    EXPECT_EQ(pane.lines(), (QStringList{"ноль", "полтора", "два"}));
    pane.removeLine(2);
    EXPECT_EQ(pane.lines(), (QStringList{"ноль", "полтора"}));
    pane.removeLine(0);
    EXPECT_EQ(pane.lines(), (QStringList{"полтора"}));
    pane.setText("a\nb\n");
    EXPECT_EQ(pane.count(), 2);  // a trailing line break adds no line
    pane.appendLine("c");
    EXPECT_EQ(pane.lines(), (QStringList{"a", "b", "c"}));
    pane.setReadOnly(true);  // commands still edit a read-only pane
    pane.removeLine(0);
    // text() joins the lines with line breaks and adds none after the last.
    EXPECT_EQ(pane.text(), QStringLiteral("b\nc"));
    pane.clear();
    EXPECT_EQ(pane.count(), 0);
}
