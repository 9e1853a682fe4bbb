// The main window's side of the settings dialog.
#include "MainWindow.h"
#include "TSetupForm.h"
#include "TimingPane.h"
#include "VocalAids.h"

void MainWindow::setupShowMenuClick() {
    SetupFormHooks hooks;
    hooks.refreshTimeline = [this](const QColor&) {
        timingPane_->applyPanelColour();  // PBox and ScrollBox1 take colorPBox at once
        if (vocalAids) vocalAids->syncSettings();  // tap delay and snapping
        repaintTimeline();
    };
    hooks.sendFontParameter = [this] { sendVideoSettings(); };
    showSetupForm(settings_, std::move(hooks), this);
}
