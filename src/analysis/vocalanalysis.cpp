#include "vocalanalysis.h"

#include "audiosource.h"
#include "onsetdetector.h"
#include "bandonsets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

namespace vocal {

namespace {

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Threads for the analysis: the count asked for, else the machine's cores,
// at most four.
int workerCount(int asked = 0) {
    const unsigned h = std::thread::hardware_concurrency();
    return std::clamp(asked > 0 ? asked : h == 0 ? 2 : int(h), 1, 4);
}

// Runs fn(part) for every part in [0, parts), each on its own thread (part 0
// on the calling one), and returns when all are done.
template <class F>
void inParallel(int parts, const F& fn) {
    std::vector<std::thread> threads;
    for (int p = 1; p < parts; ++p) threads.emplace_back([&fn, p] { fn(p); });
    fn(0);
    for (auto& t : threads) t.join();
}

// In-place iterative radix-2 FFT on separate real and imaginary parts; size a
// power of two. The twiddles come from one table of the largest stage.
void fft(std::vector<double>& re, std::vector<double>& im, bool inverse) {
    const size_t n = re.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    std::vector<double> cr(n / 2), ci(n / 2);
    for (size_t k = 0; k < n / 2; ++k) {
        const double ang = 2 * M_PI * double(k) / double(n) * (inverse ? 1 : -1);
        cr[k] = std::cos(ang);
        ci[k] = std::sin(ang);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t half = len / 2, stride = n / len;
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < half; ++k) {
                const double wr = cr[k * stride], wi = ci[k * stride];
                const size_t a = i + k, b = a + half;
                const double vr = re[b] * wr - im[b] * wi, vi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - vr;
                im[b] = im[a] - vi;
                re[a] += vr;
                im[a] += vi;
            }
    }
    if (inverse)
        for (size_t k = 0; k < n; ++k) {
            re[k] /= double(n);
            im[k] /= double(n);
        }
}

size_t pow2AtLeast(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Mean of each group of `factor` samples (a crude low-pass before decimation).
std::vector<float> decimate(const std::vector<float>& x, int factor) {
    std::vector<float> y(x.size() / size_t(factor));
    for (size_t i = 0; i < y.size(); ++i) {
        float s = 0;
        for (int k = 0; k < factor; ++k) s += x[i * size_t(factor) + size_t(k)];
        y[i] = s / float(factor);
    }
    return y;
}

// Start positions of the analysis windows: evenly spread, skipping the
// quietest half of the candidates so silent intros give no vote.
std::vector<int64_t> windowStarts(const std::vector<float>& m, int64_t win, int64_t margin, int count) {
    std::vector<int64_t> starts;
    const int64_t n = int64_t(m.size());
    if (n < win + 2 * margin) {
        if (n >= win) starts.push_back((n - win) / 2);
        return starts;
    }
    const int candidates = count * 2;
    std::vector<std::pair<double, int64_t>> cand;
    for (int c = 0; c < candidates; ++c) {
        const int64_t s = margin + (n - win - 2 * margin) * c / std::max(1, candidates - 1);
        double e = 0;
        for (int64_t i = s; i < s + win; i += 4) e += double(m[size_t(i)]) * m[size_t(i)];
        cand.push_back({e, s});
    }
    std::sort(cand.begin(), cand.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (int c = 0; c < count && c < int(cand.size()); ++c)
        if (cand[size_t(c)].first > 0) starts.push_back(cand[size_t(c)].second);
    return starts;
}

// Sum over windows of the normalised cross-correlation of m (window) against
// p (window ± maxLag), for every lag in [−maxLag, maxLag]. The windows are
// shared among the threads; each window takes one forward transform of both
// signals at once (m real, p imaginary) and one inverse.
std::vector<double> windowedCorrelation(const std::vector<float>& m, const std::vector<float>& p,
                                        const std::vector<int64_t>& starts, int64_t win, int64_t maxLag, int threads) {
    const size_t n = pow2AtLeast(size_t(win + 2 * maxLag));
    const int parts = std::min<int>(workerCount(threads), int(starts.size()));
    std::vector<std::vector<double>> sums(size_t(std::max(parts, 1)), std::vector<double>(size_t(2 * maxLag + 1), 0.0));
    inParallel(std::max(parts, 1), [&](int part) {
        std::vector<double> re(n), im(n), cr(n), ci(n);
        std::vector<double>& sum = sums[size_t(part)];
        for (size_t w = size_t(part); w < starts.size(); w += size_t(std::max(parts, 1))) {
            const int64_t s = starts[w];
            std::fill(re.begin(), re.end(), 0.0);
            std::fill(im.begin(), im.end(), 0.0);
            double em = 0, ep = 0;
            for (int64_t i = 0; i < win; ++i) {
                const double v = m[size_t(s + i)];
                re[size_t(i)] = v;
                em += v * v;
            }
            for (int64_t i = 0; i < win + 2 * maxLag; ++i) {
                const int64_t j = s - maxLag + i;
                const double v = (j >= 0 && j < int64_t(p.size())) ? p[size_t(j)] : 0.0;
                im[size_t(i)] = v;
                ep += v * v;
            }
            if (em <= 0 || ep <= 0) continue;
            fft(re, im, false);
            // Z = A + iB with A, B the spectra of the two real signals:
            // A[k] = (Z[k] + conj Z[n−k]) / 2, B[k] = (Z[k] − conj Z[n−k]) / 2i;
            // the correlation's spectrum is conj(A)·B.
            for (size_t k = 0; k < n; ++k) {
                const size_t q = (n - k) & (n - 1);
                const double ar = (re[k] + re[q]) / 2, ai = (im[k] - im[q]) / 2;
                const double br = (im[k] + im[q]) / 2, bi = -(re[k] - re[q]) / 2;
                cr[k] = ar * br + ai * bi;
                ci[k] = ar * bi - ai * br;
            }
            fft(cr, ci, true);
            // The plus segment covers about (win + 2·maxLag) samples; scale by the
            // energies so loud windows do not outvote the rest.
            const double norm = std::sqrt(em * ep * double(win) / double(win + 2 * maxLag));
            for (int64_t k = 0; k <= 2 * maxLag; ++k) sum[size_t(k)] += cr[size_t(k)] / norm;
        }
    });
    for (size_t t = 1; t < sums.size(); ++t)
        for (size_t k = 0; k < sums[0].size(); ++k) sums[0][k] += sums[t][k];
    return sums[0];
}

double dotAtLag(const std::vector<float>& m, const std::vector<float>& p, int64_t s, int64_t win, int64_t lag) {
    double acc = 0;
    const int64_t np = int64_t(p.size());
    const int64_t lo = std::max<int64_t>(0, -(s + lag)), hi = std::min<int64_t>(win, np - (s + lag));
    for (int64_t i = lo; i < hi; ++i) acc += double(m[size_t(s + i)]) * p[size_t(s + i + lag)];
    return acc;
}

}  // namespace

bool decodeMono(const char* data, int64_t size, Mono& out, QString* error, const std::atomic<bool>* cancel,
                const std::function<void(double)>& progress) {
    out = Mono{};
    auto src = openAudioSource(data, size);
    if (!src || src->channels() <= 0 || src->sampleRate() <= 0) {
        if (error) *error = QStringLiteral("это не звуковой файл");
        return false;
    }
    const int ch = src->channels();
    const int64_t total = std::max<int64_t>(0, src->lengthFrames());
    out.rate = src->sampleRate();
    constexpr int64_t kChunk = 16384;
    // Mono is read straight into place (the length is known, so the vector is
    // never copied to grow); more channels, and anything past the stated
    // length, through a buffer.
    out.samples.resize(size_t(total));
    std::vector<float> buf(size_t(kChunk * ch));
    int64_t have = 0;
    for (;;) {
        if (cancelled(cancel)) {
            if (error) *error = QStringLiteral("отменено");
            out = Mono{};
            return false;
        }
        const int64_t room = int64_t(out.samples.size()) - have;
        const bool direct = ch == 1 && room > 0;
        const int64_t got =
            src->read(direct ? out.samples.data() + have : buf.data(), direct ? std::min(kChunk, room) : kChunk);
        if (got <= 0) break;
        if (!direct) {
            if (room < got) out.samples.resize(size_t(have + got));
            float* dst = out.samples.data() + have;
            for (int64_t f = 0; f < got; ++f) {
                float s = 0;
                for (int c = 0; c < ch; ++c) s += buf[size_t(f * ch + c)];
                dst[f] = s / float(ch);
            }
        }
        have += got;
        if (progress && total > 0) progress(std::min(1.0, double(have) / double(total)));
    }
    out.samples.resize(size_t(have));
    return true;
}

std::vector<float> resampleLinear(const std::vector<float>& in, int fromRate, int toRate) {
    if (fromRate == toRate || fromRate <= 0 || toRate <= 0 || in.empty()) return in;
    const size_t n = size_t(double(in.size()) * toRate / fromRate);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double pos = double(i) * fromRate / toRate;
        const size_t k = size_t(pos);
        const double f = pos - double(k);
        const float a = in[std::min(k, in.size() - 1)], b = in[std::min(k + 1, in.size() - 1)];
        out[i] = float(a + (b - a) * f);
    }
    return out;
}

Alignment alignPlusToMinus(const std::vector<float>& minus, const std::vector<float>& plus, int rate,
                           const AlignOptions& options) {
    Alignment a;
    if (rate <= 0 || minus.size() < 64 || plus.size() < 64) return a;

    // Coarse search at a low rate over the whole lag range.
    constexpr int kDecim = 8;
    std::vector<float> md, pd;
    inParallel(std::min(2, workerCount(options.threads)), [&](int part) {
        for (int k = part; k < 2; k += std::min(2, workerCount(options.threads)))
            (k == 0 ? md : pd) = decimate(k == 0 ? minus : plus, kDecim);
    });
    const int64_t maxLagD = std::max<int64_t>(1, int64_t(options.maxLagSeconds * rate / kDecim));
    const int64_t winD = std::clamp<int64_t>(int64_t(options.windowSeconds * rate / kDecim), 16,
                                             std::max<int64_t>(16, int64_t(md.size())));
    const auto startsD = windowStarts(md, std::min<int64_t>(winD, int64_t(md.size())), maxLagD, options.windows);
    if (startsD.empty()) return a;
    const auto corr =
        windowedCorrelation(md, pd, startsD, std::min<int64_t>(winD, int64_t(md.size())), maxLagD, options.threads);
    const size_t best = size_t(std::max_element(corr.begin(), corr.end()) - corr.begin());
    const int64_t coarse = (int64_t(best) - maxLagD) * kDecim;

    // Fine search at the full rate around the coarse lag.
    const int64_t win = std::min<int64_t>(int64_t(options.windowSeconds * rate), int64_t(minus.size()));
    std::vector<int64_t> starts;
    for (const int64_t s : startsD) starts.push_back(std::min<int64_t>(s * kDecim, int64_t(minus.size()) - win));
    // The lags are shared among the threads.
    const int64_t lags = 4 * kDecim + 1;
    const int parts = workerCount(options.threads);
    std::vector<double> values(size_t(lags), 0.0);
    inParallel(parts, [&](int part) {
        for (int64_t l = part; l < lags; l += parts) {
            double v = 0;
            for (const int64_t s : starts) v += dotAtLag(minus, plus, s, win, coarse - 2 * kDecim + l);
            values[size_t(l)] = v;
        }
    });
    // The earliest of equal values, as a scan from the lowest lag finds it.
    a.offset = coarse - 2 * kDecim + int64_t(std::max_element(values.begin(), values.end()) - values.begin());

    // Least-squares gain and the residual ratio over the overlap, the overlap
    // split among the threads.
    const int64_t nm = int64_t(minus.size()), np = int64_t(plus.size());
    const int64_t lo = std::max<int64_t>(0, -a.offset), hi = std::min<int64_t>(nm, np - a.offset);
    std::vector<std::array<double, 3>> part3(size_t(parts), std::array<double, 3>{0, 0, 0});
    inParallel(parts, [&](int part) {
        const int64_t from = lo + (hi - lo) * part / parts, to = lo + (hi - lo) * (part + 1) / parts;
        double mm = 0, pm = 0, pp = 0;
        for (int64_t i = from; i < to; ++i) {
            const double m = minus[size_t(i)], p = plus[size_t(i + a.offset)];
            mm += m * m;
            pm += p * m;
            pp += p * p;
        }
        part3[size_t(part)] = {mm, pm, pp};
    });
    double mm = 0, pm = 0, pp = 0;
    for (const auto& t : part3) {
        mm += t[0];
        pm += t[1];
        pp += t[2];
    }
    if (mm <= 0 || pp <= 0) return a;
    a.gain = pm / mm;
    const double residual = std::max(0.0, pp - 2 * a.gain * pm + a.gain * a.gain * mm);
    a.residualRatio = residual / pp;
    a.correlation = std::clamp(pm / std::sqrt(mm * pp), 0.0, 1.0);
    a.valid = true;
    return a;
}

std::vector<float> subtractAligned(const std::vector<float>& minus, const std::vector<float>& plus,
                                   const Alignment& a) {
    std::vector<float> r(minus.size(), 0.0f);
    const int64_t np = int64_t(plus.size());
    const float g = float(a.gain);
    for (size_t i = 0; i < minus.size(); ++i) {
        const int64_t j = int64_t(i) + a.offset;
        if (j >= 0 && j < np) r[i] = plus[size_t(j)] - g * minus[i];
    }
    return r;
}

std::vector<float> rmsEnvelope(const float* x, int64_t n, int rate, int stepMs) {
    std::vector<float> env;
    if (!x || n <= 0 || rate <= 0 || stepMs <= 0) return env;
    const int64_t len = int64_t(std::ceil(double(n) * 1000.0 / rate / stepMs));
    env.reserve(size_t(len));
    for (int64_t k = 0; k < len; ++k) {
        const int64_t a = k * stepMs * rate / 1000, b = std::min(n, (k + 1) * stepMs * rate / 1000);
        double s = 0;
        for (int64_t i = a; i < b; ++i) s += double(x[i]) * x[i];
        env.push_back(b > a ? float(std::sqrt(s / double(b - a))) : 0.0f);
    }
    return env;
}

namespace {

// The envelope and onsets of the residual plus − gain·minus, without keeping
// the residual itself: the song is cut into one part per thread, each part
// computes its residual piece by piece for its envelope steps and for the
// voice band filter. The band filter and aubio start a second early and run
// half a second past the part's end, so their state at the cut is what one
// pass over the whole song would have; an onset belongs to the part its
// (band) sample falls in.
void residualTrack(const std::vector<float>& minus, const std::vector<float>& plus, int rate,
                   const AnalysisOptions& options, const std::atomic<bool>* cancel, VocalTrack& t) {
    const int64_t n = int64_t(minus.size()), np = int64_t(plus.size());
    const Alignment& al = t.alignment;
    const float g = float(al.gain);
    // The same value subtractAligned gives for sample i.
    auto residualAt = [&](int64_t i) {
        const int64_t j = i + al.offset;
        return (j >= 0 && j < np) ? plus[size_t(j)] - g * minus[size_t(i)] : 0.0f;
    };
    const int stepMs = t.stepMs;
    const int64_t steps = n > 0 ? int64_t(std::ceil(double(n) * 1000.0 / rate / stepMs)) : 0;
    t.source = VocalTrack::Source::Residual;
    t.envelope.assign(size_t(steps), 0.0f);

    OnsetOptions oo;
    oo.method = options.onsetMethod;
    const BandFilter probe(rate, oo);
    const int factor = probe.factor(), bandRate = probe.outRate();
    // Parts start on the frame grids of the whole song (aubio's hop and the
    // step of the analysis of sung-on syllables, in band samples).
    const int64_t grid = int64_t(factor) * std::lcm(std::max(1, oo.hopSize), std::max(1, oo.sungOnHop));
    const int parts = n >= int64_t(rate) * 8 ? workerCount(options.threads) : 1;
    std::vector<int64_t> cut(size_t(parts) + 1);  // band samples
    for (int part = 0; part <= parts; ++part)
        cut[size_t(part)] = part == parts ? (n + factor - 1) / factor : (n * part / parts) / grid * grid / factor;
    struct Piece {
        int64_t first = 0;  // band sample of band[0]
        std::vector<float> band;
        float peak = 0;
        std::vector<int64_t> onsets;  // band samples
    };
    std::vector<Piece> pieces(static_cast<size_t>(parts));

    inParallel(parts, [&](int part) {
        // Envelope steps of this part.
        const int64_t k0 = steps * part / parts, k1 = steps * (part + 1) / parts;
        for (int64_t k = k0; k < k1; ++k) {
            if ((k & 1023) == 0 && cancelled(cancel)) return;
            const int64_t a = k * stepMs * rate / 1000, b = std::min(n, (k + 1) * stepMs * rate / 1000);
            double sum = 0;
            for (int64_t i = a; i < b; ++i) {
                const float r = residualAt(i);
                sum += double(r) * r;
            }
            t.envelope[size_t(k)] = b > a ? float(std::sqrt(sum / double(b - a))) : 0.0f;
        }
        // The voice band of [cut − 1 s, next cut + 0.5 s).
        Piece& pc = pieces[size_t(part)];
        const int64_t lead = (int64_t(rate) + grid - 1) / grid * grid;
        const int64_t from = std::max<int64_t>(0, cut[size_t(part)] * factor - lead);
        const int64_t to = std::min<int64_t>(n, cut[size_t(part) + 1] * factor + rate / 2);
        pc.first = from / factor;
        BandFilter filter(rate, oo);
        pc.band.reserve(size_t((to - from) / factor + 1));
        constexpr int64_t kBlock = 8192;
        float buf[kBlock];
        for (int64_t i = from; i < to; i += kBlock) {
            if (cancelled(cancel)) return;
            const int64_t len = std::min(kBlock, to - i);
            for (int64_t k = 0; k < len; ++k) buf[k] = residualAt(i + k);
            filter.push(buf, len, pc.band);
        }
        for (const float v : pc.band) pc.peak = std::max(pc.peak, std::fabs(v));
    });
    if (cancelled(cancel)) return;
    t.envelopePeak = t.envelope.empty() ? 0.0f : *std::max_element(t.envelope.begin(), t.envelope.end());

    // Onsets over the wide band, each band gated by what the aligned minus
    // can leave there; then syllables sung on from the one before (a change
    // of pitch or vowel without a rise), away from those onsets.
    std::vector<SpectralOnset> wide = SpectralOnsets::detect(
        [&](int64_t first, int count, float* v, float* m) {
            for (int i = 0; i < count; ++i) {
                const int64_t k = first + i;
                const bool in = k >= 0 && k < n;
                v[i] = in ? residualAt(k) : 0.0f;
                m[i] = in ? g * minus[size_t(k)] : 0.0f;
            }
        },
        n, rate, SpectralOnsetOptions{}, workerCount(options.threads));
    if (cancelled(cancel)) return;
    float peak = 0;
    for (const Piece& pc : pieces) peak = std::max(peak, pc.peak);
    // The wide-band onsets in ms, their flux and novelty relative to the
    // strong onsets of the song (the 90th percentile is 1), grouped into
    // syllables.
    auto p90 = [](std::vector<float> v) {
        if (v.empty()) return 1.0f;
        auto q = v.begin() + long(v.size() * 9 / 10);
        std::nth_element(v.begin(), q, v.end());
        return std::max(*q, 1e-6f);
    };
    std::vector<float> fl, nv;
    for (const SpectralOnset& o : wide) {
        fl.push_back(o.flux);
        nv.push_back(o.novelty);
    }
    const float fluxRef = p90(fl), noveltyRef = p90(nv);
    std::vector<int64_t> wideMs;
    std::vector<float> strength, novelty;
    for (const SpectralOnset& o : wide) {
        const int64_t ms = std::llround(double(o.sample) * 1000.0 / rate);
        if (!wideMs.empty() && ms <= wideMs.back()) continue;
        wideMs.push_back(ms);
        strength.push_back(std::min(1.0f, o.flux / fluxRef));
        novelty.push_back(o.novelty / noveltyRef);
    }
    const VocalMarks wideMarks = syllableMarks(wideMs, strength, novelty);
    std::vector<int64_t> sungMs;  // syllables sung on: starts though nothing rises
    if (oo.sungOn && peak > 0) {
        std::vector<std::vector<int64_t>> sung(pieces.size());
        inParallel(parts, [&](int part) {
            Piece& pc = pieces[size_t(part)];
            std::vector<int64_t> level;  // the wide-band onsets in this piece's band samples
            for (const SpectralOnset& o : wide) {
                const int64_t b = o.sample / factor - pc.first;
                if (b >= 0 && b < int64_t(pc.band.size())) level.push_back(b);
            }
            for (const int64_t at :
                 OnsetDetector::sungOnsets(pc.band.data(), int64_t(pc.band.size()), bandRate, 1.0f / peak, oo, level)) {
                const int64_t b = pc.first + at;
                if (b >= cut[size_t(part)] && b < cut[size_t(part) + 1]) sung[size_t(part)].push_back(b);
            }
        });
        for (const auto& v : sung)
            for (const int64_t b : v) sungMs.push_back(std::llround(double(b) * 1000.0 / bandRate));
        std::sort(sungMs.begin(), sungMs.end());
    }
    // Both kinds in one list; a syllable sung on starts where no syllable
    // started within kJoinGapMs before. Its strength is the threshold the
    // wide-band onsets must reach.
    const float weak = std::min(1.0f, float(SpectralOnsetOptions{}.threshold) / fluxRef);
    size_t w = 0, q = 0;
    int64_t lastStart = INT64_MIN / 2;
    while (w < wideMarks.size() || q < sungMs.size()) {
        const bool fromWide = q >= sungMs.size() || (w < wideMarks.size() && wideMarks.ms[w] <= sungMs[q]);
        const int64_t ms = fromWide ? wideMarks.ms[w] : sungMs[q];
        if (!t.marks.ms.empty() && ms <= t.marks.ms.back()) {
            (fromWide ? w : q)++;
            continue;
        }
        const bool start = fromWide ? wideMarks.isStart(w) : ms - lastStart > kJoinGapMs;
        t.marks.ms.push_back(ms);
        t.marks.strength.push_back(fromWide ? wideMarks.strengthAt(w) : weak);
        t.marks.start.push_back(start ? 1 : 0);
        if (start) lastStart = ms;
        (fromWide ? w : q)++;
    }
    t.onsets = t.marks.ms;
}

}  // namespace

VocalMarks syllableMarks(const std::vector<int64_t>& ms, const std::vector<float>& strength,
                         const std::vector<float>& novelty) {
    VocalMarks m;
    m.ms = ms;
    m.strength.resize(ms.size());
    m.start.assign(ms.size(), 0);
    for (size_t i = 0; i < ms.size(); ++i) m.strength[i] = i < strength.size() ? strength[i] : 1.0f;
    auto novel = [&](size_t i) { return i < novelty.size() ? novelty[i] : 1.0f; };
    int64_t last = INT64_MIN / 2;  // the last start
    bool any = false;
    for (size_t a = 0; a < ms.size(); ++a) {
        // An anchor: the strongest onset within kAnchorReachMs either side.
        const float v = m.strength[a];
        if (v < kAnchorStrength) continue;
        bool anchor = true;
        for (size_t j = a; j-- > 0 && ms[a] - ms[j] <= kAnchorReachMs && anchor;) anchor = m.strength[j] < v;
        for (size_t j = a + 1; j < ms.size() && ms[j] - ms[a] <= kAnchorReachMs && anchor; ++j)
            anchor = m.strength[j] <= v;
        if (!anchor) continue;
        // Its syllable starts at the earliest onset up to kLeadMs before it
        // that brought something new (its consonant), else at the anchor.
        size_t s = a;
        for (size_t k = a; k-- > 0 && ms[a] - ms[k] <= kLeadMs && ms[k] > last + kMinStartGapMs;)
            if (m.strength[k] >= kLeadStrength && novel(k) >= kLeadNovelty) s = k;
        if (any && ms[s] <= last + kMinStartGapMs) continue;
        m.start[s] = 1;
        m.strength[s] = std::max(m.strength[s], v);
        last = ms[s];
        any = true;
    }
    return m;
}

VocalTrack analyzeDecoded(const Mono& minus, const Mono* plus, const AnalysisOptions& options,
                          const std::atomic<bool>* cancel) {
    VocalTrack t;
    t.lengthMs = minus.rate > 0 ? int64_t(minus.samples.size()) * 1000 / minus.rate : 0;
    auto keepEnvelope = [&](const std::vector<float>& x, int rate, VocalTrack::Source source) {
        t.source = source;
        t.envelope = rmsEnvelope(x.data(), int64_t(x.size()), rate, t.stepMs);
        t.envelopePeak = t.envelope.empty() ? 0.0f : *std::max_element(t.envelope.begin(), t.envelope.end());
    };
    if (!plus || plus->samples.empty()) {
        keepEnvelope(minus.samples, minus.rate, VocalTrack::Source::Minus);
        return t;
    }
    std::vector<float> resampled;
    const std::vector<float>* p = &plus->samples;
    if (plus->rate != minus.rate) {
        resampled = resampleLinear(plus->samples, plus->rate, minus.rate);
        p = &resampled;
    }
    t.alignment = alignPlusToMinus(minus.samples, *p, minus.rate, options.align);
    if (cancelled(cancel)) return t;
    if (!t.alignment.valid || t.alignment.residualRatio > kMismatchRatio) {
        t.mismatch = true;
        keepEnvelope(plus->samples, plus->rate, VocalTrack::Source::Plus);
        return t;
    }
    residualTrack(minus.samples, *p, minus.rate, options, cancel, t);
    return t;
}

bool analyzeVocal(const QByteArray& minus, const QByteArray& plus, VocalTrack& out, QString* error,
                  const AnalysisOptions& options, const std::atomic<bool>* cancel,
                  const std::function<void(double)>& progress) {
    Mono m, p;
    QString errM, errP;
    bool okP = true;
    std::atomic<double> doneP{plus.isEmpty() ? 1.0 : 0.0};
    // The plus decodes on a second thread while this one decodes the minus.
    std::thread plusThread;
    if (!plus.isEmpty())
        plusThread = std::thread([&] {
            okP = decodeMono(plus.constData(), plus.size(), p, &errP, cancel,
                             [&](double f) { doneP.store(f, std::memory_order_relaxed); });
        });
    const bool okM = decodeMono(minus.constData(), minus.size(), m, &errM, cancel, [&](double f) {
        if (progress) progress(0.6 * std::min(f, doneP.load(std::memory_order_relaxed)));
    });
    if (plusThread.joinable()) plusThread.join();
    if (cancelled(cancel)) {
        if (error) *error = QStringLiteral("отменено");
        return false;
    }
    if (!okM) {
        if (error) *error = QStringLiteral("минус: ") + errM;
        return false;
    }
    if (progress) progress(0.6);
    out = analyzeDecoded(m, okP && !plus.isEmpty() ? &p : nullptr, options, cancel);
    if (!okP && !plus.isEmpty()) out.mismatch = true;  // an undecodable plus: show the minus
    if (cancelled(cancel)) {
        if (error) *error = QStringLiteral("отменено");
        return false;
    }
    if (progress) progress(1.0);
    return true;
}

}  // namespace vocal
