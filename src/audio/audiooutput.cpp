#include "audiooutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <portaudio.h>

// ---------------------------------------------------------------- RenderClock
void RenderClock::publish(int64_t frame, int frames, double heardAtSeconds) noexcept {
    const uint64_t s = seq_.load(std::memory_order_relaxed);
    seq_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    frame_.store(frame, std::memory_order_relaxed);
    frames_.store(frames, std::memory_order_relaxed);
    heardAt_.store(heardAtSeconds, std::memory_order_relaxed);
    seq_.store(s + 2, std::memory_order_release);
}

double RenderClock::heardFrame(double nowSeconds, double rate) const noexcept {
    for (;;) {
        const uint64_t s1 = seq_.load(std::memory_order_acquire);
        if (s1 == 0)
            return -1.0;
        if (s1 & 1)
            continue;
        const int64_t f = frame_.load(std::memory_order_relaxed);
        const int n = frames_.load(std::memory_order_relaxed);
        const double at = heardAt_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) != s1)
            continue;
        const double heard = double(f) + (nowSeconds - at) * rate;
        // Never extrapolate past what was handed to the device.
        return std::min(heard, double(f + n));
    }
}

double RenderClock::monotonicSeconds() noexcept {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- PortAudio
namespace {
int paCallback(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *time,
               PaStreamCallbackFlags, void *user) {
    double delay = -1.0;
    if (time && time->outputBufferDacTime > 0.0 && time->currentTime > 0.0)
        delay = time->outputBufferDacTime - time->currentTime;
    return static_cast<PortAudioOutput *>(user)->callback(static_cast<float *>(output), frames, delay);
}
} // namespace

PortAudioOutput::PortAudioOutput() = default;

PortAudioOutput::~PortAudioOutput() {
    stop();
    if (stream_)
        Pa_CloseStream(static_cast<PaStream *>(stream_));
    if (initialised_)
        Pa_Terminate();
}

bool PortAudioOutput::open() {
    if (Pa_Initialize() != paNoError)
        return false;
    initialised_ = true;
    const PaDeviceIndex dev = Pa_GetDefaultOutputDevice();
    if (dev == paNoDevice)
        return false;
    const PaDeviceInfo *info = Pa_GetDeviceInfo(dev);
    if (!info)
        return false;
    PaStreamParameters p{};
    p.device = dev;
    p.channelCount = kChannels;
    p.sampleFormat = paFloat32;
    // Keep the device's own buffering short: our queue ahead of it is ~190 ms.
    p.suggestedLatency = std::clamp(info->defaultLowOutputLatency, 0.02, 0.2);
    PaStream *s = nullptr;
    if (Pa_OpenStream(&s, nullptr, &p, kRate, paFramesPerBufferUnspecified, paNoFlag, paCallback, this) !=
        paNoError)
        return false;
    stream_ = s;
    const PaStreamInfo *si = Pa_GetStreamInfo(s);
    latency_ = si ? si->outputLatency : p.suggestedLatency;
    return true;
}

bool PortAudioOutput::start(RenderSink *sink) {
    if (!stream_)
        return false;
    sink_ = sink;
    running_ = Pa_StartStream(static_cast<PaStream *>(stream_)) == paNoError;
    return running_;
}

void PortAudioOutput::stop() {
    if (running_ && stream_)
        Pa_StopStream(static_cast<PaStream *>(stream_));
    running_ = false;
}

int PortAudioOutput::callback(float *out, unsigned long frames, double dacDelay) noexcept {
    const double now = RenderClock::monotonicSeconds();
    // Some ALSA and Pulse set-ups report no or nonsensical timestamps; then the
    // stream's declared output latency stands in for the measured one.
    if (!(dacDelay > 0.0 && dacDelay < 1.0))
        dacDelay = latency_;
    if (sink_)
        sink_->render(out, int(frames), frames_);
    else
        std::memset(out, 0, frames * kChannels * sizeof(float));
    clock_.publish(frames_, int(frames), now + dacDelay);
    frames_ += int64_t(frames);
    return paContinue;
}

double PortAudioOutput::heardFrame() const {
    return clock_.heardFrame(RenderClock::monotonicSeconds(), kRate);
}

// ---------------------------------------------------------------- silent output
SilentOutput::SilentOutput(int blockFrames) : block_(std::max(64, blockFrames)) {
    buffer_.resize(size_t(block_) * kChannels);
}

SilentOutput::~SilentOutput() { stop(); }

bool SilentOutput::start(RenderSink *sink) {
    stop();
    sink_ = sink;
    quit_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void SilentOutput::stop() {
    quit_ = true;
    if (thread_.joinable())
        thread_.join();
}

void SilentOutput::run() {
    using clock = std::chrono::steady_clock;
    const auto blockTime = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
        double(block_) / kRate));
    auto next = clock::now();
    int64_t frame = 0;
    while (!quit_.load(std::memory_order_relaxed)) {
        sink_->render(buffer_.data(), block_, frame);
        const double at = std::chrono::duration<double>((next + blockTime).time_since_epoch()).count();
        clock_.publish(frame, block_, at);
        frame += block_;
        next += blockTime;
        const auto now = clock::now();
        if (next < now - 20 * blockTime)
            next = now; // we were suspended: do not race to catch up
        std::this_thread::sleep_until(next);
    }
}

double SilentOutput::heardFrame() const {
    return clock_.heardFrame(RenderClock::monotonicSeconds(), kRate);
}

// ---------------------------------------------------------------- manual clock
ManualClockOutput::ManualClockOutput(int latencyFrames, int blockFrames)
    : latency_(std::max(0, latencyFrames)), block_(std::max(1, blockFrames)) {
    buffer_.resize(size_t(block_) * kChannels);
}

bool ManualClockOutput::start(RenderSink *sink) {
    sink_ = sink;
    return true;
}

void ManualClockOutput::stop() { sink_ = nullptr; }

void ManualClockOutput::advance(int64_t frames) {
    while (frames > 0) {
        const int n = int(std::min<int64_t>(frames, block_));
        if (sink_) {
            sink_->render(nullptr, 0, rendered_);
            sink_->prepare();
            sink_->render(buffer_.data(), n, rendered_);
        } else {
            std::fill(buffer_.begin(), buffer_.end(), 0.0f);
        }
        if (capture_)
            captured_.insert(captured_.end(), buffer_.begin(), buffer_.begin() + n * kChannels);
        rendered_ += n;
        frames -= n;
    }
}

// ---------------------------------------------------------------- choice
std::unique_ptr<AudioOutput> makeDefaultOutput() {
    const char *want = std::getenv("QUINDO_AUDIO_OUTPUT");
    if (want && std::strcmp(want, "silent") == 0)
        return std::make_unique<SilentOutput>();
    auto pa = std::make_unique<PortAudioOutput>();
    if (pa->open())
        return pa;
    return std::make_unique<SilentOutput>();
}
