#pragma once
// Runs the quindo-cli executable (QUINDO_CLI_PATH) as a user would.
#include <QProcess>
#include <QString>
#include <QStringList>

struct CliRun {
    int status = -1;  // -1: did not finish or crashed
    QString out, err;
};

inline CliRun cli(const QStringList& args, const QString& workingDir = QString()) {
    QProcess p;
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    p.start(QStringLiteral(QUINDO_CLI_PATH), args);
    CliRun r;
    if (!p.waitForFinished(30000)) return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
