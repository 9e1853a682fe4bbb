#pragma once
// The vocal timing aids in the main window, a view of the session's vocal
// analysis: its progress and outcome in the status bar, the vocal lane of the
// timeline, the "Лирика" items of snapping, aligning and keyboard editing, and
// the tap-delay calibration. The settings of delay and snapping reach the
// session when they change.
#include "timelinepaint.h"
#include "vocalanalysis.h"

#include <QObject>
#include <QPointer>

#include <memory>

class MainMenus;
class MainWindow;
class TimingPane;
class PlaybackEngine;
class QAction;
class QLabel;
class QProgressBar;
class TapCalibrationDialog;

class VocalAids : public QObject {
    Q_OBJECT
public:
    // Answers its items of the window's menus; wires itself into the timeline and the engine.
    VocalAids(MainWindow& window, MainMenus& menus, TimingPane& timing);
    ~VocalAids() override;

    const vocal::VocalTrack& track() const;

    QLabel* statusLabel = nullptr;
    QProgressBar* statusProgress = nullptr;

    // Hands the delay and snapping settings to the session and the menu
    // marks; called when the settings change (menu, dialogs).
    void syncSettings();
    TapCalibrationDialog* openCalibration();

private:
    void wireMenus();
    void analysisFinished();
    const VocalLane* lane();

    MainWindow& w_;
    MainMenus& menus_;
    TimingPane& timing_;
    QAction* actShowVocal_ = nullptr;  // "Дорожка вокала"
    QAction* actSnapVocal_ = nullptr;  // "Привязка к вокалу"
    VocalLane lane_;
    bool mismatchSaid_ = false;
    std::unique_ptr<PlaybackEngine> clickEngine_;
    QPointer<TapCalibrationDialog> calibration_;
};
