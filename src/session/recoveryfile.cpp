#include "recoveryfile.h"

#include "eprofile.h"
#include "fileio.h"
#include "lyricimport.h"
#include "mp3lyrics.h"
#include "textlines.h"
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
    QString out = QString::fromLatin1(kMagic) + QStringLiteral("\r\nsong=") + songPath +
                  QStringLiteral("\r\nwritten=") + written.toUTC().toString(Qt::ISODateWithMs) +
                  QStringLiteral("\r\n\r\n");
    out += buildLyricText(timeline, false, QString());
    return out.toUtf8();
}

bool parseBytes(QByteArrayView bytes, Snapshot& out) {
    if (bytes.size() > kMaxBytes || !bytes.startsWith(kMagic) || !isWellFormedUtf8(bytes)) return false;
    const QString text = QString::fromUtf8(bytes);
    // The three header lines and the empty line that ends them.
    const qsizetype end = text.indexOf(QStringLiteral("\r\n\r\n"));
    if (end < 0) return false;
    const QStringList head = text.left(end).split(QStringLiteral("\r\n"));
    if (head.size() != 3 || !head[1].startsWith(u"song=") || !head[2].startsWith(u"written=")) return false;
    const QDateTime written = QDateTime::fromString(head[2].mid(8), Qt::ISODateWithMs);
    if (!written.isValid()) return false;
    const QString body = text.mid(end + 4);
    LyricTimeline timeline;
    try {
        if (!body.isEmpty() && !loadLyricLines(timeline, splitTextLines(body))) return false;
    } catch (const UserError&) {
        return false;  // more syllables than a timeline may hold: not ours
    }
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
    if (!QDir().mkpath(dir)) {
        if (error) *error = QStringLiteral("Не удалось создать папку ") + dir;
        return false;
    }
    return fileio::writeFileAtomically(path, bytes, error);
}

bool loadSavedLyrics(const QString& songPath, LyricTimeline& out) {
    out.clearLyric();
    if (!fileio::isRegularFile(songPath)) return false;
    StringListLines pane;
    try {
        if (songPath.endsWith(QLatin1String(".pro+"), Qt::CaseInsensitive)) {
            TEProFile container;
            container.loadEproFile(songPath);
            loadCompanionLyrics(out, pane, QStringLiteral("epro"), container.GetSongText());
        } else {
            loadCompanionLyrics(out, pane, songPath, mp3lyrics::readMp3Lyrics(songPath));
        }
    } catch (const UserError&) {
        return false;
    }
    return true;
}

namespace {

// The lyric entries as text, the way both sides were written.
QString comparable(LyricTimeline timeline) { return buildLyricText(timeline, false, QString()); }

}  // namespace

Offer decideOffer(const Snapshot& s) {
    Offer o;
    const QString when = s.written.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    const QString question = QStringLiteral("Восстановить несохранённую лирику?\n") + QFileInfo(s.songPath).fileName();
    if (!fileio::isRegularFile(s.songPath)) {
        o.kind = Offer::WithoutSong;
        o.question = question + QStringLiteral("\n") + when +
                     QStringLiteral("\nФайл песни не найден (перемещён или удалён):\n") + s.songPath +
                     QStringLiteral("\nЛирика и текст будут восстановлены без песни.");
        return o;
    }
    LyricTimeline saved;
    if (loadSavedLyrics(s.songPath, saved) && comparable(saved) == comparable(s.timeline)) return o;
    o.kind = Offer::WithSong;
    o.question = question + QStringLiteral("\n") + when;
    return o;
}

QString defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("recovery.qlyr"));
}

}  // namespace recovery
