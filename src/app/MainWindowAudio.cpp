// The main window's side of the playback engine and the transport commands.
#include "MainWindow.h"
#include "TVideoF.h"
#include "editorsession.h"
#include "playbackengine.h"
#include "transportcontroller.h"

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
    transport = new TransportController(*engine, this);

    // What the engine reports.
    connect(session, &EditorSession::songLengthChanged, this, [this](int32_t ms) {
        songTrackBarTag = 1;  // not a seek by the user
        SongTrackBar->setMaximum(ms);
        songTrackBarTag = 0;
    });
    connect(engine, &PlaybackEngine::plusAvailableChanged, this, [this](bool on) {
        ButtonPlus->setEnabled(on);
        actClearPlus->setEnabled(on);
    });
    connect(transport, &TransportController::plusCaptionChanged, ButtonPlus, &QPushButton::setText);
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
    connect(actRewindUp, &QAction::triggered, this, [this] {
        transport->rewindUpMenuClick(session->state().playPosition, ScrollBox1->viewport()->height(), session->state().msPerPixel);
    });
    connect(actRewindDown, &QAction::triggered, this, [this] {
        transport->rewindDownMenuClick(session->state().playPosition, ScrollBox1->viewport()->height(), session->state().msPerPixel);
    });

    // Buttons and sliders.
    connect(SpeedButton1, &QToolButton::clicked, transport, &TransportController::SpeedButton1Click);
    connect(ButtonPlus, &QPushButton::clicked, transport, &TransportController::ButtonPlusClick);
    connect(SongTrackBar, &QSlider::valueChanged, this,
            [this](int v) { transport->SongTrackBarChange(v, songTrackBarTag); });
    connect(TempTrackBar, &QSlider::valueChanged, transport, &TransportController::TempTrackBarChange);
    connect(TrackBarLevel, &QSlider::valueChanged, transport, &TransportController::TrackBarLevelChange);
}

void MainWindow::closeAudio() {
    if (engine) engine->PlayerInit(false);
}
