#pragma once
// The pitch the singer holds on each syllable: the median of aubio's yin
// estimates over the syllable, taken on the singer's voice (the plus less the
// aligned minus), as a semitone number with 0 = middle C.
#include "vocalanalysis.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace vocal {

// A syllable's time on the minus: [beginMs, endMs).
struct PitchSpan {
    uint32_t beginMs = 0;
    uint32_t endMs = 0;
};

struct PitchOptions {
    int windowSize = 2048;  // samples at 44.1 kHz (scaled with the rate): two periods of 45 Hz
    int hop = 256;
    double tolerance = 0.15;          // yin's threshold; frames less sure than 1 − tolerance are dropped
    double silenceDb = -50;           // frames quieter than this are dropped
    double minHz = 65, maxHz = 1100;  // the sung range
    double skipShare = 0.15;          // the consonant at a syllable's start is left out
    double voicedShare = 0.3;         // at least this share of the syllable's frames must carry a pitch
};

// Semitone numbers (MIDI note − 60) of each span over the mono signal x;
// nullopt where too few frames carry a pitch.
std::vector<std::optional<int>> medianPitches(const float* x, int64_t n, int rate, const std::vector<PitchSpan>& spans,
                                              const PitchOptions& options = {});

// The same on the singer's voice of a song: the plus aligned to the minus and
// the minus subtracted. False (with a message) when the recordings do not
// match, cannot be decoded, or the work was cancelled.
bool sungPitches(const Mono& minus, const Mono& plus, const std::vector<PitchSpan>& spans,
                 std::vector<std::optional<int>>& out, QString* error = nullptr, const PitchOptions& options = {});
bool sungPitches(const QByteArray& minus, const QByteArray& plus, const std::vector<PitchSpan>& spans,
                 std::vector<std::optional<int>>& out, QString* error = nullptr,
                 const std::atomic<bool>* cancel = nullptr);

}  // namespace vocal
