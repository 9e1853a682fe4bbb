#pragma once
// Renders a timed song to an MP4 file: every frame is the karaoke frame the
// preview window shows while the song is heard at that moment (the same
// highlight lead), the sound is the minus, the plus or both. Frames are composed on a
// thread of their own while the calling thread converts and encodes them;
// a frame that would look like the one before it is not composed again, and
// one that turns out the same is not converted again. The
// file is written under a temporary name beside the destination and renamed
// only when complete, so a failure or a cancel leaves no partial file.
#include "lyrictimeline.h"
#include "paintlyric.h"
#include "soundtrackreader.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

struct RenderJob {
    std::vector<TMyLyric> lyric;
    VideoSettings video;
    QByteArray minus;
    QByteArray plus;
    int width = 1280;
    int height = 720;
    int fps = 30;
    SoundtrackChoice audio = SoundtrackChoice::Minus;
    int crf = 20;
};

class KaraokeRenderer {
public:
    // Blocks until the file is written, the render failed or was cancelled.
    // Returns true only when outputPath holds the complete video.
    bool render(const RenderJob& job, const QString& outputPath);
    // From any thread: stops the render as soon as possible.
    void cancel() { cancelled = true; }
    bool wasCancelled() const { return cancelled; }
    QString errorString() const { return error; }

    // Progress, readable from any thread while render() runs.
    int64_t framesDone() const { return done; }
    int64_t framesTotal() const { return total; }
    // Frames composed by the painter, and frames the encoder repeated from the
    // one before (not composed again, or composed and found to be the same).
    int64_t framesPainted() const { return painted; }
    int64_t framesReused() const { return reused; }

    // Time (ms) of frame k at the given rate, and the time the painter is asked for.
    static int32_t frameTime(int64_t k, int fps) { return int32_t(k * 1000 / fps); }
    // The frames a video of this many sound frames has: its length rounded to whole frames.
    static int64_t frameCount(int64_t soundFrames, int sampleRate, int fps);
    // The colours and font of the preview for these settings (black background).
    static TFontParameter fontParameter(const VideoSettings& settings);

    // Whether two paths name one file (same device and inode: hard and symbolic links included).
    static bool sameFile(const QString& a, const QString& b);
    // Whether the file starts like an MP4 (an "ftyp" box first).
    static bool looksLikeMp4(const QString& path);
    // Why a video must not be written to `output` rendered from `input`, or empty
    // when it may: never onto the song itself, nor over an existing file that is
    // not a video unless forced.
    static QString refusedOutput(const QString& input, const QString& output, bool force);
    // "… — это сама песня; …": the refusal of an output that is the song.
    static QString songItselfMessage(const QString& output);

private:
    bool fail(const QString& message);

    std::atomic<bool> cancelled{false};
    std::atomic<int64_t> done{0}, total{0}, painted{0}, reused{0};
    QString error;
};
