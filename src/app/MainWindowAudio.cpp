// The main window's side of the playback engine and the transport commands.
#include "MainWindow.h"
#include "editorsession.h"
#include "playbackengine.h"
#include "TransportBar.h"
#include "MainMenus.h"
#include "TimingPane.h"
#include "outputdevicechoice.h"
#include "outputdevicemenu.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>

// Both hooks read settings_ at each call, so the engine and the session see values changed later
// in the settings dialog. They are set before PlayerInit(true) opens the output.
void MainWindow::wireAudio() {
    engine_->normalizeSetting = [this] { return settings_.Normalize; };
    session_->options = [this] {
        return EditorSession::Options{settings_.SaveFont, settings_.lyricFontName, settings_.Normalize != 0,
                                      settings_.LastSongFolder, settings_.Id3Lyrics != 0};
    };
    engine_->PlayerInit(true);

    // Load progress is shown in the left status panel as a percentage, such as "Загрузка песни:
    // 40%", and the panel is cleared when loading finishes.
    connect(engine_, &PlaybackEngine::loadProgress, this,
            [this](int percent) { statusPanel0->setText(QStringLiteral("Загрузка песни: %1%").arg(percent)); });
    connect(engine_, &PlaybackEngine::loadingFinished, this, [this] { statusPanel0->clear(); });
}

void MainWindow::closeAudio() {
    if (engine_) engine_->PlayerInit(false);
}

void MainWindow::wireOutputDevice() {
    auto* choice = new OutputDeviceChoice(*engine_, settings_.OutputDevice, this);
    // Device messages stay in the status bar for 15 seconds.
    choice->say = [this](const QString& m) { statusBar()->showMessage(m, 15000); };
    // The loss of the device stays in view while it lasts, whole, whatever the menus show.
    auto* loss = new QLabel(this);
    loss->setObjectName(QStringLiteral("deviceLossLabel"));
    loss->hide();
    statusBar()->addPermanentWidget(loss);
    // An empty message hides the label, so it is seen only while a loss is being reported.
    choice->showLoss = [loss](const QString& m) {
        loss->setText(m);
        loss->setVisible(!m.isEmpty());
    };
    new OutputDeviceMenu(menus_->menu("menuDevices"), *choice, this);
    // The stored device is applied last, once the reporting hooks and the device menu exist.
    choice->applyStored();
}
