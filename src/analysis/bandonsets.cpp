#include "bandonsets.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

int nearestPow2(double samples) {
    int n = 16;
    while (n * 1.5 < samples) n <<= 1;
    return n;
}

}  // namespace

std::vector<SpectralOnset> SpectralOnsets::detect(const Source& source, int64_t n, int rate,
                                                  const SpectralOnsetOptions& o, int threads) {
    std::vector<SpectralOnset> found;
    if (!source || n <= 0 || rate <= 0) return found;
    const int size = nearestPow2(o.frameMs * rate / 1000);
    const int64_t hop = std::max<int64_t>(1, std::llround(o.hopMs * rate / 1000));
    const int64_t frames = n / hop + 1;
    const double hi = std::min(o.highHz, 0.45 * rate), lo = std::max(1.0, o.lowHz);
    if (hi <= lo || frames < 8) return found;
    // Band edges in bins, log-spaced, each at least one bin wide.
    std::vector<int> edge;
    for (int b = 0; b <= o.bands; ++b) {
        const int k = int(std::lround(lo * std::pow(hi / lo, double(b) / o.bands) * size / rate));
        edge.push_back(edge.empty() ? std::max(1, k) : std::max(edge.back() + 1, k));
    }
    while (!edge.empty() && edge.back() > size / 2) edge.pop_back();
    const int bands = int(edge.size()) - 1;
    if (bands < 2) return found;
    std::vector<float> window(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / size));

    // Band energies of the voice (R) and the backing (M) per frame; frame f
    // is centred on sample f·hop.
    std::vector<float> R(size_t(frames * bands)), M(size_t(frames * bands));
    const int parts = std::clamp(threads, 1, 8);
    auto work = [&](int part) {
        // One transform (and plan) per thread; the samples slide by a hop
        // from frame to frame, so the source gives each sample about once.
        aubio_fft_t* fft = new_aubio_fft(uint_t(size));
        fvec_t* in = new_fvec(uint_t(size));
        fvec_t* out = new_fvec(uint_t(size));
        std::vector<float> v(static_cast<size_t>(size)), m(static_cast<size_t>(size));
        auto power = [&](const std::vector<float>& x, float* energy) {
            for (int i = 0; i < size; ++i) in->data[i] = x[size_t(i)] * window[size_t(i)];
            aubio_fft_do_complex(fft, in, out);
            // Real parts at 0..size/2, imaginary parts of bin k at size − k.
            const smpl_t* c = out->data;
            for (int b = 0; b < bands; ++b) {
                double e = 0;
                for (int k = edge[size_t(b)]; k < edge[size_t(b) + 1]; ++k)
                    e += double(c[k]) * c[k] + double(c[size - k]) * c[size - k];
                energy[b] = float(e);
            }
        };
        const int64_t first = frames * part / parts, last = frames * (part + 1) / parts;
        for (int64_t f = first; f < last; ++f) {
            if (f == first || hop >= size) {
                source(f * hop - size / 2, size, v.data(), m.data());
            } else {
                const int keep = size - int(hop);
                std::copy(v.begin() + hop, v.end(), v.begin());
                std::copy(m.begin() + hop, m.end(), m.begin());
                source(f * hop - size / 2 + keep, int(hop), v.data() + keep, m.data() + keep);
            }
            power(v, &R[size_t(f * bands)]);
            power(m, &M[size_t(f * bands)]);
        }
        del_fvec(out);
        del_fvec(in);
        del_aubio_fft(fft);
    };
    std::vector<std::thread> pool;
    for (int p = 1; p < parts; ++p) pool.emplace_back(work, p);
    work(0);
    for (auto& t : pool) t.join();

    // Per band: how much of the backing the subtraction leaves (a low
    // quantile of R/M where the backing is up), and the floor under the
    // voice's own level.
    const int64_t spread = std::llround(o.spreadMs * rate / 1000 / double(hop));
    std::vector<float> gate(size_t(frames * bands));
    double loudest = 0;
    for (int64_t f = 0; f < frames; ++f) {
        double e = 0;
        for (int b = 0; b < bands; ++b) e += R[size_t(f * bands + b)];
        loudest = std::max(loudest, e);
    }
    const double floorAll = std::max(1e-20, loudest * 1e-7 / bands);  // 70 dB under the loudest frame
    std::vector<float> ratios, held(static_cast<size_t>(frames));
    for (int b = 0; b < bands; ++b) {
        double mMax = 0;
        for (int64_t f = 0; f < frames; ++f) mMax = std::max<double>(mMax, M[size_t(f * bands + b)]);
        ratios.clear();
        // A backing far under the floor (or the rounding of the packed
        // transform in a silent one) says nothing about its leftover.
        const double least = std::max(mMax * 1e-3, floorAll);
        for (int64_t f = 0; f < frames; f += 2) {
            const double mv = M[size_t(f * bands + b)];
            if (mv > least) ratios.push_back(float(R[size_t(f * bands + b)] / mv));
        }
        double leak = 0;
        if (ratios.size() >= 16) {
            auto q = ratios.begin() + long(ratios.size() / 5);
            std::nth_element(ratios.begin(), q, ratios.end());
            leak = std::min(1.0f, *q);  // the subtraction leaves at most the backing itself
        }
        // The backing's energy held over ±spread frames (a running maximum).
        for (int64_t f = 0; f < frames; ++f) {
            float mx = 0;
            for (int64_t d = std::max<int64_t>(0, f - spread); d <= std::min(frames - 1, f + spread); ++d)
                mx = std::max(mx, M[size_t(d * bands + b)]);
            held[size_t(f)] = mx;
        }
        for (int64_t f = 0; f < frames; ++f)
            gate[size_t(f * bands + b)] = float(o.gateMargin * leak * held[size_t(f)] + floorAll);
    }
    // Gated log levels and the flux.
    std::vector<float> L(size_t(frames * bands));
    for (size_t i = 0; i < L.size(); ++i) L[i] = float(std::log10(std::max(R[i], gate[i])));
    const int64_t rise = std::max<int64_t>(1, std::llround(o.riseMs * rate / 1000 / double(hop)));
    const int64_t hold = std::max<int64_t>(0, std::llround(o.holdMs * rate / 1000 / double(hop)));
    std::vector<float> flux(size_t(frames), 0.0f);
    for (int64_t f = rise; f < frames; ++f) {
        double s = 0;
        // Against the highest level of a few frames before (so the swing of
        // a voice's pulses or of vibrato is no rise).
        // The levels before are held up to this frame's gate too: a rise of
        // the gate (the backing getting louder) is no rise of the voice.
        for (int b = 0; b < bands; ++b) {
            const float now = L[size_t(f * bands + b)], g = float(std::log10(gate[size_t(f * bands + b)]));
            if (now <= g) continue;
            float ref = std::max(g, L[size_t((f - rise) * bands + b)]);
            for (int64_t k = std::max<int64_t>(0, f - rise - hold); k < f - rise; ++k)
                ref = std::max(ref, L[size_t(k * bands + b)]);
            s += std::max(0.0f, now - ref);
        }
        flux[size_t(f)] = float(s);
    }
    // The novelty of a rise: each band's level over three frames against the
    // highest level it had before, that level falling by decayDbPerMs: the
    // pulses and the fading end of a vowel, and its reverb tail, stay under
    // what the band held a moment ago, while a consonant brings energy where
    // there was none and a syllable after a pause or a dip rises above a
    // level that has fallen meanwhile.
    std::vector<float> novelty(size_t(frames), 0.0f);
    {
        auto smooth = [&](int64_t f, int b) {
            float s3 = 0;
            int c = 0;
            for (int64_t k = std::max<int64_t>(0, f - 1); k <= std::min(frames - 1, f + 1); ++k, ++c)
                s3 += L[size_t(k * bands + b)];
            return s3 / float(c);
        };
        const float fall = float(o.decayDbPerMs / 10 * o.hopMs);
        std::vector<float> past(size_t(bands), -30.0f);
        for (int64_t f = 0; f + rise < frames; ++f) {
            double s = 0;
            for (int b = 0; b < bands; ++b) {
                if (f > 0) past[size_t(b)] = std::max(past[size_t(b)] - fall, smooth(f - 1, b));
                const float now = smooth(f + rise, b), g = float(std::log10(gate[size_t((f + rise) * bands + b)]));
                s += std::max(0.0f, now - std::max(g, past[size_t(b)]));
            }
            novelty[size_t(f)] = float(s);
        }
    }
    // The median of the flux over ±0.5 s, on a coarse grid.
    const int64_t half = std::max<int64_t>(1, rate / 2 / hop), grid = std::max<int64_t>(1, half / 8);
    std::vector<float> med(size_t(frames / grid + 2));
    std::vector<float> tmp;
    for (size_t g = 0; g < med.size(); ++g) {
        const int64_t c = int64_t(g) * grid;
        tmp.assign(flux.begin() + std::clamp<int64_t>(c - half, 0, frames),
                   flux.begin() + std::clamp<int64_t>(c + half, 0, frames));
        if (tmp.empty()) continue;
        std::nth_element(tmp.begin(), tmp.begin() + long(tmp.size() / 2), tmp.end());
        med[g] = tmp[tmp.size() / 2];
    }
    const int64_t gap = std::max<int64_t>(1, std::llround(o.minGapMs * rate / 1000 / double(hop)));
    const int64_t back = std::max<int64_t>(rise + 2, std::llround(40.0 * rate / 1000 / double(hop)));
    std::vector<int> rising;
    for (int64_t f = rise; f < frames; ++f) {
        const float v = flux[size_t(f)];
        if (v < o.threshold || v - med[size_t(f / grid)] < o.threshold / 2) continue;
        bool peak = true;
        for (int64_t d = std::max<int64_t>(0, f - gap / 2); d <= std::min(frames - 1, f + gap / 2) && peak; ++d)
            peak = flux[size_t(d)] < v || (flux[size_t(d)] == v && d >= f);
        if (!peak) continue;
        // The bands that rose, and their summed level back from the peak:
        // the rise starts after the last point where that level still fell
        // (the tail of the sound before, reverb included); the onset is where
        // it first reaches a fifth of the rise (in log terms).
        rising.clear();
        for (int b = 0; b < bands; ++b)
            if (L[size_t(f * bands + b)] - L[size_t((f - rise) * bands + b)] > 0.1f) rising.push_back(b);
        if (rising.empty()) continue;
        auto level = [&](int64_t t) {
            double s = 0;
            for (const int b : rising) s += L[size_t(t * bands + b)];
            return s;
        };
        // The top of the rise: the highest level up to `rise` frames past the peak.
        int64_t top = f;
        for (int64_t t = f; t <= std::min(frames - 1, f + rise); ++t)
            if (level(t) > level(top)) top = t;
        const double tol = 0.02 * double(rising.size());
        int64_t q = f;
        while (q > std::max<int64_t>(0, f - back) && level(q - 1) < level(q) + tol) --q;
        // The lowest point of that stretch.
        int64_t low = q;
        for (int64_t t = q; t <= f; ++t)
            if (level(t) < level(low)) low = t;
        const double l0 = level(low), l1 = level(top), thr = l0 + 0.2 * (l1 - l0);
        int64_t t = low;
        while (t < top && level(t) < thr) ++t;
        double pos = double(t);
        if (t > low) {
            const double a = level(t - 1), b = level(t);
            if (b > a) pos = double(t - 1) + (thr - a) / (b - a);
        }
        // A frame hears a sound once it reaches the window's later half.
        int64_t at = std::max<int64_t>(0, std::llround(pos * double(hop) + size * 0.3));
        {
            // Where the novelty of this rise first reached noveltyShare of
            // its peak: earlier for a consonant that rises slowly out of the
            // tail before it (a hiss that grows), which the rise of the summed
            // level above misses.
            float top = 0;
            int64_t k = f;
            for (int64_t j = std::max<int64_t>(0, f - 2 * rise); j <= std::min(frames - 1, f + rise); ++j)
                if (novelty[size_t(j)] > top) {
                    top = novelty[size_t(j)];
                    k = j;
                }
            while (k > std::max<int64_t>(0, f - back) && novelty[size_t(k - 1)] >= o.noveltyShare * top) --k;
            // Novelty at k compares the level rise frames later.
            at = std::min(at, std::max<int64_t>(0, std::llround(double(k + rise - 1) * double(hop) + size * 0.3)));
        }
        if (!found.empty() && at <= found.back().sample) {
            found.back().flux = std::max(found.back().flux, v);
            found.back().novelty = std::max(found.back().novelty, novelty[size_t(f)]);
            continue;
        }
        float nv = 0;  // the novelty over the rise
        for (int64_t k = std::max<int64_t>(0, f - 2 * rise); k <= std::min(frames - 1, f + rise); ++k)
            nv = std::max(nv, novelty[size_t(k)]);
        found.push_back({at, v, nv});
    }
    return found;
}

std::vector<SpectralOnset> SpectralOnsets::detect(const float* voice, const float* backing, int64_t n, int rate,
                                                  const SpectralOnsetOptions& options, int threads) {
    if (!voice) return {};
    return detect(
        [&](int64_t first, int count, float* v, float* m) {
            for (int i = 0; i < count; ++i) {
                const int64_t k = first + i;
                const bool in = k >= 0 && k < n;
                v[i] = in ? voice[k] : 0.0f;
                m[i] = in && backing ? backing[k] : 0.0f;
            }
        },
        n, rate, options, threads);
}
