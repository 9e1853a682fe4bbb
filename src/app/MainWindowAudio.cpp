// The main window's side of the playback engine and the transport commands.
#include "MainWindow.h"
#include "editorsession.h"
#include "playbackengine.h"
#include "TransportBar.h"
#include "MainMenus.h"
#include "TimingPane.h"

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
                                     settings_.LastSongFolder, settings_.Id3Lyrics != 0};
    };
    engine_->PlayerInit(true);

    connect(engine_, &PlaybackEngine::loadProgress, this, [this](int percent) {
        statusPanel0->setText(QStringLiteral("Загрузка песни: %1%").arg(percent));
    });
    connect(engine_, &PlaybackEngine::loadingFinished, this, [this] { statusPanel0->clear(); });

    // F3 and F4 of the "Мелодия" menu: half the visible timeline.
    connect(menus_, &MainMenus::rewindRequested, this, [this](bool up) {
        const int32_t step = timingPane_->rewindStepMs(session_->state().msPerPixel);
        session_->rewindBy(up ? -step : step);
    });
}

void MainWindow::closeAudio() {
    if (engine_) engine_->PlayerInit(false);
}
