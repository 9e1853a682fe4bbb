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
    engine->normalizeSetting = [this] { return settings.Normalize; };
    session->options = [this] {
        return EditorSession::Options{settings.SaveFont, settings.lyricFontName, settings.Normalize != 0,
                                     settings.LastSongFolder};
    };
    engine->PlayerInit(true);

    // What the session reports (the transport bar shows the rest).
    connect(session, &EditorSession::plusChanged, actClearPlus, &QAction::setEnabled);
    // The pause mark is the session's.
    connect(session, &EditorSession::playStateChanged, actPause, &QAction::setChecked);
    connect(engine, &PlaybackEngine::songLoadedChanged, this, [this](bool loaded) {
        if (VideoF) VideoF->SetPlaySong(loaded);
    });
    connect(engine, &PlaybackEngine::loadProgress, this, [this](int percent) {
        statusPanel0->setText(QStringLiteral("Загрузка песни: %1%").arg(percent));
    });
    connect(engine, &PlaybackEngine::loadingFinished, this, [this] { statusPanel0->clear(); });

    // The "Мелодия" menu.
    connect(actStart, &QAction::triggered, session, &EditorSession::play);
    connect(actStop, &QAction::triggered, session, &EditorSession::stop);
    connect(actPause, &QAction::triggered, this, [this] {
        session->togglePause();
        actPause->setChecked(session->pauseMarked());  // the command owns the mark
    });
    for (const auto& [action, up] : {std::pair{actRewindUp, true}, std::pair{actRewindDown, false}})
        connect(action, &QAction::triggered, this, [this, up = up] {
            transportBar_->rewind(up, session->state().playPosition, ScrollBox1->viewport()->height(),
                                  session->state().msPerPixel);
        });
}

void MainWindow::closeAudio() {
    if (engine) engine->PlayerInit(false);
}
