/*
 * Checks the main window's text-pane commands: the order of the pane's popup menu, each menu or
 * popup action against a before and after text, their shortcut keys, pasting from the clipboard,
 * and the spelling dialog. The spelling tests build dictionary archives with oxtbuilder in the
 * folder that textCommands() names, start the dialog with orfoStartUp, and then check which
 * dictionary settings().dictID selects and which words are marked. Two helpers compute relative
 * luminance and contrast, so the last test can require the replaced word's colour to be readable
 * on the pane's background as it is drawn.
 */
#include "MainWindow.h"
#include "TextCommands.h"
#include "windowfind.h"
#include "windowprompts.h"
#include "TorfoForm.h"
#include "TextPaneWidget.h"
#include "oxtbuilder.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextCursor>
#include <cmath>
#include <gtest/gtest.h>

#include "qstringprint.h"

namespace {

// A window in a temporary folder with errors ignored; nothing else is needed for the text
// commands.
class MainWindowText : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        w = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        promptsOf(*w).onError = [](const QString&) {};
    }
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
};

}  // namespace

TEST_F(MainWindowText, PopupOrderWithSeparators) {
    QStringList items;
    for (QAction* a : named<QMenu>(&*w, "PopupMenuText")->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"вставить из буфера текст", "-", "Удалить спец. символы", "Разбить длинные строки",
                                  "Разбить слова на слоги", "-", "Проверить орфографию"}));
}

TEST_F(MainWindowText, MenuCommandsChangeThePane) {
    struct Case {
        QAction* action;
        QString before;
        QString after;
    };
    // Each menu action and its popup twin get a fresh text. Splitting breaks the sample after its
    // third word, syllable splitting trims the outer spaces, and undoing syllables removes every
    // "=".
    const std::vector<Case> cases = {
        {named(&*w, "actRemoveSpecial"), "Привет, мир!\n(припев)", "Привет мир\nприпев"},
        {named(&*w, "popRemoveSpecial"), "как-то раз", "как то раз"},
        {named(&*w, "actSplitLong"), "Тихо падает белый снежок", "Тихо падает белый\nснежок"},
        {named(&*w, "popSplitLong"), "Тихо падает белый снежок", "Тихо падает белый\nснежок"},
        {named(&*w, "actSyllables"), " молоко карта ", "мо=ло=ко кар=та"},
        {named(&*w, "popSyllables"), "мама", "ма=ма"},
        {named(&*w, "actSyllablesSonar"), "как-то раз", "как=-то раз"},
        {named(&*w, "actUndoSyllables"), "ма=ма мо=ло=ко", "мама молоко"},
        {named(&*w, "actClearText"), "что-то\nещё", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->text().toStdString());
        w->textPane().setPlainText(c.before);
        c.action->trigger();
        EXPECT_EQ(w->textPane().toPlainText(), c.after);
    }
    EXPECT_EQ(named(&*w, "actRemoveSpecial")->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(named(&*w, "actSplitLong")->shortcut(), QKeySequence(Qt::Key_F10));
    EXPECT_EQ(named(&*w, "actSyllables")->shortcut(), QKeySequence(Qt::Key_F11));
    EXPECT_EQ(named(&*w, "actSpell")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    // The sonar variant works when triggered but is not shown in the menu.
    EXPECT_FALSE(named(&*w, "actSyllablesSonar")->isVisible());
}

TEST_F(MainWindowText, PasteReplacesTheWholePane) {
    QClipboard* cb = QGuiApplication::clipboard();
    cb->setText("первая\nвторая");
    // Some platforms keep no clipboard text; the test is skipped there and not failed.
    if (cb->text() != "первая\nвторая") GTEST_SKIP() << "no clipboard on this platform";
    w->textPane().setPlainText("старый текст");
    named(&*w, "popPaste")->trigger();
    EXPECT_EQ(w->textPane().toPlainText(), "первая\nвторая");
    cb->clear();
    named(&*w, "popPaste")->trigger();
    // With an empty clipboard, paste still replaces the whole pane, leaving it empty.
    EXPECT_EQ(w->textPane().toPlainText(), "");
}

TEST_F(MainWindowText, SpellStartUpUsesTheDictionariesFolderAndStoresDictID) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("dictionaries"));
    // Two archives, a.oxt and b.oxt, each register one ru-RU dictionary whose word list holds only
    // "слово".
    for (const char* name : {"a.oxt", "b.oxt"}) {
        ASSERT_TRUE(oxtbuilder::writeZip(
            QDir(w->textCommands().dictionariesFolder()).filePath(name),
            {{"META-INF/manifest.xml", oxtbuilder::manifest({"dictionaries.xcu"})},
             {"dictionaries.xcu",
              oxtbuilder::configuration({{"DICT_SPELL", "%origin%/t.aff %origin%/t.dic", "ru-RU"}})},
             {"t.aff", "SET UTF-8\n"},
             {"t.dic", "1\nслово\n"}}));
    }
    // dictID 1 picks the second listed dictionary, b.oxt, and checks its item. Checking item 0
    // writes 0 back to the settings.
    w->settings().dictID = 1;
    w->textCommands().orfoStartUp(false);
    ASSERT_TRUE(named<TorfoForm>(&*w, "orfoForm")->isStarted());
    ASSERT_GE(named<TorfoForm>(&*w, "orfoForm")->DictCheckListBox->count(), 2);
    EXPECT_TRUE(named<TorfoForm>(&*w, "orfoForm")->dictionaries().dictionary(1).archivePath.endsWith("b.oxt"));
    EXPECT_EQ(named<TorfoForm>(&*w, "orfoForm")->DictCheckListBox->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(w->settings().dictID, 1);
    named<TorfoForm>(&*w, "orfoForm")->DictCheckListBox->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(w->settings().dictID, 0);

    w->textPane().setPlainText("слово слов");
    named<TorfoForm>(&*w, "orfoForm")->StartCheckOrfoClick();
    ASSERT_EQ(named<TorfoForm>(&*w, "orfoForm")->check().countOrfo(), 1);
    // "слов" is not in the list, so there is one mistake, beginning at offset 6: the five letters
    // of "слово" plus a space.
    EXPECT_EQ(named<TorfoForm>(&*w, "orfoForm")->check().arrOrfo[0].BegId, 6);
}

namespace {

// WCAG relative luminance and contrast ratio of two colours.
double luminance(const QColor& c) {
    // Turns an sRGB channel into linear light: a straight division below the 0.03928 threshold, a
    // 2.4 power curve above it.
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the ratio is at least 1. The 0.05 offset keeps black from
    // dividing by zero; for example, white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// A word replaced in the spelling dialog is readable on the pane's ground
// while the dialog is still open, and told apart from the marked words.
TEST_F(MainWindowText, ReplacedWordIsReadableOnThePane) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("dictionaries"));
    ASSERT_TRUE(oxtbuilder::writeZip(
        QDir(w->textCommands().dictionariesFolder()).filePath("a.oxt"),
        {{"META-INF/manifest.xml", oxtbuilder::manifest({"dictionaries.xcu"})},
         {"dictionaries.xcu", oxtbuilder::configuration({{"DICT_SPELL", "%origin%/t.aff %origin%/t.dic", "ru-RU"}})},
         {"t.aff", "SET UTF-8\n"},
         {"t.dic", "1\nслово\n"}}));
    w->textCommands().orfoStartUp(false);
    // The window is sized and shown so the pane's viewport can be grabbed as it is drawn.
    w->resize(900, 700);
    w->show();
    w->textPane().setPlainText("слов слов");
    named<TorfoForm>(&*w, "orfoForm")->StartCheckOrfoClick();
    // Both words are "слов", so there are two mistakes. Replacing the first leaves the second
    // marked, which gives one colour of each kind to compare.
    ASSERT_EQ(named<TorfoForm>(&*w, "orfoForm")->check().countOrfo(), 2);
    named<TorfoForm>(&*w, "orfoForm")->ReplWordComboBox->setEditText("слово");
    named<TorfoForm>(&*w, "orfoForm")->ChangeWordBitClick();
    ASSERT_EQ(w->textPane().toPlainText(), "слово слов");

    auto colourAt = [&](int pos) {
        QTextCursor c(w->textPane().document());
        // A cursor's charFormat is that of the character before its position, so pos + 1 reads the
        // character at pos. colourAt(1) reads inside the replaced word and colourAt(7) inside the
        // marked one.
        c.setPosition(pos + 1);
        return c.charFormat().foreground().color();
    };
    // The ground as it is drawn: a corner of the pane far from the text.
    const QImage shown = w->textPane().viewport()->grab().toImage();
    ASSERT_FALSE(shown.isNull());
    // The pixel 4 px in from the bottom-right corner, which the short text does not reach.
    const QColor ground = shown.pixelColor(shown.width() - 4, shown.height() - 4);
    const QColor replaced = colourAt(1);
    const QColor marked = colourAt(7);
    // 4.5 is the WCAG minimum contrast for normal-size text.
    EXPECT_GE(contrast(replaced, ground), 4.5)
        << replaced.name().toStdString() << " on " << ground.name().toStdString();
    EXPECT_NE(replaced, marked);
    EXPECT_NE(replaced, QColor(Qt::white));  // the colour of the text not checked
    // The dialog is closed here, so it does not stay open after the test.
    named<TorfoForm>(&*w, "orfoForm")->done(QDialog::Rejected);
}
