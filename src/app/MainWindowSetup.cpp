// The main window's side of the settings dialog.
#include "MainWindow.h"
#include "TSetupForm.h"
#include "TimingPane.h"
#include "VideoPreviewLink.h"
#include "VocalAids.h"

void MainWindow::setupShowMenuClick() {
    SetupFormHooks hooks;
    hooks.refreshTimeline = [this](const QColor&) {
        timingPane_->applyPanelColour();           // PBox and ScrollBox1 take colorPBox at once
        if (vocalAids) vocalAids->syncSettings();  // tap delay and snapping
        timingPane_->repaintTimeline();
    };
    hooks.sendFontParameter = [this] { preview_->sendSettings(); };
    showSetupForm(settings_, std::move(hooks), this);
}
