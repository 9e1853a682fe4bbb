/*
 * Finds and scores vocal onsets near a time, then uses them to place tap stamps and to realign a
 * range of syllable starts. nearestOnsetBetween and snapTarget both clip the window to the open
 * interval (lo, hi) and scan the ascending onsets from a binary-searched lower bound. tapStamp and
 * alignToOnsets pass each neighbour's start as lo or hi, so a snapped time never crosses it.
 */
#include "vocalsnap.h"

#include <algorithm>
#include <cmath>

namespace vocalsnap {

std::optional<int64_t> nearestOnsetBetween(const std::vector<int64_t>& onsets, int64_t t, int64_t window, int64_t lo,
                                           int64_t hi) {
    if (window < 0) return std::nullopt;
    // For example t = 100, window = 80, lo = 50, hi = 150 gives from = 51, to = 149.
    const int64_t from = std::max(t - window, lo + 1), to = std::min(t + window, hi - 1);
    if (from > to) return std::nullopt;
    auto it = std::lower_bound(onsets.begin(), onsets.end(), from);
    std::optional<int64_t> best;
    for (; it != onsets.end() && *it <= to; ++it) {
        const int64_t d = *it > t ? *it - t : t - *it;
        // The strict < keeps the earlier onset on a tie: for t = 100 with onsets 90 and 110, 90
        // stays best.
        if (!best || d < (*best > t ? *best - t : t - *best)) best = *it;
        if (*it > t) break;  // later onsets are only further away
    }
    return best;
}

std::optional<int64_t> nearestOnset(const std::vector<int64_t>& onsets, int64_t t, int64_t window) {
    // Halved limits keep lo + 1 and hi - 1 from overflowing.
    return nearestOnsetBetween(onsets, t, window, INT64_MIN / 2, INT64_MAX / 2);
}

std::optional<int64_t> snapTarget(const VocalMarks& marks, int64_t t, int64_t window, int64_t lo, int64_t hi,
                                  const SnapRule& rule) {
    if (window <= 0) return std::nullopt;
    const int64_t from = std::max(t - window, lo + 1), to = std::min(t + window, hi - 1);
    if (from > to) return std::nullopt;
    // With the default share and window 80, sigma is 36: a start of strength 1 at distance 0
    // weighs 1, at distance 36 about 0.61, below kMinWeight.
    const double sigma = rule.sigmaShare * double(window);
    double best = 0, second = 0;
    std::optional<int64_t> at;
    for (auto it = std::lower_bound(marks.ms.begin(), marks.ms.end(), from); it != marks.ms.end() && *it <= to; ++it) {
        const size_t i = size_t(it - marks.ms.begin());
        const double d = double(*it - t);
        const double w = std::pow(std::max(0.0f, marks.strengthAt(i)), rule.strengthPower) *
                         (marks.isStart(i) ? 1.0 : rule.insideWeight) * std::exp(-d * d / (2 * sigma * sigma));
        if (w > best) {
            second = best;
            best = w;
            at = *it;
        } else if (w > second) {
            second = w;
        }
    }
    // With best 1.0 and runner-up 0.4, 1.0 is below 3 × 0.4, so nothing is snapped.
    if (!at || best < rule.minWeight || best < rule.clearRatio * second) return std::nullopt;
    return at;
}

int64_t tapStamp(int64_t position, int delayMs, int64_t previousPosition, int64_t previousStamp,
                 const VocalMarks* onsets, int64_t window, const SnapRule& rule) {
    int64_t t = std::max<int64_t>(1, position - delayMs);
    const bool forward = previousPosition >= 0 && previousStamp >= 0 && position >= previousPosition;
    // A later tap stays after the previous one (a tap at the same
    // millisecond would be inserted before it and swap the syllables).
    const int64_t floor = forward ? previousStamp + (position > previousPosition ? 1 : 0) : 0;
    if (forward) t = std::max(t, floor);
    if (onsets) {
        // One below floor, because snapTarget takes only onsets strictly above lo, so the floor
        // itself stays reachable.
        const int64_t lo = forward ? floor - 1 : 0;
        if (const auto o = snapTarget(*onsets, t, window, lo, INT64_MAX / 2, rule)) t = *o;
    }
    return t;
}

int alignToOnsets(LyricTimeline& tl, int first, int last, const VocalMarks& onsets, int64_t window) {
    const int n = tl.countLyric();
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    if (first > last || onsets.empty()) return 0;
    int moved = 0;
    // -1 lets the first syllable snap to an onset at 0 ms.
    int64_t prevStart = first > 0 ? int64_t(tl[first - 1].timeBeg) : -1;
    for (int i = first; i <= last; ++i) {
        TMyLyric& s = tl[i];
        const int64_t beg = s.timeBeg;
        // The next syllable's start as it is now (it moves only later, and
        // only to after this one's new start).
        const int64_t next = i + 1 < n ? int64_t(tl[i + 1].timeBeg) : INT64_MAX / 2;
        const auto o = snapTarget(onsets, beg, window, prevStart, next);
        if (o && *o != beg) {
            const int64_t d = *o - beg;
            s.timeBeg = uint32_t(*o);
            // The end moves by the same amount, but never before the new start.
            s.timeEnd = uint32_t(std::max<int64_t>(*o, int64_t(s.timeEnd) + d));
            ++moved;
        }
        prevStart = s.timeBeg;
    }
    // Ends that now reach into the next syllable stop 1 ms before it.
    for (int i = std::max(first - 1, 0); i <= last && i + 1 < n; ++i) {
        TMyLyric& s = tl[i];
        const uint32_t next = tl[i + 1].timeBeg;
        // Skipped when both start together, where next - 1 would end before the start.
        if (s.timeEnd >= next && next > s.timeBeg) s.timeEnd = next - 1;
        if (s.timeEnd < s.timeBeg) s.timeEnd = s.timeBeg;
    }
    return moved;
}

}  // namespace vocalsnap
