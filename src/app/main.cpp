#include "MainWindow.h"
#include "TextPaneWidget.h"
#include "translations.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quindo-editor"));
    QApplication::setOrganizationName(QStringLiteral("quindo"));
    // Standard buttons and dialogs in Russian, as the rest of the program.
    translations::installQtTranslations(app, translations::qtTranslationFolders(QCoreApplication::applicationDirPath()));
    // The editor's own visual style, where this system offers it; otherwise the platform's look.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Glossy"))) QApplication::setStyle(style);
    MainWindow w(MainWindow::defaultOptions());
    w.textPane().clear();
    w.show();
    // The spell check finds its dictionaries once the window is on the screen.
    QTimer::singleShot(0, &w, [&w] { w.orfoStartUp(); });
    // Timing work left unsaved by a crash is offered back once.
    QTimer::singleShot(0, &w, [&w] { w.offerRecovery(); });
    return app.exec();
}
