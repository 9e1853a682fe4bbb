/*
 * Builds a test song with known sung notes. makeMelody takes the vocal fixture's backing, with the
 * voice muted, as the minus and writes syllables into a separate voice track. That track goes
 * through reverb() and is added to the scaled backing to make the plus. Every random draw for the
 * voice comes from one mt19937 seeded from the options.
 */
#include "sungmelody.h"

#include "vocalfixture.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vocalfix {

namespace {

// Schroeder's reverberator: four parallel combs and two allpasses in series.
std::vector<float> reverb(const std::vector<float>& x, int rate, double mix) {
    // Delays scale with the rate, e.g. 29.7 ms at 44100 Hz is 1309 samples; gains below 1 keep
    // each comb's feedback decaying.
    const double combMs[] = {29.7, 37.1, 41.1, 43.7}, combGain[] = {0.80, 0.78, 0.76, 0.74};
    std::vector<float> wet(x.size(), 0.0f);
    for (int c = 0; c < 4; ++c) {
        const size_t d = size_t(combMs[c] * rate / 1000);
        std::vector<float> y(x.size(), 0.0f);
        for (size_t i = 0; i < x.size(); ++i) y[i] = x[i] + (i >= d ? float(combGain[c]) * y[i - d] : 0.0f);
        // Each comb adds a quarter, so the four are averaged.
        for (size_t i = 0; i < x.size(); ++i) wet[i] += y[i] * 0.25f;
    }
    for (const double ms : {5.0, 1.7}) {
        const size_t d = size_t(ms * rate / 1000);
        const float g = 0.7f;
        std::vector<float> y(x.size(), 0.0f);
        for (size_t i = 0; i < x.size(); ++i) {
            const float xd = i >= d ? wet[i - d] : 0.0f, yd = i >= d ? y[i - d] : 0.0f;
            // An allpass, y = -g·x + x delayed + g·y delayed, leaves the level across frequencies
            // alone and only smears the echoes.
            y[i] = -g * wet[i] + xd + g * yd;
        }
        wet.swap(y);
    }
    std::vector<float> out(x.size());
    // mix weighs the dry voice against the halved wet one, e.g. mix 0.35 keeps 0.65 of the dry
    // voice.
    for (size_t i = 0; i < x.size(); ++i) out[i] = float((1 - mix) * x[i] + mix * 0.5 * wet[i]);
    return out;
}

}  // namespace

Melody makeMelody(const MelodyOptions& o) {
    Melody m;
    m.rate = 44100;
    SongOptions so;
    so.seconds = o.seconds;
    so.seed = o.seed;
    so.voiceLevel = 0;  // the backing only
    m.minus = makeSong(so).minus;
    const int rate = m.rate;
    const int64_t n = int64_t(m.minus.size());
    std::vector<float> voice(size_t(n), 0.0f);
    std::mt19937 rng(o.seed * 7919u + 1);
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> noise(0, 1);
    static const double f1s[] = {700, 500, 300, 400, 600}, f2s[] = {1200, 1800, 2300, 900, 1500};
    // The first note starts 0.5 to 1.5 s in, and no note starts within the last second.
    int64_t at = int64_t(rate * (0.5 + u(rng)));
    double lastF0 = 0;
    while (at < n - rate) {
        SungNote note;
        // A uniform pick over lowest..highest inclusive, e.g. 25 notes for -12..12; the modulo
        // keeps the index below that count.
        note.semitone = o.lowest + int(u(rng) * (o.highest - o.lowest + 1)) % (o.highest - o.lowest + 1);
        // MIDI note semitone + 60 against A4 (MIDI 69) at 440 Hz: semitone 0 gives middle C, about
        // 261.6 Hz.
        const double f0 = 440.0 * std::pow(2.0, (note.semitone + 60 - 69) / 12.0);
        const int64_t consonant = int64_t(rate * (0.02 + 0.05 * u(rng)));
        const bool plosive = u(rng) < 0.4;
        const int64_t vowelLen = int64_t(rate * (0.18 + 0.35 * u(rng)));
        const int vowel = int(u(rng) * 5) % 5;
        const double amp = o.voiceLevel * (0.6 + 0.4 * u(rng));
        note.beginMs = uint32_t(at * 1000 / rate);
        // The consonant: a hiss (or a short burst for a plosive).
        for (int64_t i = 0; i < consonant && at + i < n; ++i) {
            const double t = double(i) / consonant;
            const double env = plosive ? std::exp(-t * 12) : std::sin(M_PI * t);
            voice[size_t(at + i)] += float(amp * 0.35 * env * noise(rng));
        }
        at += consonant;
        // The vowel: glides from the note before over 50 ms, then vibrato.
        const int64_t glide = lastF0 > 0 ? rate / 20 : 0, attack = rate / 100, release = rate / 20;
        double phase = 0;
        for (int64_t i = 0; i < vowelLen && at + i < n; ++i) {
            const double t = double(i) / rate;
            // Vibrato at 5.5 Hz, swinging vibratoSemitones above and below the note.
            double f = f0 * std::pow(2.0, o.vibratoSemitones / 12 * std::sin(2 * M_PI * 5.5 * t));
            if (i < glide) f = lastF0 + (f - lastF0) * double(i) / glide;
            // The phase is accumulated, so changes of frequency do not make the waveform jump.
            phase += 2 * M_PI * f / rate;
            double env = 1;
            if (i < attack) env = double(i) / attack;
            if (i > vowelLen - release) env = std::max(0.0, double(vowelLen - i) / release);
            double v = 0;
            // Harmonics of the held note below 5 kHz, weighted by two Gaussian formant peaks of
            // the chosen vowel plus a 0.15/h floor; at f0 = 220 Hz that is 22 harmonics.
            for (int h = 1; h * f0 < 5000; ++h) {
                const double fh = h * f0;
                const double w = std::exp(-std::pow((fh - f1s[vowel]) / 150, 2)) +
                                 0.6 * std::exp(-std::pow((fh - f2s[vowel]) / 250, 2)) + 0.15 / h;
                v += w * std::sin(h * phase);
            }
            voice[size_t(at + i)] += float(amp * env * v * 0.5 + amp * 0.01 * noise(rng));  // breath
        }
        at += vowelLen;
        note.endMs = uint32_t(at * 1000 / rate);
        m.notes.push_back(note);
        lastF0 = f0;
        // A gap of 30 to 330 ms before the next consonant.
        at += int64_t(rate * (0.03 + 0.3 * u(rng)));
    }
    voice = reverb(voice, rate, o.reverbMix);
    m.plus.resize(size_t(n));
    // The plus is the backing times plusGain plus the reverberated voice, sample by sample.
    for (int64_t i = 0; i < n; ++i) m.plus[size_t(i)] = float(o.plusGain * m.minus[size_t(i)] + voice[size_t(i)]);
    return m;
}

}  // namespace vocalfix
