#include "vocalanalysis.h"

#include "audiosource.h"
#include "onsetdetector.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <thread>

namespace vocal {

namespace {

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// In-place iterative radix-2 FFT; size a power of two.
void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    if (inverse)
        for (auto& v : a) v /= double(n);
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
// p (window ± maxLag), for every lag in [−maxLag, maxLag].
std::vector<double> windowedCorrelation(const std::vector<float>& m, const std::vector<float>& p,
                                        const std::vector<int64_t>& starts, int64_t win, int64_t maxLag) {
    std::vector<double> sum(size_t(2 * maxLag + 1), 0.0);
    const size_t n = pow2AtLeast(size_t(win + 2 * maxLag));
    std::vector<std::complex<double>> a(n), b(n);
    for (const int64_t s : starts) {
        std::fill(a.begin(), a.end(), 0.0);
        std::fill(b.begin(), b.end(), 0.0);
        double em = 0, ep = 0;
        for (int64_t i = 0; i < win; ++i) {
            const double v = m[size_t(s + i)];
            a[size_t(i)] = v;
            em += v * v;
        }
        for (int64_t i = 0; i < win + 2 * maxLag; ++i) {
            const int64_t j = s - maxLag + i;
            const double v = (j >= 0 && j < int64_t(p.size())) ? p[size_t(j)] : 0.0;
            b[size_t(i)] = v;
            ep += v * v;
        }
        if (em <= 0 || ep <= 0) continue;
        fft(a, false);
        fft(b, false);
        for (size_t k = 0; k < n; ++k) a[k] = std::conj(a[k]) * b[k];
        fft(a, true);
        // The plus segment covers about (win + 2·maxLag) samples; scale by the
        // energies so loud windows do not outvote the rest.
        const double norm = std::sqrt(em * ep * double(win) / double(win + 2 * maxLag));
        for (int64_t k = 0; k <= 2 * maxLag; ++k) sum[size_t(k)] += a[size_t(k)].real() / norm;
    }
    return sum;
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
        if (error) *error = QStringLiteral("not an audio file");
        return false;
    }
    const int ch = src->channels();
    const int64_t total = std::max<int64_t>(0, src->lengthFrames());
    out.rate = src->sampleRate();
    out.samples.reserve(size_t(total));
    constexpr int64_t kChunk = 16384;
    std::vector<float> buf(size_t(kChunk * ch));
    for (;;) {
        if (cancelled(cancel)) {
            if (error) *error = QStringLiteral("cancelled");
            return false;
        }
        const int64_t got = src->read(buf.data(), kChunk);
        if (got <= 0) break;
        for (int64_t f = 0; f < got; ++f) {
            float s = 0;
            for (int c = 0; c < ch; ++c) s += buf[size_t(f * ch + c)];
            out.samples.push_back(s / float(ch));
        }
        if (progress && total > 0) progress(std::min(1.0, double(out.samples.size()) / double(total)));
    }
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
    const std::vector<float> md = decimate(minus, kDecim), pd = decimate(plus, kDecim);
    const int64_t maxLagD = std::max<int64_t>(1, int64_t(options.maxLagSeconds * rate / kDecim));
    const int64_t winD = std::clamp<int64_t>(int64_t(options.windowSeconds * rate / kDecim), 16,
                                             std::max<int64_t>(16, int64_t(md.size())));
    const auto startsD = windowStarts(md, std::min<int64_t>(winD, int64_t(md.size())), maxLagD, options.windows);
    if (startsD.empty()) return a;
    const auto corr = windowedCorrelation(md, pd, startsD, std::min<int64_t>(winD, int64_t(md.size())), maxLagD);
    const size_t best = size_t(std::max_element(corr.begin(), corr.end()) - corr.begin());
    const int64_t coarse = (int64_t(best) - maxLagD) * kDecim;

    // Fine search at the full rate around the coarse lag.
    const int64_t win = std::min<int64_t>(int64_t(options.windowSeconds * rate), int64_t(minus.size()));
    std::vector<int64_t> starts;
    for (const int64_t s : startsD) starts.push_back(std::min<int64_t>(s * kDecim, int64_t(minus.size()) - win));
    int64_t bestLag = coarse;
    double bestVal = -1e300;
    for (int64_t lag = coarse - 2 * kDecim; lag <= coarse + 2 * kDecim; ++lag) {
        double v = 0;
        for (const int64_t s : starts) v += dotAtLag(minus, plus, s, win, lag);
        if (v > bestVal) {
            bestVal = v;
            bestLag = lag;
        }
    }
    a.offset = bestLag;

    // Least-squares gain and the residual ratio over the overlap.
    double mm = 0, pm = 0, pp = 0;
    const int64_t nm = int64_t(minus.size()), np = int64_t(plus.size());
    const int64_t lo = std::max<int64_t>(0, -a.offset), hi = std::min<int64_t>(nm, np - a.offset);
    for (int64_t i = lo; i < hi; ++i) {
        const double m = minus[size_t(i)], p = plus[size_t(i + a.offset)];
        mm += m * m;
        pm += p * m;
        pp += p * p;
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
    const std::vector<float> r = subtractAligned(minus.samples, *p, t.alignment);
    if (cancelled(cancel)) return t;
    keepEnvelope(r, minus.rate, VocalTrack::Source::Residual);
    OnsetOptions oo;
    oo.method = options.onsetMethod;
    t.onsets = OnsetDetector::detect(r.data(), int64_t(r.size()), minus.rate, oo);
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
        if (error) *error = QStringLiteral("cancelled");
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
        if (error) *error = QStringLiteral("cancelled");
        return false;
    }
    if (progress) progress(1.0);
    return true;
}

}  // namespace vocal
