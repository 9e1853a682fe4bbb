#include "TorfoForm.h"
#include "colorref.h"
#include "oxtbuilder.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "qstringprint.h"

using namespace oxtbuilder;

namespace {

const QString kEnAff = QStringLiteral("/usr/share/hunspell/en_US.aff");
const QString kEnDic = QStringLiteral("/usr/share/hunspell/en_US.dic");

bool writeSmallOxt(const QString& path, const QByteArray& dic) {
    return writeZip(path,
                    {
                        {"META-INF/manifest.xml", manifest({"dictionaries.xcu"})},
                        {"dictionaries.xcu", configuration({{"DICT_SPELL", "%origin%/t.aff %origin%/t.dic", "de-DE"}})},
                        {"description.xml", description("0.1", {{"de", "Klein"}})},
                        {"t.aff", "SET UTF-8\n"},
                        {"t.dic", dic},
                    });
}

QColor colorAt(QPlainTextEdit& edit, int pos) {
    QTextCursor c(edit.document());
    c.setPosition(pos + 1);
    return c.charFormat().foreground().color();
}

const QColor kRed = QColor::fromRgb(colorRefToArgb(spellcheck::kUnknownColor));

}  // namespace

TEST(SpellDialog, ControlsAndTexts) {
    TorfoForm form;
    EXPECT_EQ(form.windowTitle(), "  Проверка орфографии");
    ASSERT_EQ(form.PageControl->count(), 2);
    EXPECT_EQ(form.PageControl->tabText(0), "Настройки");
    EXPECT_EQ(form.PageControl->tabText(1), "Проверка");
    EXPECT_EQ(form.SpeedButton1->text(), "загрузить словари");
    EXPECT_EQ(form.StartCheckOrfo->text(), "старт");
    EXPECT_EQ(form.SkipWordBTN->text(), "Пропустить");
    EXPECT_EQ(form.ChangeWordBit->text(), "Заменить");
    EXPECT_EQ(form.ReplWordComboBox->toolTip(), "Выберите или введите правильное слово");
    EXPECT_TRUE(form.ReplWordComboBox->isEditable());
    EXPECT_TRUE(form.BadWordEdit->isReadOnly());
    EXPECT_FALSE(form.SkipWordBTN->isEnabled());
    EXPECT_FALSE(form.ChangeWordBit->isEnabled());
    EXPECT_EQ(TorfoForm::dictionaryHelpText("/opt/q/dictionaries").split('\n'),
              QStringList({"Загрузите нужные словари, поместите их в папку", "\"/opt/q/dictionaries\"",
                           "и перегрузите редактор..."}));
    EXPECT_EQ(TorfoForm::modalPosition(QRect(400, 100, 800, 600), QSize(300, 200)), QPoint(250, 300));
}

TEST(SpellDialog, EmptyFolderShowsOnlySettings) {
    QTemporaryDir dir;
    TorfoForm form;
    std::vector<int> stored;
    QObject::connect(&form, &TorfoForm::dictIDChanged, [&](int id) { stored.push_back(id); });
    form.startUp(dir.path(), 2, {});
    EXPECT_EQ(form.DictCheckListBox->count(), 0);
    EXPECT_FALSE(form.checkPageVisible());
    EXPECT_EQ(form.PageControl->currentWidget(), form.SetupPage);
    EXPECT_TRUE(stored.empty());
}

TEST(SpellDialog, ChooseScanReplaceSkip) {
    if (!QFile::exists(kEnAff) || !QFile::exists(kEnDic)) GTEST_SKIP() << "hunspell-en-us not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(writeDictionaryOxt(dir.filePath("a_en.oxt"), kEnAff, kEnDic, "en-US", "2020.1", "English"));
    ASSERT_TRUE(writeSmallOxt(dir.filePath("b_small.oxt"), "2\nalpha\nbeta\n"));

    QPlainTextEdit edit;
    edit.setPlainText("hello wrld\n  this is a tset, done");
    PlainTextSpellPane pane(&edit);
    TorfoForm form(&pane);
    std::vector<int> stored;
    QObject::connect(&form, &TorfoForm::dictIDChanged, [&](int id) { stored.push_back(id); });

    form.startUp(dir.path(), 3, {});  // beyond the list: the first item is chosen
    ASSERT_EQ(form.DictCheckListBox->count(), 2);
    EXPECT_TRUE(form.DictCheckListBox->item(0)->text().endsWith(" - English Version: 2020.1"));
    EXPECT_EQ(form.DictCheckListBox->item(1)->text(), "Deutsch - Klein Version: 0.1");
    EXPECT_EQ(form.DictCheckListBox->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(form.DictCheckListBox->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(stored, std::vector<int>{0});
    EXPECT_EQ(form.dictID(), 0);
    EXPECT_TRUE(form.checkPageVisible());
    EXPECT_EQ(form.PageControl->currentWidget(), form.CheckPage);

    form.StartCheckOrfoClick();
    ASSERT_EQ(form.check().countOrfo(), 2);
    EXPECT_EQ(form.BadWordEdit->text(), "wrld");
    EXPECT_TRUE(form.SkipWordBTN->isEnabled());
    EXPECT_TRUE(form.ChangeWordBit->isEnabled());
    // The suggestions follow from the event loop, after the marks.
    EXPECT_EQ(form.ReplWordComboBox->count(), 0);
    form.ReplWordComboBox->setEditText("wor");  // typed meanwhile: kept
    QCoreApplication::processEvents();
    QStringList items;
    for (int i = 0; i < form.ReplWordComboBox->count(); ++i) items << form.ReplWordComboBox->itemText(i);
    EXPECT_EQ(form.ReplWordComboBox->currentText(), "wor");
    form.ReplWordComboBox->setEditText("");
    EXPECT_TRUE(items.contains("world")) << items.join(',').toStdString();
    EXPECT_EQ(form.ReplWordComboBox->currentText(), "");
    EXPECT_EQ(colorAt(edit, 6), kRed);   // "wrld"
    EXPECT_EQ(colorAt(edit, 23), kRed);  // "tset,"
    EXPECT_NE(colorAt(edit, 0), kRed);   // "hello"

    form.ReplWordComboBox->setEditText("world");
    form.ChangeWordBitClick();
    EXPECT_EQ(edit.toPlainText(), "hello world\n  this is a tset, done");
    EXPECT_EQ(form.BadWordEdit->text(), "tset,");
    EXPECT_EQ(colorAt(edit, 24), kRed);  // moved by one
    EXPECT_NE(colorAt(edit, 23), kRed);

    form.SkipWordBTNClick();
    EXPECT_FALSE(form.SkipWordBTN->isEnabled());
    EXPECT_FALSE(form.ChangeWordBit->isEnabled());
    EXPECT_EQ(form.BadWordEdit->text(), "");
    EXPECT_EQ(colorAt(edit, 24), kRed);  // marks stay until closing

    // Ticking the other dictionary clears marks and results.
    form.DictCheckListBox->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(form.DictCheckListBox->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.DictCheckListBox->currentRow(), 1);
    EXPECT_EQ(form.dictID(), 1);
    EXPECT_EQ(stored, (std::vector<int>{0, 1}));
    EXPECT_EQ(form.check().countOrfo(), 0);
    EXPECT_NE(colorAt(edit, 24), kRed);
    EXPECT_FALSE(form.dictionaries().dictionary(0).loaded());
    EXPECT_TRUE(form.dictionaries().dictionary(1).loaded());
    // Unticking the ticked item ticks it again.
    form.DictCheckListBox->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(form.DictCheckListBox->item(1)->checkState(), Qt::Checked);

    form.StartCheckOrfoClick();
    EXPECT_EQ(form.check().countOrfo(), 7);  // nothing English is in the small dictionary
    form.done(QDialog::Rejected);
    EXPECT_EQ(form.check().countOrfo(), 0);
    EXPECT_NE(colorAt(edit, 0), kRed);
    EXPECT_EQ(edit.toPlainText(), "hello world\n  this is a tset, done");  // replacements stay
}

TEST(SpellDialog, BackgroundLoadCompletesTheChoice) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeSmallOxt(dir.filePath("a.oxt"), "2\nalpha\nbeta\n"));
    ASSERT_TRUE(writeSmallOxt(dir.filePath("b.oxt"), "2\ngamma\ndelta\n"));
    QPlainTextEdit edit;
    edit.setPlainText("alpha gamma");
    PlainTextSpellPane pane(&edit);
    TorfoForm form(&pane);
    std::vector<int> stored;
    QObject::connect(&form, &TorfoForm::dictIDChanged, [&](int id) { stored.push_back(id); });
    form.startUp(dir.path(), 1, {}, true);
    EXPECT_EQ(form.DictCheckListBox->item(1)->checkState(), Qt::Checked);
    QElapsedTimer t;
    t.start();
    while (form.isLoading() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(form.isLoading());
    EXPECT_EQ(stored, std::vector<int>{1});
    EXPECT_TRUE(form.checkPageVisible());
    EXPECT_EQ(form.PageControl->currentWidget(), form.CheckPage);
    form.StartCheckOrfoClick();
    ASSERT_EQ(form.check().countOrfo(), 1);
    EXPECT_EQ(form.BadWordEdit->text(), "alpha");

    // A command given while the load still runs waits for it.
    TorfoForm second(&pane);
    second.startUp(dir.path(), 0, {}, true);
    second.StartCheckOrfoClick();
    EXPECT_FALSE(second.isLoading());
    ASSERT_EQ(second.check().countOrfo(), 1);
    EXPECT_EQ(second.BadWordEdit->text(), "gamma");
}

TEST(SpellDialog, FailedLoadHidesTheCheckPageAndKeepsDictID) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeSmallOxt(dir.filePath("a_bad.oxt"), "not a count\nalpha\n"));
    ASSERT_TRUE(writeSmallOxt(dir.filePath("b_good.oxt"), "2\nalpha\nbeta\n"));
    QPlainTextEdit edit;
    PlainTextSpellPane pane(&edit);
    TorfoForm form(&pane);
    form.startUp(dir.path(), 1, {});
    ASSERT_EQ(form.DictCheckListBox->count(), 2);
    EXPECT_TRUE(form.checkPageVisible());
    EXPECT_EQ(form.dictID(), 1);
    form.DictCheckListBox->item(0)->setCheckState(Qt::Checked);
    EXPECT_FALSE(form.checkPageVisible());
    EXPECT_EQ(form.dictID(), 1);
    form.StartCheckOrfoClick();  // no loaded dictionary: nothing found, no crash
    EXPECT_EQ(form.check().countOrfo(), 0);
}
