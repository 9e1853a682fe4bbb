// The main window's side of the song commands: the "Файл" menu (open, plus,
// back vocal, container saves), "Проиграть в плеере", the lyric commands on
// the song file, and files dropped on the window. The work is done by
// songflow; here are the dialogs, the message boxes and the beep.
#include "MainWindow.h"
#include "eprofile.h"
#include "TextPaneWidget.h"
#include "playbackengine.h"
#include "songflow.h"
#include "TimelineWidget.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>

namespace {

// What opening a song does to the window's controls.
class WindowSongView final : public songflow::SongView {
public:
    explicit WindowSongView(MainWindow& w) : w_(w) {}
    void setRefreshTimerActive(bool active) override {
        if (active)
            w_.Timer->start();
        else
            w_.Timer->stop();
    }
    void scrollTimelineToTop() override { w_.ScrollBox1->verticalScrollBar()->setValue(0); }
    void setTimelineHeight(int height) override {
        if (w_.timeline) w_.timeline->setTimelineHeight(height);
        else w_.PBox->setFixedHeight(height);
    }
    void setTimelineVisible(bool visible) override { w_.PBox->setVisible(visible); }
    void processPendingEvents() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    void clearPauseMark() override { w_.actPause->setChecked(false); }
    void resetTempoBar() override { w_.TempTrackBar->setValue(0); }
    void showStatusPath(const QString& path) override { w_.statusPanel0->setText(path); }
    void repaintTimeline() override { w_.repaintTimeline(); }
    void sendLyric() override { w_.lyricChanged(); }

private:
    MainWindow& w_;
};

}  // namespace

void MainWindow::wireSongs() {
    if (!chooseFile) {
        chooseFile = [this](const QString& title, const QString& folder, const QStringList& filters) {
            return QFileDialog::getOpenFileName(this, title, folder, filters.join(QStringLiteral(";;")));
        };
    }
    connect(actOpenMinus, &QAction::triggered, this, &MainWindow::openMP3MenuClick);
    connect(actAddPlus, &QAction::triggered, this, &MainWindow::NaddPlusClick);
    connect(actClearPlus, &QAction::triggered, this, &MainWindow::NDeletePlusInfoClick);
    connect(actSavePro, &QAction::triggered, this, &MainWindow::ePRO1Click);
    connect(actSaveProJpg, &QAction::triggered, this, &MainWindow::PRO1Click);
    connect(actBackVocal, &QAction::triggered, this, &MainWindow::NbekClick);
    connect(actPlayInPlayer, &QAction::triggered, this, &MainWindow::playInPlayerMenuClick);
    connect(actSavePlain, &QAction::triggered, this, &MainWindow::saveLyricMenuClick);
    connect(actSaveInMp3, &QAction::triggered, this, &MainWindow::saveLyricMenuClick);
    connect(actDeleteInMp3, &QAction::triggered, this, &MainWindow::deleteLyricMp3Click);
    connect(actClearLyric, &QAction::triggered, this, &MainWindow::clearLyricMenuClick);
    // Unsaved timing work: Да of the question is F5; a recovered song opens here.
    saveLyricsToSong = [this] { saveLyricMenuClick(); return !timingModified(); };
    openSongForRecovery = [this](const QString& path) { openSong(path); return !st.songFileName.isEmpty(); };
}

void MainWindow::openSong(const QString& path) {
    if (!confirmLoseTimingWork()) return;  // unsaved timing work of the song open now
    WindowSongView view(*this);
    songflow::SongContext ctx{st, *m, *engine, view};
    beginWholeStep(QStringLiteral("загрузка лирики"));
    const songflow::OpenResult r = songflow::openSong(ctx, path);
    const bool loaded = endWholeStep();
    // The song's own lyrics are saved work; a timeline kept from the previous
    // song (this one has none) is not in this song's file.
    if (r.status == songflow::OpenResult::Opened) {
        if (loaded || st.lyrics.isEmpty())
            markTimingSaved();
        else
            markTimingUnsaved();
    }
    if (r.status == songflow::OpenResult::Error && errorReporter) errorReporter(windowTitle(), r.message);
}

void MainWindow::openMP3MenuClick() {
    const QString chosen = chooseFile(QString(), QString(), songflow::openSongFilters());
    if (!chosen.isEmpty()) openSong(chosen);
}

void MainWindow::NaddPlusClick() {
    const QString chosen =
        chooseFile(QString(), songflow::dialogFolder(st.songFileName), songflow::addPlusFilters());
    songflow::addPlus(*engine, chosen);
}

void MainWindow::NDeletePlusInfoClick() {
    // The engine reports the plus gone: ButtonPlus and this command are
    // disabled, the button's caption becomes "+".
    songflow::clearPlusInfo(*engine);
    ButtonPlus->setText(QStringLiteral("+"));
}

void MainWindow::NbekClick() { songflow::toggleBackVocal(st); }

void MainWindow::playInPlayerMenuClick() { songflow::playInPlayer(st.songFileName); }

void MainWindow::ePRO1Click() {
    try {
        // Writing the lyric text takes the line mark off the first syllable: recorded.
        bool saved = false;
        {
            WholeStep step(this, QStringLiteral("сохранение лирики"));
            saved = songflow::saveSongAsContainer(st, *engine, std::nullopt, settings.SaveFont, settings.lyricFontName);
        }
        if (saved) markTimingSaved();
    } catch (const EProError& e) {
        if (errorReporter) errorReporter(windowTitle(), e.message());
    }
}

void MainWindow::PRO1Click() {
    if (st.songFileName.isEmpty() || engine->minusData().size() < 10) return;
    const QString picture = chooseFile(songflow::kPictureDialogTitle, songflow::dialogFolder(st.songFileName),
                                       songflow::pictureFilters());
    try {
        bool saved = false;
        {
            WholeStep step(this, QStringLiteral("сохранение лирики"));
            saved = songflow::saveSongAsContainer(st, *engine, picture, settings.SaveFont, settings.lyricFontName);
        }
        if (saved) markTimingSaved();
    } catch (const EProError& e) {
        if (errorReporter) errorReporter(windowTitle(), e.message());
    }
}

void MainWindow::saveLyricMenuClick() {
    // Writing the lyric text takes the line mark off the first syllable: recorded.
    beginWholeStep(QStringLiteral("сохранение лирики"));
    const songflow::LyricWriteResult r =
        songflow::saveLyricInsideSong(st, settings.SaveFont, settings.lyricFontName);
    endWholeStep();
    if (r.status == songflow::LyricWriteResult::Written) markTimingSaved();
    if (!r.message.isEmpty() && errorReporter) errorReporter(windowTitle(), r.message);
    if (r.beep()) QApplication::beep();
}

void MainWindow::deleteLyricMp3Click() {
    const songflow::LyricWriteResult r = songflow::deleteLyricInsideSong(st);
    if (r.status == songflow::LyricWriteResult::Failed && errorReporter) errorReporter(windowTitle(), r.message);
}

void MainWindow::clearLyricMenuClick() {
    beginWholeStep(QStringLiteral("очистка лирики"));
    const songflow::LyricWriteResult r = songflow::clearLyric(st);
    endWholeStep();
    if (r.status == songflow::LyricWriteResult::Written) markTimingSaved();  // the file holds no lyrics either
    if (r.status == songflow::LyricWriteResult::Failed && errorReporter) errorReporter(windowTitle(), r.message);
    repaintTimeline();
    lyricChanged();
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
    QTimer::singleShot(0, this, [this, files] { dropFiles(files); });
}

void MainWindow::dropFiles(const QStringList& files) {
    const QString target = songflow::dropTarget(files);
    if (!target.isEmpty()) openSong(target);
}
