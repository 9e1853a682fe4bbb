// The main window's side of the playback engine and the transport commands.
#include "MainWindow.h"
#include "TVideoF.h"
#include "editorsession.h"
#include "playbackengine.h"
#include "TransportBar.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>

void MainWindow::wireAudio() {
    engine_->normalizeSetting = [this] { return settings_.Normalize; };
    session_->options = [this] {
        return EditorSession::Options{settings_.SaveFont, settings_.lyricFontName, settings_.Normalize != 0,
                                     settings_.LastSongFolder};
    };
    engine_->PlayerInit(true);

    // What the session reports (the transport bar shows the rest).
    connect(session_, &EditorSession::plusChanged, actClearPlus, &QAction::setEnabled);
    // The pause mark is the session's.
    connect(session_, &EditorSession::playStateChanged, actPause, &QAction::setChecked);
    connect(engine_, &PlaybackEngine::songLoadedChanged, this, [this](bool loaded) {
        if (VideoF) VideoF->SetPlaySong(loaded);
    });
    connect(engine_, &PlaybackEngine::loadProgress, this, [this](int percent) {
        statusPanel0->setText(QStringLiteral("Загрузка песни: %1%").arg(percent));
    });
    connect(engine_, &PlaybackEngine::loadingFinished, this, [this] { statusPanel0->clear(); });

    // The "Мелодия" menu.
    connect(actStart, &QAction::triggered, session_, &EditorSession::play);
    connect(actStop, &QAction::triggered, session_, &EditorSession::stop);
    connect(actPause, &QAction::triggered, this, [this] {
        session_->togglePause();
        actPause->setChecked(session_->pauseMarked());  // the command owns the mark
    });
    for (const auto& [action, up] : {std::pair{actRewindUp, true}, std::pair{actRewindDown, false}})
        connect(action, &QAction::triggered, this, [this, up = up] {
            transportBar_->rewind(up, session_->state().playPosition, ScrollBox1->viewport()->height(),
                                  session_->state().msPerPixel);
        });
}

void MainWindow::closeAudio() {
    if (engine_) engine_->PlayerInit(false);
}
