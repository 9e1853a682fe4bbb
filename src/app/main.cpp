#include "InstanceLink.h"
#include "MainWindow.h"
#include "TextCommands.h"
#include "TextPaneWidget.h"
#include "commandline.h"
#include "editorsession.h"
#include "translations.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    // --help and --version answer without a display.
    {
        QStringList raw;
        for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
        const commandline::Parsed p = commandline::parse(raw, QDir::currentPath());
        if (p.action == commandline::Parsed::Action::Help) {
            std::fputs(commandline::helpText().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (p.action == commandline::Parsed::Action::Version) {
            std::fputs(commandline::versionText().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (p.action == commandline::Parsed::Action::Error) {
            std::fputs(
                (QStringLiteral("quindo-editor: ") + p.message + QStringLiteral("\nПодробнее: quindo-editor --help\n"))
                    .toLocal8Bit()
                    .constData(),
                stderr);
            return 2;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quindo-editor"));
    QApplication::setOrganizationName(QStringLiteral("quindo"));
    QApplication::setDesktopFileName(QStringLiteral("quindo-editor"));
    // Qt's own options (-platform, ...) are gone from the arguments by now.
    const QString file = commandline::parse(QCoreApplication::arguments(), QDir::currentPath()).file;

    // A window is open already: it takes the file.
    const QString linkName = InstanceLink::defaultName();
    if (InstanceLink::handOver(linkName, file)) return 0;

    // Standard buttons and dialogs in Russian, as the rest of the program.
    translations::installQtTranslations(app,
                                        translations::qtTranslationFolders(QCoreApplication::applicationDirPath()));
    // The editor's own visual style, where this system offers it; otherwise the platform's look.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Glossy"))) QApplication::setStyle(style);
    MainWindow w(MainWindow::defaultOptions());
    w.textPane().clear();
    InstanceLink link;
    QObject::connect(&link, &InstanceLink::fileRequested, &w, &MainWindow::openFromOutside);
    link.listen(linkName);
    w.show();
    // The spell check finds its dictionaries once the window is on the screen.
    QTimer::singleShot(0, &w, [&w] { w.textCommands().orfoStartUp(); });
    // Timing work left unsaved by a crash is offered back once, before the file asked for.
    QTimer::singleShot(0, &w, [&w] { w.session().offerRecovery(); });
    if (!file.isEmpty()) QTimer::singleShot(0, &w, [&w, file] { w.openFromOutside(file); });
    return app.exec();
}
