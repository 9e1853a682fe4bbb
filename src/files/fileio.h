#pragma once
// Reading and replacing whole files safely.
#include <QByteArray>
#include <QString>

namespace fileio {

// Writes bytes to a new file beside path and renames it over path only when
// every byte was written and flushed; on failure the old file is untouched and
// error (when given) says why.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Reads a whole file, refusing files larger than maxBytes. Returns false (with
// error) when the file cannot be opened or is too large.
bool readWholeFile(const QString& path, QByteArray& out, qint64 maxBytes, QString* error = nullptr);

}  // namespace fileio
