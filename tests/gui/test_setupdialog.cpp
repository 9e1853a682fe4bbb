/*
 * Exercises the settings dialog TSetupForm with GoogleTest and QTest. The tests cover how it loads
 * each control from a Settings value, its pages and labels, its font lists, how it clamps the font
 * size, how its two apply buttons write back, how it drives the colour chooser, how it reopens,
 * its single-instance rule and how it works inside MainWindow. The ColorRow and FlagRow tables map
 * widget object names to Settings members, so one loop can fill, check or edit every colour and
 * flag. Recorder supplies the SetupFormHooks, counting the dialog's calls out and feeding queued
 * answers to the colour chooser. SetUp and TearDown both destroy any open dialog, so no test sees
 * a dialog left by another.
 */
#include "MainWindow.h"
#include "windowfind.h"
#include "TimelineWidget.h"
#include "TVideoF.h"
#include "windowprompts.h"
#include "TSetupForm.h"
#include "paintlyric.h"

#include <QAction>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <deque>
#include <gtest/gtest.h>
#include <vector>

namespace {

// COLORREF of an RGB triple: red in the low byte, blue in the third.
int32_t colorRef(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// Ties a ColorSwatch object name to the Settings colour member it edits, read and written through
// `.*`, and to the text of the label expected in the grid cell to its right.
struct ColorRow {
    const char* swatch;
    int32_t Settings::*member;
    const char* label;
};

// Holds the nine swatches of the editor page in a function-local static built once. The order
// matters because freshSettings and editEverything derive each colour from a row's index in
// allColors.
const std::vector<ColorRow>& editorColors() {
    static const std::vector<ColorRow> rows = {
        {"colorTimeLine", &Settings::colorTimeLine, "цвет вертикальных разделительных линий"},
        {"colorTimeOfLine", &Settings::colorTimeOfLine, "цвет отрисовки времени"},
        {"colorLineLyric", &Settings::colorLineLyric, "цвет горизонтальных линий лирики"},
        {"colorLyric1", &Settings::colorLyric1, "цвет отрисоки лирики слева"},
        {"colorLyric2", &Settings::colorLyric2, "цвет отрисоки лирики справа"},
        {"colorSelectedLyric", &Settings::colorSelectedLyric, "цвет отрисовки выбранной лирики"},
        {"colorTimeRect", &Settings::colorTimeRect, "цвет временного блока закраски лирики"},
        {"colorDef", &Settings::colorDef, "цвет указателя временной позиции "},
        {"colorPBox", &Settings::colorPBox, "фоновый цвет панели лирики"},
    };
    return rows;
}

// Holds the four swatches of the video page, which allColors places after the editor rows.
const std::vector<ColorRow>& videoColors() {
    static const std::vector<ColorRow> rows = {
        {"VideoColorText", &Settings::VideoColorText, "цвет текста"},
        {"VideoColorPaintText", &Settings::VideoColorPaintText, "цвет закрашиваемого текста"},
        {"VideoColorBorder", &Settings::VideoColorBorder, "цвет бордюра"},
        {"VideoColorPaintBorder", &Settings::VideoColorPaintBorder, "цвет закрашиваемого бордюра"},
    };
    return rows;
}

// Returns a copy, editor rows first and then video rows, so the loops over it see 13 rows with
// indices 0 to 12.
std::vector<ColorRow> allColors() {
    std::vector<ColorRow> rows = editorColors();
    rows.insert(rows.end(), videoColors().begin(), videoColors().end());
    return rows;
}

// Pairs a check box object name with its uint8_t setting; the tests treat any nonzero value as
// checked.
struct FlagRow {
    const char* box;
    uint8_t Settings::*member;
};

const std::vector<FlagRow>& flags() {
    static const std::vector<FlagRow> rows = {
        {"CheckBoxNormalize", &Settings::Normalize},
        {"VideoBoldTextCheckBox", &Settings::VideoBoldText},
        {"VideoFlyTextCheckBox", &Settings::VideoFlyText},
    };
    return rows;
}

// What the dialog asked of the rest of the program.
struct Recorder {
    // Counts the calls to refreshTimeline, and lastBackground keeps the colour passed in the
    // latest one.
    int refreshCalls = 0;
    QColor lastBackground;
    int videoCalls = 0;
    std::deque<std::optional<QColor>> answers;  // the chooser's replies, in order
    std::vector<QColor> presets;                // the colours the chooser was opened with

    // The lambdas capture this, so the Recorder must outlive every dialog built with these hooks.
    // Assigning a new Recorder in place, as the apply test does, keeps that address valid and only
    // resets the contents.
    SetupFormHooks hooks() {
        SetupFormHooks h;
        h.refreshTimeline = [this](const QColor& c) {
            ++refreshCalls;
            lastBackground = c;
        };
        h.sendFontParameter = [this] { ++videoCalls; };
        // Records the colour the chooser opened with, then returns the front of the queue. An
        // empty queue answers nullopt, which the dialog treats as a cancel.
        h.chooseColor = [this](const QColor& initial, QWidget*) -> std::optional<QColor> {
            presets.push_back(initial);
            if (answers.empty()) return std::nullopt;
            auto a = answers.front();
            answers.pop_front();
            return a;
        };
        return h;
    }
};

// A dialog carries WA_DeleteOnClose, so close() only posts a deferred delete. Flushing
// DeferredDelete events at once makes the widget truly gone before the next step runs.
void destroyOpenForm() {
    if (TSetupForm* f = currentSetupForm()) f->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Counts top-level TSetupForm widgets, which lets tests prove that at most one dialog exists.
int openFormCount() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TSetupForm*>(w)) ++n;
    return n;
}

class SetupFormTest : public ::testing::Test {
protected:
    // An ASSERT failure here aborts the test before its body runs. Many tests select the two
    // DejaVu families by name, so they cannot run without them.
    void SetUp() override {
        destroyOpenForm();
        // This is the list both font combo boxes are expected to hold, item for item.
        families = cyrillicScalableFontFamilies();
        ASSERT_TRUE(families.contains(QStringLiteral("DejaVu Sans"))) << "DejaVu fonts must be installed";
        ASSERT_TRUE(families.contains(QStringLiteral("DejaVu Serif")));
        s = freshSettings();
    }
    // Every value differs from its start value, so a control that loads or stores
    // the wrong setting shows up.
    static Settings freshSettings() {
        Settings v;
        v.lyricFontName = QStringLiteral("DejaVu Serif");
        v.LyricFontSize = 23;
        int i = 1;
        for (const ColorRow& row : allColors()) {
            // Each colour is derived from its row number. For example, i = 1 gives colorRef(10,
            // 193, 3) = 10 + 193·256 + 3·65536 = 246026. At the last row, i = 13, the triple is
            // (130, 109, 39), so every channel stays within 0 to 255.
            v.*row.member = colorRef(10 * i, 200 - 7 * i, 3 * i);
            ++i;
        }
        v.VideoFontName = QStringLiteral("DejaVu Sans");
        // The flags mix 0 and 1, so a box wired to the wrong setting shows the wrong state.
        v.VideoBoldText = 0;
        v.VideoFlyText = 1;
        v.Normalize = 0;
        // The dialog shows none of these three fields; the apply test checks that they come
        // through unchanged.
        v.percentLyric = 60;
        v.dictID = 3;
        v.SaveFont = true;
        return v;
    }
    void TearDown() override { destroyOpenForm(); }

    // Applying writes straight into s, so tests read s after a click. Fresh hooks are built on
    // every call, all bound to rec.
    TSetupForm* open() { return showSetupForm(s, rec.hooks()); }

    template <class T>
    static T* child(TSetupForm* f, const char* name) {
        // EXPECT_NE records a failure but still returns nullptr, so callers ASSERT on the result
        // before they use it.
        T* w = f->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    Settings s;
    Recorder rec;
    QStringList families;
};

// ------------------------------------------------------------------ loading

TEST_F(SetupFormTest, LoadsEveryControlFromTheSettings) {
    s.lyricFontName = QStringLiteral("dejavu SERIF");  // letter case does not matter
    TSetupForm* f = open();

    // The box shows the listed spelling, not the stored one with its other letter case.
    EXPECT_EQ(f->FontComboBox->currentText(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(f->FontComboBox->currentIndex(), f->FontComboBox->findText(QStringLiteral("DejaVu Serif")));
    EXPECT_EQ(f->VideoFontComboBox->currentText(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(f->UpDownFontSize->position(), 23);
    EXPECT_EQ(f->FontSizeEdit->text(), QStringLiteral("23"));
    for (const ColorRow& row : allColors()) {
        auto* sw = child<ColorSwatch>(f, row.swatch);
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(sw->colorRef(), s.*row.member) << row.swatch;
        const int32_t c = s.*row.member;
        // The swatch's QColor takes red from the low byte of the COLORREF, green from the second
        // byte and blue from the third.
        EXPECT_EQ(sw->color(), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)) << row.swatch;
    }
    for (const FlagRow& row : flags()) {
        auto* box = child<QCheckBox>(f, row.box);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), s.*row.member != 0) << row.box;
    }
}

// A name matching no listed family leaves no item selected (index -1) and no edit text.
TEST_F(SetupFormTest, FontNotInTheListShowsAnEmptyBox) {
    s.lyricFontName = QStringLiteral("No Such Font Anywhere");
    s.VideoFontName = QStringLiteral("Another Missing Font");
    TSetupForm* f = open();
    for (QComboBox* box : {f->FontComboBox, f->VideoFontComboBox}) {
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_TRUE(box->currentText().isEmpty());
    }
}

TEST_F(SetupFormTest, VideoPageShowsTheLeadAndTheFaceDrawnForAMissingFont) {
    s.VideoFontName = QStringLiteral("Another Missing Font");
    s.VideoLeadMs = 350;
    TSetupForm* f = open();
    EXPECT_EQ(f->VideoLeadEdit->value(), 350);
    // For a font that is not installed, the note names both the requested family and the face
    // videoFontFamily returns for it.
    EXPECT_FALSE(f->VideoFontNote->isHidden());
    EXPECT_TRUE(f->VideoFontNote->text().contains(QStringLiteral("Another Missing Font")))
        << f->VideoFontNote->text().toStdString();
    EXPECT_TRUE(f->VideoFontNote->text().contains(videoFontFamily(s.VideoFontName)));
    // Choosing an installed family from the list hides the note again without reopening.
    f->VideoFontComboBox->setCurrentIndex(f->VideoFontComboBox->findText(QStringLiteral("DejaVu Sans")));
    EXPECT_TRUE(f->VideoFontNote->isHidden()) << "an installed face needs no note";
    // A lead of zero is accepted and stored by the video page's apply button.
    f->VideoLeadEdit->setValue(0);
    f->Button1->click();
    EXPECT_EQ(s.VideoLeadMs, 0);
}

// ------------------------------------------------------------ look and kind

TEST_F(SetupFormTest, CaptionPagesAndLabels) {
    TSetupForm* f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Настройки"));
    // The dialog has exactly two pages: the editor page first, the video page second.
    ASSERT_EQ(f->PageControl->count(), 2);
    EXPECT_EQ(f->PageControl->tabText(0), QStringLiteral("редактор"));
    EXPECT_EQ(f->PageControl->tabText(1), QStringLiteral("видеоокно"));
    EXPECT_EQ(f->PageControl->widget(0), f->editorPage);
    EXPECT_EQ(f->PageControl->widget(1), f->videoPage);

    // Each swatch is 25 x 25, sits on its page and is followed by its label.
    auto checkRows = [&](const std::vector<ColorRow>& rows, QWidget* page) {
        for (const ColorRow& row : rows) {
            auto* sw = child<ColorSwatch>(f, row.swatch);
            ASSERT_NE(sw, nullptr);
            EXPECT_TRUE(page->isAncestorOf(sw)) << row.swatch;
            EXPECT_EQ(sw->size(), QSize(25, 25)) << row.swatch;
            // The swatch's parent widget lays it out in a grid. The item in the same row, one
            // column to the right, must be the matching label.
            auto* grid = qobject_cast<QGridLayout*>(sw->parentWidget()->layout());
            ASSERT_NE(grid, nullptr);
            int r, c, rs, cs;
            grid->getItemPosition(grid->indexOf(sw), &r, &c, &rs, &cs);
            QLayoutItem* next = grid->itemAtPosition(r, c + 1);
            ASSERT_NE(next, nullptr) << row.swatch;
            auto* label = qobject_cast<QLabel*>(next->widget());
            ASSERT_NE(label, nullptr) << row.swatch;
            EXPECT_EQ(label->text(), QString::fromUtf8(row.label)) << row.swatch;
        }
    };
    checkRows(editorColors(), f->editorPage);
    checkRows(videoColors(), f->videoPage);

    // Gathers the text of every QLabel under the page, at any depth.
    auto labelsOf = [](QWidget* page) {
        QStringList texts;
        for (QLabel* l : page->findChildren<QLabel*>()) texts << l->text();
        return texts;
    };
    EXPECT_TRUE(labelsOf(f->editorPage).contains(QStringLiteral("Шрифт, размер:")));
    EXPECT_TRUE(labelsOf(f->videoPage).contains(QStringLiteral("Шрифт:")));

    struct TextRow {
        QAbstractButton* control;
        QWidget* page;
        const char* text;
    };
    // Both pages carry an apply button with the same text; the check on the parent page tells them
    // apart.
    const TextRow texts[] = {
        {f->CheckBoxNormalize, f->editorPage, "Нормализация звука"},
        {f->SaveButton, f->editorPage, "Применить"},
        {f->VideoBoldTextCheckBox, f->videoPage, "[жирный]"},
        {f->VideoFlyTextCheckBox, f->videoPage, "Плавающий текст"},
        {f->Button1, f->videoPage, "Применить"},
    };
    for (const TextRow& t : texts) {
        EXPECT_EQ(t.control->text(), QString::fromUtf8(t.text));
        EXPECT_TRUE(t.page->isAncestorOf(t.control)) << t.text;
    }
    EXPECT_TRUE(f->VideoBoldTextCheckBox->font().bold());
    EXPECT_FALSE(f->VideoFlyTextCheckBox->font().bold());
    // The size field accepts no typing, so the size changes only through the up-down control or
    // the arrow keys.
    EXPECT_TRUE(f->FontSizeEdit->isReadOnly());
    EXPECT_TRUE(f->FontComboBox->isEditable());
    EXPECT_TRUE(f->VideoFontComboBox->isEditable());
}

TEST_F(SetupFormTest, NonModalToolWindowCentredOnTheScreen) {
    TSetupForm* f = open();
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->isWindow());
    // A Qt::Tool window that is not modal leaves the main window usable while the dialog is open.
    EXPECT_EQ(f->windowType(), Qt::Tool);
    EXPECT_FALSE(f->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(f->testAttribute(Qt::WA_DeleteOnClose));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint formCentre = f->frameGeometry().center();
    // The centres may differ by up to 2 pixels in Manhattan distance, which allows for rounding
    // when a size is odd.
    EXPECT_LE((formCentre - centre).manhattanLength(), 2)
        << formCentre.x() << "," << formCentre.y() << " vs " << centre.x() << "," << centre.y();
}

// ------------------------------------------------------------ font lists

TEST_F(SetupFormTest, FontListsHoldScalableCyrillicFamiliesInDatabaseOrder) {
    TSetupForm* f = open();
    for (QComboBox* box : {f->FontComboBox, f->VideoFontComboBox}) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        EXPECT_EQ(items, families);
        for (const QString& family : items) {
            EXPECT_TRUE(QFontDatabase::isScalable(family)) << family.toStdString();
            EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic))
                << family.toStdString();
        }
    }
    // The database order is kept: the list is the database's Cyrillic families with
    // only the non-scalable ones left out.
    QStringList expected;
    // Private families are also left out of the expected list, on top of the non-scalable ones.
    for (const QString& family : QFontDatabase::families(QFontDatabase::Cyrillic))
        if (QFontDatabase::isScalable(family) && !QFontDatabase::isPrivateFamily(family)) expected << family;
    EXPECT_EQ(families, expected);
}

TEST_F(SetupFormTest, UserPickDrawsTheBoxTextInThatFontButLoadingDoesNot) {
    TSetupForm* f = open();
    for (QComboBox* box : {f->FontComboBox, f->VideoFontComboBox}) {
        const QFont before = box->lineEdit()->font();
        ASSERT_GE(box->currentIndex(), 0);
        // Loading selected a font but did not change how the box draws.
        EXPECT_EQ(box->lineEdit()->font(), before);

        // A listed font other than the box's own, reached by one step down.
        int target = 1;
        while (target < box->count() && box->itemText(target) == before.family()) ++target;
        ASSERT_LT(target, box->count());
        box->setCurrentIndex(target - 1);  // a change by the program is no pick
        EXPECT_EQ(box->lineEdit()->font(), before);

        box->setFocus();
        // A key press is a user pick, unlike setCurrentIndex, so the edit's font switches to the
        // chosen family and keeps the old point size.
        QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentIndex(), target);
        EXPECT_EQ(box->lineEdit()->font().family(), box->itemText(target));
        EXPECT_EQ(box->lineEdit()->font().pointSizeF(), before.pointSizeF());
    }
}

// ------------------------------------------------------------ font size

TEST_F(SetupFormTest, StoredSizeOutsideTheRangeIsShownAndStoredClamped) {
    struct Row {
        int32_t stored;
        int shown;
    };
    // The range is 5 to 50: any value below 5 shows as 5, and any value above 50 shows as 50. For
    // example, -7 becomes 5 and 1000 becomes 50, and SaveButtonClick writes the clamped value
    // back.
    const Row rows[] = {{3, 5}, {-7, 5}, {4, 5}, {5, 5}, {6, 6}, {49, 49}, {50, 50}, {51, 50}, {1000, 50}};
    for (const Row& row : rows) {
        s.LyricFontSize = row.stored;
        // Opening while a dialog is already up reloads that same dialog, so each row starts from
        // its own stored size.
        TSetupForm* f = open();
        EXPECT_EQ(f->UpDownFontSize->position(), row.shown) << row.stored;
        EXPECT_EQ(f->FontSizeEdit->text(), QString::number(row.shown)) << row.stored;
        f->SaveButtonClick();
        EXPECT_EQ(s.LyricFontSize, row.shown) << row.stored;
    }
}

TEST_F(SetupFormTest, SizeStepsStayInRangeAndShowAtOnce) {
    s.LyricFontSize = 49;
    TSetupForm* f = open();
    QToolButton* up = f->UpDownFontSize->upButton();
    QToolButton* down = f->UpDownFontSize->downButton();
    struct Step {
        QToolButton* button;
        int position;
    };
    // Starting from 49, up gives 50, a second up stays at the maximum of 50, and two downs give 49
    // and then 48.
    const Step steps[] = {{up, 50}, {up, 50}, {down, 49}, {down, 48}};
    for (const Step& st : steps) {
        QTest::mouseClick(st.button, Qt::LeftButton);
        EXPECT_EQ(f->UpDownFontSize->position(), st.position);
        EXPECT_EQ(f->FontSizeEdit->text(), QString::number(st.position));
    }
    // Arrow keys in the size field step too.
    QTest::keyClick(f->FontSizeEdit, Qt::Key_Up);
    EXPECT_EQ(f->FontSizeEdit->text(), QStringLiteral("49"));
    f->UpDownFontSize->setPosition(6);
    // From 6, the first Down reaches the minimum of 5, and the second leaves it at 5.
    QTest::keyClick(f->FontSizeEdit, Qt::Key_Down);
    QTest::keyClick(f->FontSizeEdit, Qt::Key_Down);
    EXPECT_EQ(f->UpDownFontSize->position(), 5);
    EXPECT_EQ(f->FontSizeEdit->text(), QStringLiteral("5"));
}

// ------------------------------------------------------------ applying

// Sets every control of both pages to a new value and returns the settings
// that applying must produce.
Settings editEverything(TSetupForm* f, Recorder& rec, Settings expected) {
    // A typed name that is not in the list is stored exactly as typed.
    f->FontComboBox->setEditText(QStringLiteral("Typed By Hand"));
    expected.lyricFontName = QStringLiteral("Typed By Hand");
    const int serif = f->VideoFontComboBox->findText(QStringLiteral("DejaVu Serif"));
    f->VideoFontComboBox->setCurrentIndex(serif);
    expected.VideoFontName = QStringLiteral("DejaVu Serif");
    // Four clicks up from 23 give 27, well under the maximum of 50.
    for (int i = 0; i < 4; ++i) QTest::mouseClick(f->UpDownFontSize->upButton(), Qt::LeftButton);
    expected.LyricFontSize += 4;

    // Cycling through the three mouse buttons checks that any of them opens the chooser.
    const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    int i = 0;
    for (const ColorRow& row : allColors()) {
        // Each row gets its own colour: i = 0 gives (250, 0, 100), and i = 12 gives (118, 60,
        // 208).
        const QColor chosen(250 - 11 * i, 5 * i, 100 + 9 * i);
        // The answer is queued before the press, so the chooser hook returns it for this swatch.
        rec.answers.push_back(chosen);
        auto* sw = f->findChild<ColorSwatch*>(QString::fromLatin1(row.swatch));
        QTest::mousePress(sw, buttons[i % 3]);
        QTest::mouseRelease(sw, buttons[i % 3]);
        expected.*row.member = colorRef(chosen.red(), chosen.green(), chosen.blue());
        ++i;
    }
    for (const FlagRow& row : flags()) {
        auto* box = f->findChild<QCheckBox*>(QString::fromLatin1(row.box));
        box->setChecked(!box->isChecked());
        // The expected value is read after toggling, so it holds the box's new state.
        expected.*row.member = box->isChecked() ? 1 : 0;
    }
    return expected;
}

TEST_F(SetupFormTest, BothButtonsApplyBothPagesAndOnlyTheVideoOneUpdatesTheVideoWindow) {
    struct Row {
        const char* button;
        int videoCalls;
    };
    // Both buttons apply both pages, but only Button1 is expected to call sendFontParameter.
    const Row rows[] = {{"SaveButton", 0}, {"Button1", 1}};
    for (const Row& row : rows) {
        // Each row starts over with no dialog, fresh settings and a reset Recorder. The Recorder
        // is reset in place, at the same address the hooks capture.
        destroyOpenForm();
        s = freshSettings();
        rec = Recorder();
        const Settings before = s;
        TSetupForm* f = open();
        const Settings expected = editEverything(f, rec, before);
        // Edits live only in the controls until an apply button is clicked.
        EXPECT_EQ(s, before) << "nothing changes before applying";
        EXPECT_EQ(rec.refreshCalls, 0);

        QTest::mouseClick(child<QPushButton>(f, row.button), Qt::LeftButton);
        EXPECT_EQ(s, expected) << row.button;
        EXPECT_NE(s, before) << row.button;
        // Settings the dialog does not show are kept.
        EXPECT_EQ(s.percentLyric, 60);
        EXPECT_EQ(s.dictID, 3);
        EXPECT_TRUE(s.SaveFont);
        EXPECT_EQ(rec.refreshCalls, 1) << row.button;
        EXPECT_EQ(rec.lastBackground, f->colorPBox->color()) << row.button;
        // QColor::rgb() is 0xAARRGGBB, while a COLORREF keeps red in the low byte. The expression
        // swaps the red and blue bytes and adds opaque alpha. For example, 0x008000 becomes
        // 0xFF008000.
        EXPECT_EQ(rec.lastBackground.rgb(),
                  0xFF000000u | ((s.colorPBox & 0xFF) << 16) | (s.colorPBox & 0xFF00) | ((s.colorPBox >> 16) & 0xFF));
        EXPECT_EQ(rec.videoCalls, row.videoCalls) << row.button;
    }
}

TEST_F(SetupFormTest, ColourChooserIsPresetAndCancelChangesNothing) {
    // A colour outside the RGB range (hand-edited file) survives an apply untouched.
    s.colorDef = -1;
    const Settings before = s;
    TSetupForm* f = open();
    for (const ColorRow& row : allColors()) {
        auto* sw = child<ColorSwatch>(f, row.swatch);
        // A queued nullopt makes the chooser report a cancel for this swatch.
        rec.answers.push_back(std::nullopt);
        QTest::mousePress(sw, Qt::LeftButton);
        QTest::mouseRelease(sw, Qt::LeftButton);
        ASSERT_FALSE(rec.presets.empty());
        // The chooser opens preset to the swatch's current colour.
        EXPECT_EQ(rec.presets.back(), sw->color()) << row.swatch;
        // After a cancel, the swatch keeps its raw value, including the out-of-range -1 of
        // colorDef.
        EXPECT_EQ(sw->colorRef(), s.*row.member) << row.swatch;
    }
    // One chooser call per swatch: 13 in all.
    EXPECT_EQ(rec.presets.size(), allColors().size());
    f->Button1Click();
    EXPECT_EQ(s, before);
    EXPECT_EQ(s.colorDef, -1);
}

TEST_F(SetupFormTest, ConfirmedColourIsNotStoredUntilApplied) {
    TSetupForm* f = open();
    const int32_t stored = s.colorLyric1;
    rec.answers.push_back(QColor(1, 2, 3));
    // A right-button press alone opens the chooser, and the swatch takes the answer at once.
    QTest::mousePress(f->colorLyric1, Qt::RightButton);
    EXPECT_EQ(f->colorLyric1->colorRef(), colorRef(1, 2, 3));
    EXPECT_EQ(s.colorLyric1, stored);
    // Closing without applying loses the pick.
    destroyOpenForm();
    EXPECT_EQ(s.colorLyric1, stored);
    // A new dialog loads from s, which still holds the old value.
    f = open();
    EXPECT_EQ(f->colorLyric1->colorRef(), stored);
}

TEST_F(SetupFormTest, MissingFontAppliedIsEmptyAndLeftOutOfTheFile) {
    s.lyricFontName = QStringLiteral("No Such Font Anywhere");
    TSetupForm* f = open();
    f->SaveButtonClick();
    // A lyric font that is not listed leaves the box empty, and applying stores that empty name.
    EXPECT_TRUE(s.lyricFontName.isEmpty());
    const QByteArray bytes = s.toBytes();
    // The serialised text has no key for an empty font name. Keys appear as name=value lines
    // ending in CRLF.
    EXPECT_FALSE(bytes.contains("lyricFontName=")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("VideoFontName=DejaVu Sans\r\n"));
    Settings next;
    next.loadFromBytes(bytes);
    // Without the key, loading falls back to Tahoma, while the other fields come through the round
    // trip.
    EXPECT_EQ(next.lyricFontName, QStringLiteral("Tahoma"));
    EXPECT_EQ(next.LyricFontSize, 23);
}

// ------------------------------------------------------------ reopening

TEST_F(SetupFormTest, ReopeningWithoutApplyShowsTheStoredValues) {
    TSetupForm* f = open();
    const Settings before = s;
    editEverything(f, rec, before);
    // Guards against the edits leaving the size unchanged, which would make the checks below pass
    // trivially.
    ASSERT_NE(f->UpDownFontSize->position(), before.LyricFontSize);

    // Choosing the command again while the dialog is open reloads the same dialog.
    TSetupForm* again = open();
    EXPECT_EQ(again, f);
    EXPECT_EQ(s, before);
    EXPECT_EQ(f->FontComboBox->currentText(), before.lyricFontName);
    EXPECT_EQ(f->VideoFontComboBox->currentText(), before.VideoFontName);
    EXPECT_EQ(f->UpDownFontSize->position(), before.LyricFontSize);
    EXPECT_EQ(f->FontSizeEdit->text(), QString::number(before.LyricFontSize));
    for (const ColorRow& row : allColors())
        EXPECT_EQ(child<ColorSwatch>(f, row.swatch)->colorRef(), before.*row.member) << row.swatch;
    for (const FlagRow& row : flags())
        EXPECT_EQ(child<QCheckBox>(f, row.box)->isChecked(), before.*row.member != 0) << row.box;

    // After closing, a new dialog starts from the stored values as well.
    editEverything(f, rec, before);
    destroyOpenForm();
    f = open();
    EXPECT_EQ(f->FontComboBox->currentText(), before.lyricFontName);
    EXPECT_EQ(f->UpDownFontSize->position(), before.LyricFontSize);
    EXPECT_EQ(f->colorPBox->colorRef(), before.colorPBox);
    EXPECT_EQ(f->CheckBoxNormalize->isChecked(), before.Normalize != 0);
}

TEST_F(SetupFormTest, ReopeningAfterApplyShowsTheAppliedValues) {
    TSetupForm* f = open();
    const Settings expected = editEverything(f, rec, s);
    f->SaveButtonClick();
    destroyOpenForm();
    f = open();
    EXPECT_EQ(f->FontComboBox->currentText(), QString());  // the typed name is not a listed font
    EXPECT_EQ(f->VideoFontComboBox->currentText(), expected.VideoFontName);
    EXPECT_EQ(f->UpDownFontSize->position(), expected.LyricFontSize);
    for (const ColorRow& row : allColors())
        EXPECT_EQ(child<ColorSwatch>(f, row.swatch)->colorRef(), expected.*row.member) << row.swatch;
}

// ------------------------------------------------------------ one dialog

TEST_F(SetupFormTest, AtMostOneDialogAndClosingDestroysIt) {
    EXPECT_EQ(currentSetupForm(), nullptr);
    EXPECT_EQ(openFormCount(), 0);
    TSetupForm* first = open();
    TSetupForm* second = open();
    EXPECT_EQ(first, second);
    EXPECT_EQ(currentSetupForm(), first);
    EXPECT_EQ(openFormCount(), 1);

    // A QPointer becomes null once its object is deleted, which proves the close destroyed the
    // dialog.
    QPointer<TSetupForm> watch(first);
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(currentSetupForm(), nullptr);
    EXPECT_EQ(openFormCount(), 0);

    TSetupForm* third = open();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(currentSetupForm(), third);
    EXPECT_EQ(openFormCount(), 1);
    EXPECT_TRUE(third->isVisible());
}

TEST_F(SetupFormTest, DialogOwnedByAParentWindowGoesWithIt) {
    auto* owner = new QWidget;
    owner->show();
    TSetupForm* f = showSetupForm(s, rec.hooks(), owner);
    // Even with a parent widget, the dialog stays a separate window.
    EXPECT_EQ(f->parentWidget(), owner);
    EXPECT_TRUE(f->isWindow());
    // Deleting the owner deletes the dialog with it, and currentSetupForm stops returning it.
    delete owner;
    EXPECT_EQ(currentSetupForm(), nullptr);
    EXPECT_EQ(openFormCount(), 0);
}

// ------------------------------------------------------------ main window

TEST(SetupFormInMainWindow, CommandOpensTheDialogAndApplyReachesPanelAndVideo) {
    // This plain TEST has no fixture, so it clears any leftover dialog itself. At scope end the
    // dialog goes with w, its parent.
    destroyOpenForm();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Paths are taken from a temporary directory.
    MainWindow w(MainWindowOptions{dir.path(), dir.filePath("user")});
    // Replaces the window's error prompt with a handler that does nothing.
    promptsOf(w).onError = [](const QString&) {};

    // Without a video window the video button still applies.
    named(&w, "actSettings")->trigger();
    // The command opens the dialog as a child of the main window.
    TSetupForm* f = currentSetupForm();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->parentWidget(), &w);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->colorPBox->colorRef(), w.settings().colorPBox);
    f->Button1Click();
    // The panel background here starts black, and applying the unchanged controls keeps it black.
    EXPECT_EQ(w.settings().colorPBox, colorRef(0, 0, 0));

    // The preview shows other settings until the video "Применить" sends them.
    VideoSettings spoiled;
    spoiled.fontName = QStringLiteral("Spoiled Font");
    // Sends a different font straight to the video window, so a later change can only come from
    // the dialog.
    named<TVideoF>(&w, "VideoF")->SendFontParameter(spoiled);
    named(&w, "actSettings")->trigger();
    EXPECT_EQ(currentSetupForm(), f) << "the command raises the open dialog";

    const int32_t green = colorRef(0, 128, 0);
    // Sets the colour in code, without going through the chooser hook.
    f->colorPBox->setColorRef(green);
    f->CheckBoxNormalize->setChecked(!f->CheckBoxNormalize->isChecked());
    const uint8_t normalize = f->CheckBoxNormalize->isChecked() ? 1 : 0;
    QTest::mouseClick(f->SaveButton, Qt::LeftButton);
    EXPECT_EQ(w.settings().colorPBox, green);
    EXPECT_EQ(w.settings().Normalize, normalize);
    // Saving repaints both the timeline panel and the scroll area's viewport with the new
    // background.
    EXPECT_EQ(named<TimelineWidget>(&w, "PBox")->palette().color(QPalette::Window), QColor(0, 128, 0));
    EXPECT_EQ(named<QScrollArea>(&w, "ScrollBox1")->viewport()->palette().color(QPalette::Window), QColor(0, 128, 0));
    EXPECT_EQ(named<TVideoF>(&w, "VideoF")->layout().fontName, QStringLiteral("Spoiled Font"))
        << "the panel's save sends nothing";

    QTest::mouseClick(f->Button1, Qt::LeftButton);
    // Only the video page's button passes the stored video font on to the video window.
    EXPECT_EQ(named<TVideoF>(&w, "VideoF")->layout().fontName, w.settings().VideoFontName);

    // Closing destroys the dialog; the command then creates a new one.
    QPointer<TSetupForm> watch(f);
    f->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    named(&w, "actSettings")->trigger();
    EXPECT_NE(currentSetupForm(), nullptr);
}

}  // namespace
