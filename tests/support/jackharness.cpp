#include "jackharness.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace jackrig {
namespace {
constexpr double kRate = 44100.0;

void quietJack(const char*) {}

bool waitExit(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string readText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
}  // namespace

// ---------------------------------------------------------------- server
JackServer::~JackServer() { stop(); }

bool JackServer::start(int period, std::string* why) {
    stop();
    jack_set_error_function(quietJack);
    jack_set_info_function(quietJack);
    // JACK keeps a machine-wide table of at most 8 servers, and a killed server
    // leaves its entry behind; only a server of the same name takes a stale
    // entry over. So servers are named from a small pool, the first free one.
    std::string last;
    for (int slot = 0; slot < 4; ++slot) {
        if (launch("quindo-jack-" + std::to_string(slot), period, &last)) return true;
        if (last.find("already active") == std::string::npos) break;
    }
    if (why) *why = last;
    return false;
}

namespace {
bool answers(const std::string& name) {
    jack_status_t st;
    jack_client_t* c =
        jack_client_open("quindo-probe", jack_options_t(JackNoStartServer | JackServerName), &st, name.c_str());
    if (c) jack_client_close(c);
    return c != nullptr;
}
}  // namespace

bool JackServer::launch(const std::string& name, int period, std::string* why) {
    if (answers(name)) {
        *why = "a server named " + name + " is already active";
        return false;
    }
    name_ = name;
    logPath_ = "/tmp/" + name_ + "-" + std::to_string(getpid()) + ".log";
    const std::string periodText = std::to_string(period);
    // A few ports are enough; the default table makes a ~100 MB shared-memory
    // segment, more than a container's /dev/shm may hold.
    std::vector<std::string> args = {"jackd", "-n", name_, "-p", "64", "-d", "dummy", "-r", "44100", "-p", periodText};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "jackd", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        *why = "jackd could not be started: " + std::string(std::strerror(rc));
        return false;
    }
    pid_ = pid;
    // Ready when a client can connect to it by name.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            *why = "jackd exited at once:\n" + readText(logPath_);
            std::remove(logPath_.c_str());
            return false;
        }
        if (answers(name_)) {
            // Another process may have started a server of this name at the
            // same moment: ours then gives up at once, and is not the one answering.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                *why = "a server named " + name_ + " is already active";
                std::remove(logPath_.c_str());
                return false;
            }
            setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *why = "jackd did not accept a client within 8 s:\n" + readText(logPath_);
    stop();
    return false;
}

void JackServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!waitExit(pid_, 3.0)) {
        ::kill(pid_, SIGKILL);
        waitExit(pid_, 3.0);
    }
    pid_ = -1;
    std::remove(logPath_.c_str());
}

void JackServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitExit(pid_, 3.0);
    pid_ = -1;
    std::remove(logPath_.c_str());
}

// ---------------------------------------------------------------- clocks
double secondsOn(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

clockid_t jackClock() {
    for (clockid_t c : {CLOCK_MONOTONIC_RAW, CLOCK_MONOTONIC}) {
        bool same = true;
        for (int i = 0; i < 3 && same; ++i) {
            const double a = secondsOn(c);
            const double j = double(jack_get_time()) * 1e-6;
            const double b = secondsOn(c);
            same = std::abs(j - 0.5 * (a + b)) < 0.001;
        }
        if (same) return c;
    }
    return clockid_t(-1);
}

// ---------------------------------------------------------------- recorder
namespace {
int processThunk(jack_nframes_t n, void* arg) { return static_cast<JackRecorder*>(arg)->process(n); }
}  // namespace

JackRecorder::~JackRecorder() { close(); }

bool JackRecorder::open(double maxSeconds, std::string* why) {
    close();
    jack_status_t st;
    auto* c = jack_client_open("quindo-recorder", JackNoStartServer, &st);
    // (the server named by JACK_DEFAULT_SERVER, as for the editor)
    if (!c) {
        if (why) *why = "the recorder could not connect to the JACK server";
        return false;
    }
    client_ = c;
    in_[0] = jack_port_register(c, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in_[1] = jack_port_register(c, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    period_ = int(jack_get_buffer_size(c));
    const size_t frames = size_t(maxSeconds * kRate) + size_t(period_);
    samples_.assign(frames, 0.0f);
    periods_.assign(frames / size_t(std::max(1, period_)) + 2, Period{});
    written_ = 0;
    periodCount_ = 0;
    jack_set_process_callback(c, processThunk, this);
    if (!in_[0] || !in_[1] || jack_activate(c) != 0) {
        if (why) *why = "the recorder's ports could not be made";
        close();
        return false;
    }
    jack_port_t* sys = jack_port_by_name(c, "system:playback_1");
    if (sys) {
        jack_latency_range_t r{};
        jack_port_get_latency_range(sys, JackPlaybackLatency, &r);
        latency_ = int(r.max);
    }
    return true;
}

bool JackRecorder::connectToDeviceFeeds(std::string* why) {
    auto* c = static_cast<jack_client_t*>(client_);
    int connected = 0;
    for (int ch = 0; ch < 2; ++ch) {
        const std::string sysName = "system:playback_" + std::to_string(ch + 1);
        jack_port_t* sys = jack_port_by_name(c, sysName.c_str());
        if (!sys) continue;
        const char** feeds = jack_port_get_all_connections(c, sys);
        for (int i = 0; feeds && feeds[i]; ++i)
            if (jack_connect(c, feeds[i], jack_port_name(static_cast<jack_port_t*>(in_[ch]))) == 0) ++connected;
        if (feeds) jack_free(feeds);
    }
    if (connected == 0 && why) *why = "no client plays on the device's ports";
    return connected > 0;
}

void JackRecorder::setRecording(bool on) { recording_ = on; }

int JackRecorder::process(uint32_t n) noexcept {
    if (!recording_) return 0;
    auto* c = static_cast<jack_client_t*>(client_);
    if (size_t(written_) + n > samples_.size() || periodCount_ >= periods_.size()) return 0;
    const auto* l = static_cast<const float*>(jack_port_get_buffer(static_cast<jack_port_t*>(in_[0]), n));
    std::memcpy(samples_.data() + written_, l, n * sizeof(float));
    const jack_nframes_t first = jack_last_frame_time(c);
    periods_[periodCount_] = {written_, double(jack_frames_to_time(c, first)) * 1e-6};
    ++periodCount_;
    written_ += n;
    return 0;
}

void JackRecorder::close() {
    if (!client_) return;
    jack_client_close(static_cast<jack_client_t*>(client_));
    client_ = nullptr;
}

std::vector<float> JackRecorder::left() const {
    return std::vector<float>(samples_.begin(), samples_.begin() + written_);
}

double JackRecorder::playedAt(int64_t i) const {
    if (periodCount_ == 0) return 0.0;
    auto it = std::upper_bound(periods_.begin(), periods_.begin() + long(periodCount_), i,
                               [](int64_t v, const Period& p) { return v < p.index; });
    const Period& p = it == periods_.begin() ? *it : *(it - 1);
    return p.startSec + double(latency_ + (i - p.index)) / kRate;
}

}  // namespace jackrig
