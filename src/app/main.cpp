#include "MainWindow.h"
#include "TextPaneWidget.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quindo-editor"));
    QApplication::setOrganizationName(QStringLiteral("quindo"));
    // The editor's own visual style, where this system offers it; otherwise the platform's look.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Glossy"))) QApplication::setStyle(style);
    MainWindow w(MainWindow::defaultOptions());
    w.m->clear();
    w.show();
    return app.exec();
}
