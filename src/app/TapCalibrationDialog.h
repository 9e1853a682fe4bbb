#pragma once
// "Настройки → Калибровка задержки…": clicks every 600 ms through the real
// audio output; the author taps along (space, Enter or the button) and the
// typical lateness of the taps becomes the tap delay.
#include <QDialog>
#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class SongClock;

class TapCalibrationDialog : public QDialog {
    Q_OBJECT
public:
    // clock: the position heard on the output that plays the clicks.
    TapCalibrationDialog(SongClock& clock, int currentDelay, QWidget* parent = nullptr);
    ~TapCalibrationDialog() override;

    // Starts and stops the click track on the output (the window loads
    // clickTrackWav into an engine of its own); false: it could not play.
    std::function<bool()> startClicks;
    std::function<void()> stopClicks;

    static constexpr int kFirstClickMs = 1000;
    // A mono WAV: silence until kFirstClickMs, then the beats' clicks.
    static QByteArray clickTrackWav(int rate = 44100);

    void start();   // "Начать"
    void tap();     // one tap, stamped with the heard position
    void finish();  // ends the run (also when the last click has passed)
    bool running() const { return running_; }
    int delay() const;                           // the value shown (measured or typed), ms
    SongClock& clock() const { return clock_; }  // where the clicks are heard

    QLabel* InfoLabel = nullptr;
    QLabel* ResultLabel = nullptr;
    QSpinBox* DelayEdit = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* TapButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    SongClock& clock_;
    QTimer* watch_ = nullptr;
    QElapsedTimer runClock_;  // since "Начать": a run lasts at least as long as its clicks
    std::vector<int64_t> taps_;
    bool running_ = false;
};
