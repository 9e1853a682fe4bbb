/*
 * Turns the main window's transport events into PlaybackEngine calls and keeps the plus button's
 * caption in step with the engine. The caption is emitted whenever the engine reports
 * plusActiveChanged, and again straight after a click, read from engine.plusActive once SwitchPlus
 * has run.
 */
#include "transportcontroller.h"

#include "playbackengine.h"

#include <algorithm>
#include <cstdint>

TransportController::TransportController(PlaybackEngine &engine, QObject *parent)
    : QObject(parent), engine_(engine) {
    connect(&engine_, &PlaybackEngine::plusActiveChanged, this,
            [this](bool active) { emit plusCaptionChanged(plusCaption(active)); });
}

void TransportController::SpeedButton1Click() { engine_.PauseSong(); }

void TransportController::ButtonPlusClick() {
    engine_.SwitchPlus();
    emit plusCaptionChanged(plusCaption(engine_.plusActive));
}

void TransportController::SongTrackBarChange(int position, int tag) {
    // Tag 1 is a program-made move, so seeking on it would feed the displayed position back into
    // the engine.
    if (tag != 1)
        engine_.SetSongPosition(position);
}

void TransportController::TempTrackBarChange(int position) { engine_.SetTempo(position); }

void TransportController::TrackBarLevelChange(int position) { engine_.SetLevel(position); }

int32_t TransportController::rewindStep(int clientHeight, int msPerPixel) {
    // Integer division drops an odd millisecond: height 300 with msPerPixel 5 gives 300 * 2 = 600
    // ms.
    return int32_t(clientHeight) * (msPerPixel / 2);
}

void TransportController::rewindUpMenuClick(int32_t playPosition, int clientHeight, int msPerPixel) {
    const int32_t step = rewindStep(clientHeight, msPerPixel);
    if (playPosition == 0 || step == 0)
        return;
    // Widened to 64 bits so the subtraction cannot overflow; a negative target is passed on as is.
    engine_.SetSongPosition(int32_t(std::max<int64_t>(int64_t(playPosition) - step, INT32_MIN)));
}

void TransportController::rewindDownMenuClick(int32_t playPosition, int clientHeight, int msPerPixel) {
    const int32_t step = rewindStep(clientHeight, msPerPixel);
    if (playPosition == 0 || step == 0)
        return;
    const int64_t target = int64_t(playPosition) + step;
    engine_.SetSongPosition(int32_t(std::min<int64_t>(target, INT32_MAX)));
}

QString TransportController::plusCaption(bool plusActive) {
    return plusActive ? QStringLiteral("-") : QStringLiteral("+");
}

QString TransportController::sliderTip(int value) { return QString::number(value); }
