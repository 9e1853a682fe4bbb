// The main window's side of the playback engine and the transport commands.
#include "MainWindow.h"
#include "playbackengine.h"
#include "songflow.h"
#include "transportcontroller.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>

void MainWindow::wireAudio() {
    engine = new PlaybackEngine(this);
    engine->normalizeSetting = [this] { return settings.Normalize; };
    songClock = engine;
    engine->PlayerInit(true);
    transport = new TransportController(*engine, this);

    // What the engine reports.
    connect(engine, &PlaybackEngine::songLengthChanged, this, [this](int32_t ms) {
        st.songLength = ms;
        songTrackBarTag = 1;  // not a seek by the user
        SongTrackBar->setMaximum(ms);
        songTrackBarTag = 0;
    });
    connect(engine, &PlaybackEngine::plusAvailableChanged, this, [this](bool on) {
        ButtonPlus->setEnabled(on);
        actClearPlus->setEnabled(on);
    });
    connect(transport, &TransportController::plusCaptionChanged, ButtonPlus, &QPushButton::setText);
    connect(transport, &TransportController::pauseCheckedChanged, actPause, &QAction::setChecked);
    connect(transport, &TransportController::songReloadNeeded, this, [this] {
        const songflow::ReloadResult r = songflow::reloadSong(*engine, st.songFileName);
        if (!r.message.isEmpty() && errorReporter) errorReporter(windowTitle(), r.message);
    });
    connect(engine, &PlaybackEngine::songLoadedChanged, this, [this](bool loaded) {
        if (videoSetPlaySong) videoSetPlaySong(loaded);
    });
    connect(engine, &PlaybackEngine::loadProgress, this, [this](int percent) {
        statusPanel0->setText(QStringLiteral("Загрузка песни: %1%").arg(percent));
    });
    connect(engine, &PlaybackEngine::loadingFinished, this, [this] { statusPanel0->clear(); });

    // The "Мелодия" menu.
    connect(actStart, &QAction::triggered, transport, &TransportController::menuPlayMelodyClick);
    connect(actStop, &QAction::triggered, transport, &TransportController::menuStopMalodyClick);
    connect(actPause, &QAction::triggered, this, [this] {
        transport->menuPauseMelodyClick();
        actPause->setChecked(transport->pauseChecked());  // the command owns the mark
    });
    connect(actRewindUp, &QAction::triggered, this, [this] {
        transport->rewindUpMenuClick(st.playPosition, ScrollBox1->viewport()->height(), st.msPerPixel);
    });
    connect(actRewindDown, &QAction::triggered, this, [this] {
        transport->rewindDownMenuClick(st.playPosition, ScrollBox1->viewport()->height(), st.msPerPixel);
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
