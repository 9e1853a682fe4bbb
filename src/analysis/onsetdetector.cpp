#include "onsetdetector.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>

const char* const OnsetDetector::kDefaultMethod = "energy";

BandFilter::Section BandFilter::Section::make(bool highPass, double hz, int rate) {
    // Second-order section (RBJ cookbook, Q = 1/√2), direct form I.
    const double w = 2 * M_PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * M_SQRT1_2);
    const double a0 = 1 + alpha;
    Section q;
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

BandFilter::BandFilter(int rate, const OnsetOptions& options) : rate_(std::max(1, rate)) {
    lp_ = options.highHz > 0 && options.highHz < rate_ / 2.0;
    hp_ = options.lowHz > 0 && options.lowHz < rate_ / 2.0;
    // Decimate only as far as the low-pass allows.
    factor_ = options.analysisRate > 0 ? std::max(1, rate_ / options.analysisRate) : 1;
    if (lp_)
        while (factor_ > 1 && options.highHz > rate_ / 2.0 / factor_ * 0.9) --factor_;
    else
        factor_ = 1;
    if (lp_) lp1_ = lp2_ = Section::make(false, options.highHz, rate_);
    // The high-pass has nothing to do with aliasing: it runs after the
    // decimation, on a quarter of the samples.
    hp_ = hp_ && options.lowHz < outRate() / 2.0;
    if (hp_) hp1_ = hp2_ = Section::make(true, options.lowHz, outRate());
}

void BandFilter::push(const float* x, int64_t n, std::vector<float>& out) {
    for (int64_t i = 0; i < n; ++i) {
        double v = x[i];
        if (lp_) v = lp2_.run(lp1_.run(v));
        if (phase_ == 0) out.push_back(float(hp_ ? hp2_.run(hp1_.run(v)) : v));
        if (++phase_ == factor_) phase_ = 0;
    }
}

int OnsetDetector::bandLimit(const float* x, int64_t n, int rate, const OnsetOptions& options, std::vector<float>& out) {
    out.clear();
    if (!x || n <= 0 || rate <= 0) return rate;
    BandFilter f(rate, options);
    out.reserve(size_t(n / f.factor() + 1));
    f.push(x, n, out);
    return f.outRate();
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
    // No clear rise, the level before staying above a quarter of the peak (a
    // syllable sung on from the one before, where only pitch or vowel change):
    // the detection stays where aubio put it. Judged on the 9 ms level, as the
    // dips between a low voice's pulses are no rise.
    if (*std::min_element(steady.begin(), steady.begin() + long(peak)) > 0.25 * steady[peak]) return at;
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

std::vector<int64_t> OnsetDetector::detectBand(const float* x, int64_t n, int rate, float scale,
                                               const OnsetOptions& options) {
    std::vector<int64_t> onsets;
    if (!x || n <= 0 || rate <= 0 || options.hopSize <= 0 || options.bufferSize < options.hopSize || !(scale > 0))
        return onsets;
    const QByteArray method = (options.method.isEmpty() ? QString::fromLatin1(kDefaultMethod) : options.method).toLatin1();
    const uint_t hop = uint_t(options.hopSize);
    aubio_onset_t* o = new_aubio_onset(method.constData(), uint_t(options.bufferSize), hop, uint_t(rate));
    if (!o) return onsets;
    aubio_onset_set_threshold(o, options.threshold);
    aubio_onset_set_silence(o, options.silenceDb);
    aubio_onset_set_minioi_ms(o, options.minIoiMs);
    fvec_t* in = new_fvec(hop);
    fvec_t* out = new_fvec(2);
    const int64_t back = int64_t(options.refineBackMs * rate / 1000);
    for (int64_t pos = 0; pos < n; pos += hop) {
        const int64_t take = std::min<int64_t>(hop, n - pos);
        for (int64_t i = 0; i < int64_t(hop); ++i) in->data[i] = i < take ? x[pos + i] * scale : 0.0f;
        aubio_onset_do(o, in, out);
        if (out->data[0] != 0) {
            int64_t at = std::max<int64_t>(0, int64_t(aubio_onset_get_last(o)));
            if (options.refine) at = riseStart(x, n, rate, at, back);
            if (onsets.empty() || at > onsets.back()) onsets.push_back(at);
        }
    }
    del_fvec(out);
    del_fvec(in);
    del_aubio_onset(o);
    return onsets;
}

std::vector<int64_t> OnsetDetector::detect(const float* x, int64_t n, int rate, const OnsetOptions& options) {
    std::vector<int64_t> onsets;
    if (!x || n <= 0 || rate <= 0) return onsets;
    std::vector<float> band;
    rate = bandLimit(x, n, rate, options, band);
    float peak = 0;
    for (const float v : band) peak = std::max(peak, std::fabs(v));
    if (peak <= 0) return onsets;
    for (const int64_t at : detectBand(band.data(), int64_t(band.size()), rate, 1.0f / peak, options)) {
        const int64_t ms = std::llround(double(at) * 1000.0 / rate);
        if (onsets.empty() || ms > onsets.back()) onsets.push_back(ms);
    }
    return onsets;
}
