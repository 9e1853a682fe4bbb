#pragma once
// Decoders that read a whole encoded file held in memory. The engine keeps the
// encoded bytes and decodes while it plays; a decoder never copies the data, so
// the block must outlive it.
#include <QString>

#include <cstdint>
#include <memory>

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // Exact length in frames (one sample per channel).
    virtual int64_t lengthFrames() const = 0;
    // Moves the read position to a frame; exact to the sample where the
    // format allows it (MP3 after the scan, PCM files); false on failure.
    virtual bool seek(int64_t frame) = 0;
    // Reads up to `frames` interleaved float frames; fewer only at the end of
    // the track (or on a decoding error, which ends the track there).
    virtual int64_t read(float* out, int64_t frames) = 0;
    // A second, independent decoder over the same bytes (for scanning in parallel).
    virtual std::unique_ptr<AudioSource> clone() const = 0;
    virtual const char* kind() const = 0;
};

// What the bytes are expected to be (from the song's file name): a libsndfile
// format or a tracker module is tried with its decoder first; the others still
// follow, so a wrong guess only costs a failed attempt. MP3 is always found by
// its first bytes, whatever the name says.
enum class AudioKind { Any, Mp3, Sndfile, Module };
// The kind a file extension (".mp3", ".WAV", "flac", ...) suggests; Any when unknown.
AudioKind audioKindForExtension(const QString& extension);

// Tries, in this order: the decoder `kind` names (see AudioKind), then libsndfile (WAV, FLAC,
// Ogg...), a tracker module whose header libopenmpt recognises, MP3 through
// libmpg123, then libopenmpt again for modules without a clear header (MP3
// first when the bytes start like MP3). Returns null when the bytes are no
// audio. `moduleRate` is the rate modules are rendered at.
std::unique_ptr<AudioSource> openAudioSource(const char* data, int64_t size, int moduleRate = 44100,
                                             AudioKind kind = AudioKind::Any);

// Individual decoders, for tests and benchmarks.
std::unique_ptr<AudioSource> openMp3Source(const char* data, int64_t size);
std::unique_ptr<AudioSource> openSndfileSource(const char* data, int64_t size);
std::unique_ptr<AudioSource> openModuleSource(const char* data, int64_t size, int rate);
