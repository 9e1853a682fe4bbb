// "Проиграть в плеере": the song reaches a running player over its local
// socket, or a started one as its one argument, never through a shell.
#include "playerlink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(PlayerLink, PlayerGetsThePathOverTheSocketOrAsOneArgument) {
    using playerlink::playInPlayer;
    QTemporaryDir dir;
    auto path = [&](const QString& name) { return dir.filePath(name); };
    const QString song = path("a b; $(echo x) 'q'.mp3");
    ASSERT_TRUE(writeFile(song, "ID3"));
    EXPECT_FALSE(playInPlayer(path("missing.mp3")));
    EXPECT_FALSE(playInPlayer(QString())) << "no song open";

    // A running player.
    QLocalServer server;
    const QString name = QStringLiteral("quindo-player-test-%1").arg(QCoreApplication::applicationPid());
    QLocalServer::removeServer(name);
    ASSERT_TRUE(server.listen(name));
    playerlink::PlayerTarget target;
    target.socketName = name;
    target.program = "/nonexistent/quindo";
    ASSERT_TRUE(playInPlayer(song, target));
    ASSERT_TRUE(server.waitForNewConnection(3000));
    QLocalSocket* client = server.nextPendingConnection();
    ASSERT_NE(client, nullptr);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!got.endsWith('\0') && t.elapsed() < 3000) {
        client->waitForReadyRead(100);
        got += client->readAll();
    }
    EXPECT_EQ(got, ("playfile-" + song).toUtf8() + QByteArray(1, '\0'));
    server.close();

    // No player running: the program is started with the path as one argument.
    const QString script = path("player.sh");
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/got.txt\"\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    target.program = script;
    ASSERT_TRUE(playInPlayer(song, target));
    QByteArray args;
    t.restart();
    while (t.elapsed() < 5000 && (args = readFile(path("got.txt"))).isEmpty()) QThread::msleep(20);
    EXPECT_EQ(QString::fromUtf8(args), "1|" + song);
    target.program = "/nonexistent/quindo";
    EXPECT_FALSE(playInPlayer(song, target));
}
