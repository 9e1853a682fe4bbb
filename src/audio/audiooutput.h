#pragma once
// Sound outputs. Every output runs at 44 100 Hz, stereo, 32-bit float, and
// pulls audio from a RenderSink. PortAudioOutput plays on a PortAudio device;
// SilentOutput consumes the audio in real time when no device can be opened;
// ManualClockOutput advances only when told to (tests and benchmarks).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class SilentPacer;

// Real-time scheduling (SCHED_FIFO at `priority`) for the calling thread,
// where the system grants it; false, changing nothing, where it does not.
// Audio threads ask for it quietly: without it they run as before. The
// feeder ranks below the pacer, and both below a sound server's own threads.
bool requestRealtimePriority(int priority) noexcept;
constexpr int kFeederPriority = 1;
constexpr int kPacerPriority = 2;

class RenderSink {
public:
    virtual ~RenderSink() = default;
    // Real-time side: fills `frames` interleaved stereo frames into `out`;
    // `deviceFrame` is the output's running index of out[0]. Never blocks,
    // allocates or takes a lock. With frames == 0 it only drops audio made
    // obsolete by a seek.
    virtual void render(float* out, int frames, int64_t deviceFrame) noexcept = 0;
    // Decodes ahead into the queue the real-time side reads. Outputs without a
    // clock of their own (the manual one) call it before each render; with a
    // real-time output the engine runs it on its own feeder thread.
    virtual void prepare() = 0;
    // Whether rendering changes anything now (something plays, or a seek or
    // a new song is still to be taken up by the real-time side). An output
    // that paces itself sleeps while this is false, until wake().
    virtual bool wantsRender() const noexcept { return true; }
};

// Wakes a self-paced output that sleeps while its sink wants nothing.
class PacerWake {
public:
    void notify() {
        {
            std::lock_guard lk(mutex_);
            ++generation_;
        }
        cv_.notify_all();
    }

private:
    friend class SilentPacer;
    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t generation_ = 0;
};

// The device frame being heard now, from the last render's timing: frame F
// started at monotonic time T, so frame F + (now - T) * rate is heard now,
// never more than one buffer past F. Written by the real-time thread without
// locks (a sequence counter lets readers retry a torn read).
class RenderClock {
public:
    void publish(int64_t frame, int frames, double heardAtSeconds) noexcept {
        publish(frame, frames, heardAtSeconds, double(frame + frames));
    }
    // `limit`: the frame the extrapolation stops at (at most frame + frames).
    void publish(int64_t frame, int frames, double heardAtSeconds, double limit) noexcept;
    // `nowSeconds` on the same monotonic clock; -1 before the first render.
    double heardFrame(double nowSeconds, double rate) const noexcept;
    static double monotonicSeconds() noexcept;

private:
    std::atomic<uint64_t> seq_{0};
    std::atomic<int64_t> frame_{0};
    std::atomic<int> frames_{0};
    std::atomic<double> heardAt_{0.0};
    std::atomic<double> limit_{0.0};
};

class AudioOutput {
public:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    virtual ~AudioOutput() = default;
    virtual bool start(RenderSink* sink) = 0;
    virtual void stop() = 0;
    // Index of the device frame being heard now (may be negative before the
    // first frame reaches the listener).
    virtual double heardFrame() const = 0;
    // The latency the output declares: time from rendering to hearing.
    virtual double latencySeconds() const = 0;
    // True when the output pulls audio on its own clock, so the engine must
    // decode ahead on a thread of its own.
    virtual bool realTime() const = 0;
    virtual const char* name() const = 0;
    // The sink's wantsRender() may have become true (play, seek, load): an
    // output that sleeps while nothing plays looks again.
    virtual void wake() {}
};

// Judges a device's own timing: the delay from "now" on the stream clock
// (Pa_GetStreamTime) to the moment the buffer's first frame reaches the DAC
// (outputBufferDacTime). The stream clock must run with the monotonic clock;
// times that are missing, out of range or run at another pace make the
// device's figures unusable (delay() then gives -1).
class DeviceDelayCheck {
public:
    double delay(double streamNow, double dacTime, double monoNow) noexcept;
    void reset() noexcept {
        anchorStream_ = -1.0;
        rateOk_ = true;
    }

private:
    double anchorStream_ = -1.0;
    double anchorMono_ = 0.0;
    bool rateOk_ = true;
};

// An output device as PortAudio lists it; it is chosen by key() ("host API: name"),
// which survives reordering of the list.
struct OutputDevice {
    std::string hostApi;
    std::string name;
    std::string key() const { return hostApi + ": " + name; }
};
// PortAudio's output devices, in its order (empty when it finds none).
std::vector<OutputDevice> listOutputDevices();
// ALSA and JACK print their complaints on stderr by default; from the first
// call on they go to the "quindo.audio" log category (debug level, quiet
// unless enabled with QT_LOGGING_RULES="quindo.audio.debug=true").
void routeAudioLibraryMessages();

// An output that can move to another device, or to silence, while it runs
// (the author's choice of device works through this).
class SwitchableOutput {
public:
    virtual ~SwitchableOutput() = default;
    // Opens `deviceKey` (empty: the default device), or with `silence` plays
    // nothing; false when the device could not be opened (the output is then silent).
    virtual bool switchTo(const std::string& deviceKey, bool silence = false, int framesPerBuffer = 0) = 0;
    // Playing through a device (not silent, not lost).
    virtual bool onDevice() const = 0;
    // Key of the open device; empty while silent.
    virtual std::string deviceKey() const = 0;
    // The device stopped playing and the output went silent.
    virtual bool deviceLost() const = 0;
    // Called once, on a thread of the output's own, when the device is lost.
    std::function<void()> onDeviceLost;
};

// Plays through a PortAudio device. The heard moment of each buffer comes from
// the device's own clock (DeviceDelayCheck), falling back to the stream's
// reported latency. When the device stops calling back (its server died, it
// was unplugged) the output carries on silently on a clock of its own from the
// same frame, so the heard position continues, and onDeviceLost is called
// once. It can move to another device, or to silence, while running.
class PortAudioOutput final : public AudioOutput, public SwitchableOutput {
public:
    PortAudioOutput();
    ~PortAudioOutput() override;
    // Opens the device with the given key (empty: PortAudio's default output
    // device); false when there is none or it refuses, leaving the output
    // silent. framesPerBuffer 0 lets the device choose.
    bool open(const std::string& deviceKey = {}, int framesPerBuffer = 0);
    // Opens nothing: the output is silent until switchTo() opens a device.
    void openSilent();
    // While running or not: closes the current device (or silence) and opens
    // `deviceKey` (empty: the default device), or with `silence` plays
    // nothing. The frame count and the heard position carry on.
    // False when the device could not be opened (the output is then silent).
    bool switchTo(const std::string& deviceKey, bool silence = false, int framesPerBuffer = 0) override;
    bool start(RenderSink* sink) override;
    void stop() override;
    double heardFrame() const override;
    // The stream's reported output latency (0 while silent).
    double latencySeconds() const override;
    bool realTime() const override { return true; }
    const char* name() const override { return onDevice() ? "portaudio" : "silent"; }
    void wake() override { pacerWake_.notify(); }

    bool onDevice() const override { return device_ && !lost_.load(); }
    // Key of the open device; empty while silent.
    std::string deviceKey() const override { return onDevice() ? deviceKey_ : std::string(); }
    // The device stopped calling back and the output went silent; cleared
    // when a device opens again. PortAudio cannot release a stream whose JACK
    // server died (closing it blocks), nor see a server started later: after
    // such a loss a JACK server (the default device, or a JACK device asked
    // for) is played through a JACK client of the output's own.
    bool deviceLost() const override { return lost_.load(); }
    // Delay to the DAC measured in the last callback; -1 when the device's
    // times were unusable there (the reported latency stood in).
    double measuredDelaySeconds() const { return measuredDelay_.load(); }

    int callback(float* out, unsigned long frames, double streamNow, double dacTime) noexcept;
    int jackProcess(uint32_t frames) noexcept;

private:
    enum State : int { kIdle, kDevice, kRendering, kSilent };
    bool openStream(const std::string& deviceKey, int framesPerBuffer);
    bool openJack();
    bool startJack();
    void closeStream();
    bool startOwner();
    void stopOwner();
    void watch();
    void startSilence(int aheadFrames = 0);

    void* stream_ = nullptr;
    // After PortAudio had to abandon a dead JACK stream: our own JACK client.
    void* jack_ = nullptr;
    void* jackPorts_[2] = {nullptr, nullptr};
    std::vector<float> jackBuffer_;
    bool device_ = false;
    bool running_ = false;
    std::string deviceKey_;
    double latency_ = 0.0;
    RenderSink* sink_ = nullptr;
    std::atomic<int> state_{kIdle};
    std::atomic<int64_t> frames_{0};
    std::atomic<bool> lost_{false};
    std::atomic<double> lastCallback_{0.0};
    std::atomic<double> measuredDelay_{-1.0};
    DeviceDelayCheck delayCheck_;
    // Heard-moment smoothing (callback side only).
    bool havePrev_ = false;
    int64_t prevFrame_ = 0;
    int prevFrames_ = 0;
    double prevAt_ = 0.0;
    RenderClock clock_;
    mutable std::atomic<double> lastHeard_{-1e300};
    PacerWake pacerWake_;
    std::unique_ptr<SilentPacer> pacer_;
    std::thread watchdog_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watchQuit_ = false;
};

// Consumes audio in real time on a thread of its own and plays nothing; the
// thread sleeps while nothing plays.
class SilentOutput final : public AudioOutput {
public:
    explicit SilentOutput(int blockFrames = 1024);
    ~SilentOutput() override;
    bool start(RenderSink* sink) override;
    void stop() override;
    double heardFrame() const override;
    double latencySeconds() const override { return double(block_) / kRate; }
    bool realTime() const override { return true; }
    const char* name() const override { return "silent"; }
    void wake() override { pacerWake_.notify(); }

private:
    int block_;
    std::atomic<int64_t> frames_{0};
    PacerWake pacerWake_;
    std::unique_ptr<SilentPacer> pacer_;
    RenderClock clock_;
};

// Advances only through advance(): renders in blocks on the calling thread.
// The frame being heard is the number of frames rendered minus the declared
// latency. Can keep every rendered sample for inspection.
class ManualClockOutput final : public AudioOutput {
public:
    explicit ManualClockOutput(int latencyFrames = 0, int blockFrames = 512);
    bool start(RenderSink* sink) override;
    void stop() override;
    double heardFrame() const override { return double(rendered_ - latency_); }
    double latencySeconds() const override { return double(latency_) / kRate; }
    bool realTime() const override { return false; }
    const char* name() const override { return "manual"; }

    void advance(int64_t frames);
    void advanceMs(int64_t ms) { advance(ms * kRate / 1000); }
    int64_t renderedFrames() const { return rendered_; }
    void setCapture(bool on) { capture_ = on; }
    // Interleaved stereo samples rendered while capture was on.
    std::vector<float>& captured() { return captured_; }

private:
    int latency_;
    int block_;
    RenderSink* sink_ = nullptr;
    int64_t rendered_ = 0;
    bool capture_ = false;
    std::vector<float> buffer_;
    std::vector<float> captured_;
};

// The output the editor uses: the silent one when QUINDO_AUDIO_OUTPUT=silent,
// otherwise PortAudio's default device, silent when no device opens. Never fails.
std::unique_ptr<AudioOutput> makeDefaultOutput();
