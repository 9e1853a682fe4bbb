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
class QMenu;
class QProgressBar;
class TapCalibrationDialog;

class VocalAids : public QObject {
    Q_OBJECT
public:
    // Wires itself into the window's menus, timeline, tap synchronisation and engine.
    VocalAids(MainWindow& window, MainMenus& menus, TimingPane& timing);
    ~VocalAids() override;

    const vocal::VocalTrack& track() const;

    // "Лирика"
    QAction* actShowVocal = nullptr;    // "Дорожка вокала"
    QAction* actSnapVocal = nullptr;    // "Привязка к вокалу"
    QAction* actAlignVocal = nullptr;   // "Выровнять по вокалу"
    QAction* actPlaceVocal = nullptr;   // "Расставить по вокалу"
    QAction* actSelectPrev = nullptr;   // Up
    QAction* actSelectNext = nullptr;   // Down
    QAction* actNudgeEarlier = nullptr; // Alt+Up
    QAction* actNudgeLater = nullptr;   // Alt+Down
    QAction* actNudgeEarlier1 = nullptr;// Shift+Alt+Up
    QAction* actNudgeLater1 = nullptr;  // Shift+Alt+Down
    QAction* actPlayFromSelected = nullptr;  // Ctrl+Space
    QAction* actLoopLine = nullptr;     // Ctrl+L
    // "Настройки"
    QMenu* menuSetup = nullptr;
    QAction* actCalibrate = nullptr;    // "Калибровка задержки…"
    QLabel* statusLabel = nullptr;
    QProgressBar* statusProgress = nullptr;

    // Hands the delay and snapping settings to the session and the menu
    // marks; called when the settings change (menu, dialogs).
    void syncSettings();
    TapCalibrationDialog* openCalibration();
    bool looping() const;

private:
    void buildMenus();
    void analysisFinished();
    const VocalLane* lane();

    MainWindow& w_;
    MainMenus& menus_;
    TimingPane& timing_;
    VocalLane lane_;
    bool mismatchSaid_ = false;
    std::unique_ptr<PlaybackEngine> clickEngine_;
    QPointer<TapCalibrationDialog> calibration_;
};
