#pragma once
// Moving timings onto the onsets of the vocal track: tap stamps, dragged
// syllables and "Лирика → Выровнять по вокалу". Onsets are ms, ascending.
//
// One rule for all three: every onset within the window is weighed by its
// strength^kStrengthPower, by kInsideWeight when it lies inside a syllable
// (not its start: its vowel or coda; 0: never snapped to), and by a Gaussian (σ = kSigmaShare · window) of its
// distance from the time given. The best one is taken only when its weight
// reaches kMinWeight and at least kClearRatio times the runner-up's;
// otherwise the time stays where it is.
#include "lyrictimeline.h"
#include "vocalmarks.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vocalsnap {

constexpr int64_t kDefaultWindowMs = 80;
constexpr int kDragSnapPixels = 6;
constexpr double kStrengthPower = 1.0, kInsideWeight = 0.0, kSigmaShare = 0.45;
constexpr double kMinWeight = 0.8, kClearRatio = 3.0;
struct SnapRule {
    double strengthPower = kStrengthPower, insideWeight = kInsideWeight, sigmaShare = kSigmaShare;
    double minWeight = kMinWeight, clearRatio = kClearRatio;
};

// The onset the rule above moves t to, limited to onsets strictly between lo and hi.
std::optional<int64_t> snapTarget(const VocalMarks& marks, int64_t t, int64_t window, int64_t lo = INT64_MIN / 2,
                                  int64_t hi = INT64_MAX / 2, const SnapRule& rule = {});

// The onset nearest to t within ±window (the earlier one on a tie).
std::optional<int64_t> nearestOnset(const std::vector<int64_t>& onsets, int64_t t, int64_t window);
// The same, limited to onsets strictly between lo and hi.
std::optional<int64_t> nearestOnsetBetween(const std::vector<int64_t>& onsets, int64_t t, int64_t window, int64_t lo,
                                           int64_t hi);

// The stamp of a tap heard at `position`: position − delayMs, but after the
// previous tap's stamp when the song went on forward since that tap (at it
// when the position did not change) (`previousPosition`/`previousStamp` < 0: no previous tap), and never
// below 1 ms; then moved by snapTarget within ±window when `marks` is given.
int64_t tapStamp(int64_t position, int delayMs, int64_t previousPosition, int64_t previousStamp,
                 const VocalMarks* marks, int64_t window, const SnapRule& rule = {});

// Moves the start of every syllable first..last by snapTarget within
// ±window, keeping each syllable's duration, never past a neighbour: a
// syllable only moves to an onset after the (new) start of the one before it
// and before the start of the one after it. End times are cut 1 ms before the
// next start. Returns the number of syllables moved.
int alignToOnsets(LyricTimeline& tl, int first, int last, const VocalMarks& marks, int64_t window);

}  // namespace vocalsnap
