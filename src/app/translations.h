#pragma once
// Qt's own Russian texts for the standard dialogs and buttons (message boxes,
// the file dialog, input boxes, the colour chooser): the program's own texts
// are Russian already.
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace translations {

// Where the Qt translation files are looked for, in order: the system's Qt
// translations folder, then "translations" beside the program, then the
// program's folder itself.
QStringList qtTranslationFolders(const QString& exeDir);

// Loads "qtbase_ru" from the first folder that has it and installs it in the
// application (which owns the translator). Returns the file loaded, or an
// empty string when no folder has a usable one (the standard texts stay English).
QString installQtTranslations(QCoreApplication& app, const QStringList& folders);

}  // namespace translations
