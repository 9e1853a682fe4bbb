#pragma once
// Sound outputs. Every output runs at 44 100 Hz, stereo, 32-bit float, and
// pulls audio from a RenderSink. PortAudioOutput plays on the default device;
// SilentOutput consumes the audio in real time when no device can be opened;
// ManualClockOutput advances only when told to (tests and benchmarks).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class RenderSink {
public:
    virtual ~RenderSink() = default;
    // Real-time side: fills `frames` interleaved stereo frames into `out`;
    // `deviceFrame` is the output's running index of out[0]. Never blocks,
    // allocates or takes a lock. With frames == 0 it only drops audio made
    // obsolete by a seek.
    virtual void render(float *out, int frames, int64_t deviceFrame) noexcept = 0;
    // Decodes ahead into the queue the real-time side reads. Outputs without a
    // clock of their own (the manual one) call it before each render; with a
    // real-time output the engine runs it on its own feeder thread.
    virtual void prepare() = 0;
};

// The device frame being heard now, from the last render's timing: frame F
// started at monotonic time T, so frame F + (now - T) * rate is heard now,
// never more than one buffer past F. Written by the real-time thread without
// locks (a sequence counter lets readers retry a torn read).
class RenderClock {
public:
    void publish(int64_t frame, int frames, double heardAtSeconds) noexcept;
    // `nowSeconds` on the same monotonic clock; -1 before the first render.
    double heardFrame(double nowSeconds, double rate) const noexcept;
    static double monotonicSeconds() noexcept;

private:
    std::atomic<uint64_t> seq_{0};
    std::atomic<int64_t> frame_{0};
    std::atomic<int> frames_{0};
    std::atomic<double> heardAt_{0.0};
};

class AudioOutput {
public:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    virtual ~AudioOutput() = default;
    virtual bool start(RenderSink *sink) = 0;
    virtual void stop() = 0;
    // Index of the device frame being heard now (may be negative before the
    // first frame reaches the listener).
    virtual double heardFrame() const = 0;
    // The latency the output declares: time from rendering to hearing.
    virtual double latencySeconds() const = 0;
    // True when the output pulls audio on its own clock, so the engine must
    // decode ahead on a thread of its own.
    virtual bool realTime() const = 0;
    virtual const char *name() const = 0;
};

// Plays through PortAudio on the default output device.
class PortAudioOutput final : public AudioOutput {
public:
    PortAudioOutput();
    ~PortAudioOutput() override;
    // Opens the default device; false when there is none or it refuses.
    bool open();
    bool start(RenderSink *sink) override;
    void stop() override;
    double heardFrame() const override;
    double latencySeconds() const override { return latency_; }
    bool realTime() const override { return true; }
    const char *name() const override { return "portaudio"; }

    int callback(float *out, unsigned long frames, double dacDelay) noexcept;

private:
    void *stream_ = nullptr;
    bool initialised_ = false;
    bool running_ = false;
    double latency_ = 0.0;
    RenderSink *sink_ = nullptr;
    int64_t frames_ = 0;
    RenderClock clock_;
};

// Consumes audio in real time on a thread of its own and plays nothing.
class SilentOutput final : public AudioOutput {
public:
    explicit SilentOutput(int blockFrames = 441);
    ~SilentOutput() override;
    bool start(RenderSink *sink) override;
    void stop() override;
    double heardFrame() const override;
    double latencySeconds() const override { return double(block_) / kRate; }
    bool realTime() const override { return true; }
    const char *name() const override { return "silent"; }

private:
    void run();
    int block_;
    RenderSink *sink_ = nullptr;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::vector<float> buffer_;
    RenderClock clock_;
};

// Advances only through advance(): renders in blocks on the calling thread.
// The frame being heard is the number of frames rendered minus the declared
// latency. Can keep every rendered sample for inspection.
class ManualClockOutput final : public AudioOutput {
public:
    explicit ManualClockOutput(int latencyFrames = 0, int blockFrames = 512);
    bool start(RenderSink *sink) override;
    void stop() override;
    double heardFrame() const override { return double(rendered_ - latency_); }
    double latencySeconds() const override { return double(latency_) / kRate; }
    bool realTime() const override { return false; }
    const char *name() const override { return "manual"; }

    void advance(int64_t frames);
    void advanceMs(int64_t ms) { advance(ms * kRate / 1000); }
    int64_t renderedFrames() const { return rendered_; }
    void setCapture(bool on) { capture_ = on; }
    // Interleaved stereo samples rendered while capture was on.
    std::vector<float> &captured() { return captured_; }

private:
    int latency_;
    int block_;
    RenderSink *sink_ = nullptr;
    int64_t rendered_ = 0;
    bool capture_ = false;
    std::vector<float> buffer_;
    std::vector<float> captured_;
};

// The output the editor uses: the silent one when QUINDO_AUDIO_OUTPUT=silent,
// otherwise PortAudio's default device, falling back to the silent one when no
// device opens. Never fails.
std::unique_ptr<AudioOutput> makeDefaultOutput();
