#include "onsetdetector.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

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

int OnsetDetector::bandLimit(const float* x, int64_t n, int rate, const OnsetOptions& options,
                             std::vector<float>& out) {
    out.clear();
    if (!x || n <= 0 || rate <= 0) return rate;
    BandFilter f(rate, options);
    out.reserve(size_t(n / f.factor() + 1));
    f.push(x, n, out);
    return f.outRate();
}

int64_t OnsetDetector::riseStart(const float* x, int64_t n, int rate, int64_t at, int64_t back, bool* rise) {
    if (rise) *rise = false;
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
    if (rise) *rise = true;
    const double threshold = level[quiet] + 0.2 * (steady[peak] - level[quiet]);
    // From the quietest point before the peak, the first block that reaches
    // a fifth of the rise: the start of the attack.
    size_t b = quiet;
    while (b < peak && level[b] < threshold) ++b;
    return std::min(at + 30 * block, from + int64_t(b) * block);
}

namespace {

// Where a new sound starts that takes over from the one before without a dip
// in the level, near `at` (samples of x; the middle of the change, or up to
// 30 ms past its start). Spectra over windowMs, one per ms, centred 35–80 ms
// before `at` and 25–70 ms after it tell which bins belong to the new sound
// alone (four times the power); the energy of those bins rises where the new
// sound begins: going back from its peak to where it is still near its
// quietest, then forward to the first millisecond that reaches `share` of
// the rise. `at`, and *found false, when there is no such bin or rise.
int64_t newSoundStart(const float* x, int64_t n, int rate, int64_t at, double windowMs, double share, bool* found) {
    *found = false;
    int size = 16;
    while (size < rate * windowMs / 1000) size <<= 1;
    const int64_t ms = std::max<int64_t>(1, rate / 1000);
    const int64_t from = at - 80 * ms - size / 2, to = at + 70 * ms + size / 2;
    if (from < 0 || to > n) return at;
    aubio_fft_t* fft = new_aubio_fft(uint_t(size));
    if (!fft) return at;
    fvec_t* frame = new_fvec(uint_t(size));
    fvec_t* complex = new_fvec(uint_t(size));
    cvec_t* spec = new_cvec(uint_t(size));
    std::vector<float> window(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / size));
    const int bins = size / 2 + 1;
    // Power spectrum of the frame centred at at + k ms, k from −80 to 70.
    constexpr int kFirst = -80, kLast = 70;
    std::vector<std::vector<float>> power(size_t(kLast - kFirst + 1), std::vector<float>(size_t(bins)));
    for (int k = kFirst; k <= kLast; ++k) {
        const int64_t c = at + k * ms - size / 2;
        for (int i = 0; i < size; ++i) frame->data[i] = x[c + i] * window[size_t(i)];
        aubio_fft_do_complex(fft, frame, complex);  // no phases needed
        aubio_fft_get_norm(complex, spec);
        for (int b = 0; b < bins; ++b) power[size_t(k - kFirst)][size_t(b)] = spec->norm[b] * spec->norm[b];
    }
    del_cvec(spec);
    del_fvec(complex);
    del_fvec(frame);
    del_aubio_fft(fft);
    std::vector<double> before(size_t(bins), 0.0), after(size_t(bins), 0.0);
    for (int k = -80; k <= -35; ++k)
        for (int b = 0; b < bins; ++b) before[size_t(b)] += power[size_t(k - kFirst)][size_t(b)];
    for (int k = 25; k <= 70; ++k)
        for (int b = 0; b < bins; ++b) after[size_t(b)] += power[size_t(k - kFirst)][size_t(b)];
    const double top = *std::max_element(after.begin(), after.end());
    std::vector<int> fresh;
    for (int b = 0; b < bins; ++b)
        if (after[size_t(b)] > 4 * before[size_t(b)] && after[size_t(b)] > 0.01 * top) fresh.push_back(b);
    if (fresh.empty()) return at;
    // The new sound's energy from 60 ms before `at` to 30 ms after it.
    constexpr int kFrom = -60, kTo = 30;
    std::vector<double> level;
    for (int k = kFrom; k <= kTo; ++k) {
        double e = 0;
        for (const int b : fresh) e += power[size_t(k - kFirst)][size_t(b)];
        level.push_back(e);
    }
    const size_t peak = size_t(std::max_element(level.begin(), level.end()) - level.begin());
    if (peak == 0) return at;
    const size_t quiet = size_t(std::min_element(level.begin(), level.begin() + long(peak)) - level.begin());
    const double threshold = level[quiet] + share * (level[peak] - level[quiet]);
    // From the last point before the peak that is still near the quiet level
    // (an earlier bump of those bins is no start), the first to reach the share.
    const double low = level[quiet] + share / 2 * (level[peak] - level[quiet]);
    size_t k = peak;
    while (k > quiet && level[k - 1] >= low) --k;
    while (k < peak && level[k] < threshold) ++k;
    *found = true;
    return at + (kFrom + int64_t(k)) * ms;
}

// The start of the new sound by its envelope (12 ms spectra, a fifth of the
// rise), else, a change of pitch alone, by its harmonics (46 ms spectra,
// resolved at any voice's pitch; half of the rise, where a symmetric window
// is centred on a step).
int64_t newSoundStart(const float* x, int64_t n, int rate, int64_t at) {
    bool found = false;
    const int64_t s = newSoundStart(x, n, rate, at, 11.6, 0.2, &found);
    return found ? s : newSoundStart(x, n, rate, at, 46, 0.5, &found);
}

}  // namespace

QStringList OnsetDetector::methods() {
    return {QStringLiteral("hfc"), QStringLiteral("complex"), QStringLiteral("specflux"), QStringLiteral("energy")};
}

std::vector<int64_t> OnsetDetector::detectBand(const float* x, int64_t n, int rate, float scale,
                                               const OnsetOptions& options) {
    std::vector<int64_t> onsets;
    if (!x || n <= 0 || rate <= 0 || options.hopSize <= 0 || options.bufferSize < options.hopSize || !(scale > 0))
        return onsets;
    const QByteArray method =
        (options.method.isEmpty() ? QString::fromLatin1(kDefaultMethod) : options.method).toLatin1();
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
            if (options.refine) {
                bool rise = false;
                at = riseStart(x, n, rate, at, back, &rise);
                // Sung on from the syllable before: where the new sound begins.
                if (!rise && options.sungOn) at = newSoundStart(x, n, rate, at);
            }
            if (onsets.empty() || at > onsets.back()) onsets.push_back(at);
        }
    }
    del_fvec(out);
    del_fvec(in);
    del_aubio_onset(o);
    if (options.sungOn) {
        const auto sung = sungOnsets(x, n, rate, scale, options, onsets);
        std::vector<int64_t> all;
        std::merge(onsets.begin(), onsets.end(), sung.begin(), sung.end(), std::back_inserter(all));
        onsets = std::move(all);
    }
    return onsets;
}

std::vector<int64_t> OnsetDetector::sungOnsets(const float* x, int64_t n, int rate, float scale,
                                               const OnsetOptions& options, const std::vector<int64_t>& level) {
    std::vector<int64_t> found;
    if (!x || n <= 0 || rate <= 0 || options.sungOnHop <= 0 || !(scale > 0)) return found;
    const int hop = options.sungOnHop;
    // About 46 ms: two periods of a low voice for the pitch, the vowel's
    // formants resolved for the envelope.
    int win = 64;
    while (win < rate * 46 / 1000) win <<= 1;
    if (win < 2 * hop) return found;
    const int64_t frames = n / hop;
    if (frames < 4 * win / hop) return found;
    // The spectral envelope as the log energies of mel bands over the voice
    // band, less their mean (the level).
    constexpr int kBands = 24;
    const double lowHz = options.lowHz > 0 ? options.lowHz : 100;
    const double highHz = std::min(options.highHz > 0 ? options.highHz : 4000.0, rate * 0.45);
    aubio_pitch_t* pitch = new_aubio_pitch("yinfast", uint_t(win), uint_t(hop), uint_t(rate));
    aubio_fft_t* fft = new_aubio_fft(uint_t(win));
    aubio_filterbank_t* mel = new_aubio_filterbank(kBands, uint_t(win));
    if (!pitch || !fft || !mel || highHz <= lowHz ||
        aubio_filterbank_set_mel_coeffs(mel, smpl_t(rate), smpl_t(lowHz), smpl_t(highHz)) != 0) {
        if (pitch) del_aubio_pitch(pitch);
        if (fft) del_aubio_fft(fft);
        if (mel) del_aubio_filterbank(mel);
        return found;
    }
    aubio_pitch_set_unit(pitch, "midi");
    aubio_pitch_set_silence(pitch, options.silenceDb);
    // The mel filters are triangles over a few bins each: their sums are
    // taken over each filter's nonzero bins only.
    const fmat_t* filters = aubio_filterbank_get_coeffs(mel);
    std::array<std::pair<uint_t, uint_t>, kBands> nonzero{};
    for (int c = 0; c < kBands; ++c) {
        uint_t lo = filters->length, hi = 0;
        for (uint_t k = 0; k < filters->length; ++k)
            if (filters->data[c][k] != 0) {
                lo = std::min(lo, k);
                hi = k + 1;
            }
        nonzero[size_t(c)] = {lo, hi};
    }
    fvec_t* in = new_fvec(uint_t(hop));
    fvec_t* p = new_fvec(1);
    fvec_t* frame = new_fvec(uint_t(win));
    fvec_t* complex = new_fvec(uint_t(win));
    cvec_t* grain = new_cvec(uint_t(win));
    std::vector<float> window(static_cast<size_t>(win));
    for (int i = 0; i < win; ++i) window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / win));
    fvec_t* bands = new_fvec(kBands);
    // Per frame (the window ending at (k + 1)·hop): pitch in semitones (0:
    // unvoiced), the envelope's coefficients, and whether the level is up.
    std::vector<float> semis(size_t(frames), 0.0f);
    std::vector<std::array<float, kBands>> env(static_cast<size_t>(frames));
    std::vector<char> loud(size_t(frames), 0);
    const double gate = std::pow(10.0, (options.silenceDb + 6) / 20.0);
    // Energy of each hop; the window's is summed afresh from them, so a frame
    // gets the same value wherever the signal given starts.
    const int hops = win / hop;
    std::vector<double> hopEnergy(size_t(frames), 0.0);
    for (int64_t k = 0; k < frames; ++k) {
        double e = 0;
        for (int i = 0; i < hop; ++i) {
            const double v = double(x[k * hop + i]) * scale;
            in->data[i] = smpl_t(v);
            e += v * v;
        }
        hopEnergy[size_t(k)] = e;
        double sum = 0;
        for (int64_t h = std::max<int64_t>(0, k - hops + 1); h <= k; ++h) sum += hopEnergy[size_t(h)];
        aubio_pitch_do(pitch, in, p);
        // The magnitude spectrum of the window ending here (zeros before the start).
        const int64_t first = (k + 1) * hop - win;
        for (int i = 0; i < win; ++i)
            frame->data[i] = first + i >= 0 ? smpl_t(double(x[first + i]) * scale * window[size_t(i)]) : 0;
        aubio_fft_do_complex(fft, frame, complex);
        aubio_fft_get_norm(complex, grain);
        for (int c = 0; c < kBands; ++c) {
            smpl_t e = 0;
            for (uint_t b = nonzero[size_t(c)].first; b < nonzero[size_t(c)].second; ++b)
                e += filters->data[c][b] * grain->norm[b];
            bands->data[c] = e;
        }
        loud[size_t(k)] = std::sqrt(sum / win) > gate;
        if (loud[size_t(k)] && aubio_pitch_get_confidence(pitch) > 0.5f && p->data[0] > 0)
            semis[size_t(k)] = float(p->data[0]);
        double mean = 0;
        auto& shape = env[size_t(k)];
        for (int c = 0; c < kBands; ++c) mean += shape[size_t(c)] = float(std::log10(double(bands->data[c]) + 1e-6));
        for (float& v : shape) v -= float(mean / kBands);
    }
    del_fvec(bands);
    del_cvec(grain);
    del_fvec(complex);
    del_fvec(frame);
    del_fvec(p);
    del_fvec(in);
    del_aubio_filterbank(mel);
    del_aubio_fft(fft);
    del_aubio_pitch(pitch);

    // A change at the end of frame j: the frames of the last 30 ms against
    // those that start past it (their window holds only what follows).
    const int span = std::max(2, int(std::lround(0.030 * rate / hop)));
    const int after = win / hop + 1;
    std::vector<float> score(size_t(frames), 0.0f);
    // The middle of the change (samples): the end of frame j for the
    // envelope; for the pitch, the end of the first frame where the tracker
    // follows the new note less one window (it follows once the new note
    // fills most of the window, and the old one fades for a while).
    std::vector<int64_t> middle(size_t(frames), 0);
    std::vector<float> a, b;
    for (int64_t j = span; j + after + span < frames; ++j) {
        bool allLoud = true;
        for (int64_t k = j - span; k <= j + after + span && allLoud; ++k) allLoud = loud[size_t(k)];
        if (!allLoud) continue;
        a.clear();
        b.clear();
        for (int64_t k = j - span; k <= j; ++k)
            if (semis[size_t(k)] > 0) a.push_back(semis[size_t(k)]);
        for (int64_t k = j + after; k <= j + after + span; ++k)
            if (semis[size_t(k)] > 0) b.push_back(semis[size_t(k)]);
        float s = 0;
        if (int(a.size()) * 3 >= (span + 1) * 2 && int(b.size()) * 3 >= (span + 1) * 2) {
            // Each side holds one note: every voiced frame within a
            // semitone of its median (no octave slip of the tracker).
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            const float pa = a[a.size() / 2], pb = b[b.size() / 2];
            if (a.back() - a.front() < 1 && b.back() - b.front() < 1) {
                s = std::fabs(pb - pa) / options.pitchJumpSemitones;
                int64_t k = j - span;
                while (k < j + after &&
                       (semis[size_t(k)] <= 0 || std::fabs(semis[size_t(k)] - pb) >= std::fabs(semis[size_t(k)] - pa)))
                    ++k;
                middle[size_t(j)] = std::max<int64_t>(0, (k + 1) * hop - win);
            }
        }
        double d2 = 0;
        for (size_t c = 0; c < kBands; ++c) {
            double ma = 0, mb = 0;
            for (int64_t k = j - span; k <= j; ++k) ma += env[size_t(k)][c];
            for (int64_t k = j + after; k <= j + after + span; ++k) mb += env[size_t(k)][c];
            d2 += std::pow((mb - ma) / (span + 1), 2);
        }
        const float se = float(std::sqrt(d2 / kBands) / options.vowelDistance);
        if (se >= s) {
            s = se;
            middle[size_t(j)] = (j + 1) * hop;
        }
        score[size_t(j)] = s;
    }
    // Peaks of the score above 1, the highest within 30 ms either side.
    const int64_t gap = int64_t(options.sungOnGapMs * rate / 1000);
    for (int64_t j = 0; j < frames; ++j) {
        const float s = score[size_t(j)];
        if (s < 1) continue;
        bool peak = true;
        for (int64_t k = std::max<int64_t>(0, j - span); k <= std::min(frames - 1, j + span) && peak; ++k)
            peak = score[size_t(k)] < s || (score[size_t(k)] == s && k >= j);
        if (!peak) continue;
        const int64_t at = newSoundStart(x, n, rate, middle[size_t(j)]);
        const auto near = std::lower_bound(level.begin(), level.end(), at - gap);
        if (near != level.end() && *near <= at + gap) continue;
        found.push_back(at);
    }
    // Two changes placed at one start are one onset.
    std::sort(found.begin(), found.end());
    const int64_t minIoi = int64_t(options.minIoiMs * rate / 1000);
    std::vector<int64_t> kept;
    for (const int64_t at : found)
        if (kept.empty() || at - kept.back() >= minIoi) kept.push_back(at);
    return kept;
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
