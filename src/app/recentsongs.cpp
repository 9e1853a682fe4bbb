/*
 * List operations on recent-song paths that compare each path in absolute form, so two spellings
 * of one path count as one entry.
 */
#include "recentsongs.h"

#include <QFileInfo>

namespace recentsongs {

namespace {

// One song under two spellings of its path (relative, "..") is one entry.
QString normalised(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

}  // namespace

// The new path goes first in absolute form, followed by the old entries in order, minus empty ones
// and the path itself, stopping once kMax are held. For example, [a, b] plus b gives [b, a].
QStringList added(const QStringList& list, const QString& path) {
    if (path.isEmpty()) return list;
    const QString p = normalised(path);
    QStringList out{p};
    for (const QString& s : list)
        if (!s.isEmpty() && normalised(s) != p && out.size() < kMax) out << s;
    return out;
}

QStringList removed(const QStringList& list, const QString& path) {
    const QString p = normalised(path);
    QStringList out;
    for (const QString& s : list)
        if (normalised(s) != p) out << s;
    return out;
}

// Only items 1 to 9 get a digit accelerator; from 10 on, the number is plain text.
QString caption(int number, const QString& path) {
    QString name = QFileInfo(path).fileName();
    name.replace(u'&', QStringLiteral("&&"));
    return (number < 10 ? QStringLiteral("&%1 ").arg(number) : QStringLiteral("%1 ").arg(number)) + name;
}

}  // namespace recentsongs
