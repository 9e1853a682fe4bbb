// Qt's own Russian texts for the standard buttons and dialogs.
#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// The captions of a question box's three buttons, without the mnemonic marks.
QStringList questionButtons() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Quindo"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QStringList out;
    for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) out << box.button(b)->text().remove(u'&');
    return out;
}

const QString kSystemFile =
    QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_ru.qm"));

// Removes every translator this test installed.
struct Uninstall {
    ~Uninstall() {
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
};

}  // namespace

TEST(Translations, FoldersSystemFirstThenBesideTheProgram) {
    EXPECT_EQ(translations::qtTranslationFolders(QStringLiteral("/opt/q")),
              (QStringList{QLibraryInfo::path(QLibraryInfo::TranslationsPath), "/opt/q/translations",
                           "/opt/share/quindo-editor/translations", "/opt/q"}));
}

TEST(Translations, QuestionBoxButtonsReadInRussian) {
    if (!QFile::exists(kSystemFile)) GTEST_SKIP() << "qt6-translations-l10n is not installed";
    Uninstall cleanup;
    ASSERT_EQ(questionButtons(), (QStringList{"Yes", "No", "Cancel"})) << "English before anything is installed";
    QTemporaryDir dir;
    EXPECT_EQ(translations::installQtTranslations(*QCoreApplication::instance(),
                                                  translations::qtTranslationFolders(dir.path())),
              kSystemFile);
    EXPECT_EQ(questionButtons(), (QStringList{"Да", "Нет", "Отмена"}));
}

TEST(Translations, FallbackBesideTheProgram) {
    if (!QFile::exists(kSystemFile)) GTEST_SKIP() << "qt6-translations-l10n is not installed";
    Uninstall cleanup;
    QTemporaryDir empty, exe;
    // No system folder: the copy beside the program is used.
    ASSERT_TRUE(QDir(exe.path()).mkpath(QStringLiteral("translations")));
    const QString beside = QDir(exe.path()).filePath(QStringLiteral("translations/qtbase_ru.qm"));
    ASSERT_TRUE(QFile::copy(kSystemFile, beside));
    EXPECT_EQ(translations::installQtTranslations(*QCoreApplication::instance(),
                                                  {empty.path(), QDir(exe.path()).filePath("translations")}),
              beside);
    EXPECT_EQ(questionButtons(), (QStringList{"Да", "Нет", "Отмена"}));
}

TEST(Translations, NoUsableFileLeavesTheStandardTexts) {
    Uninstall cleanup;
    QTemporaryDir dir;
    // A damaged file and a folder in the file's place are passed over.
    QFile bad(dir.filePath(QStringLiteral("qtbase_ru.qm")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a translation file");
    bad.close();
    QTemporaryDir other;
    ASSERT_TRUE(QDir(other.path()).mkdir(QStringLiteral("qtbase_ru.qm")));
    EXPECT_EQ(translations::installQtTranslations(*QCoreApplication::instance(), {dir.path(), other.path(), QString()}),
              QString());
    EXPECT_EQ(questionButtons(), (QStringList{"Yes", "No", "Cancel"}));
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<QTranslator*>().isEmpty());
}
