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
    int64_t plusDelay = 0;  // samples; negative: the plus starts early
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

// A sung song of real syllables: each syllable rendered on its own by
// espeak-ng (a voice of one language, at the pitch of a melody), placed at a
// known time, with reverb on the voice (sox, wet added to the dry voice), over
// a backing that may be dense and loud, both recordings through the same
// compressor (each with its own level detector, as a mastering chain does).
// The truth of a syllable is where its own clip first rises above its noise
// floor (its first consonant), measured on the clip before anything is mixed.
struct SungOptions {
    QString voice = QStringLiteral("ru");  // espeak-ng voice: ru, en-us, it, es, de
    double seconds = 20;
    int rate = 44100;
    int64_t plusDelay = 0;
    double plusGain = 0.9;
    uint32_t seed = 1;
    double voiceLevel = 0.3;
    bool reverb = true;
    bool denseBacking = false;  // louder backing with 16th hats, noise pad and bass
    bool compress = true;
    int minSyllables = 3, maxSyllables = 7;  // per line; a pause of 0.5–1 s between lines
};
struct SungSong : Song {
    QStringList syllables;      // the text of every syllable, in order
    std::vector<int> lineEnds;  // index one past the last syllable of each line
};
// Empty (no syllables) when espeak-ng or sox cannot be run.
SungSong makeSungSong(const SungOptions& options);
// Where a clip first rises above its noise floor: the first 1 ms block
// whose level over 2 ms reaches 40 dB below the clip's loudest 2 ms.
int64_t clipStart(const std::vector<float>& clip, int rate);

// A mono 16-bit PCM WAV file in memory.
QByteArray wavBytes(const std::vector<float>& mono, int rate);
// Encodes WAV bytes with the lame command-line encoder; empty on failure.
QByteArray lameEncode(const QByteArray& wav, const QStringList& lameArgs);

}  // namespace vocalfix
