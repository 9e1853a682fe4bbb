/*
 * Finds and installs Qt's Russian base translation. qtTranslationFolders lists the candidate
 * folders, and installQtTranslations tries them in that order and keeps the first one that loads
 * and installs.
 */
#include "translations.h"

#include "appdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace translations {

QStringList qtTranslationFolders(const QString& exeDir) {
    // The system folder always comes first; with no program folder, it is the only one.
    QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    if (!exeDir.isEmpty())
        folders << QDir(exeDir).filePath(QStringLiteral("translations"))
                << QDir::cleanPath(QDir(exeDir).filePath(appdata::kInstalledDataDir + QStringLiteral("/translations")))
                << exeDir;
    return folders;
}

QString installQtTranslations(QCoreApplication& app, const QStringList& folders) {
    const QString base = QStringLiteral("qtbase_ru");
    for (const QString& folder : folders) {
        // Empty entries are skipped so that they are never resolved against the current folder.
        if (folder.isEmpty()) continue;
        const QString file = QDir(folder).filePath(base + QStringLiteral(".qm"));
        // Regular files only: a FIFO or a device named so must not hold up the start.
        if (!QFileInfo(file).isFile()) continue;
        // Parented to app, so an installed translator lives as long as the application; one that
        // fails is deleted at once and the next folder is tried.
        auto* translator = new QTranslator(&app);
        if (translator->load(base, folder) && app.installTranslator(translator)) return file;
        delete translator;
    }
    return QString();
}

}  // namespace translations
