/*
 * Writes and reads the crash-recovery snapshot. buildBytes puts a three-line header before the
 * timed lyric text, parseBytes checks that header strictly and rebuilds the timeline, and read and
 * write move the bytes to and from disk. newerThanSaved compares the snapshot's time with the
 * modification times of the song's files, so only work newer than what was saved is offered back.
 */
#include "recoveryfile.h"

#include "fileio.h"
#include "lyricfile.h"
#include "textutil.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace recovery {

namespace {

const QByteArray kMagic = QByteArrayLiteral("QUINDO-RECOVERY 1");

}  // namespace

QByteArray buildBytes(const QString& songPath, const QDateTime& written, const LyricTimeline& timeline) {
    QString out = QString::fromLatin1(kMagic) + QStringLiteral("\r\nsong=") + songPath + QStringLiteral("\r\nwritten=") +
                  written.toUTC().toString(Qt::ISODateWithMs) + QStringLiteral("\r\n\r\n");
    out += buildLyricText(timeline, false, QString());
    return out.toUtf8();
}

bool parseBytes(QByteArrayView bytes, Snapshot& out) {
    // Size, magic and UTF-8 validity are all checked on the raw bytes before any decoding happens.
    if (bytes.size() > kMaxBytes || !bytes.startsWith(kMagic) || !isWellFormedUtf8(bytes)) return false;
    const QString text = QString::fromUtf8(bytes);
    // The three header lines and the empty line that ends them.
    const qsizetype end = text.indexOf(QStringLiteral("\r\n\r\n"));
    if (end < 0) return false;
    const QStringList head = text.left(end).split(QStringLiteral("\r\n"));
    // There must be exactly three header lines: the magic, song= and written=. An extra or missing
    // line rejects the file.
    if (head.size() != 3 || !head[1].startsWith(u"song=") || !head[2].startsWith(u"written=")) return false;
    // mid(8) skips "written=", and mid(5) below skips "song=".
    const QDateTime written = QDateTime::fromString(head[2].mid(8), Qt::ISODateWithMs);
    if (!written.isValid()) return false;
    const QString body = text.mid(end + 4);
    LyricTimeline timeline;
    // An empty body stands for an empty timeline, but a non-empty body that fails to load rejects
    // the whole file.
    if (!body.isEmpty() && !loadLyricLines(timeline, splitTextLines(body))) return false;
    // out is written only after every check has passed, so a rejected file leaves it as it was.
    out.songPath = head[1].mid(5);
    out.written = written.toUTC();
    out.timeline = std::move(timeline);
    return true;
}

bool read(const QString& path, Snapshot& out) {
    QByteArray bytes;
    if (!fileio::readWholeFile(path, bytes, kMaxBytes)) return false;
    return parseBytes(bytes, out);
}

bool write(const QString& path, const QByteArray& bytes, QString* error) {
    const QString dir = QFileInfo(path).absolutePath();
    // Creating the data folder first lets the first recovery write succeed in a fresh profile.
    if (!QDir().mkpath(dir)) {
        if (error) *error = QStringLiteral("Не удалось создать папку ") + dir;
        return false;
    }
    return fileio::writeFileAtomically(path, bytes, error);
}

QDateTime savedLyricsTime(const QString& songPath) {
    QDateTime newest;
    if (songPath.isEmpty()) return newest;
    // Both the song file and the .elyr beside it are checked; a missing one is skipped.
    for (const QString& p : {songPath, textutil::changeFileExt(songPath, QStringLiteral(".elyr"))}) {
        const QFileInfo fi(p);
        if (!fi.exists()) continue;
        const QDateTime t = fi.lastModified().toUTC();
        if (!newest.isValid() || t > newest) newest = t;
    }
    return newest;
}

bool newerThanSaved(const Snapshot& s) {
    const QDateTime saved = savedLyricsTime(s.songPath);
    // When neither file exists, any snapshot counts as newer.
    return !saved.isValid() || s.written > saved;
}

QString defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("recovery.qlyr"));
}

}  // namespace recovery
