#pragma once
// The transport bar under the text pane: the tempo and level sliders, the
// minus/plus button, the pause button and the song slider. A view of the
// editing session and its engine: it shows what they report and drives the
// playback through the TransportController.
#include <QWidget>
#include <cstdint>

class EditorSession;
class PlaybackEngine;
class QPushButton;
class QSlider;
class QToolButton;
class TransportController;

class TransportBar : public QWidget {
    Q_OBJECT
public:
    // A slider that takes the keyboard focus hands it to focusTarget (the
    // timeline's scroll box keeps the tapping keys).
    TransportBar(EditorSession& session, PlaybackEngine& engine, QWidget* focusTarget, QWidget* parent = nullptr);

    // The refresh tick: the song slider follows the heard position without seeking.
    void showPosition(int32_t ms);
    // F3 (up, back in time) and F4: half the visible timeline of time.
    void rewind(bool up, int32_t playPosition, int visibleHeight, int msPerPixel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PlaybackEngine& engine_;
    TransportController* transport_;
    QWidget* focusTarget_;
    QSlider* tempo_;
    QSlider* level_;
    QSlider* song_;
    QPushButton* plus_;
    QToolButton* pause_;
    bool programMove_ = false;  // the slider is moved by the program, not by the author
};
