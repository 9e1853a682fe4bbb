#pragma once
// A generated song whose singer holds known notes: each syllable a consonant
// (a noise burst or a plosive), a glide from the note before, then a vowel
// with formants and vibrato, all through a room's reverb, over the dense
// backing of the vocal fixture (chords and drums). The plus is the backing
// times a gain plus the voice.
#include <cstdint>
#include <vector>

namespace vocalfix {

struct SungNote {
    uint32_t beginMs = 0;  // where the consonant starts
    uint32_t endMs = 0;    // where the vowel has faded
    int semitone = 0;      // the held note: MIDI number − 60
};

struct Melody {
    int rate = 44100;
    std::vector<float> minus, plus;
    std::vector<SungNote> notes;
};

struct MelodyOptions {
    double seconds = 20;
    uint32_t seed = 1;
    int lowest = -12, highest = 12;  // semitones around middle C
    double voiceLevel = 0.25;
    double plusGain = 0.9;
    double vibratoSemitones = 0.3;  // depth, each way
    double reverbMix = 0.35;        // share of the reverberated voice
};

Melody makeMelody(const MelodyOptions& options);

}  // namespace vocalfix
