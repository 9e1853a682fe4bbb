// Does some timing work in a main window, waits until the recovery file is on
// disk, says "ready" and keeps running until the test kills it.
#include "MainWindow.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "recoverysupport.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString recoveryPath = QString::fromLocal8Bit(argv[2]);
    MainWindow w(MainWindowOptions{dir, dir + QStringLiteral("/user")});
    w.session().recoveryFilePath = recoveryPath;
    w.session().recoveryIntervalMs = 10;
    promptsOf(w).onError = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    w.session().openSong(QString::fromLocal8Bit(argv[3]));
    if (!w.session().hasSong()) return 3;
    seedTimeline(w);
    editTimeline(w);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        w.session().waitForRecoveryWrites();
        if (!QFile::exists(recoveryPath)) return;
        poll.stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    poll.start(5);
    return app.exec();
}
