// The main window's side of the song commands: the "Файл" menu (open, plus,
// back vocal, container saves), "Проиграть в плеере", the lyric commands on
// the song file, and files dropped on the window. The session does the work
// and reports its errors through the window's message boxes; here the window
// shows an opened song and beeps after F5.
#include "MainWindow.h"
#include "TextPaneWidget.h"
#include "TimingPane.h"
#include "editorsession.h"
#include "playerlink.h"

#include <QAction>
#include <QApplication>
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
#include <QTimer>

void MainWindow::wireSongs() {
    // An opened song: the timeline surface takes its height, from the top;
    // the tempo back to 0; the status bar names the chosen file.
    connect(session_, &EditorSession::songOpened, this, [this](const QString& shownPath) {
        settings_.LastSongFolder = session_->dialogFolder();  // the next start's open dialogs begin here
        timingPane_->showFromTop(session_->state().timelineHeight);
        Timer->start();
        statusPanel0->setText(shownPath);
    });
    connect(session_, &EditorSession::lyricsWritten, this, [] { QApplication::beep(); });
}

void MainWindow::openSong(const QString& path) { session_->openSong(path); }

void MainWindow::openMP3MenuClick() { session_->openSongWithDialog(); }

void MainWindow::NaddPlusClick() { session_->addPlusWithDialog(); }

void MainWindow::NDeletePlusInfoClick() {
    // The session reports the plus gone: the plus button and this command are
    // disabled, the button's caption becomes "+".
    session_->clearPlus();
}

void MainWindow::NbekClick() { session_->toggleBackVocal(); }

void MainWindow::playInPlayerMenuClick() { playerlink::playInPlayer(session_->songPath()); }

void MainWindow::ePRO1Click() { session_->saveContainer(false); }

void MainWindow::PRO1Click() { session_->saveContainer(true); }

void MainWindow::saveLyricMenuClick() { session_->saveLyricsToSong(); }

void MainWindow::deleteLyricMp3Click() { session_->deleteLyricsInSong(); }

void MainWindow::clearLyricMenuClick() { session_->clearLyricsInSong(); }

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    event->acceptProposedAction();
    // Open after the drop has finished, so the source is not kept waiting.
    QTimer::singleShot(0, this, [this, files] { dropFiles(files); });
}

void MainWindow::dropFiles(const QStringList& files) { session_->dropFiles(files); }
