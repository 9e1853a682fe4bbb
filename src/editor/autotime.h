#pragma once
// A first pass of timing without tapping: the syllables of the lyric, line by
// line, placed on the syllable starts found in the voice.
//
// Dynamic programming over syllables × starts (order kept, one syllable per
// start, two syllables at least kMinGapMs apart): placing a syllable on a
// start earns the start's strength, a bonus when the start leads a cluster of
// starts (a consonant before its vowel), and for the first syllable of a line
// a pause of the voice before the start, for another syllable the lack of one;
// a start left unused costs half its strength, a syllable left without a start
// kSkipSyllable. Syllables without a start are spread between their placed
// neighbours.
#include "lyrictimeline.h"
#include "vocalmarks.h"

#include <QStringList>

#include <cstdint>
#include <vector>

namespace autotime {

// A pause of the voice this long scores fully (shorter ones in proportion).
constexpr int64_t kFullPauseMs = 500;
// A pause shorter than this is the gap between two syllables of one line.
constexpr int64_t kLinePauseMs = 250;
constexpr double kLineWeight = 2.0, kSkipStart = 0.5, kSkipSyllable = 1.5;
// Two syllables of a song start at least this far apart.
constexpr int64_t kMinGapMs = 130;
// A start followed within kClusterMs by another (and not itself following
// one) gains kLeadBonus: it is likely the consonant before its vowel.
constexpr int64_t kClusterMs = 150;
constexpr double kLeadBonus = 0.3;
// The voice counts as paused under this share of its typical loudness (a
// reverb's tail stays above a tenth for long).
constexpr float kQuietShare = 0.3f;

struct Plan {
    std::vector<int64_t> times;  // one per syllable, ascending
    std::vector<char> placed;    // on a start (not spread)
    std::vector<char> sure;      // placed, and its line placed whole after a pause
    int sureCount() const;
};

// Silence before every start (ms): how long the voice's level (`envelope`,
// RMS per stepMs) stayed under kQuietShare of its typical loudness right
// before it, at most 2 s.
std::vector<int64_t> pausesBefore(const std::vector<int64_t>& starts, const std::vector<float>& envelope, int stepMs);

// lineLengths: syllables per line, in order.
Plan plan(const std::vector<int>& lineLengths, const VocalMarks& marks, const std::vector<float>& envelope, int stepMs);

// Syllables per line of a timeline (a line starts at "/" or "\").
std::vector<int> lineLengths(const LyricTimeline& tl);

// The untimed syllables of a prepared text (lines split with "=" and spaces,
// as tapping takes them), a line's first syllable marked with "/".
LyricTimeline syllablesOfText(const QStringList& lines);

// Times every syllable of tl by plan(); end times become the start times
// (unknown). Returns the plan (empty when there is nothing to place).
Plan apply(LyricTimeline& tl, const VocalMarks& marks, const std::vector<float>& envelope, int stepMs);

}  // namespace autotime
