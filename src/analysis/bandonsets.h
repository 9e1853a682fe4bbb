#pragma once
// Onsets of the singer's voice over a wide band (100 Hz to 11 kHz), consonants
// included: the log spectral flux of the residual (plus − gain·minus) in
// log-spaced bands, each band's level held up to what the backing can leave
// there at that moment (the aligned minus's own energy in the same band and
// frame, scaled by how much of it the subtraction leaves), so leftovers of a
// loud or compressed backing do not count as a rise while a quiet "с" in a
// quiet moment does.
#include <cstdint>
#include <functional>
#include <vector>

struct SpectralOnsetOptions {
    double lowHz = 100, highHz = 11000;  // the upper edge stays below 0.45 of the rate
    int bands = 20;
    double frameMs = 11;  // analysis window (a power of two of samples at least this long)
    double hopMs = 2.5;   // step between frames
    // The backing's possible leftover in a band is its leak share (a low
    // quantile of residual over scaled minus where both are up) times its
    // energy, spread over ±spreadMs, times this margin.
    double gateMargin = 3;  // 4.8 dB
    double spreadMs = 10;
    // A peak of the flux (sum over bands of the rise in log10 energy against
    // the frame riseMs before) is an onset when it reaches `threshold` and
    // exceeds the median of the flux over ±0.5 s by `threshold`/2.
    double riseMs = 8;
    double holdMs = 10;  // the level before is the highest over this span
    // The novelty of an onset: the summed rise of the bands over riseMs
    // above the highest level each held before, that level falling by this.
    double decayDbPerMs = 0.1;
    // An onset lies no later than where the novelty of its rise first
    // reached this share of its peak.
    double noveltyShare = 0.25;
    double threshold = 2;
    double minGapMs = 40;  // two peaks closer than this are one
};

struct SpectralOnset {
    int64_t sample = 0;  // where the rise starts
    float flux = 0;      // height of the flux peak
    float novelty = 0;   // rise above what the bands held before (decayDbPerMs)
};

class SpectralOnsets {
public:
    // Fills `voice` (the residual) and `backing` (gain·minus, aligned) with
    // `count` samples from `first` (zeros outside the song).
    using Source = std::function<void(int64_t first, int count, float* voice, float* backing)>;

    // Onsets of n samples at `rate`, ascending; frames are shared among
    // `threads` threads (any count gives the same result).
    static std::vector<SpectralOnset> detect(const Source& source, int64_t n, int rate,
                                             const SpectralOnsetOptions& options = {}, int threads = 1);
    // The same on plain signals (`backing` may be null: no gate but a floor).
    static std::vector<SpectralOnset> detect(const float* voice, const float* backing, int64_t n, int rate,
                                             const SpectralOnsetOptions& options = {}, int threads = 1);
};
