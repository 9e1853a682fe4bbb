#pragma once
// Where the program's own data folders (dictionaries, translations) lie: beside
// the executable in the build tree or a copy of the program, under
// ../share/quindo-editor when installed (bin/quindo-editor).
#include <QString>

namespace appdata {

// The installed place of a data folder, relative to the executable's folder.
inline const QString kInstalledDataDir = QStringLiteral("../share/quindo-editor");

// exeDir/name when that folder exists, else the installed place when it
// exists, else exeDir/name (where a copy of the program keeps it).
QString folder(const QString& exeDir, const QString& name);

}  // namespace appdata
