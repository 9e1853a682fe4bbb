/*
 * Builds left and right weights for a channel count once, then applies them frame by frame.
 * stereoWeights picks a standard layout or an even/odd split and scales each side to sum to 1, and
 * downmixToStereo takes a direct path for one or two channels and writes silence when the weights
 * are empty.
 */
#include "downmix.h"

#include <cmath>

namespace {

// 1/√2, the -3 dB factor in amplitude.
constexpr float kMinus3dB = 0.70710678f;

// Where each channel of a standard layout goes.
enum Place { FrontL, FrontR, Centre, Lfe, SurroundL, SurroundR, BackCentre };

bool layout(int channels, Place* places) {
    static const Place l3[] = {FrontL, FrontR, Centre};
    static const Place l4[] = {FrontL, FrontR, SurroundL, SurroundR};
    static const Place l5[] = {FrontL, FrontR, Centre, SurroundL, SurroundR};
    static const Place l6[] = {FrontL, FrontR, Centre, Lfe, SurroundL, SurroundR};
    static const Place l7[] = {FrontL, FrontR, Centre, Lfe, BackCentre, SurroundL, SurroundR};
    // For 8 channels both the back pair and the side pair map to SurroundL and SurroundR.
    static const Place l8[] = {FrontL, FrontR, Centre, Lfe, SurroundL, SurroundR, SurroundL, SurroundR};
    const Place* src = nullptr;
    switch (channels) {
    case 3: src = l3; break;
    case 4: src = l4; break;
    case 5: src = l5; break;
    case 6: src = l6; break;
    case 7: src = l7; break;
    case 8: src = l8; break;
    default: return false;
    }
    // places must hold at least `channels` entries; counts without a layout leave it untouched.
    for (int c = 0; c < channels; ++c) places[c] = src[c];
    return true;
}

inline float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

StereoWeights stereoWeights(int channels) {
    StereoWeights w;
    if (channels < 1 || channels > StereoWeights::kMaxChannels) return w;
    w.channels = channels;
    if (channels == 1) {
        w.left[0] = w.right[0] = 1.0f;
        return w;
    }
    if (channels == 2) {
        w.left[0] = w.right[1] = 1.0f;
        return w;
    }
    Place places[StereoWeights::kMaxChannels];
    if (layout(channels, places)) {
        for (int c = 0; c < channels; ++c) {
            switch (places[c]) {
            case FrontL: w.left[c] = 1.0f; break;
            case FrontR: w.right[c] = 1.0f; break;
            case Centre:
            case BackCentre: w.left[c] = w.right[c] = kMinus3dB; break;
            case Lfe: break;
            case SurroundL: w.left[c] = kMinus3dB; break;
            case SurroundR: w.right[c] = kMinus3dB; break;
            }
        }
    } else {
        // Even channels go left and odd ones right; with 9 channels, five are on the left and four
        // on the right.
        for (int c = 0; c < channels; ++c) (c % 2 == 0 ? w.left : w.right)[c] = 1.0f;
    }
    // Every branch above gives each side at least one nonzero weight, so neither sum is 0. For 5.1
    // the left sum is 1 + 0.707 + 0.707 = 2.414, leaving front left 0.414 and centre and surround
    // 0.293 each.
    float sl = 0.0f, sr = 0.0f;
    for (int c = 0; c < channels; ++c) {
        sl += w.left[c];
        sr += w.right[c];
    }
    for (int c = 0; c < channels; ++c) {
        w.left[c] /= sl;
        w.right[c] /= sr;
    }
    return w;
}

void downmixToStereo(const float* in, int frames, const StereoWeights& w, float gain, float* out) {
    const int ch = w.channels;
    if (ch == 2) {
        // Each sample is read before the same index is written.
        for (int i = 0; i < 2 * frames; ++i) out[i] = finite(in[i]) * gain;
        return;
    }
    if (ch == 1) {
        // Backwards, so that the buffer may be shared.
        for (int i = frames - 1; i >= 0; --i) {
            const float v = finite(in[i]) * gain;
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
        return;
    }
    // Zero channels comes from out-of-range weights: the output is silence.
    if (ch < 1) {
        for (int i = 0; i < 2 * frames; ++i) out[i] = 0.0f;
        return;
    }
    // Frame i is read before out[2i], out[2i+1] are written, and 2i + 1 < i * ch
    // for i >= 1 when ch >= 3: the forward order is safe in place.
    for (int i = 0; i < frames; ++i) {
        const float* f = in + size_t(i) * size_t(ch);
        float l = 0.0f, r = 0.0f;
        for (int c = 0; c < ch; ++c) {
            const float v = finite(f[c]);
            l += v * w.left[c];
            r += v * w.right[c];
        }
        out[2 * i] = l * gain;
        out[2 * i + 1] = r * gain;
    }
}
