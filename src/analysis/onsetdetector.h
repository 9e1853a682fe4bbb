#pragma once
// Onsets of a mono signal with aubio's onset detection.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct OnsetOptions {
    QString method;          // aubio method name; empty: kDefaultMethod
    int bufferSize = 256;    // analysis window, samples of the analysis rate
    int hopSize = 64;        // step between windows (5.8 ms at 11025 Hz)
    float threshold = 0.5f;  // peak-picking threshold of aubio
    float silenceDb = -32;   // frames quieter than this (relative to the peak) give no onset
    float minIoiMs = 60;     // two onsets closer than this are one
    // The voice band: what lies outside (kick drum rumble, cymbal hiss and the
    // encoder's cut-off that differs between the two recordings) is filtered
    // out before detection. 0 switches a side off.
    double lowHz = 120, highHz = 4000;
    int analysisRate = 11025;  // the band-limited signal is decimated towards this rate
    // Each detection is moved back to where the voice's short-term level
    // starts its rise (aubio reports a frame or two after it, later for a
    // slow attack): searched up to refineBackMs before the detection.
    bool refine = true;
    float refineBackMs = 40;
    // A syllable sung on from the one before (legato) barely changes the
    // level, only the pitch or the vowel: with this on, a lasting change of
    // pitch or of the spectral envelope adds an onset where the level-based
    // detection has none within sungOnGapMs, and a level-based detection
    // without a clear rise (refine on) goes where the new sound starts.
    bool sungOn = true;
    int sungOnHop = 128;  // step of that analysis (11.6 ms at 11025 Hz)
    float sungOnGapMs = 60;
    float pitchJumpSemitones = 1.0f;  // a smaller pitch change is vibrato or drift
    // Change of the spectral envelope that counts as a new vowel: RMS over
    // 24 mel bands of the change of their log10 energy, the level taken out
    // (0.45: 4.5 dB).
    float vowelDistance = 0.45f;
};

// The voice band filter of OnsetOptions: two low-pass sections, decimation,
// then two high-pass sections at the lower rate; fed in pieces: the state carries over, so
// pieces give the same samples as one whole call. Every factor()-th filtered
// sample is kept, counting from the first one pushed.
class BandFilter {
public:
    BandFilter(int rate, const OnsetOptions& options);
    int factor() const { return factor_; }
    int outRate() const { return rate_ / factor_; }
    void push(const float* x, int64_t n, std::vector<float>& out);

private:
    struct Section {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        static Section make(bool highPass, double hz, int rate);
        double run(double x) {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    int rate_ = 0;
    int factor_ = 1;
    bool lp_ = false, hp_ = false;
    Section lp1_, lp2_, hp1_, hp2_;
    int64_t phase_ = 0;  // samples pushed so far, modulo factor_
};

class OnsetDetector {
public:
    static const char* const kDefaultMethod;
    // The aubio methods worth trying on a voice.
    static QStringList methods();
    // Onsets in ms (rounded), ascending. The signal is scaled to full scale
    // first so the silence gate is relative to its own peak.
    static std::vector<int64_t> detect(const float* x, int64_t n, int rate, const OnsetOptions& options = {});
    // The start of the level rise that leads to the detection at `at` (samples of
    // x), searched from at − back to at + 30 ms: from the quietest point before
    // the loudest one, the first 1 ms block whose level (over 3 ms) reaches a
    // fifth of the way up to that peak (its level over 9 ms). `at` itself when
    // the 9 ms level never fell below a quarter of that peak (no clear rise).
    // `rise` (when given) tells whether there was one.
    static int64_t riseStart(const float* x, int64_t n, int rate, int64_t at, int64_t back, bool* rise = nullptr);
    // Onsets of an already band-limited signal (samples of `band`, ascending,
    // refined when options.refine), its samples multiplied by `scale` (the
    // inverse of the peak the silence gate is relative to). aubio's frames
    // start at band[0].
    static std::vector<int64_t> detectBand(const float* band, int64_t n, int bandRate, float scale,
                                           const OnsetOptions& options);
    // Onsets of syllables sung on from the one before (samples of `band`,
    // ascending): where the pitch or the spectral envelope of the 30 ms after
    // a change differs from that of the 30 ms before, the level staying up on
    // both sides, away from every onset of `level` (the level-based
    // detections, ascending) by sungOnGapMs. Each is placed where the
    // frequencies that only the new sound has start to rise.
    static std::vector<int64_t> sungOnsets(const float* band, int64_t n, int bandRate, float scale,
                                           const OnsetOptions& options, const std::vector<int64_t>& level);
    // The band filter and decimation alone; returns the new rate.
    static int bandLimit(const float* x, int64_t n, int rate, const OnsetOptions& options, std::vector<float>& out);
};
