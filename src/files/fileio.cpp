#include "fileio.h"

#include <QFile>
#include <QSaveFile>

namespace fileio {

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    if (f.write(bytes) != bytes.size()) {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

bool readWholeFile(const QString& path, QByteArray& out, qint64 maxBytes, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    const qint64 size = f.size();
    if (size > maxBytes) {
        if (error) *error = QStringLiteral("file too large");
        return false;
    }
    out = f.read(size);
    if (out.size() != size) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

}  // namespace fileio
