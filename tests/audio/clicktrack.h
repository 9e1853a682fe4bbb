#pragma once
// Click tracks for measuring the heard position against an independent truth:
// short 3 kHz Hann bursts (or noise bursts) at irregular, known times over a
// quiet chord. The bursts are found again in the rendered output by a
// matched filter; each one is matched to its source burst by where the
// transport says the output should be (seek target + output time x factor),
// and the engine's reported position at the moment the burst is heard is
// compared with the burst's true source time.
#include "audiofixtures.h"

class PlaybackEngine;
class ManualClockOutput;

#include <cstdint>
#include <vector>

namespace fixtures {

// Click: 4 ms 3 kHz Hann burst; Noise: 4 ms Hann-shaped white noise; Vowel:
// a sung syllable's start (a harmonic tone at 180 Hz with vowel formants,
// 5 ms attack, 80 ms long), whose onset is where its envelope reaches half
// its peak, found by the same detector in the source and in the output.
enum class BurstKind { Click, Noise, Vowel };

struct ClickTrack {
    int rate = 44100;
    int64_t frames = 0;
    BurstKind kind = BurstKind::Click;
    // Start of every burst, in the track's own ms: the moment a listener hears
    // it (the tap is a reaction to the onset).
    std::vector<double> onsetsMs;
    std::vector<double> centresMs;  // centre of every burst (onset + 2 ms)
    Signal signal;                  // stereo
};

// Bursts 4 ms long, every 250..349 ms (a fixed pseudo-random sequence from
// `seed`), starting at 150 ms; chord at -26 dB below them.
ClickTrack makeClickTrack(int rate, double seconds, BurstKind kind = BurstKind::Click, uint32_t seed = 1);

// Centres (in output frames, fractional) of the bursts found in interleaved
// stereo output at 44.1 kHz: where the 4 ms template fits a burst best.
std::vector<double> findBursts(const std::vector<float>& stereo, BurstKind kind);
// The same bursts' onsets: where that best-fitting template starts (for
// vowels: where the envelope reaches half the syllable's peak).
std::vector<double> findBurstOnsets(const std::vector<float>& stereo, BurstKind kind);

// Which piece of the transport produced the output from device frame
// `fromFrame` on: it plays from source time `sourceMs` at `factor` source ms
// per output ms (1 + tempo / 100).
struct TransportPiece {
    int64_t fromFrame;
    double sourceMs;
    double factor;
};

// One heard burst.
struct BurstMatch {
    double deviceFrame;  // where it is in the output
    double trueMs;       // its onset in the source
    double reportedMs;   // the engine's position when that frame was heard
};

struct PositionSample {
    double heardFrame;
    double ms;
};

struct MatchResult {
    std::vector<BurstMatch> matches;
    int unmatched = 0;           // bursts in the output with no source burst near the predicted time
    int expected = 0;            // source bursts the transport should have played in full
    std::vector<double> errors;  // reportedMs - trueMs
};

// Matches the bursts found in the output to the track's bursts. The first
// one is picked by where the transport should be (seek target + output time
// x factor, from `pieces`; within `toleranceMs`); each later one is the next
// burst of the track whose gap from the previous one fits the tempo being
// played (the gaps are irregular, so a missed burst is noticed). Never by the
// engine's position. `positions` (heard frame -> reported ms, in order) gives
// the reported position at the burst's frame by linear interpolation. Only
// bursts between the two frames given count.
MatchResult matchBursts(const ClickTrack& track, const std::vector<double>& found,
                        const std::vector<TransportPiece>& pieces, const std::vector<PositionSample>& positions,
                        int64_t skipUntilFrame, int64_t endFrame, double toleranceMs = 110.0);

struct ErrorStats {
    double mean = 0, p95 = 0, max = 0;  // of |error|
    double bias = 0;                    // mean signed error
    int count = 0;
};
ErrorStats errorStats(const std::vector<double>& errors);

// Largest drop between consecutive reported positions (0 when it never runs
// backwards); drops at frames listed in `allowedAt` (a seek or a wrap, with
// `slack` frames around them) do not count.
double largestBackwardStep(const std::vector<PositionSample>& positions, const std::vector<int64_t>& allowedAt = {},
                           double slack = 0);

// One measured run through the engine on a manual-clock output that captures:
// tempo set, seek to seekMs, play `seconds`; with changeTo != tempo the tempo
// changes to changeTo half-way. `usePlus` switches to the plus first (the
// track given must then be the plus). The position is read every `step`
// output frames.
struct ClickRun {
    int tempo = 0;
    int32_t seekMs = 0;
    int changeTo = 0;
    double seconds = 3.0;
    bool usePlus = false;
    int step = 64;
};
struct ClickRunResult {
    ErrorStats stats;
    int unmatched = 0;
    int expected = 0;
    double backwardStep = 0;  // largest drop of the reported position, ms
    std::vector<PositionSample> positions;
};
// `engine` must have the track loaded (and paused or playing); `latency` is the
// output's declared latency in frames. Leaves the engine playing.
ClickRunResult runClicks(PlaybackEngine& engine, ManualClockOutput& out, int latency, const ClickTrack& track,
                         const ClickRun& run);

}  // namespace fixtures
