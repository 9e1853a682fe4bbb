// The PortAudio output on a real audio server: a private JACK server (dummy
// backend) paces the device like a sound card does.
#include "cpuload.h"
#include "audiofixtures.h"
#include "audiooutput.h"
#include "devicerun.h"
#include "jackharness.h"
#include "playbackengine.h"

#include <cstdio>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// 16-bit PCM as recordings are: on a float signal with no noise floor at all
// the stretcher places clicks about 3 ms early at half speed, whichever
// output plays them.
QByteArray clickSong(const QTemporaryDir& dir, const fixtures::ClickTrack& t) {
    const QString path = dir.filePath("clicks.wav");
    fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, t.rate, 2, t.frames, t.signal);
    return fixtures::readFile(path);
}

#define START_JACK_OR_SKIP(server, period)                                                                      \
    do {                                                                                                        \
        std::string why_;                                                                                       \
        if (!(server).start((period), &why_)) GTEST_SKIP() << "no JACK server could be started here: " << why_; \
    } while (0)

}  // namespace

// The device's own times are believed only when they are present, in range
// and keep pace with the monotonic clock.
TEST(DeviceDelay, UsesTheDeviceTimesOnlyWhenTheyAreSound) {
    struct Case {
        const char* what;
        double streamStart, streamPace, delay;  // stream time = start + pace * elapsed
        double expect;                          // after 0.5 s of calls; -1: unusable
    };
    const Case cases[] = {
        {"sound times", 12.0, 1.0, 0.0232, 0.0232},
        {"a clock a little off the monotonic one", 12.0, 1.005, 0.0116, 0.0116},
        {"periods delayed on a loaded machine", 12.0, 0.9, 0.0116, 0.0116},
        {"no stream time", 0.0, 0.0, 0.0232, -1.0},
        {"DAC time before now", 12.0, 1.0, -0.005, -1.0},
        {"a delay of seconds", 12.0, 1.0, 2.5, -1.0},
        {"a stream clock that stands still", 12.0, 0.0, 0.0232, -1.0},
        {"a stream clock in milliseconds", 12.0, 1000.0, 0.0232, -1.0},
        {"a stream clock at half speed", 12.0, 0.5, 0.0232, -1.0},
    };
    for (const Case& c : cases) {
        DeviceDelayCheck check;
        double got = 0.0;
        for (int i = 0; i <= 50; ++i) {  // 10 ms calls over 0.5 s
            const double mono = 1000.0 + i * 0.01;
            const double st = c.streamStart + c.streamPace * i * 0.01;
            got = check.delay(st, st + c.delay, mono);
        }
        if (c.expect < 0.0)
            EXPECT_LT(got, 0.0) << c.what;
        else
            EXPECT_NEAR(got, c.expect, 1e-9) << c.what;
    }
}

// Without any server or card PortAudio's probing makes ALSA and JACK complain
// at length; none of it may reach the terminal.
TEST(DeviceOutput, AudioLibrariesKeepTheTerminalQuiet) {
    setenv("JACK_DEFAULT_SERVER", "quindo-jack-none", 1);
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("stderr.txt").toLocal8Bit();
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    const std::vector<OutputDevice> devices = listOutputDevices();
    bool opened = false;
    {
        PortAudioOutput out;
        opened = out.open();
    }
    std::fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    ::close(file);
    QFile printed(QString::fromLocal8Bit(path));
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed.readAll(), QByteArray());
    if (opened) GTEST_SKIP() << "this machine has a sound device; only the quiet terminal was checked";
}

// The dummy backend is paced by a sleeping thread: on a shared virtual
// machine a cycle is now and then delayed, and the "device" itself plays late
// or loses a click. A run that misses is taken again (three runs at most); a
// fault of the editor's position misses in every run.
DeviceRun runWithinLimits(const QByteArray& song, const fixtures::ClickTrack& track, int tempo, double seconds,
                          size_t minClicks) {
    DeviceRun r;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        r = playClicksOnDevice(song, track, tempo, seconds, 0);
        if (!r.ok) return r;
        const ErrorSummary s = summarise(r.errorsMs);
        if (r.errorsMs.size() >= minClicks && s.p95Ms <= 3.0 && s.maxMs <= 5.0 && r.backwardMs <= 0.0) return r;
        std::fprintf(stderr, "device run %d at tempo %d missed: %zu clicks, p95 %.2f ms, max %.2f ms\n", attempt, tempo,
                     r.errorsMs.size(), s.p95Ms, s.maxMs);
    }
    return r;
}

// Clicks played through the engine on the JACK device: the position the
// engine reports at the moment the device plays each click equals the
// click's place in the recording. (256-frame periods are measured by
// bench_audio_device: on a shared virtual machine the dummy backend's 5.8 ms
// cycles are now and then delayed, and the "device" itself then plays late.)
TEST(DeviceOutput, HeardPositionMatchesWhatTheDevicePlayed) {
    const fixtures::ClickTrack track = fixtures::makeClickTrack(44100, 6.0);
    QTemporaryDir dir;
    const QByteArray song = clickSong(dir, track);
    for (int period : {512, 1024}) {
        SCOPED_TRACE("period " + std::to_string(period));
        jackrig::JackServer server;
        START_JACK_OR_SKIP(server, period);
        const DeviceRun r = runWithinLimits(song, track, 0, 4.0, 8);
        ASSERT_TRUE(r.ok) << r.why;
        // The device reports its delay itself, and it is not the stream's reported latency.
        EXPECT_GT(r.deviceDelayMs, 0.0);
        ASSERT_GE(r.errorsMs.size(), 8u) << "clicks played " << r.clicksPlayed;
        const ErrorSummary s = summarise(r.errorsMs);
        EXPECT_LE(s.p95Ms, 3.0) << "mean " << s.biasMs << " ms";
        EXPECT_LE(s.maxMs, 5.0);
        EXPECT_LE(r.backwardMs, 0.0);
    }
}

// The same on the device at other tempos (one period size, short runs): the
// stretcher's output is heard where the position says.
TEST(DeviceOutput, HeardPositionMatchesWhatTheDevicePlayedAtEveryTempo) {
    const fixtures::ClickTrack track = fixtures::makeClickTrack(44100, 6.0);
    QTemporaryDir dir;
    const QByteArray song = clickSong(dir, track);
    jackrig::JackServer server;
    START_JACK_OR_SKIP(server, 512);
    for (int tempo : {-50, -30, 30, 50}) {
        SCOPED_TRACE("tempo " + std::to_string(tempo));
        // 2.4 s of the recording: seven or eight clicks.
        const double seconds = 2.4 / (1.0 + tempo / 100.0);
        const DeviceRun r = runWithinLimits(song, track, tempo, seconds, 6);
        ASSERT_TRUE(r.ok) << r.why;
        ASSERT_GE(r.errorsMs.size(), 6u) << "clicks played " << r.clicksPlayed;
        const ErrorSummary s = summarise(r.errorsMs);
        EXPECT_LE(s.p95Ms, 3.0) << "mean " << s.biasMs << " ms";
        EXPECT_LE(s.maxMs, 5.0) << "mean " << s.biasMs << " ms";
        EXPECT_LE(r.backwardMs, 0.0);
    }
}

// Devices are listed and chosen by host API and name; an unknown name leaves
// the output silent, and the frame count carries on across every change.
TEST(DeviceOutput, ChoosesDevicesByName) {
    jackrig::JackServer server;
    START_JACK_OR_SKIP(server, 512);
    const std::vector<OutputDevice> devices = listOutputDevices();
    std::string jack;
    for (const OutputDevice& d : devices)
        if (d.hostApi.find("JACK") != std::string::npos) jack = d.key();
    ASSERT_FALSE(jack.empty()) << "PortAudio lists no JACK device";

    PlaybackEngine engine;
    auto out = std::make_unique<PortAudioOutput>();
    out->openSilent();
    PortAudioOutput* device = out.get();
    engine.PlayerInit(std::move(out));
    EXPECT_STREQ(device->name(), "silent");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = device->heardFrame();

    EXPECT_TRUE(device->switchTo(jack));
    EXPECT_EQ(device->deviceKey(), jack);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double onDevice = device->heardFrame();
    EXPECT_GT(onDevice, before + 0.1 * 44100);

    EXPECT_FALSE(device->switchTo("JACK Audio Connection Kit: no such device"));
    EXPECT_STREQ(device->name(), "silent");
    EXPECT_GE(device->heardFrame(), onDevice);

    EXPECT_TRUE(device->switchTo({}, true));
    EXPECT_STREQ(device->name(), "silent");
}

// The server dies while a song plays: within a second the output goes silent
// on its own clock, says so once, and the position carries on from where it
// was, never backwards and without a jump.
TEST(DeviceOutput, ServerKilledWhilePlayingFallsBackToSilence) {
    const fixtures::ClickTrack track = fixtures::makeClickTrack(44100, 8.0);
    QTemporaryDir dir;
    const QByteArray song = clickSong(dir, track);
    jackrig::JackServer server;
    START_JACK_OR_SKIP(server, 512);

    PlaybackEngine engine;
    auto out = std::make_unique<PortAudioOutput>();
    ASSERT_TRUE(out->open());
    PortAudioOutput* device = out.get();
    std::atomic<int> lost{0};
    device->onDeviceLost = [&] { ++lost; };
    engine.PlayerInit(std::move(out));
    ASSERT_TRUE(engine.LoadSong(song));
    engine.PlaySong();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_STREQ(engine.output()->name(), "portaudio");

    using clock = std::chrono::steady_clock;
    const int32_t atKill = engine.GetSongPosition();
    const auto killed = clock::now();
    server.kill();
    struct Read {
        double t;
        int32_t ms;
        bool lost;
    };
    std::vector<Read> reads{{0.0, atKill, false}};
    while (clock::now() - killed < std::chrono::milliseconds(1800)) {
        const bool isLost = device->deviceLost();
        const auto a = clock::now();
        const int32_t ms = engine.GetSongPosition();
        const auto b = clock::now();
        if (b - a < std::chrono::microseconds(500))  // a read that was not interrupted
            reads.push_back({std::chrono::duration<double>(a - killed + (b - a) / 2).count(), ms, isLost});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double jumpMs = 0.0, backMs = 0.0, switchedAfter = -1.0;
    int32_t atSwitch = 0;
    for (size_t i = 1; i < reads.size(); ++i) {
        const double moved = reads[i].ms - reads[i - 1].ms;
        jumpMs = std::max(jumpMs, moved - (reads[i].t - reads[i - 1].t) * 1000.0);
        backMs = std::max(backMs, -moved);
        if (switchedAfter < 0.0 && reads[i].lost) {
            switchedAfter = reads[i].t;
            atSwitch = reads[i].ms;
        }
    }
    ASSERT_GE(switchedAfter, 0.0) << "the output never noticed the server was gone";
    EXPECT_LT(switchedAfter, 1.0);
    EXPECT_EQ(lost.load(), 1);
    EXPECT_STREQ(engine.output()->name(), "silent");
    EXPECT_EQ(backMs, 0.0);
    // (A thread held up on a loaded machine makes the position wait and then
    // catch up; that is all the slack allowed.)
    EXPECT_LE(jumpMs, 20.0) << "the position jumped ahead";
    // Where the sound stopped is where it carries on from.
    EXPECT_LE(atSwitch - atKill, 20);
    // On the silent clock it moves on with time again.
    EXPECT_NEAR(double(reads.back().ms - atSwitch), (reads.back().t - switchedAfter) * 1000.0, 30.0);
    engine.PauseSong();
}

// After a server died under a playing song, a server started later is played
// again from the next opening of the device (PortAudio keeps the dead stream;
// the output reaches the new server as a JACK client of its own), and the
// heard position there is what that device played.
TEST(DeviceOutput, AServerStartedAfterALossIsUsedFromTheNextOpening) {
    const fixtures::ClickTrack track = fixtures::makeClickTrack(44100, 6.0);
    QTemporaryDir dir;
    const QByteArray song = clickSong(dir, track);
    PlaybackEngine engine;
    PortAudioOutput* device = nullptr;
    {
        jackrig::JackServer first;
        START_JACK_OR_SKIP(first, 512);
        auto out = std::make_unique<PortAudioOutput>();
        ASSERT_TRUE(out->open());
        device = out.get();
        engine.PlayerInit(std::move(out));
        ASSERT_TRUE(engine.LoadSong(song));
        engine.PlaySong();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        first.kill();
        for (int i = 0; i < 200 && !device->deviceLost(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(device->deviceLost());
        ASSERT_STREQ(device->name(), "silent");
    }
    jackrig::JackServer second;
    START_JACK_OR_SKIP(second, 512);
    // What opening the next song does: the stored device (here the default) again.
    const int32_t before = engine.GetSongPosition();
    ASSERT_TRUE(device->switchTo({}));
    EXPECT_FALSE(device->deviceLost());
    EXPECT_STREQ(device->name(), "portaudio");
    EXPECT_EQ(device->deviceKey().rfind("JACK", 0), 0u) << device->deviceKey();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(engine.GetSongPosition(), before + 150) << "the song plays on through the new server";
    EXPECT_GT(device->measuredDelaySeconds(), 0.0) << "the device's own times are used";
    engine.PauseSong();

    // Clicks on that server: heard where the position says.
    const DeviceRun r = playClicksOnDevice(song, track, 0, 3.0, 0);
    ASSERT_TRUE(r.ok) << r.why;
    ASSERT_GE(r.errorsMs.size(), 6u) << "clicks played " << r.clicksPlayed;
    const ErrorSummary s = summarise(r.errorsMs);
    EXPECT_LE(s.p95Ms, 3.0) << "mean " << s.biasMs << " ms";
    EXPECT_LE(s.maxMs, 5.0);
    EXPECT_LE(r.backwardMs, 0.0);
}

// A second client reads the output's ports (a recorder or a monitor, as on any
// JACK desktop) while the song plays at another tempo, both cores are busy and
// the window asks for the state and the position every few milliseconds.
// "Старт" (a seek to the start) is heard at once: after it the clicks come
// from the start of the song in order, none of them twice, and the position
// at each is the click's own time from the first one on.
TEST(DeviceOutput, ASecondClientOnTheOutputAtOtherTemposNeitherHoldsNorReplays) {
    const fixtures::ClickTrack track = fixtures::makeClickTrack(44100, 12.0);
    QTemporaryDir dir;
    const QByteArray song = clickSong(dir, track);
    jackrig::JackServer server;
    START_JACK_OR_SKIP(server, 256);
    const clockid_t clk = jackrig::jackClock();
    ASSERT_NE(clk, clockid_t(-1));
    for (int tempo : {-30, 30}) {
        SCOPED_TRACE("tempo " + std::to_string(tempo));
        const double factor = 1.0 + tempo / 100.0;
        PlaybackEngine engine;
        auto out = std::make_unique<PortAudioOutput>();
        ASSERT_TRUE(out->open());
        engine.PlayerInit(std::move(out));
        engine.SetTempo(tempo);
        ASSERT_TRUE(engine.LoadSong(song));
        engine.SetLevel(100);
        std::string why;
        jackrig::JackRecorder rec;
        ASSERT_TRUE(rec.open(8.0, &why)) << why;
        ASSERT_TRUE(rec.connectToDeviceFeeds(&why)) << why;
        rec.setRecording(true);
        Spinners busy(2);
        // Opening plays from the start; "Старт" a second later starts it again.
        engine.PlaySong();
        struct Read {
            double t;
            double ms;
        };
        std::vector<Read> reads;
        double started = -1.0;
        const double t0 = jackrig::secondsOn(clk);
        for (;;) {
            const double a = jackrig::secondsOn(clk);
            if (a - t0 > 5.0) break;
            if (started < 0.0 && a - t0 > 1.0) {
                started = a;
                engine.SetSongPosition(0);
            }
            const bool active = engine.IsSongActive();
            const int32_t ms = engine.GetSongPosition();
            const double b = jackrig::secondsOn(clk);
            EXPECT_TRUE(active);
            if (started > 0.0 && b - a < 0.0005) reads.push_back({0.5 * (a + b), double(ms)});
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rec.setRecording(false);
        engine.PauseSong();

        const std::vector<float> left = rec.left();
        std::vector<float> stereo(left.size() * 2);
        for (size_t i = 0; i < left.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = left[i];
        // Each click heard after "Старт", with the source click it is (the
        // one its time after "Старт" points at, at this tempo).
        std::vector<int> order;
        std::vector<double> errors;
        for (double onset : fixtures::findBurstOnsets(stereo, track.kind)) {
            if (onset < 0.0) continue;
            const double t = rec.playedAt(int64_t(onset)) + (onset - std::floor(onset)) / 44100.0;
            if (t < started) continue;
            const double sourceMs = (t - started) * factor * 1000.0;
            int k = 0;
            for (int i = 1; i < int(track.onsetsMs.size()); ++i)
                if (std::abs(track.onsetsMs[size_t(i)] - sourceMs) < std::abs(track.onsetsMs[size_t(k)] - sourceMs))
                    k = i;
            // The device and the queue stand between the seek and the sound:
            // up to 100 ms of output.
            if (sourceMs - track.onsetsMs[size_t(k)] > 100.0 * factor + 10.0 ||
                sourceMs < track.onsetsMs[size_t(k)] - 10.0) {
                ADD_FAILURE() << "a click at " << (t - started) * 1000.0
                              << " ms after the start is no click of the song's "
                              << "start played then (replayed audio?)";
                continue;
            }
            order.push_back(k);
            auto it = std::lower_bound(reads.begin(), reads.end(), t, [](const Read& r, double v) { return r.t < v; });
            if (it == reads.begin() || it == reads.end() || it->t - (it - 1)->t > 0.02)
                continue;  // no reads close to this moment
            const Read &p = *(it - 1), &q = *it;
            errors.push_back(p.ms + (q.ms - p.ms) * (t - p.t) / (q.t - p.t) - track.onsetsMs[size_t(k)]);
        }
        ASSERT_GE(order.size(), 8u) << "too few clicks heard after the start";
        EXPECT_EQ(order.front(), 0) << "the first click after the start is the song's first";
        for (size_t i = 1; i < order.size(); ++i)
            EXPECT_EQ(order[i], order[i - 1] + 1) << "click " << order[i] << " after click " << order[i - 1];
        ASSERT_GE(errors.size(), order.size() / 2) << "the position was read too rarely";
        const ErrorSummary s = summarise(errors);
        EXPECT_LE(s.p95Ms, 3.0) << "mean " << s.biasMs << " ms";
        EXPECT_LE(s.maxMs, 10.0) << "mean " << s.biasMs << " ms";
    }
}
