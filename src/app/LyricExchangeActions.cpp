#include "LyricExchangeActions.h"

#include "MainWindow.h"
#include "TextPaneWidget.h"
#include "lyricexchange.h"
#include "editorsession.h"
#include "lyricexchangeflow.h"

#include <QAction>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

LyricExchangeActions::LyricExchangeActions(MainWindow* window, QMenu* menuFile) : QObject(window), w_(window) {
    menuFile->addSeparator();
    actExport = menuFile->addAction(QStringLiteral("Экспорт лирики…"));
    actImport = menuFile->addAction(QStringLiteral("Импорт лирики…"));
    connect(actExport, &QAction::triggered, this, &LyricExchangeActions::exportMenuClick);
    connect(actImport, &QAction::triggered, this, &LyricExchangeActions::importMenuClick);
    chooseSaveFile = [this](const QStringList& filters, QString& selected) {
        const QString folder = QFileInfo(w_->session().state().songFileName).absolutePath();
        return QFileDialog::getSaveFileName(w_, QStringLiteral("Экспорт лирики"), w_->session().state().songFileName.isEmpty() ? QString() : folder,
                                            filters.join(QStringLiteral(";;")), &selected);
    };
    chooseOpenFile = [this](const QStringList& filters) {
        return QFileDialog::getOpenFileName(w_, QStringLiteral("Импорт лирики"), QString(),
                                            filters.join(QStringLiteral(";;")));
    };
    w_->installEventFilter(this);
}

void LyricExchangeActions::exportMenuClick() {
    if (w_->session().state().lyrics.isEmpty()) {
        w_->showError(QStringLiteral("Нет лирики для экспорта"));
        return;
    }
    QString filter = lyricexchange::exportFilters().value(1);  // Enhanced LRC keeps the syllable times
    const QString path = chooseSaveFile(lyricexchange::exportFilters(), filter);
    if (path.isEmpty()) return;
    lyricformats::LyricWriteOptions options;
    options.style = lyricexchange::assStyleOf(w_->settings());  // ASS takes the preview's look
    w_->session().exportLyrics(path, filter, options);  // the session shows what went wrong
}

void LyricExchangeActions::importMenuClick() {
    const QString path = chooseOpenFile(lyricexchange::importFilters());
    if (!path.isEmpty()) importFile(path);
}

void LyricExchangeActions::importFile(const QString& path) {
    // The session asks about unsaved work and reports a file it cannot read.
    if (!w_->session().importLyrics(path)) return;
    w_->repaintTimeline();
    w_->lyricChanged();
}

bool LyricExchangeActions::eventFilter(QObject* watched, QEvent* event) {
    if (watched != w_ || event->type() != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QList<QUrl> urls = drop->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return false;
    const QString path = urls.first().toLocalFile();
    if (!lyricexchange::isImportableLyricFile(path)) return false;
    drop->acceptProposedAction();
    // Load after the drop has finished, so the source is not kept waiting.
    QTimer::singleShot(0, this, [this, path] { importFile(path); });
    return true;
}
