#pragma once
// Down-mixing decoded frames of any channel count to the engine's stereo.
//
// Channels are taken in the WAV order (front left, front right, centre, LFE,
// back left, back right, side left, side right) for the counts that have a
// standard layout: 3 = L R C, 4 = L R BL BR (quad), 5 = L R C BL BR,
// 6 = 5.1, 7 = 6.1 (L R C LFE BC SL SR), 8 = 7.1. The centre goes into both
// sides at -3 dB, each surround channel into its own side at -3 dB, a back
// centre into both at -3 dB, and the LFE is left out. Each side is then scaled
// so that its weights add up to 1: full-scale input never clips. Mono goes to
// both sides unchanged, stereo passes through. Other counts mix the even
// channels to the left and the odd ones to the right, equally weighted.
#include <array>

struct StereoWeights {
    static constexpr int kMaxChannels = 32;
    int channels = 0;
    std::array<float, kMaxChannels> left{};
    std::array<float, kMaxChannels> right{};
};

// The weights for `channels` (1..kMaxChannels); channels outside that range give
// all-zero weights.
StereoWeights stereoWeights(int channels);

// out[2i], out[2i+1] = the weighted sums of frame i of `in` (interleaved,
// w.channels per frame), times gain. Samples that are NaN or infinite count as
// 0. `in` and `out` may be the same buffer when w.channels >= 2.
void downmixToStereo(const float* in, int frames, const StereoWeights& w, float gain, float* out);
