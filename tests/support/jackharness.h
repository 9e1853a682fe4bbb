#pragma once
// A private JACK server for tests and benchmarks, and a JACK client that
// records what the editor plays, stamped with the moment the device plays it.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <sys/types.h>

namespace jackrig {

// A `jackd -n <name> -d dummy -r 44100 -p <period>` of our own (a name no
// running server has),
// stopped (by its pid) when this object goes. start() points
// JACK_DEFAULT_SERVER of this process at it.
class JackServer {
public:
    JackServer() = default;
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    ~JackServer();
    // False, with the reason, when jackd cannot be started or never accepts a client.
    bool start(int period, std::string* why);
    void stop();
    // Kills the server at once, as a crash would.
    void kill();
    const std::string& name() const { return name_; }
    bool running() const { return pid_ > 0; }

private:
    bool launch(const std::string& name, int period, std::string* why);
    pid_t pid_ = -1;
    std::string name_;
    std::string logPath_;
};

// The clock JACK stamps times with (jack_get_time), found by comparing it
// with CLOCK_MONOTONIC_RAW and CLOCK_MONOTONIC; -1 when it is neither.
clockid_t jackClock();
double secondsOn(clockid_t clock);

// Records the audio that reaches the device's playback ports: it connects to
// every port feeding system:playback_1/2 and keeps each period with the time
// JACK gives its first frame (jack_frames_to_time of jack_last_frame_time).
// A frame is played by the device that period's start plus the playback
// latency of the system ports later.
class JackRecorder {
public:
    JackRecorder() = default;
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;
    ~JackRecorder();
    bool open(double maxSeconds, std::string* why);
    // Connects the ports that feed the device; false when there are none.
    bool connectToDeviceFeeds(std::string* why);
    void setRecording(bool on);
    void close();

    // Left channel of what was recorded.
    std::vector<float> left() const;
    // Moment (on jackClock()) the device plays recorded frame i.
    double playedAt(int64_t i) const;
    int playbackLatencyFrames() const { return latency_; }
    int periodFrames() const { return period_; }

    // Real-time side.
    int process(uint32_t nframes) noexcept;

private:
    struct Period {
        int64_t index;    // first recorded frame of the period
        double startSec;  // JACK time of the period's first frame
    };
    void* client_ = nullptr;
    void* in_[2] = {nullptr, nullptr};
    std::vector<float> samples_;
    std::vector<Period> periods_;
    int64_t written_ = 0;
    size_t periodCount_ = 0;
    int latency_ = 0;
    int period_ = 0;
    volatile bool recording_ = false;
};

}  // namespace jackrig
