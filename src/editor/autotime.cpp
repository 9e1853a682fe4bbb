#include "autotime.h"

#include "tapsync.h"
#include "textlines.h"
#include "textutil.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace autotime {

int Plan::sureCount() const { return int(std::count(sure.begin(), sure.end(), 1)); }

std::vector<int64_t> pausesBefore(const std::vector<int64_t>& starts, const std::vector<float>& envelope, int stepMs) {
    std::vector<int64_t> pause(starts.size(), 0);
    if (envelope.empty() || stepMs <= 0) return pause;
    // Typical loudness: the 90th percentile of the envelope.
    std::vector<float> sorted(envelope);
    auto q = sorted.begin() + long(sorted.size() * 9 / 10);
    std::nth_element(sorted.begin(), q, sorted.end());
    const float quiet = kQuietShare * *q;
    const int64_t steps = int64_t(envelope.size()), cap = 2000 / stepMs;
    for (size_t j = 0; j < starts.size(); ++j) {
        int64_t k = std::min(steps, starts[j] / stepMs) - 1, run = 0;
        // The start itself may lie a step or two into the rise.
        while (k >= 0 && run < cap && envelope[size_t(k)] < quiet) {
            ++run;
            --k;
        }
        pause[j] = run * stepMs;
    }
    return pause;
}

std::vector<int> lineLengths(const LyricTimeline& tl) {
    std::vector<int> lines;
    for (int i = 0; i < tl.countLyric(); ++i) {
        const QString& t = tl[i].lyric;
        if (lines.empty() || (!t.isEmpty() && (t[0] == u'/' || t[0] == u'\\'))) lines.push_back(0);
        ++lines.back();
    }
    return lines;
}

Plan plan(const std::vector<int>& lineLengths, const VocalMarks& marks, const std::vector<float>& envelope,
          int stepMs) {
    Plan p;
    std::vector<char> lineFirst;
    for (const int n : lineLengths)
        for (int k = 0; k < n; ++k) lineFirst.push_back(k == 0);
    const size_t S = lineFirst.size();
    if (S == 0) return p;
    std::vector<int64_t> starts;
    std::vector<double> strength;
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks.isStart(i)) {
            starts.push_back(marks.ms[i]);
            strength.push_back(std::clamp(double(marks.strengthAt(i)), 0.0, 1.0));
        }
    const size_t C = starts.size();
    const auto pause = pausesBefore(starts, envelope, stepMs);
    auto gain = [&](size_t i, size_t j) {
        const double full = std::min(1.0, double(pause[j]) / double(kFullPauseMs));
        const double line =
            lineFirst[i] ? full
                         : -std::min(1.0, double(std::max<int64_t>(0, pause[j] - kLinePauseMs)) / double(kFullPauseMs));
        return strength[j] + kLineWeight * line;
    };
    // A start that leads a cluster (another start follows within
    // kClusterMs, none came within kClusterMs before): a consonant and its
    // vowel, of which the consonant starts the syllable.
    std::vector<double> lead(C, 0.0);
    for (size_t j = 0; j < C; ++j) {
        const bool follows = j + 1 < C && starts[j + 1] - starts[j] <= kClusterMs;
        const bool after = j > 0 && starts[j] - starts[j - 1] <= kClusterMs;
        lead[j] = follows && !after ? kLeadBonus : 0.0;
    }
    // The strengths of starts left unused, as prefix sums.
    std::vector<double> skipped(C + 1, 0.0);
    for (size_t j = 0; j < C; ++j) skipped[j + 1] = skipped[j] + kSkipStart * strength[j];
    // D[i][j]: the best score of the first i syllables with start j − 1 the
    // last one used (j = 0: none yet). A syllable goes on a later start at
    // least kMinGapMs after the last one used (two syllables are not sung
    // that close), at most kReach starts further; the starts passed over
    // cost their share; a syllable may also stay without a start. A run of
    // more than kReach starts is passed over whole when nothing can be placed.
    constexpr size_t kReach = 48;
    const double none = -std::numeric_limits<double>::infinity();
    std::vector<double> D((S + 1) * (C + 1), none);
    std::vector<int64_t> from((S + 1) * (C + 1), -1);  // the previous state's j; −2: syllable skipped
    auto at = [&](size_t i, size_t j) -> double& { return D[i * (C + 1) + j]; };
    at(0, 0) = 0;
    for (size_t i = 0; i <= S; ++i) {
        if (i > 0)
            for (size_t j = 0; j <= C; ++j) {
                const double v = at(i - 1, j) - kSkipSyllable;
                if (v > at(i, j)) {
                    at(i, j) = v;
                    from[i * (C + 1) + j] = -2;
                }
            }
        // Passing over kReach starts at once (nothing placed).
        for (size_t j = 0; j + kReach <= C; ++j) {
            const double v = at(i, j) - (skipped[j + kReach] - skipped[j]);
            if (v > at(i, j + kReach)) {
                at(i, j + kReach) = v;
                from[i * (C + 1) + j + kReach] = int64_t(j) | (int64_t(1) << 40);
            }
        }
        if (i == S) break;
        for (size_t j = 0; j <= C; ++j) {
            const double d = at(i, j);
            if (d == none) continue;
            for (size_t k = j; k < C && k < j + kReach; ++k) {
                if (j > 0 && starts[k] - starts[j - 1] < kMinGapMs) continue;
                const double v = d - (skipped[k] - skipped[j]) + gain(i, k) + lead[k];
                if (v > at(i + 1, k + 1)) {
                    at(i + 1, k + 1) = v;
                    from[(i + 1) * (C + 1) + k + 1] = int64_t(j);
                }
            }
        }
    }
    size_t bestJ = 0;
    for (size_t j = 0; j <= C; ++j)
        if (at(S, j) - (skipped[C] - skipped[j]) > at(S, bestJ) - (skipped[C] - skipped[bestJ])) bestJ = j;
    std::vector<int64_t> on(S, -1);
    for (size_t i = S, j = bestJ; i > 0;) {
        const int64_t f = from[i * (C + 1) + j];
        if (f == -2) {
            --i;
        } else if (f >= (int64_t(1) << 40)) {
            j = size_t(f & ((int64_t(1) << 40) - 1));
        } else {
            on[i - 1] = int64_t(j) - 1;
            --i;
            j = size_t(f);
        }
    }
    p.times.assign(S, 0);
    p.placed.assign(S, 0);
    p.sure.assign(S, 0);
    for (size_t i = 0; i < S; ++i)
        if (on[i] >= 0) {
            p.times[i] = starts[size_t(on[i])];
            p.placed[i] = 1;
        }
    // Syllables without a start: spread evenly between the placed ones
    // around them (200 ms apart before the first or after the last).
    for (size_t i = 0; i < S;) {
        if (p.placed[i]) {
            ++i;
            continue;
        }
        size_t e = i;
        while (e < S && !p.placed[e]) ++e;
        const int64_t lo = i > 0 ? p.times[i - 1] : -1, hi = e < S ? p.times[e] : -1;
        for (size_t k = i; k < e; ++k) {
            if (lo >= 0 && hi >= 0)
                p.times[k] = lo + (hi - lo) * int64_t(k - i + 1) / int64_t(e - i + 1);
            else if (lo >= 0)
                p.times[k] = lo + 200 * int64_t(k - i + 1);
            else
                p.times[k] = std::max<int64_t>(1, (hi >= 0 ? hi : 200 * int64_t(e + 1)) - 200 * int64_t(e - k));
        }
        i = e;
    }
    for (size_t i = 1; i < S; ++i) p.times[i] = std::max(p.times[i], p.times[i - 1] + 1);
    // Sure: the whole line was placed and its first syllable followed a pause.
    size_t first = 0;
    for (const int n : lineLengths) {
        const size_t end = first + size_t(n);
        bool whole = true;
        for (size_t k = first; k < end; ++k) whole = whole && p.placed[k];
        if (whole && n > 0 && pause[size_t(on[first])] >= kLinePauseMs)
            for (size_t k = first; k < end; ++k) p.sure[k] = 1;
        first = end;
    }
    return p;
}

LyricTimeline syllablesOfText(const QStringList& lines) {
    StringListLines pane(lines);
    TapSync::prepareSyncText(pane);
    LyricTimeline tl;
    for (int i = 0; i < pane.count(); ++i) {
        QString line = TapSync::collapseSpaces(pane.line(i));
        if (pane.count() == 1 && !line.startsWith(u'/')) line.prepend(u'/');
        while (!textutil::trimmed(line).isEmpty()) {
            const TapSync::Split split = TapSync::takeNextSyllable(line);
            if (!textutil::trimmed(split.token).isEmpty() && textutil::trimmed(split.token) != QStringLiteral("/"))
                tl.appendLyric(split.token, 0, 0);
            line = split.rest;
        }
    }
    return tl;
}

Plan apply(LyricTimeline& tl, const VocalMarks& marks, const std::vector<float>& envelope, int stepMs) {
    const Plan p = plan(lineLengths(tl), marks, envelope, stepMs);
    for (int i = 0; i < tl.countLyric() && size_t(i) < p.times.size(); ++i) {
        tl[i].timeBeg = uint32_t(std::clamp<int64_t>(p.times[size_t(i)], 0, UINT32_MAX));
        tl[i].timeEnd = tl[i].timeBeg;
    }
    return p;
}

}  // namespace autotime
