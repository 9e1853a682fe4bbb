#include "audiooutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QLoggingCategory>

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <pthread.h>
#include <sched.h>

// ---------------------------------------------------------------- RenderClock
void RenderClock::publish(int64_t frame, int frames, double heardAtSeconds, double limit) noexcept {
    const uint64_t s = seq_.load(std::memory_order_relaxed);
    seq_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    frame_.store(frame, std::memory_order_relaxed);
    frames_.store(frames, std::memory_order_relaxed);
    heardAt_.store(heardAtSeconds, std::memory_order_relaxed);
    limit_.store(std::min(limit, double(frame + frames)), std::memory_order_relaxed);
    seq_.store(s + 2, std::memory_order_release);
}

double RenderClock::heardFrame(double nowSeconds, double rate) const noexcept {
    for (;;) {
        const uint64_t s1 = seq_.load(std::memory_order_acquire);
        if (s1 == 0) return -1.0;
        if (s1 & 1) continue;
        const int64_t f = frame_.load(std::memory_order_relaxed);
        const double limit = limit_.load(std::memory_order_relaxed);
        const double at = heardAt_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) != s1) continue;
        const double heard = double(f) + (nowSeconds - at) * rate;
        // Never extrapolate past what was handed to the device.
        return std::min(heard, limit);
    }
}

bool requestRealtimePriority(int priority) noexcept {
    sched_param p{};
    p.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

double RenderClock::monotonicSeconds() noexcept {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- library messages
Q_LOGGING_CATEGORY(lcAudio, "quindo.audio", QtInfoMsg)

namespace {
void alsaMessage(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    if (!lcAudio().isDebugEnabled()) return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    qCDebug(lcAudio, "ALSA %s:%d (%s) %s%s%s", file ? file : "", line, function ? function : "", text, err ? ": " : "",
            err ? snd_strerror(err) : "");
}
void jackError(const char* text) { qCDebug(lcAudio, "JACK: %s", text ? text : ""); }
void jackInfo(const char* text) { qCDebug(lcAudio, "JACK info: %s", text ? text : ""); }

// Set once a stream had to be abandoned: PortAudio then must not be
// terminated in this process (it would wait on the dead stream forever), and
// it never sees a server started later. A JACK server is then reached as a
// client of our own (see openJack).
std::atomic<bool> g_portAudioAbandoned{false};
constexpr const char* kJackHostApi = "JACK Audio Connection Kit";
// The most frames one JACK cycle hands us (larger cycles play silence).
constexpr int kJackMaxFrames = 8192;

// PortAudio's device whose key is `key` (empty: the default output device).
PaDeviceIndex findOutputDevice(const std::string& key) {
    if (key.empty()) return Pa_GetDefaultOutputDevice();
    const int n = Pa_GetDeviceCount();
    for (int i = 0; i < n; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        const PaHostApiInfo* api = d ? Pa_GetHostApiInfo(d->hostApi) : nullptr;
        if (d && api && d->maxOutputChannels > 0 && OutputDevice{api->name, d->name}.key() == key) return i;
    }
    return paNoDevice;
}
}  // namespace

void routeAudioLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(alsaMessage);
        jack_set_error_function(jackError);
        jack_set_info_function(jackInfo);
    });
}

std::vector<OutputDevice> listOutputDevices() {
    routeAudioLibraryMessages();
    std::vector<OutputDevice> out;
    if (Pa_Initialize() != paNoError) return out;
    const int n = Pa_GetDeviceCount();
    for (int i = 0; i < n; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        const PaHostApiInfo* api = d ? Pa_GetHostApiInfo(d->hostApi) : nullptr;
        if (d && api && d->maxOutputChannels > 0) out.push_back({api->name, d->name});
    }
    Pa_Terminate();
    return out;
}

// ---------------------------------------------------------------- device delay
double DeviceDelayCheck::delay(double streamNow, double dacTime, double monoNow) noexcept {
    if (!(streamNow > 0.0) || !(dacTime > 0.0)) return -1.0;
    const double d = dacTime - streamNow;
    if (!(d >= 0.0 && d < 1.0)) return -1.0;
    // The stream clock must keep pace with the monotonic one, judged over
    // windows of at least 0.2 s, re-anchored every 2 s. The bounds are wide:
    // a loaded machine delays a device's periods for a while, whereas times
    // that stand still, come in other units or run at another speed are far
    // outside them.
    if (anchorStream_ < 0.0) {
        anchorStream_ = streamNow;
        anchorMono_ = monoNow;
    }
    const double span = monoNow - anchorMono_;
    if (span >= 0.2) {
        const double pace = (streamNow - anchorStream_) / span;
        rateOk_ = pace > 0.75 && pace < 1.33;
        if (span >= 2.0) {
            anchorStream_ = streamNow;
            anchorMono_ = monoNow;
        }
    }
    return rateOk_ ? d : -1.0;
}

// ---------------------------------------------------------------- silent pacing
// Renders blocks on a thread of its own, paced by the monotonic clock, from
// the frame count it shares with its output. A block is heard `latency`
// frames after it is rendered. While the sink wants nothing (paused, no song)
// the thread sleeps until woken: an idle editor costs no CPU.
class SilentPacer {
public:
    SilentPacer(RenderSink* sink, RenderClock* clock, std::atomic<int64_t>* frames, int block, int latency,
                PacerWake* wake)
        : sink_(sink),
          clock_(clock),
          frames_(frames),
          block_(block),
          latency_(latency),
          wake_(wake),
          buffer_(size_t(block) * AudioOutput::kChannels) {
        thread_ = std::thread([this] { run(); });
    }
    ~SilentPacer() {
        {
            std::lock_guard lk(wake_->mutex_);
            quit_ = true;
        }
        wake_->cv_.notify_all();
        thread_.join();
    }

private:
    void run() {
        requestRealtimePriority(kPacerPriority);
        using clock = std::chrono::steady_clock;
        const auto blockTime = std::chrono::duration_cast<clock::duration>(
            std::chrono::duration<double>(double(block_) / AudioOutput::kRate));
        const auto latency = std::chrono::duration_cast<clock::duration>(
            std::chrono::duration<double>(double(latency_) / AudioOutput::kRate));
        auto next = clock::now();
        for (;;) {
            {
                std::unique_lock lk(wake_->mutex_);
                if (quit_) return;
                if (sink_ && !sink_->wantsRender()) {
                    const uint64_t seen = wake_->generation_;
                    wake_->cv_.wait(lk, [&] { return quit_ || wake_->generation_ != seen || sink_->wantsRender(); });
                    if (quit_) return;
                    if (!sink_->wantsRender()) continue;
                    next = clock::now();
                }
            }
            const int64_t frame = frames_->load(std::memory_order_relaxed);
            if (sink_) sink_->render(buffer_.data(), block_, frame);
            const double at = std::chrono::duration<double>((next + latency).time_since_epoch()).count();
            clock_->publish(frame, block_, at);
            frames_->store(frame + block_, std::memory_order_relaxed);
            next += blockTime;
            const auto now = clock::now();
            if (next < now - 20 * blockTime) next = now;  // we were suspended: do not race to catch up
            std::this_thread::sleep_until(next);
        }
    }

    RenderSink* sink_;
    RenderClock* clock_;
    std::atomic<int64_t>* frames_;
    int block_;
    int latency_;
    PacerWake* wake_;
    std::vector<float> buffer_;
    bool quit_ = false;  // under wake_->mutex_
    std::thread thread_;
};

// ---------------------------------------------------------------- PortAudio
namespace {
constexpr int kPaceBlock = 441;
// A device silent this long is gone; PortAudio's own "not active" is believed
// after a shorter while.
constexpr double kStaleSeconds = 0.5;
constexpr double kInactiveSeconds = 0.1;
// How late a device call may be before the heard position waits for it.
constexpr double kCallGrace = 0.005;

int paCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
               PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PortAudioOutput*>(user);
    double streamNow = 0.0, dac = 0.0;
    if (time) {
        dac = time->outputBufferDacTime;
        streamNow = time->currentTime;
    }
    return self->callback(static_cast<float*>(output), frames, streamNow, dac);
}
}  // namespace

PortAudioOutput::PortAudioOutput() = default;

// ---------------------------------------------------------------- JACK, directly
bool PortAudioOutput::openJack() {
    routeAudioLibraryMessages();
    jack_status_t status{};
    auto* c = jack_client_open("quindo", JackNoStartServer, &status);
    if (!c) return false;
    if (jack_get_sample_rate(c) != jack_nframes_t(kRate)) {
        jack_client_close(c);
        return false;
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        const std::string name = "out_" + std::to_string(ch + 1);
        jackPorts_[ch] = jack_port_register(c, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!jackPorts_[ch]) {
            jack_client_close(c);
            return false;
        }
    }
    jackBuffer_.assign(size_t(kJackMaxFrames) * kChannels, 0.0f);
    jack_set_process_callback(
        c, [](jack_nframes_t n, void* self) { return static_cast<PortAudioOutput*>(self)->jackProcess(n); }, this);
    jack_ = c;
    device_ = true;
    lost_ = false;
    // The device PortAudio lists for the server's own ports.
    deviceKey_ = std::string(kJackHostApi) + ": system";
    latency_ = double(jack_get_buffer_size(c)) / kRate;
    return true;
}

bool PortAudioOutput::startJack() {
    auto* c = static_cast<jack_client_t*>(jack_);
    if (jack_activate(c) != 0) return false;
    const char** playback = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    for (int ch = 0; playback && ch < kChannels && playback[ch]; ++ch)
        jack_connect(c, jack_port_name(static_cast<jack_port_t*>(jackPorts_[ch])), playback[ch]);
    if (playback) jack_free(playback);
    return true;
}

int PortAudioOutput::jackProcess(uint32_t n) noexcept {
    auto* c = static_cast<jack_client_t*>(jack_);
    float* port[kChannels];
    for (int ch = 0; ch < kChannels; ++ch)
        port[ch] = static_cast<float*>(jack_port_get_buffer(static_cast<jack_port_t*>(jackPorts_[ch]), n));
    if (n > uint32_t(kJackMaxFrames)) {
        for (float* p : port) std::memset(p, 0, n * sizeof(float));
        return 0;
    }
    // The buffer of the cycle that starts at frame `first` reaches the DAC
    // the ports' playback latency later (checked against a recording client
    // at several period sizes); both times on JACK's clock.
    jack_latency_range_t range{};
    jack_port_get_latency_range(static_cast<jack_port_t*>(jackPorts_[0]), JackPlaybackLatency, &range);
    const jack_nframes_t first = jack_last_frame_time(c);
    const double now = double(jack_get_time()) * 1e-6;
    const double dac = double(jack_frames_to_time(c, first + range.max)) * 1e-6;
    float* buf = jackBuffer_.data();
    callback(buf, n, now, dac);
    for (uint32_t i = 0; i < n; ++i)
        for (int ch = 0; ch < kChannels; ++ch) port[ch][i] = buf[kChannels * i + ch];
    return 0;
}

PortAudioOutput::~PortAudioOutput() {
    stop();
    closeStream();
}

bool PortAudioOutput::open(const std::string& deviceKey, int framesPerBuffer) {
    closeStream();
    return openStream(deviceKey, framesPerBuffer);
}

void PortAudioOutput::openSilent() { closeStream(); }

bool PortAudioOutput::openStream(const std::string& deviceKey, int framesPerBuffer) {
    if (g_portAudioAbandoned.load()) {
        // PortAudio is stuck with the dead stream; a JACK server (the default
        // device, or a JACK device asked for by name) is still reachable.
        const std::string jackPrefix = std::string(kJackHostApi) + ": ";
        if (deviceKey.empty() || deviceKey.rfind(jackPrefix, 0) == 0) return openJack();
        return false;
    }
    routeAudioLibraryMessages();
    if (Pa_Initialize() != paNoError) return false;
    const PaDeviceIndex dev = findOutputDevice(deviceKey);
    const PaDeviceInfo* info = dev == paNoDevice ? nullptr : Pa_GetDeviceInfo(dev);
    const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    PaStream* s = nullptr;
    if (info && api) {
        PaStreamParameters p{};
        p.device = dev;
        p.channelCount = kChannels;
        p.sampleFormat = paFloat32;
        // Keep the device's own buffering short: our queue ahead of it is ~190 ms.
        p.suggestedLatency = std::clamp(info->defaultLowOutputLatency, 0.02, 0.2);
        const unsigned long fpb =
            framesPerBuffer > 0 ? static_cast<unsigned long>(framesPerBuffer) : paFramesPerBufferUnspecified;
        if (Pa_OpenStream(&s, nullptr, &p, kRate, fpb, paNoFlag, paCallback, this) != paNoError) s = nullptr;
    }
    if (!s) {
        Pa_Terminate();
        return false;
    }
    stream_ = s;
    device_ = true;
    lost_ = false;
    deviceKey_ = OutputDevice{api->name, info->name}.key();
    const PaStreamInfo* si = Pa_GetStreamInfo(s);
    latency_ = si ? si->outputLatency : 0.0;
    return true;
}

void PortAudioOutput::closeStream() {
    if (!device_) return;
    // A stream whose device vanished is left as it is: closing it would wait
    // on the dead server.
    if (!lost_.load()) {
        if (jack_) {
            jack_client_close(static_cast<jack_client_t*>(jack_));
        } else {
            Pa_CloseStream(static_cast<PaStream*>(stream_));
            Pa_Terminate();
        }
    }
    stream_ = nullptr;
    jack_ = nullptr;
    device_ = false;
    deviceKey_.clear();
    latency_ = 0.0;
}

bool PortAudioOutput::switchTo(const std::string& deviceKey, bool silence, int framesPerBuffer) {
    const bool wasRunning = running_;
    RenderSink* sink = sink_;
    stop();
    closeStream();
    const bool ok = silence || openStream(deviceKey, framesPerBuffer);
    if (wasRunning) start(sink);
    return ok && (silence || onDevice());
}

bool PortAudioOutput::start(RenderSink* sink) {
    stop();
    sink_ = sink;
    running_ = true;
    if (device_ && !lost_.load()) {
        havePrev_ = false;
        delayCheck_.reset();
        // Give the device a moment to make its first call.
        lastCallback_.store(RenderClock::monotonicSeconds() + 0.5);
        state_.store(kDevice);
        if (jack_ ? startJack() : Pa_StartStream(static_cast<PaStream*>(stream_)) == paNoError) {
            {
                std::lock_guard lk(watchMutex_);
                watchQuit_ = false;
            }
            watchdog_ = std::thread([this] { watch(); });
            return true;
        }
        state_.store(kIdle);
        closeStream();
    }
    startSilence();
    return true;
}

void PortAudioOutput::startSilence(int aheadFrames) {
    state_.store(kSilent);
    // Nothing is heard: a block counts as heard when it is rendered (after
    // what a lost device was still to play).
    pacer_ = std::make_unique<SilentPacer>(sink_, &clock_, &frames_, kPaceBlock, aheadFrames, &pacerWake_);
}

void PortAudioOutput::stop() {
    if (!running_) return;
    if (watchdog_.joinable()) {
        {
            std::lock_guard lk(watchMutex_);
            watchQuit_ = true;
        }
        watchWake_.notify_all();
        watchdog_.join();
    }
    if (device_ && !lost_.load() && state_.load() != kSilent) {
        if (jack_)
            jack_deactivate(static_cast<jack_client_t*>(jack_));
        else
            Pa_StopStream(static_cast<PaStream*>(stream_));
    }
    pacer_.reset();
    state_.store(kIdle);
    running_ = false;
}

void PortAudioOutput::watch() {
    std::unique_lock lk(watchMutex_);
    while (!watchQuit_) {
        watchWake_.wait_for(lk, std::chrono::milliseconds(100));
        if (watchQuit_) break;
        const double stale = RenderClock::monotonicSeconds() - lastCallback_.load();
        if (stale < kInactiveSeconds) continue;
        if (stale < kStaleSeconds && (jack_ || Pa_IsStreamActive(static_cast<PaStream*>(stream_)) == 1)) continue;
        int expect = kDevice;
        if (!state_.compare_exchange_strong(expect, kSilent)) continue;  // a call is under way: the device lives
        lost_ = true;
        g_portAudioAbandoned = true;
        qCInfo(lcAudio, "output device %s stopped; playing on silently", deviceKey_.c_str());
        // Frames handed to the dead device but never played count as still
        // ahead, so the position carries on from where it stopped.
        const double heard = clock_.heardFrame(RenderClock::monotonicSeconds(), kRate);
        const int64_t ahead = heard < 0.0 ? 0 : std::max<int64_t>(0, frames_.load() - int64_t(heard));
        startSilence(int(std::min<int64_t>(ahead, kRate)));
        if (onDeviceLost) onDeviceLost();
        return;
    }
}

int PortAudioOutput::callback(float* out, unsigned long frames, double streamNow, double dacTime) noexcept {
    int expect = kDevice;
    if (!state_.compare_exchange_strong(expect, kRendering, std::memory_order_acq_rel)) {
        std::memset(out, 0, frames * kChannels * sizeof(float));
        return paContinue;
    }
    const double now = RenderClock::monotonicSeconds();
    lastCallback_.store(now, std::memory_order_relaxed);
    // The stream clock "now" is read here rather than taken from the call's
    // currentTime, which some host APIs leave at 0.
    if (stream_) streamNow = Pa_GetStreamTime(static_cast<PaStream*>(stream_));
    double delay = delayCheck_.delay(streamNow, dacTime, now);
    measuredDelay_.store(delay, std::memory_order_relaxed);
    if (delay < 0.0) delay = latency_;
    const int n = int(frames);
    const int64_t f = frames_.load(std::memory_order_relaxed);
    double at = now + delay;
    // A call can start late, never early: earlier evidence of when a buffer
    // is heard is followed quickly (up to 2 ms a call, so a burst of calls
    // from a dying server cannot rush the position ahead), later evidence
    // only slowly.
    if (havePrev_ && f == prevFrame_ + prevFrames_) {
        const double predicted = prevAt_ + double(prevFrames_) / kRate;
        const double e = at - predicted;
        if (std::abs(e) < 0.02) at = predicted + (e < 0.0 ? std::max(e, -0.002) : 0.1 * e);
    }
    havePrev_ = true;
    prevFrame_ = f;
    prevFrames_ = n;
    prevAt_ = at;
    if (sink_)
        sink_->render(out, n, f);
    else
        std::memset(out, 0, frames * kChannels * sizeof(float));
    // Until the next call the device plays at most this buffer's worth (and a
    // little): if no call comes, its server is gone and the position stops
    // near what was really heard.
    clock_.publish(f, n, at, double(f + n) - (at - now - kCallGrace) * kRate);
    frames_.store(f + n, std::memory_order_relaxed);
    state_.store(kDevice, std::memory_order_release);
    return paContinue;
}

double PortAudioOutput::heardFrame() const {
    const double h = clock_.heardFrame(RenderClock::monotonicSeconds(), kRate);
    // Device frames only move forward; after a change of device its first
    // buffers are heard later than the last frames handed to the old one.
    const double last = lastHeard_.load(std::memory_order_relaxed);
    if (h < last) return last;
    lastHeard_.store(h, std::memory_order_relaxed);
    return h;
}

double PortAudioOutput::latencySeconds() const { return onDevice() ? latency_ : 0.0; }

// ---------------------------------------------------------------- silent output
SilentOutput::SilentOutput(int blockFrames) : block_(std::max(64, blockFrames)) {}

SilentOutput::~SilentOutput() { stop(); }

bool SilentOutput::start(RenderSink* sink) {
    stop();
    frames_ = 0;
    pacer_ = std::make_unique<SilentPacer>(sink, &clock_, &frames_, block_, block_, &pacerWake_);
    return true;
}

void SilentOutput::stop() { pacer_.reset(); }

double SilentOutput::heardFrame() const { return clock_.heardFrame(RenderClock::monotonicSeconds(), kRate); }

// ---------------------------------------------------------------- manual clock
ManualClockOutput::ManualClockOutput(int latencyFrames, int blockFrames)
    : latency_(std::max(0, latencyFrames)), block_(std::max(1, blockFrames)) {
    buffer_.resize(size_t(block_) * kChannels);
}

bool ManualClockOutput::start(RenderSink* sink) {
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
        if (capture_) captured_.insert(captured_.end(), buffer_.begin(), buffer_.begin() + n * kChannels);
        rendered_ += n;
        frames -= n;
    }
}

// ---------------------------------------------------------------- choice
std::unique_ptr<AudioOutput> makeDefaultOutput() {
    const char* want = std::getenv("QUINDO_AUDIO_OUTPUT");
    if (want && std::strcmp(want, "silent") == 0) return std::make_unique<SilentOutput>();
    auto pa = std::make_unique<PortAudioOutput>();
    pa->open();
    return pa;
}
