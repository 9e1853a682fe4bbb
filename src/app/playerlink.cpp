/*
 * Sends the song's path to a running player over a local socket, and falls back to starting the
 * player program when no connection is made or the write does not finish within the timeout.
 */
#include "playerlink.h"

#include "fileio.h"

#include <QLocalSocket>
#include <QProcess>

namespace playerlink {

bool playInPlayer(const QString& songFileName, const PlayerTarget& target) {
    // A path that is not a regular file is refused before any socket or process is touched.
    if (!fileio::isRegularFile(songFileName)) return false;
    QLocalSocket socket;
    socket.connectToServer(target.socketName);
    if (socket.waitForConnected(target.connectTimeoutMs)) {
        QByteArray msg = (QStringLiteral("playfile-") + songFileName).toUtf8();
        msg.append('\0');
        socket.write(msg);
        const bool sent = socket.waitForBytesWritten(target.connectTimeoutMs);
        socket.disconnectFromServer();
        if (sent) return true;
    }
    return QProcess::startDetached(target.program, {songFileName});
}

}  // namespace playerlink
