#pragma once
// Moving timings onto the onsets of the vocal track: tap stamps, dragged
// syllables and "Лирика → Выровнять по вокалу". Onsets are ms, ascending.
#include "lyrictimeline.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vocalsnap {

constexpr int64_t kDefaultWindowMs = 80;
constexpr int kDragSnapPixels = 6;

// The onset nearest to t within ±window (the earlier one on a tie).
std::optional<int64_t> nearestOnset(const std::vector<int64_t>& onsets, int64_t t, int64_t window);
// The same, limited to onsets strictly between lo and hi.
std::optional<int64_t> nearestOnsetBetween(const std::vector<int64_t>& onsets, int64_t t, int64_t window,
                                           int64_t lo, int64_t hi);

// The stamp of a tap heard at `position`: position − delayMs, but after the
// previous tap's stamp when the song went on forward since that tap (at it
// when the position did not change) (`previousPosition`/`previousStamp` < 0: no previous tap), and never
// below 1 ms; then moved to the nearest onset within ±window when `onsets`
// is given.
int64_t tapStamp(int64_t position, int delayMs, int64_t previousPosition, int64_t previousStamp,
                 const std::vector<int64_t>* onsets, int64_t window);

// Moves the start of every syllable first..last to its nearest onset within
// ±window, keeping each syllable's duration, never past a neighbour: a
// syllable only moves to an onset after the (new) start of the one before it
// and before the start of the one after it. End times are cut 1 ms before the
// next start. Returns the number of syllables moved.
int alignToOnsets(LyricTimeline& tl, int first, int last, const std::vector<int64_t>& onsets, int64_t window);

}  // namespace vocalsnap
