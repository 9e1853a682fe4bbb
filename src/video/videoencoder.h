#pragma once
// Writes an MP4 file (H.264 through libx264, AAC, "faststart" layout) from RGB
// frames and interleaved float stereo audio with FFmpeg's libraries. Frames
// come at a constant rate; audio starts at 0 and the encoder's priming samples
// are hidden by the container's edit list. No widgets, no threads of its own
// beyond libx264's.
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

struct VideoEncoderOptions {
    int width = 1280;
    int height = 720;
    int fps = 30;
    int crf = 20;                     // x264 constant quality (lower: better, bigger)
    const char* preset = "veryfast";  // x264 speed preset
    int sampleRate = 44100;           // 0: no audio stream
    int audioBitrate = 192000;
};

class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Creates the file at path (replacing it) and prepares both encoders.
    bool open(const QString& path, const VideoEncoderOptions& options);
    // Adds the next frame (any QImage format; scaled when its size differs).
    bool addFrame(const QImage& frame);
    // Adds the previous frame once more without converting it again.
    bool repeatFrame();
    // Adds interleaved stereo float samples at the options' sample rate.
    bool addAudio(const float* interleaved, int64_t frames);
    // Drains both encoders and writes the index at the front of the file.
    bool finish();
    // Stops without finishing; the file is left incomplete (the caller removes it).
    void abort();

    QString errorString() const { return error; }
    int64_t framesAdded() const { return videoFrames; }
    int64_t audioSamplesAdded() const { return audioSamples; }

private:
    struct Impl;
    bool fail(const QString& what, int averror = 0);
    bool encodeVideo(bool flush);
    bool encodeAudioFrames(bool flush);
    bool drain(int stream, bool video);

    std::unique_ptr<Impl> d;
    QString error;
    int64_t videoFrames = 0;
    int64_t audioSamples = 0;
};
