#include "InstanceLink.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace {

// One line: "open " and the path in UTF-8; the answer is "ok".
constexpr qint64 kMaxRequest = 64 * 1024;

}  // namespace

QString InstanceLink::defaultName() { return QStringLiteral("quindo-editor-%1").arg(::getuid()); }

bool InstanceLink::handOver(const QString& name, const QString& path, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write("open " + path.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    return socket.readLine().trimmed() == "ok";
}

InstanceLink::InstanceLink(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kMaxRequest) socket->abort();  // not one of ours
                    return;
                }
                const QByteArray line = socket->readLine(kMaxRequest).chopped(1);
                if (!line.startsWith("open ")) {
                    socket->abort();
                    return;
                }
                socket->write("ok\n");
                socket->flush();
                const QString path = QString::fromUtf8(line.mid(5));
                // The window may ask about unsaved work: the other start has its answer first.
                QTimer::singleShot(0, this, [this, path] { emit fileRequested(path); });
            });
        }
    });
}

InstanceLink::~InstanceLink() = default;

bool InstanceLink::listen(const QString& name) {
    // Someone answers: another editor runs. (Listening would put a new socket
    // in place of its one.)
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500)) return false;
    }
    // Nobody answers: what is left of an editor that crashed goes.
    QLocalServer::removeServer(name);
    return server_->listen(name);
}
