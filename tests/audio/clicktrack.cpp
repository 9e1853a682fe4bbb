#include "clicktrack.h"

#include "audiooutput.h"
#include "playbackengine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <cstdio>
#include <cstdlib>

namespace fixtures {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kBurstMs = 4.0;
constexpr double kBurstHz = 3000.0;
constexpr float kBurstAmp = 0.5f;
constexpr float kChordAmp = 0.025f;  // per tone, three tones

// Hann window over n samples, value at i.
double hann(int i, int n) { return 0.5 - 0.5 * std::cos(2.0 * kPi * (i + 0.5) / n); }

constexpr double kVowelMs = 80.0;
constexpr double kVowelPitchHz = 180.0;

// A vowel's sample i of n: harmonics of 180 Hz weighted by two formants
// (700 and 1200 Hz), 5 ms raised-cosine attack, 20 ms release.
double vowelSample(int i, int n, int rate) {
    const double t = double(i) / rate;
    double v = 0.0;
    for (int h = 1; h * kVowelPitchHz < 4000.0; ++h) {
        const double f = h * kVowelPitchHz;
        const double w =
            std::exp(-std::pow((f - 700.0) / 250.0, 2)) + 0.6 * std::exp(-std::pow((f - 1200.0) / 300.0, 2)) + 0.05;
        v += w * std::sin(2.0 * kPi * f * t + 0.7 * h);
    }
    const int attack = int(0.005 * rate), release = int(0.020 * rate);
    double env = 1.0;
    if (i < attack)
        env = 0.5 - 0.5 * std::cos(kPi * (i + 0.5) / attack);
    else if (i >= n - release)
        env = 0.5 - 0.5 * std::cos(kPi * (n - i - 0.5) / release);
    return 0.25 * env * v;
}

// Onsets of vowels in a mono signal: the first-difference energy (which
// takes out most of the low chord) averaged over one pitch period centred on
// each sample. Over a whole period the energy does not depend on the phases
// of the harmonics, which the stretcher is free to change; a shorter window
// would ripple with the pitch and put the onset a period early or late. Every
// excursion above a quarter of the loudest one is a syllable, and its onset
// is where the envelope first reaches half that syllable's peak; the window is
// centred, so the envelope does not lag, in the source or in the output.
std::vector<double> vowelOnsets(const std::vector<float>& mono, int rate) {
    const size_t n = mono.size();
    std::vector<double> env(n, 0.0);
    const int w = int(std::lround(rate / kVowelPitchHz));
    std::vector<double> e(n, 0.0);
    for (size_t i = 1; i < n; ++i) {
        const double d = double(mono[i]) - double(mono[i - 1]);
        e[i] = d * d;
    }
    std::vector<double> prefix(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + e[i];
    for (size_t i = 0; i < n; ++i) {
        const size_t a = i >= size_t(w / 2) ? i - size_t(w / 2) : 0;
        const size_t b = std::min(n, a + size_t(w));
        env[i] = (prefix[b] - prefix[a]) / w;
    }
    std::vector<double> slow(n, 0.0);
    const int w20 = int(0.020 * rate);
    double acc = 0.0;
    for (size_t i = 0; i < n; ++i) {
        acc += e[i];
        if (i >= size_t(w20)) acc -= e[i - size_t(w20)];
        slow[i] = acc / w20;
    }
    std::vector<double> found;
    if (n == 0) return found;
    const double slowTop = *std::max_element(slow.begin(), slow.end());
    const double top = *std::max_element(env.begin(), env.end());
    if (top <= 0.0) return found;
    const size_t look = size_t(0.060 * rate);
    size_t i = 0;
    while (i < n) {
        if (env[i] < 0.25 * top) {
            ++i;
            continue;
        }
        double peak = 0.0;
        for (size_t j = i; j < std::min(n, i + look); ++j) peak = std::max(peak, env[j]);
        // Back to where the rise started, then forward to half the peak.
        size_t k = i;
        while (k > 0 && env[k - 1] < env[k] && env[k - 1] >= 0.5 * peak) --k;
        while (k > 0 && env[k] >= 0.5 * peak) --k;
        while (k + 1 < n && env[k + 1] < 0.5 * peak) ++k;
        // env[k] < half <= env[k + 1]: interpolate.
        const double a = env[k], b = env[k + 1];
        found.push_back(double(k) + (b > a ? (0.5 * peak - a) / (b - a) : 0.0));
        // On past this syllable, however far the stretcher drew it out (its
        // level over 20 ms, which the pitch period does not ripple).
        i = std::max(i, k) + look;
        while (i < n && slow[i] >= 0.1 * slowTop) ++i;
    }
    return found;
}

}  // namespace

ClickTrack makeClickTrack(int rate, double seconds, BurstKind kind, uint32_t seed) {
    ClickTrack t;
    t.rate = rate;
    t.kind = kind;
    t.frames = int64_t(seconds * rate);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> gap(250, 349);
    const int burstLen = int(std::lround((kind == BurstKind::Vowel ? kVowelMs : kBurstMs) * rate / 1000.0));
    std::vector<int64_t> starts;
    for (double ms = 150.0; (ms + kBurstMs) * rate / 1000.0 < double(t.frames); ms += gap(gen)) {
        const int64_t start = int64_t(std::lround(ms * rate / 1000.0));
        starts.push_back(start);
        t.onsetsMs.push_back(double(start) * 1000.0 / rate);
        t.centresMs.push_back((double(start) + burstLen / 2.0) * 1000.0 / rate);
    }
    // The bursts, rendered once: the signal looks them up.
    auto burst = std::make_shared<std::vector<float>>(size_t(burstLen) * starts.size());
    std::mt19937 noise(seed * 7919u + 3u);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    for (size_t k = 0; k < starts.size(); ++k)
        for (int i = 0; i < burstLen; ++i) {
            const double w = hann(i, burstLen);
            if (kind == BurstKind::Vowel) {
                (*burst)[k * size_t(burstLen) + size_t(i)] = float(vowelSample(i, burstLen, rate));
                continue;
            }
            const double v = kind == BurstKind::Click ? std::sin(2.0 * kPi * kBurstHz * i / rate) : white(noise);
            (*burst)[k * size_t(burstLen) + size_t(i)] = float(kBurstAmp * w * v);
        }
    auto startsPtr = std::make_shared<std::vector<int64_t>>(std::move(starts));
    t.signal = [rate, burstLen, burst, startsPtr](int64_t i, int) {
        const double s = double(i) / rate;
        float v = kChordAmp * float(std::sin(2 * kPi * 220.0 * s) + std::sin(2 * kPi * 277.18 * s) +
                                    std::sin(2 * kPi * 329.63 * s));
        const auto& st = *startsPtr;
        auto it = std::upper_bound(st.begin(), st.end(), i);
        if (it != st.begin()) {
            const size_t k = size_t(it - st.begin() - 1);
            const int64_t off = i - st[k];
            if (off < burstLen) v += (*burst)[k * size_t(burstLen) + size_t(off)];
        }
        return v;
    };
    if (kind == BurstKind::Vowel) {
        // The true onsets are where the detector finds them in the source
        // itself, so its own lag cancels.
        std::vector<float> mono(size_t(t.frames));
        for (int64_t i = 0; i < t.frames; ++i) mono[size_t(i)] = t.signal(i, 0);
        const std::vector<double> at = vowelOnsets(mono, rate);
        if (at.size() == t.onsetsMs.size())
            for (size_t k = 0; k < at.size(); ++k) {
                t.onsetsMs[k] = at[k] * 1000.0 / rate;
                t.centresMs[k] = t.onsetsMs[k];
            }
    }
    return t;
}

std::vector<double> findBursts(const std::vector<float>& stereo, BurstKind kind) {
    const int rate = 44100;
    const size_t n = stereo.size() / 2;
    std::vector<float> mono(n);
    for (size_t i = 0; i < n; ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    const int len = int(std::lround(kBurstMs * rate / 1000.0));
    // Matched filter output, centred: score[i] belongs to a burst centred at i.
    std::vector<float> score(n, 0.0f);
    if (kind == BurstKind::Click) {
        // Quadrature pair: insensitive to the phase the stretcher gives the burst.
        std::vector<float> ws(static_cast<size_t>(len)), wc(static_cast<size_t>(len));
        for (int i = 0; i < len; ++i) {
            const double w = hann(i, len);
            ws[size_t(i)] = float(w * std::sin(2 * kPi * kBurstHz * i / rate));
            wc[size_t(i)] = float(w * std::cos(2 * kPi * kBurstHz * i / rate));
        }
        for (size_t c = size_t(len / 2); c + size_t(len - len / 2) < n; ++c) {
            const float* x = mono.data() + c - size_t(len / 2);
            float s = 0, co = 0;
            for (int i = 0; i < len; ++i) {
                s += x[i] * ws[size_t(i)];
                co += x[i] * wc[size_t(i)];
            }
            score[c] = std::sqrt(s * s + co * co);
        }
    } else {
        // Energy envelope through the burst's own (squared Hann) shape,
        // after a first difference that takes out most of the low chord.
        std::vector<float> e(n, 0.0f);
        for (size_t i = 1; i < n; ++i) {
            const float d = mono[i] - mono[i - 1];
            e[i] = d * d;
        }
        std::vector<float> w(static_cast<size_t>(len));
        for (int i = 0; i < len; ++i) w[size_t(i)] = float(hann(i, len) * hann(i, len));
        for (size_t c = size_t(len / 2); c + size_t(len - len / 2) < n; ++c) {
            const float* x = e.data() + c - size_t(len / 2);
            float s = 0;
            for (int i = 0; i < len; ++i) s += x[i] * w[size_t(i)];
            score[c] = s;
        }
    }
    const float top = n ? *std::max_element(score.begin(), score.end()) : 0.0f;
    std::vector<double> found;
    if (top <= 0.0f) return found;
    // The threshold follows the loudest burst nearby (within about 1.5 s),
    // not the loudest of the run: a run that changes tempo hears the bursts
    // the stretcher made far weaker than the ones played unstretched.
    const size_t block = size_t(rate / 2);
    std::vector<float> blockTop((n + block - 1) / block, 0.0f);
    for (size_t k = 0; k < n; ++k) blockTop[k / block] = std::max(blockTop[k / block], score[k]);
    auto threshold = [&](size_t at) {
        const size_t b = at / block;
        float local = 0.0f;
        for (size_t k = b >= 3 ? b - 3 : 0; k <= std::min(blockTop.size() - 1, b + 3); ++k)
            local = std::max(local, blockTop[k]);
        return std::max(0.25f * local, 0.02f * top);
    };
    const size_t guard = size_t(0.100 * rate);  // bursts are >= 125 ms apart even at 2x
    size_t i = 0;
    while (i < n) {
        if (score[i] < threshold(i)) {
            ++i;
            continue;
        }
        // The peak of this excursion above the threshold.
        size_t best = i;
        size_t j = i;
        while (j < n && j < i + guard) {
            if (score[j] > score[best]) best = j;
            ++j;
        }
        // Parabolic refinement of the peak.
        double pos = double(best);
        if (best > 0 && best + 1 < n) {
            const double a = score[best - 1], b = score[best], c = score[best + 1];
            const double den = a - 2 * b + c;
            if (den < 0) pos += 0.5 * (a - c) / den;
        }
        found.push_back(pos);
        i = j;
    }
    return found;
}

std::vector<double> findBurstOnsets(const std::vector<float>& stereo, BurstKind kind) {
    if (kind == BurstKind::Vowel) {
        std::vector<float> mono(stereo.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        return vowelOnsets(mono, 44100);
    }
    const double half = std::lround(kBurstMs * 44100 / 1000.0) / 2;
    std::vector<double> found = findBursts(stereo, kind);
    for (double& f : found) f -= half;
    return found;
}

MatchResult matchBursts(const ClickTrack& track, const std::vector<double>& found,
                        const std::vector<TransportPiece>& pieces, const std::vector<PositionSample>& positions,
                        int64_t skipUntilFrame, int64_t endFrame, double toleranceMs) {
    MatchResult r;
    auto pieceAt = [&](double frame) {
        const TransportPiece* p = &pieces.front();
        for (const TransportPiece& q : pieces)
            if (double(q.fromFrame) <= frame) p = &q;
        return p;
    };
    auto predict = [&](double frame) {
        const TransportPiece* p = pieceAt(frame);
        return p->sourceMs + (frame - double(p->fromFrame)) * 1000.0 / 44100.0 * p->factor;
    };
    auto reported = [&](double frame) {
        auto it = std::lower_bound(positions.begin(), positions.end(), frame,
                                   [](const PositionSample& s, double f) { return s.heardFrame < f; });
        if (it == positions.begin()) return it->ms;
        if (it == positions.end()) return positions.back().ms;
        const PositionSample &b = *it, &a = *(it - 1);
        if (b.heardFrame == a.heardFrame) return b.ms;
        return a.ms + (b.ms - a.ms) * (frame - a.heardFrame) / (b.heardFrame - a.heardFrame);
    };
    const double lengthMs = double(track.frames) * 1000.0 / track.rate;
    const size_t count = track.onsetsMs.size();
    // The burst heard last: its index in the track and where it was.
    long lastIndex = -1;
    double lastFrame = 0;
    for (double f : found) {
        if (f < double(skipUntilFrame) || f > double(endFrame)) continue;
        long index = -1;
        const double sinceLastMs = (f - lastFrame) * 1000.0 / 44100.0;
        // After a long stretch without a burst found, or across a tempo
        // change, counting gaps could slip by a burst or more: the burst is
        // then found from the transport's own timeline instead.
        const bool acrossChange = lastIndex >= 0 && pieceAt(f) != pieceAt(lastFrame);
        if (lastIndex >= 0 && count > 2 && (sinceLastMs < 1200.0 || !acrossChange)) {
            // Bursts come in their order, so this is one of the next few; the
            // gaps between them are irregular, so the one whose gap fits the
            // tempo the transport plays at is the one. Within a second after
            // a tempo change any factor between the old and the new fits.
            const TransportPiece* p = pieceAt(f);
            double lo = p->factor, hi = p->factor;
            if (p != &pieces.front() && f - double(p->fromFrame) < 44100.0) {
                lo = std::min(lo, (p - 1)->factor);
                hi = std::max(hi, (p - 1)->factor);
            }
            const double outMs = (f - lastFrame) * 1000.0 / 44100.0;
            // The nearest burst that fits: a burst is seldom missed.
            double bestMiss = 1e300;
            for (long step = 1; step <= 3 && bestMiss > 0.07; ++step) {
                const long k = (lastIndex + step) % long(count);
                double gapMs = track.onsetsMs[size_t(k)] - track.onsetsMs[size_t(lastIndex)];
                if (gapMs <= 0) gapMs += lengthMs;
                const double ratio = outMs > 0 ? gapMs / outMs : 0;
                const double miss = ratio < lo ? (lo - ratio) / lo : ratio > hi ? (ratio - hi) / hi : 0.0;
                if (miss < bestMiss) {
                    bestMiss = miss;
                    index = k;
                }
            }
            if (bestMiss > 0.07) index = -1;
        }
        if (index < 0) {
            // Which burst the transport should be playing here: from the seek
            // target, or after a gap that fits no burst, from the last burst
            // matched at the tempo being played.
            double want = lastIndex < 0 || acrossChange ? predict(f)
                                                        : track.onsetsMs[size_t(lastIndex)] +
                                                              (f - lastFrame) * 1000.0 / 44100.0 * pieceAt(f)->factor;
            want = std::fmod(want, lengthMs);
            if (want < 0) want += lengthMs;
            double bestDist = 1e300;
            for (size_t k = 0; k < count; ++k) {
                if (long(k) == lastIndex) continue;  // a burst is heard once
                const double d = std::fabs(track.onsetsMs[k] - want);
                const double dist = std::min(d, lengthMs - d);
                if (dist < bestDist) {
                    bestDist = dist;
                    index = long(k);
                }
            }
            if (bestDist > toleranceMs) index = -1;
        }
        if (index < 0) {
            ++r.unmatched;
            continue;
        }
        const double truth = track.onsetsMs[size_t(index)];
        const double rep = reported(f);
        r.matches.push_back({f, truth, rep});
        r.errors.push_back(rep - truth);
        lastIndex = index;
        lastFrame = f;
    }
    // Source bursts the transport played in full within the measured window.
    const double a = predict(double(skipUntilFrame)), b = predict(double(endFrame));
    for (double c : track.onsetsMs)
        for (double k = std::floor(a / lengthMs); k * lengthMs <= b; k += 1)
            if (c + k * lengthMs > a + 10 && c + k * lengthMs < b - 10) ++r.expected;
    return r;
}

ErrorStats errorStats(const std::vector<double>& errors) {
    ErrorStats s;
    s.count = int(errors.size());
    if (errors.empty()) return s;
    std::vector<double> a;
    for (double e : errors) {
        a.push_back(std::fabs(e));
        s.bias += e / double(errors.size());
    }
    std::sort(a.begin(), a.end());
    double sum = 0;
    for (double v : a) sum += v;
    s.mean = sum / double(a.size());
    s.max = a.back();
    s.p95 = a[std::min(a.size() - 1, size_t(std::ceil(0.95 * double(a.size()))) - 1)];
    return s;
}

double largestBackwardStep(const std::vector<PositionSample>& positions, const std::vector<int64_t>& allowedAt,
                           double slack) {
    double worst = 0;
    for (size_t i = 1; i < positions.size(); ++i) {
        const double drop = positions[i - 1].ms - positions[i].ms;
        if (drop <= 0) continue;
        bool allowed = false;
        for (int64_t at : allowedAt)
            if (positions[i].heardFrame >= double(at) - slack && positions[i - 1].heardFrame <= double(at) + slack)
                allowed = true;
        if (!allowed) worst = std::max(worst, drop);
    }
    return worst;
}

ClickRunResult runClicks(PlaybackEngine& engine, ManualClockOutput& out, int latency, const ClickTrack& track,
                         const ClickRun& run) {
    ClickRunResult r;
    out.setCapture(false);
    out.captured().clear();
    if (run.usePlus && !engine.plusActive) engine.SwitchPlus();
    engine.SetTempo(run.tempo);
    engine.PlaySong();
    engine.SetSongPosition(run.seekMs);
    out.setCapture(true);
    const int64_t start = out.renderedFrames();
    std::vector<TransportPiece> pieces{{0, double(run.seekMs), 1.0 + run.tempo / 100.0}};
    auto play = [&](double seconds) {
        const int64_t steps = int64_t(seconds * 44100) / run.step;
        for (int64_t i = 0; i < steps; ++i) {
            out.advance(run.step);
            r.positions.push_back({double(out.renderedFrames() - start - latency), double(engine.GetSongPosition())});
        }
    };
    if (run.changeTo != run.tempo) {
        play(run.seconds / 2);
        const int64_t at = out.renderedFrames() - start;
        const double sourceAt = run.seekMs + double(at) * 1000.0 / 44100.0 * (1.0 + run.tempo / 100.0);
        engine.SetTempo(run.changeTo);
        // Where the new tempo is heard is the engine's affair; the matching
        // follows the bursts in their order across it.
        pieces.push_back({at, sourceAt, 1.0 + run.changeTo / 100.0});
        play(run.seconds / 2);
    } else {
        play(run.seconds);
    }
    const int64_t rendered = out.renderedFrames() - start;
    const std::vector<double> found = findBurstOnsets(out.captured(), track.kind);
    // Device frames here count from the seek; the first latency's worth is
    // the audio before it (silence while the queue refills).
    const MatchResult m =
        matchBursts(track, found, pieces, r.positions, 2 * int64_t(latency), rendered - 2 * int64_t(latency));
    r.stats = errorStats(m.errors);
    if (std::getenv("CLICK_DEBUG"))
        for (const BurstMatch& b : m.matches)
            std::fprintf(stderr, "burst at %.0f true %.2f reported %.2f err %.2f\n", b.deviceFrame, b.trueMs,
                         b.reportedMs, b.reportedMs - b.trueMs);
    if (const char* dump = std::getenv("CLICK_DUMP")) {
        if (FILE* f = std::fopen(dump, "wb")) {
            std::fwrite(out.captured().data(), sizeof(float), out.captured().size(), f);
            std::fclose(f);
        }
    }
    r.unmatched = m.unmatched;
    r.expected = m.expected;
    r.backwardStep = largestBackwardStep(r.positions);
    out.setCapture(false);
    return r;
}

}  // namespace fixtures
