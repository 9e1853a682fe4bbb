#pragma once
// A generated song for the vocal analysis: a backing of chords and drums, a
// "voice" of formant-shaped syllables with known onsets, and the plus made of
// both with a known delay and gain. Nothing is downloaded.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace vocalfix {

struct Song {
    int rate = 44100;
    std::vector<float> minus;
    std::vector<float> voice;           // in the minus's time
    std::vector<float> plus;            // plus[n + delay] = gain·minus[n] + voice[n]
    std::vector<int64_t> onsetSamples;  // start of every syllable, minus time
    std::vector<double> onsetMs() const;
};

struct SongOptions {
    double seconds = 10;
    int rate = 44100;
    int64_t plusDelay = 0;   // samples; negative: the plus starts early
    double plusGain = 0.9;
    uint32_t seed = 1;
    double voiceLevel = 0.25;
    double beatsPerMinute = 120;
    double legatoShare = 0;  // share of syllables that follow the previous one without a gap
    // Those syllables keep the pitch of the one before and change only the
    // vowel (always to another one).
    bool legatoSamePitch = false;
};
Song makeSong(const SongOptions& options);

// A mono 16-bit PCM WAV file in memory.
QByteArray wavBytes(const std::vector<float>& mono, int rate);
// Encodes WAV bytes with the lame command-line encoder; empty on failure.
QByteArray lameEncode(const QByteArray& wav, const QStringList& lameArgs);

}  // namespace vocalfix
