#include "onsetdetector.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>

const char* const OnsetDetector::kDefaultMethod = "energy";

namespace {

// Second-order section (RBJ cookbook), direct form I.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    static Biquad make(bool highPass, double hz, int rate) {
        const double w = 2 * M_PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * M_SQRT1_2);
        const double a0 = 1 + alpha;
        Biquad q;
        if (highPass) {
            q.b0 = (1 + c) / 2 / a0;
            q.b1 = -(1 + c) / a0;
        } else {
            q.b0 = (1 - c) / 2 / a0;
            q.b1 = (1 - c) / a0;
        }
        q.b2 = q.b0;
        q.a1 = -2 * c / a0;
        q.a2 = (1 - alpha) / a0;
        return q;
    }
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace

int OnsetDetector::bandLimit(const float* x, int64_t n, int rate, const OnsetOptions& options, std::vector<float>& out) {
    out.clear();
    if (!x || n <= 0 || rate <= 0) return rate;
    const bool lp = options.highHz > 0 && options.highHz < rate / 2.0;
    const bool hp = options.lowHz > 0 && options.lowHz < rate / 2.0;
    // Decimate only as far as the low-pass allows.
    int factor = options.analysisRate > 0 ? std::max(1, rate / options.analysisRate) : 1;
    if (lp)
        while (factor > 1 && options.highHz > rate / 2.0 / factor * 0.9) --factor;
    else
        factor = 1;
    Biquad lp1 = Biquad::make(false, options.highHz, rate), lp2 = lp1;
    Biquad hp1 = Biquad::make(true, options.lowHz, rate), hp2 = hp1;
    out.reserve(size_t(n / factor + 1));
    for (int64_t i = 0; i < n; ++i) {
        double v = x[i];
        if (hp) v = hp2.run(hp1.run(v));
        if (lp) v = lp2.run(lp1.run(v));
        if (i % factor == 0) out.push_back(float(v));
    }
    return rate / factor;
}

int64_t OnsetDetector::riseStart(const float* x, int64_t n, int rate, int64_t at, int64_t back) {
    if (!x || n <= 0 || rate <= 0 || at < 0 || at >= n) return at;
    const int64_t block = std::max<int64_t>(1, rate / 1000);
    // Energy per 1 ms block from at − back to at + 30 ms (where the peak of
    // the attack lies for a detection that came early).
    const int64_t from = std::max<int64_t>(0, at - back), to = std::min<int64_t>(n, at + 30 * block);
    const int64_t blocks = (to - from) / block;
    if (blocks < 4) return at;
    std::vector<double> energy(static_cast<size_t>(blocks));
    for (int64_t b = 0; b < blocks; ++b) {
        double s = 0;
        for (int64_t i = from + b * block, e = i + block; i < e; ++i) s += double(x[i]) * x[i];
        energy[size_t(b)] = s / double(block);
    }
    // The level over `half`·2+1 ms around each block.
    auto smoothed = [&](size_t half) {
        std::vector<double> level(energy.size());
        for (size_t b = 0; b < level.size(); ++b) {
            const size_t lo = b > half ? b - half : 0, hi = std::min(level.size() - 1, b + half);
            double s = 0;
            for (size_t k = lo; k <= hi; ++k) s += energy[k];
            level[b] = std::sqrt(s / double(hi - lo + 1));
        }
        return level;
    };
    // The rise is followed over 3 ms, long enough to bridge most of the dips
    // between the pulses of a voice, short enough to follow its attack; its
    // height is taken over 9 ms, where a low voice's pulses no longer make the
    // level swing (a swing would raise the peak and the threshold with it).
    const std::vector<double> level = smoothed(1), steady = smoothed(4);
    const size_t peak = size_t(std::max_element(steady.begin(), steady.end()) - steady.begin());
    if (peak == 0) return at;
    const size_t quiet = size_t(std::min_element(level.begin(), level.begin() + long(peak)) - level.begin());
    const double threshold = level[quiet] + 0.2 * (steady[peak] - level[quiet]);
    // From the quietest point before the peak, the first block that reaches
    // a fifth of the rise: the start of the attack.
    size_t b = quiet;
    while (b < peak && level[b] < threshold) ++b;
    return std::min(at + 30 * block, from + int64_t(b) * block);
}

QStringList OnsetDetector::methods() {
    return {QStringLiteral("hfc"), QStringLiteral("complex"), QStringLiteral("specflux"),
            QStringLiteral("energy")};
}

std::vector<int64_t> OnsetDetector::detect(const float* x, int64_t n, int rate, const OnsetOptions& options) {
    std::vector<int64_t> onsets;
    if (!x || n <= 0 || rate <= 0 || options.hopSize <= 0 || options.bufferSize < options.hopSize)
        return onsets;
    std::vector<float> band;
    rate = bandLimit(x, n, rate, options, band);
    x = band.data();
    n = int64_t(band.size());
    float peak = 0;
    for (int64_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));
    if (peak <= 0) return onsets;
    const float scale = 1.0f / peak;

    const QByteArray method = (options.method.isEmpty() ? QString::fromLatin1(kDefaultMethod) : options.method).toLatin1();
    const uint_t hop = uint_t(options.hopSize);
    aubio_onset_t* o = new_aubio_onset(method.constData(), uint_t(options.bufferSize), hop, uint_t(rate));
    if (!o) return onsets;
    aubio_onset_set_threshold(o, options.threshold);
    aubio_onset_set_silence(o, options.silenceDb);
    aubio_onset_set_minioi_ms(o, options.minIoiMs);
    fvec_t* in = new_fvec(hop);
    fvec_t* out = new_fvec(2);
    for (int64_t pos = 0; pos < n; pos += hop) {
        const int64_t take = std::min<int64_t>(hop, n - pos);
        for (int64_t i = 0; i < int64_t(hop); ++i) in->data[i] = i < take ? x[pos + i] * scale : 0.0f;
        aubio_onset_do(o, in, out);
        if (out->data[0] != 0) {
            int64_t at = int64_t(aubio_onset_get_last(o));
            if (options.refine)
                at = riseStart(x, n, rate, at, int64_t(options.refineBackMs * rate / 1000));
            const int64_t ms = std::llround(double(at) * 1000.0 / rate);
            if (onsets.empty() || ms > onsets.back()) onsets.push_back(std::max<int64_t>(0, ms));
        }
    }
    del_fvec(out);
    del_fvec(in);
    del_aubio_onset(o);
    return onsets;
}
