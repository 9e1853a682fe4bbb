// How well a tap is stamped while the song plays, with the machine idle and
// with both cores busy (two spinning threads), at tempo 0, -30 and +30.
//
// The window is played by this program's main thread: every 30 ms it
// refreshes (asks whether the song plays and where it is), and it handles key
// presses in between, as the window's event loop does. Another thread presses
// at planned instants (every 250..349 ms) and hands the press, with its own
// time stamp in whole milliseconds as a window system gives it, to the main
// thread. The output consumes in real time on a thread of its own and keeps
// what it played and when each block was played.
//
// The truth never comes from the engine: the clicks of the generated track are
// found in what the output played, each is the next click of the track, and
// the source moment heard at a press is the click before it plus the audible
// frames played since (times the tempo factor). Prints the stamp error
// (stamp minus that truth) and the tap interval error (the interval between
// two stamps minus the true one), p95 and max of their sizes.
#include "cpuload.h"
#include "audiofixtures.h"
#include "clicktrack.h"
#include "audiooutput.h"
#include "playbackengine.h"
#include "tapsync.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr double kRate = 44100.0;

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void figure(const std::string& name, double value, const char* unit) {
    std::printf("%s: %.4g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// Real-time output that keeps what it played and when: block b (frames
// [frame, frame + n)) was heard from `at` on. The heard frame between two
// blocks runs on with the clock.
class RecordingOutput final : public AudioOutput {
public:
    explicit RecordingOutput(double seconds)
        : samples_(size_t(seconds * kRate) * 2, 0.0f), blocks_(size_t(seconds * 200)) {}
    ~RecordingOutput() override { stop(); }
    bool start(RenderSink* sink) override {
        sink_ = sink;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() override {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double heardFrame() const override {
        for (;;) {
            const uint64_t s = seq_.load();
            if (s & 1) continue;
            const double f = lastFrame_.load(), at = lastAt_.load();
            if (seq_.load() != s) continue;
            if (at == 0.0) return -1.0;
            return std::min(f + (nowMs() / 1000.0 - at) * kRate, f + kBlock);
        }
    }
    double latencySeconds() const override { return 0.0; }
    bool realTime() const override { return true; }
    const char* name() const override { return "recording"; }

    struct Block {
        int64_t frame;
        double at;  // seconds on the monotonic clock
    };
    void startRecording() { recording_ = true; }
    // Frames recorded (from the first recorded block on) and the blocks.
    int64_t recorded() const { return kept_.load(); }
    const std::vector<float>& samples() const { return samples_; }
    std::vector<Block> blocks() const { return {blocks_.begin(), blocks_.begin() + ptrdiff_t(blockCount_.load())}; }

private:
    static constexpr int kBlock = 256;
    void run() {
        // As a device's own thread runs (where the system grants it).
        requestRealtimePriority(kPacerPriority);
        using clock = std::chrono::steady_clock;
        const auto blockTime = std::chrono::duration<double>(double(kBlock) / double(kRate));
        std::vector<float> buf(kBlock * 2);
        auto next = clock::now();
        int64_t frame = 0;
        while (!quit_) {
            sink_->render(buf.data(), kBlock, frame);
            const double at = nowMs() / 1000.0;
            seq_.fetch_add(1);
            lastFrame_ = double(frame);
            lastAt_ = at;
            seq_.fetch_add(1);
            if (recording_) {
                const size_t k = size_t(kept_.load());
                const size_t b = blockCount_.load();
                if ((k + kBlock) * 2 <= samples_.size() && b < blocks_.size()) {
                    std::copy(buf.begin(), buf.end(), samples_.begin() + ptrdiff_t(2 * k));
                    blocks_[b] = {int64_t(k), at};
                    blockCount_ = b + 1;
                    kept_ = int64_t(k + kBlock);
                }
            }
            frame += kBlock;
            next += std::chrono::duration_cast<clock::duration>(blockTime);
            std::this_thread::sleep_until(next);
        }
    }
    RenderSink* sink_ = nullptr;
    std::vector<float> samples_;
    std::vector<Block> blocks_;
    std::atomic<size_t> blockCount_{0};
    std::atomic<int64_t> kept_{0};
    std::atomic<uint64_t> seq_{0};
    std::atomic<double> lastFrame_{0.0}, lastAt_{0.0};
    std::atomic<bool> recording_{false}, quit_{false};
    std::thread thread_;
};

double p95(std::vector<double> v) {
    if (v.empty()) return 0.0;
    for (double& x : v) x = std::abs(x);
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::ceil(0.95 * double(v.size()))) - 1)];
}
double maxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m;
}

struct Press {
    double atMs;       // when it was pressed (monotonic)
    uint64_t stampMs;  // the window system's stamp
};

void run(const QByteArray& wav, const fixtures::ClickTrack& track, int tempo, bool busy) {
    const double seconds = 10.0;
    const double factor = 1.0 + tempo / 100.0;
    PlaybackEngine engine;
    auto owned = std::make_unique<RecordingOutput>(seconds + 2.0);
    RecordingOutput* out = owned.get();
    engine.PlayerInit(std::move(owned));
    engine.SetLevel(100);
    engine.SetTempo(tempo);
    if (!engine.LoadSong(wav)) return;
    std::unique_ptr<Spinners> spin;
    if (busy) spin = std::make_unique<Spinners>(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    out->startRecording();
    engine.SetSongPosition(0);
    engine.PlaySong();

    std::mutex m;
    std::deque<Press> queue;
    std::vector<Press> pressed;
    std::atomic<bool> done{false};
    std::thread keys([&] {
        std::mt19937 rng(7);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        while (!done) {
            const double at = nowMs();
            {
                std::lock_guard lk(m);
                queue.push_back({at, uint64_t(std::floor(at))});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250 + int(rng() % 100)));
        }
    });
    std::vector<std::pair<Press, double>> stamps;  // press, stamped ms
    const double end = nowMs() + seconds * 1000.0;
    double nextRefresh = nowMs();
    while (nowMs() < end) {
        if (nowMs() >= nextRefresh) {
            // The window's refresh: is the song playing, where is it.
            (void)engine.IsSongActive();
            (void)engine.GetSongPosition();
            nextRefresh += 30.0;
        }
        Press p{};
        bool have = false;
        {
            std::lock_guard lk(m);
            if (!queue.empty()) {
                p = queue.front();
                queue.pop_front();
                have = true;
            }
        }
        if (have) {
            stamps.push_back({p, double(engine.GetSongPositionAgo(keyEventAgeMs(p.stampMs, nowMs())))});
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    done = true;
    keys.join();
    engine.PauseSong();
    spin.reset();

    // The truth from what was played.
    const int64_t n = out->recorded();
    std::vector<float> played(out->samples().begin(), out->samples().begin() + 2 * n);
    const std::vector<double> bursts = fixtures::findBurstOnsets(played, track.kind);
    const std::vector<RecordingOutput::Block> blocks = out->blocks();
    if (bursts.size() < 4 || blocks.empty()) return;
    // Audible frames before each frame: an underrun is silent (a run of
    // zeros far longer than where the chord crosses zero) and moves nothing on.
    std::vector<char> silent(size_t(n), 0);
    for (int64_t i = 0; i < n;) {
        int64_t j = i;
        while (j < n && played[size_t(2 * j)] == 0.0f && played[size_t(2 * j + 1)] == 0.0f) ++j;
        if (j - i >= 64) std::fill(silent.begin() + i, silent.begin() + j, 1);
        i = std::max(j, i + 1);
    }
    std::vector<int64_t> audible(size_t(n) + 1, 0);
    for (int64_t i = 0; i < n; ++i) audible[size_t(i + 1)] = audible[size_t(i)] + (silent[size_t(i)] ? 0 : 1);
    // The first burst is the track's click nearest to its place; every later
    // one is the next click (the queue delays audio, it never drops any).
    const double firstMs = double(audible[size_t(bursts[0])]) / kRate * 1000.0 * factor;
    size_t k0 = 0;
    for (size_t k = 1; k < track.onsetsMs.size(); ++k)
        if (std::abs(track.onsetsMs[k] - firstMs) < std::abs(track.onsetsMs[k0] - firstMs)) k0 = k;
    std::vector<double> stampErr, intervalErr;
    double prevTruth = -1.0, prevStamp = -1.0;
    for (const auto& [press, stamp] : stamps) {
        // The frame heard at the press: the block played then, and the frames since.
        auto it = std::upper_bound(blocks.begin(), blocks.end(), press.atMs / 1000.0,
                                   [](double t, const RecordingOutput::Block& b) { return t < b.at; });
        if (it == blocks.begin()) continue;
        --it;
        const double f = double(it->frame) + std::min((press.atMs / 1000.0 - it->at) * kRate, 256.0);
        const auto bi = std::upper_bound(bursts.begin(), bursts.end(), f);
        if (bi == bursts.begin()) continue;
        const size_t i = size_t(bi - bursts.begin()) - 1;
        if (k0 + i >= track.onsetsMs.size()) break;
        const int64_t fi = int64_t(f);
        if (fi >= n) break;
        const double truth =
            track.onsetsMs[k0 + i] +
            double(audible[size_t(fi)] - audible[size_t(int64_t(bursts[i]))]) / kRate * 1000.0 * factor;
        stampErr.push_back(stamp - truth);
        if (prevTruth >= 0.0) intervalErr.push_back((stamp - prevStamp) - (truth - prevTruth));
        prevTruth = truth;
        prevStamp = stamp;
    }
    char tag[64];
    std::snprintf(tag, sizeof tag, "_tempo_%+d_%s", tempo, busy ? "busy" : "idle");
    figure(std::string("tap_stamp_error_p95") + tag, p95(stampErr), "ms");
    figure(std::string("tap_stamp_error_max") + tag, maxAbs(stampErr), "ms");
    figure(std::string("tap_interval_error_p95") + tag, p95(intervalErr), "ms");
    figure(std::string("tap_interval_error_max") + tag, maxAbs(intervalErr), "ms");
    figure(std::string("tap_count") + tag, double(stampErr.size()), "taps");
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const fixtures::ClickTrack track = fixtures::makeClickTrack(44100, 20.0);
    const QString wavPath = dir.filePath("clicks.wav");
    fixtures::writeSound(wavPath, 0x010002 /* WAV | PCM_16 */, 44100, 2, track.frames, track.signal);
    const QByteArray wav = fixtures::readFile(wavPath);
    for (bool busy : {false, true})
        for (int tempo : {0, -30, 30}) run(wav, track, tempo, busy);
    return 0;
}
