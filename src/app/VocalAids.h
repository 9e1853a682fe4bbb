#pragma once
// The vocal timing aids in the main window: the analysis of the loaded plus
// (progress in the status bar, cancelled when the song changes), the vocal
// lane of the timeline, snapping of taps and drags, "Выровнять по вокалу",
// the tap-delay calibration and the keyboard editing of the timeline.
#include "vocalanalyzer.h"
#include "timelinepaint.h"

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
class QTimer;
class TapCalibrationDialog;

class VocalAids : public QObject {
    Q_OBJECT
public:
    // Wires itself into the window's menus, timeline, tap synchronisation and engine.
    VocalAids(MainWindow& window, MainMenus& menus, TimingPane& timing);
    ~VocalAids() override;

    VocalAnalyzer analyzer;
    const vocal::VocalTrack& track() const { return analyzer.track(); }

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

    // Starts the analysis for the engine's current minus and plus (nothing
    // when they are what was analysed last).
    void restartAnalysis();
    // The settings the tap synchronisation and the editor read (delay,
    // snapping, onsets); run at every paint, so a change applies at once.
    void syncSettings();
    TapCalibrationDialog* openCalibration();
    bool looping() const;

private:
    void buildMenus();
    void analysisFinished();
    void toggleLoop();
    void playFromSelected();
    const VocalLane* lane();

    MainWindow& w_;
    MainMenus& menus_;
    TimingPane& timing_;
    VocalLane lane_;
    QByteArray analysedMinus_, analysedPlus_;
    bool mismatchSaid_ = false;
    QTimer* loopTimer_ = nullptr;
    int64_t loopStart_ = 0, loopEnd_ = 0;
    std::unique_ptr<PlaybackEngine> clickEngine_;
    QPointer<TapCalibrationDialog> calibration_;
};
