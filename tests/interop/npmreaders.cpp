/*
 * Installs the npm reader packages into a build-tree folder and runs readers.mjs there under node.
 * install copies three files from the source folder and hashes the copied package lock; when a
 * stamp file under node_modules already holds that hash, it skips npm ci. read needs a folder that
 * install has set up; it passes the job as a temporary JSON file and parses what node prints as a
 * JSON object. Both report failure through why, with the last lines of the process output when a
 * process fails.
 */
#include "npmreaders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace npmreaders {

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    // An unreadable file yields an empty array, so callers can't tell it from an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // True only when the file was truncated and every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString lastLines(const QByteArray& out, int n) {
    const QStringList lines = QString::fromUtf8(out).trimmed().split(u'\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - n)).join(u'\n');
}

}  // namespace

bool install(const QString& sourceDir, const QString& dir, QString* why) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    if (node.isEmpty() || npm.isEmpty()) {
        *why = QStringLiteral("node or npm is not installed");
        return false;
    }
    if (!QDir().mkpath(dir)) {
        *why = QStringLiteral("cannot create ") + dir;
        return false;
    }
    for (const char* name : {"package.json", "package-lock.json", "readers.mjs"}) {
        const QByteArray bytes = readAll(sourceDir + u'/' + QLatin1String(name));
        // An empty source file counts as a failed copy.
        if (bytes.isEmpty() || !writeAll(dir + u'/' + QLatin1String(name), bytes)) {
            *why = QStringLiteral("cannot copy %1 into %2").arg(QLatin1String(name), dir);
            return false;
        }
    }
    const QByteArray lockHash =
        QCryptographicHash::hash(readAll(dir + QStringLiteral("/package-lock.json")), QCryptographicHash::Sha256)
            .toHex();
    const QString stamp = dir + QStringLiteral("/node_modules/.quindo-installed");
    // A missing stamp reads as empty and never equals the hex hash, so a first install always runs
    // npm ci.
    if (readAll(stamp) == lockHash) return true;
    QProcess p;
    p.setWorkingDirectory(dir);
    // Merged channels let readAll below return npm's errors together with its output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(npm, {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                  QStringLiteral("--loglevel=error")});
    // Waits up to ten minutes; kill does nothing harmful if npm has already exited.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        *why = QStringLiteral("npm ci failed: ") + lastLines(p.readAll(), 6);
        return false;
    }
    // The stamp is written only after a successful install, so a failed one runs npm ci again next
    // time.
    if (!writeAll(stamp, lockHash)) {
        *why = QStringLiteral("cannot write ") + stamp;
        return false;
    }
    return true;
}

std::optional<QJsonObject> read(const QString& dir, const QJsonObject& job, QString* why, int timeoutMs) {
    // The XXXXXX is replaced by a unique name; the file is removed when jobFile goes out of scope,
    // after node has run.
    QTemporaryFile jobFile(QDir::tempPath() + QStringLiteral("/quindo-readers-XXXXXX.json"));
    if (!jobFile.open() || jobFile.write(QJsonDocument(job).toJson(QJsonDocument::Compact)) < 0) {
        *why = QStringLiteral("cannot write the job file");
        return std::nullopt;
    }
    // The file stays open, so flushing is what lets node read the whole job.
    jobFile.flush();
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStandardPaths::findExecutable(QStringLiteral("node")),
            {dir + QStringLiteral("/readers.mjs"), jobFile.fileName()});
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // After the kill, waiting lets the process end before p is destroyed.
        p.waitForFinished();
        *why = QStringLiteral("readers.mjs took longer than %1 s").arg(timeoutMs / 1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("readers.mjs failed: ") + lastLines(p.readAllStandardError(), 8);
        return std::nullopt;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &err);
    if (!doc.isObject()) {
        *why = QStringLiteral("readers.mjs printed no JSON object: ") + err.errorString();
        return std::nullopt;
    }
    return doc.object();
}

}  // namespace npmreaders
