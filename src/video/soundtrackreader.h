#pragma once
// The sound of a rendered video: the minus, the plus or both mixed, decoded by
// the editor's own decoders and delivered as interleaved float stereo at one
// rate the AAC encoder takes. Reads past the end give silence, so the sound
// always has exactly lengthFrames() frames.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

enum class SoundtrackChoice { Minus, Plus, Mix };

class SoundtrackReader {
public:
    SoundtrackReader();
    ~SoundtrackReader();
    SoundtrackReader(const SoundtrackReader&) = delete;
    SoundtrackReader& operator=(const SoundtrackReader&) = delete;

    // The bytes must outlive the reader. The length is the minus's (the plus's
    // when only the plus is heard). False with errorString() when a needed
    // track is missing or is no audio.
    bool open(const QByteArray& minus, const QByteArray& plus, SoundtrackChoice choice);

    int sampleRate() const { return rate; }
    int64_t lengthFrames() const { return length; }
    // Fills up to `frames` stereo frames (2 floats each); returns how many,
    // fewer only at the end of the sound.
    int64_t read(float* out, int64_t frames);

    QString errorString() const { return error; }

    // AAC sample rates; other rates are converted to 48000.
    static bool aacRate(int rate);

private:
    struct Track;
    std::unique_ptr<Track> first, second;  // second only when mixing
    int rate = 0;
    int64_t length = 0;
    int64_t position = 0;
    QString error;
};
