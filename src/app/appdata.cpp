#include "appdata.h"

#include <QDir>
#include <QFileInfo>

namespace appdata {

QString folder(const QString& exeDir, const QString& name) {
    const QString beside = QDir(exeDir).filePath(name);
    if (QFileInfo(beside).isDir()) return beside;
    const QString installed = QDir::cleanPath(QDir(exeDir).filePath(kInstalledDataDir + u'/' + name));
    if (QFileInfo(installed).isDir()) return installed;
    return beside;
}

}  // namespace appdata
