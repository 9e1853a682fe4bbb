#include "transportcontroller.h"

#include "playbackengine.h"

#include <algorithm>
#include <cstdint>

TransportController::TransportController(PlaybackEngine &engine, QObject *parent)
    : QObject(parent), engine_(engine) {
    connect(&engine_, &PlaybackEngine::plusActiveChanged, this,
            [this](bool active) { emit plusCaptionChanged(plusCaption(active)); });
}

void TransportController::setPauseChecked(bool on) {
    if (pauseChecked_ == on)
        return;
    pauseChecked_ = on;
    emit pauseCheckedChanged(on);
}

void TransportController::clearPauseMark() { setPauseChecked(false); }

void TransportController::playSong() {
    // After "Стоп" nothing is loaded: the song's owner loads it again, which
    // leaves it paused at 0.
    if (!engine_.hasSong())
        emit songReloadNeeded();
    else
        engine_.PlaySong();
}

void TransportController::menuPlayMelodyClick() {
    engine_.SetSongPosition(0);
    playSong();
}

void TransportController::menuStopMalodyClick() {
    // Stopping clears the mark; StopSong releases both tracks and tells the
    // video window that the song stopped.
    setPauseChecked(false);
    engine_.StopSong();
}

void TransportController::menuPauseMelodyClick() {
    if (pauseChecked_)
        playSong();
    else
        engine_.PauseSong();
    setPauseChecked(!pauseChecked_);
}

void TransportController::SpeedButton1Click() { engine_.PauseSong(); }

void TransportController::ButtonPlusClick() {
    engine_.SwitchPlus();
    emit plusCaptionChanged(plusCaption(engine_.plusActive));
}

void TransportController::SongTrackBarChange(int position, int tag) {
    if (tag != 1)
        engine_.SetSongPosition(position);
}

void TransportController::TempTrackBarChange(int position) { engine_.SetTempo(position); }

void TransportController::TrackBarLevelChange(int position) { engine_.SetLevel(position); }

int32_t TransportController::rewindStep(int clientHeight, int msPerPixel) {
    return int32_t(clientHeight) * (msPerPixel / 2);
}

void TransportController::rewindUpMenuClick(int32_t playPosition, int clientHeight, int msPerPixel) {
    const int32_t step = rewindStep(clientHeight, msPerPixel);
    if (playPosition == 0 || step == 0)
        return;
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
