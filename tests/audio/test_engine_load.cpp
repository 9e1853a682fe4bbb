// The engine on a machine whose cores are all busy: an output that consumes
// in real time on a thread of its own (as a device does) while two threads
// spin. What the output consumed is kept, so a gap is measured in the audio
// itself, not in how late the test's own threads ran.
#include "cpuload.h"
#include <gtest/gtest.h>

#include "clicktrack.h"
#include "enginerig.h"
#include "tapsync.h"
#include "textlines.h"

#include <QTemporaryDir>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace fixtures;

namespace {

// Renders 10 ms blocks on its own thread at the pace of the clock and keeps
// them; the frame being heard is the first of the block rendered last.
class CapturingOutput final : public AudioOutput {
public:
    explicit CapturingOutput(double seconds) : captured_(size_t(seconds * kRate) * kChannels, 0.0f) {}
    ~CapturingOutput() override { stop(); }
    bool start(RenderSink* sink) override {
        sink_ = sink;
        quit_ = false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() override {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double heardFrame() const override { return double(rendered_.load() - kBlock); }
    double latencySeconds() const override { return 0.0; }
    bool realTime() const override { return true; }
    const char* name() const override { return "capturing"; }

    // From now on the rendered frames are kept (until the buffer is full);
    // returns the device frame the capture starts at.
    int64_t startCapture() {
        capturing_ = true;
        return rendered_.load();
    }
    int64_t captureStart() const { return captureStart_.load(); }
    int64_t capturedFrames() const { return kept_.load(); }
    const std::vector<float>& captured() const { return captured_; }

private:
    static constexpr int kBlock = 441;
    void run() {
        using clock = std::chrono::steady_clock;
        const auto blockTime = std::chrono::microseconds(10000);
        std::vector<float> block(size_t(kBlock) * kChannels);
        auto next = clock::now();
        while (!quit_) {
            const int64_t f = rendered_.load();
            sink_->render(block.data(), kBlock, f);
            if (capturing_) {
                if (captureStart_.load() < 0) captureStart_ = f;
                const size_t at = size_t(kept_.load()) * kChannels;
                if (at + block.size() <= captured_.size()) {
                    std::copy(block.begin(), block.end(), captured_.begin() + ptrdiff_t(at));
                    kept_ += kBlock;
                }
            }
            rendered_ = f + kBlock;
            // Held up, it renders the missed blocks at once, as a device's
            // buffer drains: the engine must have them queued.
            next += blockTime;
            std::this_thread::sleep_until(next);
        }
    }
    RenderSink* sink_ = nullptr;
    std::vector<float> captured_;
    std::atomic<int64_t> rendered_{0};
    std::atomic<int64_t> kept_{0};
    std::atomic<int64_t> captureStart_{-1};
    std::atomic<bool> capturing_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// Longest run of frames that are silent on both channels.
int64_t longestSilence(const std::vector<float>& stereo, int64_t frames) {
    int64_t run = 0, longest = 0;
    for (int64_t i = 0; i < frames; ++i) {
        if (stereo[size_t(2 * i)] == 0.0f && stereo[size_t(2 * i + 1)] == 0.0f)
            longest = std::max(longest, ++run);
        else
            run = 0;
    }
    return longest;
}

}  // namespace

// Both cores busy with two spinning threads, at tempos that need the
// stretcher: the output never runs dry for more than 20 ms (the song has a
// chord under its clicks, so only an underrun is silent), and every click is
// heard where the position says.
TEST(EngineUnderLoad, BothCoresBusyNoGapAndThePositionStaysExact) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ClickTrack track = makeClickTrack(44100, 12.0);
    const QString file = dir.filePath("clicks.wav");
    ASSERT_TRUE(writeSound(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, track.frames, track.signal));
    for (int tempo : {-30, 30}) {
        SCOPED_TRACE("tempo " + std::to_string(tempo));
        const double seconds = 6.0;
        PlaybackEngine engine;
        auto owned = std::make_unique<CapturingOutput>(seconds + 1.0);
        CapturingOutput* out = owned.get();
        engine.PlayerInit(std::move(owned));
        engine.SetLevel(100);
        engine.SetTempo(tempo);
        ASSERT_TRUE(loadSongFile(engine, file));

        Spinners busy(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int64_t startFrame = out->startCapture();
        engine.SetSongPosition(0);
        engine.PlaySong();
        std::vector<PositionSample> positions;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            // A reading counts when no block was rendered during it: it then
            // belongs to a known device frame, however late this thread runs.
            const double h1 = out->heardFrame();
            const int32_t ms = engine.GetSongPosition();
            if (out->heardFrame() == h1 && h1 >= double(startFrame))
                positions.push_back({h1 - double(startFrame), double(ms)});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        engine.PauseSong();
        const int64_t kept = out->capturedFrames();
        ASSERT_GT(kept, int64_t(4 * 44100)) << "the output consumed too little to judge";
        ASSERT_EQ(out->captureStart(), startFrame);

        // The first audio after the seek comes within a block or two; from
        // there on nothing is silent.
        const int64_t lead = 2048;
        std::vector<float> played(out->captured().begin() + 2 * lead, out->captured().begin() + 2 * kept);
        EXPECT_LE(longestSilence(played, kept - lead), int64_t(44100 * 20 / 1000)) << "the output ran dry";

        const std::vector<double> found = findBurstOnsets(out->captured(), track.kind);
        const std::vector<TransportPiece> pieces{{0, 0.0, 1.0 + tempo / 100.0}};
        const MatchResult m = matchBursts(track, found, pieces, positions, lead, kept - 4096);
        const ErrorStats s = errorStats(m.errors);
        EXPECT_EQ(m.unmatched, 0);
        EXPECT_GE(s.count, m.expected - 1) << "bursts missing from the output";
        EXPECT_GE(s.count, 10);
        EXPECT_LE(s.p95, 3.0) << "mean " << s.mean << " bias " << s.bias;
        EXPECT_LE(s.max, 5.0) << "mean " << s.mean << " bias " << s.bias;
        EXPECT_EQ(largestBackwardStep(positions), 0.0);
    }
}

// A tap while the feeder stretches (tempo +30, both cores busy) and the window
// is held up after the key press (the refresh asks for the state, other work
// follows) is stamped with the position heard at the key event's own moment,
// to within 1 ms, however long the key waited.
TEST(EngineUnderLoad, ATapIsStampedWithItsKeyEventsOwnMoment) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ClickTrack track = makeClickTrack(44100, 20.0);
    const QString file = dir.filePath("clicks.wav");
    ASSERT_TRUE(writeSound(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, track.frames, track.signal));
    PlaybackEngine engine;
    engine.PlayerInit(std::make_unique<SilentOutput>(256));
    engine.SetTempo(30);
    ASSERT_TRUE(loadSongFile(engine, file));
    EditorState state;
    state.songLength = engine.songLength;
    StringListLines pane(
        QStringList{QStringLiteral("ра=дость мо=я ты где те=перь"), QStringLiteral("сно=ва по=ёт ве=чер ти=хий")});
    TapSync sync(state, pane, engine);
    sync.StartSynhroButtonClick();
    ASSERT_TRUE(state.syncMode);
    engine.PlaySong();
    Spinners busy(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int waitsMs[] = {0, 5, 17, 33, 60, 120, 9, 45, 80, 25};
    int compared = 0;
    for (int waitMs : waitsMs) {
        SCOPED_TRACE("key handled " + std::to_string(waitMs) + " ms late");
        // The key is pressed in the middle of a whole millisecond (what a
        // window system's stamp stands for); what is heard then is the truth.
        const double base = std::floor(monotonicNowMs()) + 1.0;
        while (monotonicNowMs() < base + 0.5) {}
        const int32_t heard = engine.GetSongPosition();
        const double late = monotonicNowMs() - base - 0.5;
        if (late > 0.2) continue;  // this thread was held up right at the press: no truth to compare with
        // The window gets to the key only now.
        (void)engine.IsSongActive();
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        const int before = state.lyrics.countLyric();
        ASSERT_TRUE(sync.mKeyPress(32, uint64_t(base)));
        ASSERT_EQ(state.lyrics.countLyric(), before + 1);
        const uint32_t stamp = std::as_const(state.lyrics)[before].timeBeg;
        EXPECT_NEAR(double(stamp), double(heard), 1.0);
        ++compared;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    engine.PauseSong();
    EXPECT_GE(compared, 6) << "too few presses had a truth to compare with";
}

// The age of a key event from its window-system stamp: only stamps on the
// monotonic clock count, in 32-bit milliseconds, and never more than the cap.
TEST(KeyEventAge, TrustsOnlyStampsOnTheMonotonicClock) {
    struct Case {
        const char* what;
        uint64_t eventMs;
        double nowMs;
        double expect;
    };
    const double now = 5'000'000.25;
    const Case cases[] = {
        {"pressed 40 ms ago", 4'999'960, now, 39.75},
        {"pressed in this millisecond", 5'000'000, now, 0.0},
        {"no stamp", 0, now, 0.0},
        {"a counter of its own", 17, now, 0.0},
        {"a stamp from the future", 5'000'100, now, 0.0},
        {"held up 800 ms: capped", 4'999'200, now, kMaxKeyEventAgeMs},
        {"across the 32-bit wrap", 4294967290ull, 4294967296.0 + 10.75, 16.25},
    };
    for (const Case& c : cases) EXPECT_NEAR(keyEventAgeMs(c.eventMs, c.nowMs), c.expect, 1e-9) << c.what;
}
