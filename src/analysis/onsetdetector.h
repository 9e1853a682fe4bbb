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
};

class OnsetDetector {
public:
    static const char* const kDefaultMethod;
    // The aubio methods worth trying on a voice.
    static QStringList methods();
    // Onsets in ms (rounded), ascending. The signal is scaled to full scale
    // first so the silence gate is relative to its own peak.
    static std::vector<int64_t> detect(const float* x, int64_t n, int rate, const OnsetOptions& options = {});
    // The band filter and decimation alone; returns the new rate.
    static int bandLimit(const float* x, int64_t n, int rate, const OnsetOptions& options, std::vector<float>& out);
};
