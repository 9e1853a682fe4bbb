// The main window's side of the songs: files dropped on the window or handed
// over by a later start, the songs opened last, and what the window shows of an
// opened or saved song (caption, status bar, the beep after F5). The session
// does the work and reports its errors through the window's message boxes.
#include "MainWindow.h"
#include "LyricExchangeActions.h"
#include "MainMenus.h"
#include "lyricexchange.h"
#include "RecentSongsMenu.h"
#include "commandline.h"
#include "windowcaption.h"
#include "TextPaneWidget.h"
#include "TimingPane.h"
#include "editorsession.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QUrl>
#include <QTimer>

void MainWindow::wireSongs() {
    // An opened song: the timeline surface takes its height, from the top;
    // the tempo back to 0; the status bar names the chosen file.
    connect(session_, &EditorSession::songOpened, this, [this](const QString& shownPath) {
        settings_.LastSongFolder = session_->dialogFolder();  // the next start's open dialogs begin here
        timingPane_->showFromTop(session_->state().timelineHeight);
        Timer->start();
        statusPanel0->setText(shownPath);
        showCaption();
    });
    connect(session_, &EditorSession::savedStateChanged, this, &MainWindow::showCaption);
    connect(session_, &EditorSession::lyricsWritten, this, [] { QApplication::beep(); });
    // What was written, where the author looks for it.
    connect(session_, &EditorSession::fileSaved, this, [this](const QString& path) {
        statusBar()->showMessage(QStringLiteral("Сохранено: %1").arg(QFileInfo(path).fileName()), 10000);
    });
    connect(session_, &EditorSession::tapIgnored, this, [this] {
        statusBar()->showMessage(QStringLiteral("Слог не перенесён: песня не играет (Мелодия → Старт)"), 5000);
    });
}

void MainWindow::showCaption() { setWindowTitle(windowCaption(session_->songPath(), session_->modified())); }

void MainWindow::wireRecentSongs() {
    recentSongs_ = new RecentSongsMenu(menus_->menu("menuFile"), settings_.RecentSongs, this);
    recentSongs_->open = [this](const QString& path) { session_->openSong(path); };
    recentSongs_->tell = [this](const QString& message) { showError(message); };
    connect(session_, &EditorSession::songOpened, recentSongs_, &RecentSongsMenu::songOpened);
}

void MainWindow::openFromOutside(const QString& path) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    if (path.isEmpty()) return;
    if (!QFileInfo::exists(path)) {
        showError(QStringLiteral("Файл не найден: %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    // What a drop of the file does: lyrics of another program onto the
    // timeline, anything else through the song drop.
    const QString target = commandline::openTarget(path);
    if (lyricexchange::isImportableLyricFile(target)) {
        if (auto* exchange = findChild<LyricExchangeActions*>()) exchange->importFile(target);
        return;
    }
    session_->dropFiles({target});
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    event->acceptProposedAction();
    // Open after the drop has finished, so the source is not kept waiting.
    QTimer::singleShot(0, this, [this, files] { session_->dropFiles(files); });
}
