#pragma once
// The singer's voice as the difference of the vocal version (плюс) and the
// backing track (минус) of the same recording: the plus is aligned to the
// minus (sample offset and least-squares gain), the scaled minus is
// subtracted, and what remains is kept as an RMS envelope and a list of onsets.
#include "vocalmarks.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace vocal {

// Whole decode of encoded bytes (MP3, WAV, ...) into one mono channel (the
// mean of the channels). False, with a message, when the bytes are no audio
// or the work was cancelled.
struct Mono {
    std::vector<float> samples;
    int rate = 0;
};
bool decodeMono(const char* data, int64_t size, Mono& out, QString* error = nullptr,
                const std::atomic<bool>* cancel = nullptr, const std::function<void(double)>& progress = {});

// Linear-interpolation rate change, for a plus decoded at another rate.
std::vector<float> resampleLinear(const std::vector<float>& in, int fromRate, int toRate);

// plus[n + offset] ≈ gain · minus[n] + voice[n].
struct Alignment {
    int64_t offset = 0;        // samples (of the minus's rate); positive: the plus runs late
    double gain = 0;           // least-squares factor of the minus inside the plus
    double residualRatio = 1;  // energy of (plus − gain·minus) over the energy of the plus
    double correlation = 0;    // normalised cross-correlation at the offset, 0..1
    bool valid = false;        // false when either signal is silent or too short
};

struct AlignOptions {
    double maxLagSeconds = 2.0;  // offsets searched: ±this
    int windows = 8;             // windows spread over the song
    double windowSeconds = 3.0;
    int threads = 0;  // 0: one per core (at most four)
};
Alignment alignPlusToMinus(const std::vector<float>& minus, const std::vector<float>& plus, int rate,
                           const AlignOptions& options = {});

// plus[n + offset] − gain · minus[n] for every n of the minus (0 where the plus has no sample).
std::vector<float> subtractAligned(const std::vector<float>& minus, const std::vector<float>& plus, const Alignment& a);

// RMS of each `stepMs` piece (the last one partial); index k covers [k·step, (k+1)·step) ms.
std::vector<float> rmsEnvelope(const float* x, int64_t n, int rate, int stepMs);

// Residual energy above this share of the plus's energy: the two recordings do not match.
constexpr double kMismatchRatio = 0.8;
constexpr int kEnvelopeStepMs = 5;

struct VocalTrack {
    enum class Source { None, Residual, Plus, Minus };
    Source source = Source::None;  // what the envelope shows
    Alignment alignment;           // valid only when a plus was given
    bool mismatch = false;         // a plus was given but does not match the minus
    int stepMs = kEnvelopeStepMs;
    std::vector<float> envelope;  // RMS per step, full scale 1.0
    float envelopePeak = 0;
    std::vector<int64_t> onsets;  // ms in the minus's time, ascending; only from a residual
    VocalMarks marks;             // the same onsets with strengths and syllable starts
    int64_t lengthMs = 0;         // length of the minus
};

struct AnalysisOptions {
    AlignOptions align;
    QString onsetMethod;  // empty: the default method of OnsetDetector
    // Threads for the residual's envelope and onsets (0: one per core, at
    // most four); any count gives the same result.
    int threads = 0;
};

// Onsets (ms, ascending; strengths 0..1 and novelties, both relative to the
// song's strong onsets) grouped into sung syllables. An anchor is an onset of
// at least kAnchorStrength that no onset within kAnchorReachMs either side
// exceeds: the loudest rise of a syllable, usually its vowel. Its syllable
// starts at the earliest onset up to kLeadMs before it with a strength of at
// least kLeadStrength and a novelty of at least kLeadNovelty (a consonant:
// energy where the bands held little just before; the flicker of a fading
// vowel or its reverb tail brings nothing new), else at the anchor itself;
// never within kMinStartGapMs of the previous start. A start carries the
// higher of its own and its anchor's strength; every other onset lies inside
// a syllable and keeps its own.
constexpr float kAnchorStrength = 0.2f, kLeadStrength = 0.1f, kLeadNovelty = 0.4f;
constexpr int64_t kAnchorReachMs = 50, kLeadMs = 115, kMinStartGapMs = 50;
VocalMarks syllableMarks(const std::vector<int64_t>& ms, const std::vector<float>& strength,
                         const std::vector<float>& novelty);
// A syllable sung on from the one before (a change of pitch or vowel without
// a rise) starts one unless a syllable started within this before it.
constexpr int64_t kJoinGapMs = 100;

// The whole analysis: decode both tracks (in parallel), align, subtract,
// envelope and onsets. Without a plus (empty bytes) the minus's own envelope
// is kept; when the plus does not match, the plus's own envelope. `progress`
// gets 0..1 from the calling thread. Returns false (with a message) on
// undecodable bytes or when cancelled.
bool analyzeVocal(const QByteArray& minus, const QByteArray& plus, VocalTrack& out, QString* error = nullptr,
                  const AnalysisOptions& options = {}, const std::atomic<bool>* cancel = nullptr,
                  const std::function<void(double)>& progress = {});

// The same on decoded signals (same rate).
VocalTrack analyzeDecoded(const Mono& minus, const Mono* plus, const AnalysisOptions& options = {},
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace vocal
