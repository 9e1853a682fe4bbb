/*
 * Estimates the pitch held on each syllable span as a whole semitone relative to MIDI 60.
 * medianPitches runs aubio's yin over the whole signal once, keeps only confident, in-range
 * frames, then takes the median of the frames whose window middle falls in each span's tail. The
 * Mono overload of sungPitches first isolates the voice by resampling, aligning and subtracting
 * the minus from the plus. The byte-array overload decodes both recordings, the plus on a second
 * thread, before delegating.
 */
#include "syllablepitch.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace vocal {

std::vector<std::optional<int>> medianPitches(const float* x, int64_t n, int rate, const std::vector<PitchSpan>& spans,
                                              const PitchOptions& options) {
    std::vector<std::optional<int>> out(spans.size());
    if (!x || n <= 0 || rate <= 0 || spans.empty()) return out;
    // The window is the smallest power of two, at least 64, covering windowSize scaled to this
    // rate: at 22050 Hz, 2048·22050/44100 = 1024.
    int win = 64;
    while (win < int64_t(options.windowSize) * rate / 44100) win <<= 1;
    // The hop scales the same way but never drops below 16 samples: 128 at 22050 Hz.
    const int hop = std::max(16, options.hop * rate / 44100);
    aubio_pitch_t* pitch = new_aubio_pitch("yin", uint_t(win), uint_t(hop), uint_t(rate));
    if (!pitch) return out;
    aubio_pitch_set_unit(pitch, "midi");
    aubio_pitch_set_tolerance(pitch, smpl_t(options.tolerance));
    aubio_pitch_set_silence(pitch, smpl_t(options.silenceDb));
    fvec_t* in = new_fvec(uint_t(hop));
    fvec_t* p = new_fvec(1);
    // Frame k is the window ending at (k + 1)·hop; its estimate belongs to the
    // window's middle. 0: no pitch.
    const int64_t frames = n / hop;
    // A trailing part shorter than one hop gets no frame.
    std::vector<float> semis(size_t(frames), 0.0f);
    // The sung range in MIDI numbers: 65 Hz gives about 35.9 and 1100 Hz about 84.9.
    const double lowMidi = 69 + 12 * std::log2(options.minHz / 440.0),
                 highMidi = 69 + 12 * std::log2(options.maxHz / 440.0);
    for (int64_t k = 0; k < frames; ++k) {
        std::copy(x + k * hop, x + (k + 1) * hop, in->data);
        aubio_pitch_do(pitch, in, p);
        const double midi = p->data[0];
        // With tolerance 0.15, a frame needs confidence of at least 0.85 to count.
        if (midi >= lowMidi && midi <= highMidi && aubio_pitch_get_confidence(pitch) >= 1 - options.tolerance)
            semis[size_t(k)] = float(midi);
    }
    del_fvec(p);
    del_fvec(in);
    del_aubio_pitch(pitch);

    const double samplesPerMs = rate / 1000.0;
    std::vector<float> voiced;
    for (size_t s = 0; s < spans.size(); ++s) {
        const PitchSpan& sp = spans[s];
        if (sp.endMs <= sp.beginMs) continue;
        // The span's opening share is skipped: for a span from 1000 to 1400 ms, counting starts at
        // 1060 ms.
        const double from = sp.beginMs + (sp.endMs - sp.beginMs) * options.skipShare;
        // Frames whose middle lies in [from, end).
        const int64_t first = std::max<int64_t>(0, int64_t(std::ceil((from * samplesPerMs + win / 2.0) / hop - 1)));
        const int64_t last =
            std::min<int64_t>(frames, int64_t(std::ceil((sp.endMs * samplesPerMs + win / 2.0) / hop - 1)));
        voiced.clear();
        int64_t total = 0;
        for (int64_t k = first; k < last; ++k, ++total)
            if (semis[size_t(k)] > 0) voiced.push_back(semis[size_t(k)]);
        // Unvoiced frames still count in total: 2 voiced out of 10 is below 0.3·10, so the span
        // stays nullopt.
        if (voiced.empty() || double(voiced.size()) < options.voicedShare * double(total)) continue;
        // For an even count this takes the upper of the two middle values.
        auto mid = voiced.begin() + ptrdiff_t(voiced.size() / 2);
        std::nth_element(voiced.begin(), mid, voiced.end());
        // For example, 60.2 rounds to 60, giving 0.
        out[s] = int(std::lround(*mid)) - 60;
    }
    return out;
}

bool sungPitches(const Mono& minus, const Mono& plus, const std::vector<PitchSpan>& spans,
                 std::vector<std::optional<int>>& out, QString* error, const PitchOptions& options) {
    std::vector<float> resampled;
    const std::vector<float>* p = &plus.samples;
    if (plus.rate != minus.rate) {
        resampled = resampleLinear(plus.samples, plus.rate, minus.rate);
        p = &resampled;
    }
    const Alignment a = alignPlusToMinus(minus.samples, *p, minus.rate);
    if (!a.valid || a.residualRatio > kMismatchRatio) {
        if (error) *error = QStringLiteral("Плюс не совпадает с минусом: высота нот не определена");
        return false;
    }
    // The voice is indexed by minus samples, so spans on the minus timeline apply directly.
    const std::vector<float> voice = subtractAligned(minus.samples, *p, a);
    out = medianPitches(voice.data(), int64_t(voice.size()), minus.rate, spans, options);
    return true;
}

bool sungPitches(const QByteArray& minus, const QByteArray& plus, const std::vector<PitchSpan>& spans,
                 std::vector<std::optional<int>>& out, QString* error, const std::atomic<bool>* cancel) {
    Mono m, p;
    QString errP;
    bool okP = false;
    // The plus writes its message to errP, so the two decoders never write to the same string.
    std::thread plusThread([&] { okP = decodeMono(plus.constData(), plus.size(), p, &errP, cancel); });
    const bool okM = decodeMono(minus.constData(), minus.size(), m, error, cancel);
    plusThread.join();
    // A minus failure wins, and its message is already in *error.
    if (!okM) return false;
    if (!okP) {
        if (error) *error = errP;
        return false;
    }
    if (cancel && cancel->load()) {
        if (error) *error = QStringLiteral("отменено");
        return false;
    }
    // These are the default PitchOptions, since this overload takes none.
    return sungPitches(m, p, spans, out, error);
}

}  // namespace vocal
