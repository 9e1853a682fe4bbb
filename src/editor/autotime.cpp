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

Plan plan(const std::vector<int>& lineLengths, const VocalMarks& marks, const std::vector<float>& envelope, int stepMs) {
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
        const double line = lineFirst[i] ? full
                                         : -std::min(1.0, double(std::max<int64_t>(0, pause[j] - kLinePauseMs)) /
                                                          double(kFullPauseMs));
        return strength[j] + kLineWeight * line;
    };
    // D[i][j]: the best score of the first i syllables on the first j starts.
    const double none = -std::numeric_limits<double>::infinity();
    std::vector<double> D((S + 1) * (C + 1), none);
    std::vector<char> from((S + 1) * (C + 1), 0);  // 1 placed, 2 start skipped, 3 syllable skipped
    auto at = [&](size_t i, size_t j) -> double& { return D[i * (C + 1) + j]; };
    at(0, 0) = 0;
    for (size_t i = 0; i <= S; ++i)
        for (size_t j = 0; j <= C; ++j) {
            double& d = at(i, j);
            char& f = from[i * (C + 1) + j];
            if (i > 0 && j > 0 && at(i - 1, j - 1) + gain(i - 1, j - 1) > d) {
                d = at(i - 1, j - 1) + gain(i - 1, j - 1);
                f = 1;
            }
            if (j > 0 && at(i, j - 1) - kSkipStart * strength[j - 1] > d) {
                d = at(i, j - 1) - kSkipStart * strength[j - 1];
                f = 2;
            }
            if (i > 0 && at(i - 1, j) - kSkipSyllable > d) {
                d = at(i - 1, j) - kSkipSyllable;
                f = 3;
            }
        }
    std::vector<int64_t> on(S, -1);
    for (size_t i = S, j = C; i > 0 || j > 0;) {
        const char f = from[i * (C + 1) + j];
        if (f == 1) on[--i] = int64_t(--j);
        else if (f == 2) --j;
        else --i;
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
