#pragma once
// Plays a click track through the playback engine on a PortAudio device (a
// private JACK server), records what the device played, and compares the
// engine's position at the moment each click was played with the click's
// true source time.
#include "clicktrack.h"
#include "jackharness.h"

#include <QByteArray>

#include <string>
#include <vector>

struct DeviceRun {
    bool ok = false;
    std::string why;                 // set when !ok
    std::vector<double> errorsMs;    // position minus true source time, per click played
    double backwardMs = 0.0;         // largest step back of the position between reads
    int clicksPlayed = 0;            // clicks found in the recording
    double reportedLatencyMs = 0.0;  // the stream's reported output latency
    double deviceDelayMs = -1.0;     // delay to the DAC from the device's own times
};

// `song` is `track` encoded (e.g. as WAV); the JACK server must be running.
// Plays `seconds` at `tempo` percent from the start.
DeviceRun playClicksOnDevice(const QByteArray& song, const fixtures::ClickTrack& track, int tempo, double seconds,
                             int framesPerBuffer);

struct ErrorSummary {
    double biasMs = 0.0;                            // mean signed error
    double meanMs = 0.0, p95Ms = 0.0, maxMs = 0.0;  // of |error|
};
ErrorSummary summarise(const std::vector<double>& errorsMs);
