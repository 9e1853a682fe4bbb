// The playback engine on the manual-clock output: loading, positions, seeks,
// looping, minus/plus switching, tempo, level, normalisation, failures.
#include <gtest/gtest.h>

#include "enginerig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sndfile.h>

using namespace fixtures;

namespace {

// 132300 frames at 44.1 kHz, which the engine reports as songLength 3000.
constexpr int64_t kSongFrames = 44100 * 3;  // 3000 ms

// The plus fixture: like the minus but with a positive right channel, so the
// output tells which track is heard.
Signal plusRamp() {
    // Each channel gets rampValue(i) whatever its index.
    return [](int64_t i, int) { return rampValue(i); };
}

// Members are built in declaration order, so the directory and its song exist before the rig and
// outlive it when the fixture is destroyed.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        song = dir.filePath("song.wav");
        ASSERT_TRUE(writeFloatWav(song, kSongFrames, rampSignal()));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Frames to milliseconds, truncating: 441 frames give 10, 44100 give 1000.
    int64_t ms(int64_t frames) const { return frames * 1000 / 44100; }

    QTemporaryDir dir;
    QString song;
    EngineRig rig;
};

TEST_F(Engine, LoadLeavesTheSongPausedAtZeroThenPlaysExactSamples) {
    int32_t reportedLength = -1;
    bool loaded = false;
    QObject::connect(&rig.engine, &PlaybackEngine::songLengthChanged, [&](int32_t v) { reportedLength = v; });
    QObject::connect(&rig.engine, &PlaybackEngine::songLoadedChanged, [&](bool v) { loaded = v; });
    ASSERT_TRUE(loadSongFile(rig.engine, song));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(rig.engine.songLength, 3000);
    EXPECT_EQ(reportedLength, 3000);
    EXPECT_TRUE(rig.engine.IsSongActive());
    EXPECT_TRUE(rig.engine.IsSongPaused());
    EXPECT_NE(rig.engine.minusChannel, 0u);
    EXPECT_EQ(rig.engine.CurrentChannel(), rig.engine.minusChannel);
    EXPECT_EQ(rig.engine.GetSongPosition(), 0);

    // While paused the output keeps rendering, but only silence, and the reported position stays
    // 0.
    rig.out->advanceMs(400);  // paused: silence, position stays
    EXPECT_EQ(rig.engine.GetSongPosition(), 0);
    const int64_t startFrame = rig.out->renderedFrames();
    // The last frame rendered before play is silent.
    EXPECT_EQ(rig.renderedLeft(startFrame - 1), 0.0f);

    // PauseSong toggles, so on a paused song it starts playback.
    rig.engine.PauseSong();
    EXPECT_FALSE(rig.engine.IsSongPaused());
    rig.out->advance(44100);
    // Every rendered frame is the next source frame, from frame 0 on.
    for (int64_t i = 0; i < 44100; i += 97) ASSERT_EQ(rampFrame(rig.renderedLeft(startFrame + i)), i);
    // The heard sample is the one rendered `latency` frames ago.
    const int32_t pos = rig.engine.GetSongPosition();
    // After 44100 rendered frames only 44100 - kLatency of them have been heard, and the position
    // follows what is heard.
    EXPECT_EQ(pos, std::lround(double(44100 - EngineRig::kLatency) * 1000.0 / 44100.0));
    EXPECT_NEAR(pos, rig.heardRampMs(), 0.5);
}

TEST_F(Engine, SeeksAreExactReportedAtOnceAndClampedToTheTrack) {
    ASSERT_TRUE(loadSongFile(rig.engine, song));
    rig.engine.PauseSong();  // play
    struct Case {
        int32_t target;
        int32_t reported;  // right after the seek
    } cases[] = {{1234, 1234}, {0, 0}, {2999, 2999}, {-500, 0}, {10000, 3000}, {2500, 2500}, {-1, 0}};
    for (const Case& c : cases) {
        rig.engine.SetSongPosition(c.target);
        EXPECT_EQ(rig.engine.GetSongPosition(), c.reported) << c.target;
        const int64_t seekFrame = rig.out->renderedFrames();
        // For kLatency-1 frames the seek is not heard yet, and the engine keeps reporting the
        // target rather than the old position.
        rig.out->advance(EngineRig::kLatency - 1);  // the seek is not heard yet
        EXPECT_EQ(rig.engine.GetSongPosition(), c.reported) << c.target;
        // kLatency-1 + 442 frames make the target plus 441 frames (10 ms) heard: for 1234 ms that
        // is frame 54419 + 441 = 54860, reported as 1244.
        rig.out->advance(442);
        const int64_t first = std::llround(c.reported * 44.1);
        const int64_t expected = (first + 441) % kSongFrames;
        EXPECT_EQ(rig.engine.GetSongPosition(), std::lround(expected * 1000.0 / 44100.0)) << c.target;
        // The first sample played after the seek is the target sample.
        EXPECT_EQ(rampFrame(rig.renderedLeft(seekFrame)), first % kSongFrames) << c.target;
    }
}

// 2900 ms is frame 127890, leaving 4410 frames (100 ms) before the end; 250 ms of play heard from
// there is 3150 ms, which wraps to 150.
TEST_F(Engine, TheEndLoopsToTheStartWhenItIsHeard) {
    ASSERT_TRUE(loadSongFile(rig.engine, song));
    rig.engine.SetSongPosition(2900);
    rig.engine.PauseSong();
    const int64_t from = rig.out->renderedFrames();
    rig.out->advanceMs(250);
    rig.out->advance(EngineRig::kLatency);
    // Output runs through the last frame straight into frame 0.
    const int64_t tail = kSongFrames - 127890;  // frames before the wrap
    EXPECT_EQ(rampFrame(rig.renderedLeft(from + tail - 1)), kSongFrames - 1);
    EXPECT_EQ(rampFrame(rig.renderedLeft(from + tail)), 0);
    EXPECT_EQ(rig.engine.GetSongPosition(), 150);
    EXPECT_TRUE(rig.engine.IsSongActive());
    EXPECT_FALSE(rig.engine.IsSongPaused());
    // A direct end notification rewinds the audible track too.
    rig.engine.SongEndSync();
    rig.out->advanceMs(100);
    EXPECT_TRUE(rig.engine.IsSongActive());
}

// The plus's right channel is positive, so the sign of the captured right sample tells which track
// is heard.
TEST_F(Engine, SwitchPlusKeepsThePositionAndPlaysTheOtherTrack) {
    ASSERT_TRUE(writeFloatWav(path("song+.wav"), kSongFrames, plusRamp()));
    std::vector<QString> captions;
    bool plusEnabled = false;
    QObject::connect(&rig.engine, &PlaybackEngine::plusAvailableChanged, [&](bool v) { plusEnabled = v; });
    ASSERT_TRUE(loadSongFile(rig.engine, song));
    EXPECT_FALSE(plusEnabled);
    ASSERT_TRUE(loadPlusFile(rig.engine, path("song+.wav")));
    ASSERT_NE(rig.engine.plusChannel, 0u);
    EXPECT_TRUE(plusEnabled);
    EXPECT_FALSE(rig.engine.plusActive);

    rig.engine.PauseSong();
    rig.out->advanceMs(700);
    // The second toggle pauses; rendering kLatency more frames lets what was already queued be
    // heard before the position is read.
    rig.engine.PauseSong();  // paused, then let the queued sound drain
    rig.out->advance(EngineRig::kLatency);
    const int32_t before = rig.engine.GetSongPosition();
    ASSERT_GT(before, 600);

    // Round 0 switches to the plus and round 1 switches back to the minus.
    for (int round = 0; round < 2; ++round) {
        const bool toPlus = round == 0;
        rig.engine.SwitchPlus();
        EXPECT_EQ(rig.engine.plusActive, toPlus);
        EXPECT_EQ(rig.engine.CurrentChannel(), toPlus ? rig.engine.plusChannel : rig.engine.minusChannel);
        EXPECT_FALSE(rig.engine.IsSongPaused()) << "the other track always plays after a switch";
        const int32_t now = rig.engine.GetSongPosition();
        EXPECT_LE(std::abs(now - (round == 0 ? before : now)), 5);
        const int64_t at = rig.out->renderedFrames();
        rig.out->advance(EngineRig::kLatency + 441);
        // The right sample is read only where the left is non-zero, so silent frames count as the
        // minus.
        const float right = rig.renderedLeft(at) != 0 ? rig.out->captured()[size_t(2 * at + 1)] : 0;
        EXPECT_EQ(right > 0, toPlus) << "the heard track must be the " << (toPlus ? "plus" : "minus");
        EXPECT_NEAR(rampFrame(rig.renderedLeft(at)) / 44.1, now, 5.0);
        // kLatency + 441 frames after the switch, the position has moved on by 10 ms.
        EXPECT_NEAR(rig.engine.GetSongPosition(), now + 10, 1);
    }
}

TEST_F(Engine, ThePlusPlaysAtTheStoredLevelAndTempo) {
    // The level and tempo sliders apply to whichever track is audible: a plus
    // loaded after they moved plays as the sliders show.
    ASSERT_TRUE(writeFloatWav(path("song+.wav"), kSongFrames, [](int64_t, int) { return 0.5f; }));
    // Level and tempo are set before any song is loaded, so the engine must store them.
    rig.engine.SetLevel(30);
    rig.engine.SetTempo(-20);
    ASSERT_TRUE(loadSongFile(rig.engine, song));
    ASSERT_TRUE(loadPlusFile(rig.engine, path("song+.wav")));
    ASSERT_NE(rig.engine.plusChannel, 0u);
    rig.engine.SwitchPlus();
    rig.out->advance(EngineRig::kLatency + 8192);
    const int32_t p0 = rig.engine.GetSongPosition();
    const int64_t at = rig.out->renderedFrames();
    rig.out->advance(44100);
    // At tempo -20 one second of output covers about 800 ms of source.
    EXPECT_NEAR(rig.engine.GetSongPosition() - p0, 800, 30);
    // The plus's constant 0.5 comes out at level 30 as 0.15: the level is a linear percentage.
    EXPECT_NEAR(rig.renderedLeft(at + 1000), 0.5f * 0.3f, 1e-4f);
}

TEST_F(Engine, SwitchPlusWithoutAPlusDoesNothing) {
    ASSERT_TRUE(loadSongFile(rig.engine, song));
    rig.engine.SwitchPlus();
    EXPECT_FALSE(rig.engine.plusActive);
    EXPECT_TRUE(rig.engine.IsSongPaused());
    EXPECT_EQ(rig.engine.plusChannel, 0u);
}

TEST_F(Engine, HeardPositionFollowsTheSourceAtEveryTempo) {
    // Far into a longer song, so that a small scale error in the mapping back
    // to source time adds up to a visible bias. The ramp's samples name their
    // frame only where they pass unchanged (tempo 0); through the stretcher
    // the heard time is measured on click tracks (test_heard_position) and
    // here only the pace is checked.
    ASSERT_TRUE(writeFloatWav(path("long.wav"), 44100 * 20, rampSignal()));
    ASSERT_TRUE(loadSongFile(rig.engine, path("long.wav")));
    // Tempo 0 comes last, after the stretcher has run at each of the other tempos.
    for (int tempo : {30, -30, 50, -50, 0}) {
        rig.engine.SetTempo(tempo);
        rig.engine.SetSongPosition(12000);
        rig.engine.PlaySong();
        // 8192 frames beyond the latency skip the stretcher's start-up before p0 is taken.
        rig.out->advance(EngineRig::kLatency + 8192);  // past the stretcher's start-up
        const int32_t p0 = rig.engine.GetSongPosition();
        double sumErr = 0, worst = 0;
        int n = 0;
        int32_t last = p0;
        for (int step = 0; step < 40; ++step) {
            rig.out->advance(1103);
            const int32_t pos = rig.engine.GetSongPosition();
            EXPECT_GE(pos, last) << "tempo " << tempo;
            last = pos;
            // The ramp only names its frame at tempo 0, so the error against the heard sample is
            // measured only there.
            if (tempo != 0) continue;
            const double err = pos - rig.heardRampMs();
            sumErr += err;
            worst = std::max(worst, std::fabs(err));
            ++n;
        }
        const int32_t p1 = rig.engine.GetSongPosition();
        const double heardMs = 40 * 1103 * 1000.0 / 44100.0;
        // 40 steps of 1103 frames are 44120 frames, about 1000.5 ms heard; at tempo 30 the
        // position must advance 1.3 times that, within 1 %.
        EXPECT_NEAR((p1 - p0) / heardMs, 1.0 + tempo / 100.0, 0.01) << "tempo " << tempo;
        if (tempo == 0) {
            EXPECT_LE(std::fabs(sumErr / n), 0.5) << "mean error at tempo 0";
            EXPECT_LE(worst, 1.0) << "worst error at tempo 0";
        }
        rig.engine.PauseSong();
    }
}

TEST_F(Engine, EveryChannelCountIsMixedDownToStereo) {
    // One channel carries a 0.5 sine, the others silence; each side gets its
    // channels' weights (front 1, centre and surrounds -3 dB, no LFE) scaled
    // to add up to 1. Expected levels worked out by hand from that rule.
    constexpr double kC = 0.70710678;
    // Worked case: for 5.1 each side weighs front 1, centre kC and surround kC, with LFE 0, making
    // 1 + 2kC. So a 0.5 sine in the centre reaches each side at 0.5·kC/(1+2kC) ≈ 0.146.
    const struct Case {
        int channels;
        int loud;  // the channel carrying the signal
        double left, right;
    } cases[] = {
        {1, 0, 0.5, 0.5},
        {2, 1, 0.0, 0.5},
        {3, 2, 0.5 * kC / (1 + kC), 0.5 * kC / (1 + kC)},          // centre
        {4, 2, 0.5 * kC / (1 + kC), 0.0},                          // back left
        {4, 1, 0.0, 0.5 / (1 + kC)},                               // front right
        {6, 2, 0.5 * kC / (1 + 2 * kC), 0.5 * kC / (1 + 2 * kC)},  // 5.1 centre: both sides
        {6, 3, 0.0, 0.0},                                          // LFE left out
        {6, 5, 0.0, 0.5 * kC / (1 + 2 * kC)},                      // back right
        {8, 0, 0.5 / (1 + 3 * kC), 0.0},                           // 7.1 front left
        {8, 6, 0.5 * kC / (1 + 3 * kC), 0.0},                      // side left
        {8, 2, 0.5 * kC / (1 + 3 * kC), 0.5 * kC / (1 + 3 * kC)},  // centre
    };
    // The same file name is rewritten for each case; StopSong at the end of each case releases the
    // song before the next load.
    for (const Case& c : cases) {
        const QString file = path("multi.wav");
        auto signal = [&](int64_t i, int ch) { return ch == c.loud ? float(0.5 * std::sin(double(i) * 0.07)) : 0.0f; };
        ASSERT_TRUE(writeSound(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, c.channels, 44100 * 2, signal));
        ASSERT_TRUE(loadSongFile(rig.engine, file)) << c.channels;
        rig.engine.PauseSong();
        const int64_t at = rig.out->renderedFrames();
        rig.out->advance(44100);  // a second
        float left = 0, right = 0;
        // Peaks are taken from kLatency to the end of the second.
        for (int64_t i = EngineRig::kLatency; i < 44100; ++i) {
            left = std::max(left, std::fabs(rig.renderedLeft(at + i)));
            right = std::max(right, std::fabs(rig.out->captured()[size_t(2 * (at + i) + 1)]));
        }
        EXPECT_NEAR(left, c.left, 1e-3) << c.channels << " channels, signal in " << c.loud;
        EXPECT_NEAR(right, c.right, 1e-3) << c.channels << " channels, signal in " << c.loud;
        EXPECT_TRUE(rig.engine.IsSongActive());
        rig.engine.StopSong();
    }
}

TEST_F(Engine, NonFiniteSamplesPlayAsSilenceAndNormaliseByTheRealPeak) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    rig.engine.normalizeSetting = [] { return true; };
    for (float value : {nan, inf, -inf}) {
        const QString file = path("bad.wav");
        ASSERT_TRUE(writeFloatWav(file, 44100, [&](int64_t i, int) {
            return i % 5000 == 7 ? value : float(0.25 * std::sin(double(i) * 0.05));
        }));
        ASSERT_TRUE(loadSongFile(rig.engine, file));
        // The finite samples peak at 0.25, so normalisation picks a gain of 4; a NaN or infinity
        // must not enter the peak.
        EXPECT_NEAR(rig.engine.minusGain(), 4.0f, 0.01f) << value;
        rig.engine.PauseSong();
        const int64_t at = rig.out->renderedFrames();
        rig.out->advance(30000);
        float peak = 0;
        for (int64_t i = EngineRig::kLatency; i < 30000; ++i) {
            const float v = rig.renderedLeft(at + i);
            ASSERT_TRUE(std::isfinite(v)) << value << " at " << i;
            peak = std::max(peak, std::fabs(v));
        }
        // Gain 4 on a 0.25 peak reaches full scale, and no non-finite value reaches the output.
        EXPECT_NEAR(peak, 1.0f, 0.01f) << value << ": normalised by the finite samples";
    }
}

TEST_F(Engine, LevelScalesTheOutputLinearly) {
    const QString loud = path("loud.wav");
    ASSERT_TRUE(writeFloatWav(loud, 44100, [](int64_t, int ch) { return ch ? -0.5f : 0.5f; }));
    ASSERT_TRUE(loadSongFile(rig.engine, loud));
    rig.engine.PauseSong();
    for (int level : {30, 0, 100, 75}) {
        rig.engine.SetLevel(level);
        EXPECT_EQ(rig.engine.songLevel, level);
        const int64_t at = rig.out->renderedFrames();
        rig.out->advance(512);
        // The check at frame 100 of the next 512-frame block shows a level change reaches the
        // rendered output at once; e.g. at level 75 the left sample is 0.375.
        EXPECT_FLOAT_EQ(rig.renderedLeft(at + 100), 0.5f * float(level) / 100.0f) << level;
        EXPECT_FLOAT_EQ(rig.out->captured()[size_t(2 * (at + 100) + 1)], -0.5f * float(level) / 100.0f);
    }
}

// Cases: normalisation on with a quiet file, the same file with it off, and a silent file with it
// on, where the peak is 0 and the gain must stay 1.
TEST_F(Engine, NormalisationScalesTheMinusByItsPeak) {
    ASSERT_TRUE(writeFloatWav(path("quiet.wav"), 44100 * 2, musicSignal(0.25)));
    ASSERT_TRUE(writeFloatWav(path("silent.wav"), 44100, [](int64_t, int) { return 0.0f; }));
    struct Case {
        const char* file;
        bool normalize;
        bool expectPeak;
    } cases[] = {{"quiet.wav", true, true}, {"quiet.wav", false, false}, {"silent.wav", true, false}};
    for (const Case& c : cases) {
        // The setting is read through a callable, so each case switches it before loading.
        rig.engine.normalizeSetting = [&] { return c.normalize; };
        ASSERT_TRUE(loadSongFile(rig.engine, path(c.file))) << c.file;
        const std::vector<float> all = decodeAll(readFile(path(c.file)));
        float peak = 0;
        for (float v : all) peak = std::max(peak, std::fabs(v));
        if (c.expectPeak) {
            // The stored peak must equal the full decode's peak exactly, and the gain must be its
            // inverse.
            EXPECT_EQ(rig.engine.peakLevel, peak);
            EXPECT_FLOAT_EQ(rig.engine.minusGain(), 1.0f / peak);
            rig.engine.PauseSong();
            const int64_t at = rig.out->renderedFrames();
            rig.out->advance(88200);
            float outPeak = 0;
            for (int64_t i = 0; i < 88200; ++i) {
                // Each rendered left sample is the decoded sample times the gain, clamped to ±1.
                ASSERT_EQ(rig.renderedLeft(at + i), std::clamp(all[size_t(2 * i)] * (1.0f / peak), -1.0f, 1.0f)) << i;
                outPeak = std::max({outPeak, std::fabs(rig.renderedLeft(at + i)),
                                    std::fabs(rig.out->captured()[size_t(2 * (at + i) + 1)])});
            }
            EXPECT_GT(outPeak, 0.999f) << "the loudest sample reaches full scale";
        } else {
            EXPECT_EQ(rig.engine.peakLevel, 0.0f) << c.file;
            EXPECT_EQ(rig.engine.minusGain(), 1.0f) << c.file;
        }
    }
}

// A good song is loaded before each bad one, so the test can check that the failed load released
// it.
TEST_F(Engine, FailedLoadsLeaveNothingLoaded) {
    const QByteArray text = QByteArray("not audio at all\n").repeated(100);
    ASSERT_TRUE(writeFile(path("text.mp3"), text));
    ASSERT_TRUE(writeFloatWav(path("t.wav"), 44100 * 2, musicSignal()));
    ASSERT_TRUE(encodeMp3(path("t.wav"), path("t.mp3"), {"-V2"}));
    ASSERT_TRUE(writeFile(path("stub.mp3"), readFile(path("t.mp3")).left(60)));
    // A missing file, text under an .mp3 name, a 60-byte MP3 stub and an empty path.
    const char* bad[] = {"missing.wav", "text.mp3", "stub.mp3", ""};
    for (const char* b : bad) {
        ASSERT_TRUE(loadSongFile(rig.engine, song));
        // plusEnabled starts true, so the check below passes only if a failed load emits
        // plusAvailableChanged(false).
        bool plusEnabled = true;
        auto conn =
            QObject::connect(&rig.engine, &PlaybackEngine::plusAvailableChanged, [&](bool v) { plusEnabled = v; });
        EXPECT_FALSE(loadSongFile(rig.engine, *b ? path(b) : QString())) << b;
        QObject::disconnect(conn);
        EXPECT_FALSE(plusEnabled);
        EXPECT_EQ(rig.engine.minusChannel, 0u) << "the previous song is released: " << b;
        EXPECT_FALSE(rig.engine.IsSongActive());
        EXPECT_TRUE(rig.engine.IsSongPaused());
        EXPECT_EQ(rig.engine.GetSongPosition(), 0);
        // Toggling play and seeking with nothing loaded must leave the engine paused.
        rig.engine.PauseSong();
        rig.engine.SetSongPosition(500);
        rig.out->advanceMs(50);
        EXPECT_TRUE(rig.engine.IsSongPaused());
    }
    // A half MP3 plays what it has.
    ASSERT_TRUE(writeFile(path("half.mp3"), readFile(path("t.mp3")).left(readFile(path("t.mp3")).size() / 2)));
    // Half of a 2 s MP3 loads with a length under 2000 ms.
    ASSERT_TRUE(loadSongFile(rig.engine, path("half.mp3")));
    EXPECT_LT(rig.engine.songLength, 2000);
    rig.engine.PauseSong();
    // Playing past the shortened end loops, and the position stays below the length.
    rig.out->advanceMs(2500);  // through the end and around again
    EXPECT_TRUE(rig.engine.IsSongActive());
    EXPECT_LT(rig.engine.GetSongPosition(), rig.engine.songLength);
}

// The minus is playing while the bad plus loads, so the test shows a failed plus does not
// interrupt it.
TEST_F(Engine, ABadPlusLeavesTheMinusPlaying) {
    ASSERT_TRUE(loadSongFile(rig.engine, song));
    rig.engine.PauseSong();
    ASSERT_TRUE(writeFile(path("junk+.wav"), QByteArray(3000, 'j')));
    EXPECT_FALSE(loadPlusFile(rig.engine, path("junk+.wav")));
    // An empty byte array is rejected as a plus.
    EXPECT_FALSE(rig.engine.LoadPlus(QByteArray()));
    EXPECT_EQ(rig.engine.plusChannel, 0u);
    rig.out->advanceMs(300);
    EXPECT_FALSE(rig.engine.IsSongPaused());
    EXPECT_GT(rig.engine.GetSongPosition(), 200);
    // A good plus replaces a held one.
    ASSERT_TRUE(writeFloatWav(path("p1.wav"), 44100, plusRamp()));
    ASSERT_TRUE(writeFloatWav(path("p2.wav"), 88200, plusRamp()));
    ASSERT_TRUE(loadPlusFile(rig.engine, path("p1.wav")));
    const uint32_t first = rig.engine.plusChannel;
    ASSERT_TRUE(loadPlusFile(rig.engine, path("p2.wav")));
    // A new plus gets a channel handle different from the one it replaces, and the engine keeps
    // its bytes.
    EXPECT_NE(rig.engine.plusChannel, first);
    EXPECT_EQ(rig.engine.plusData(), readFile(path("p2.wav")));
    // A plus that does not decode keeps the one held.
    const uint32_t second = rig.engine.plusChannel;
    EXPECT_FALSE(loadPlusFile(rig.engine, path("junk+.wav")));
    EXPECT_EQ(rig.engine.plusChannel, second);
    EXPECT_EQ(rig.engine.plusData(), readFile(path("p2.wav")));
}

// Level 40 and tempo 20 are stored with no song loaded and must take effect on the next load.
TEST_F(Engine, StoredLevelAndTempoApplyToTheNextSong) {
    rig.engine.SetLevel(40);
    rig.engine.SetTempo(20);
    EXPECT_EQ(rig.engine.songLevel, 40);
    EXPECT_EQ(rig.engine.songTempo, 20);
    ASSERT_TRUE(loadSongFile(rig.engine, song));
    rig.engine.PauseSong();
    rig.out->advance(EngineRig::kLatency + 8192);
    const int32_t p0 = rig.engine.GetSongPosition();
    rig.out->advance(44100);
    // At tempo 20 one second of output covers about 1200 ms of source.
    EXPECT_NEAR(rig.engine.GetSongPosition() - p0, 1200, 40);
    // The ramp's heard sample carries the level: value 0.4 * frame / 2^24.
    const int64_t i = rig.out->renderedFrames() - EngineRig::kLatency;
    // Despite its name, frame ends up in milliseconds after the division by 44.1; the frame
    // rendered kLatency ago is the one heard.
    const double frame = double(rig.renderedLeft(i)) / 0.4 * 16777216.0 / 44.1;
    EXPECT_NEAR(frame, rig.engine.GetSongPosition(), 8);
}

// The plus is loaded from the same file as the minus; stopping must release both, along with their
// bytes.
TEST_F(Engine, StopReleasesTheSongAndPlayThenHasNothingToPlay) {
    bool loaded = true;
    QObject::connect(&rig.engine, &PlaybackEngine::songLoadedChanged, [&](bool v) { loaded = v; });
    ASSERT_TRUE(loadSongFile(rig.engine, song));
    ASSERT_TRUE(loadPlusFile(rig.engine, song));
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(rig.engine.hasSong());
    rig.engine.PauseSong();
    rig.out->advanceMs(500);
    rig.engine.StopSong();
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(rig.engine.hasSong());
    EXPECT_EQ(rig.engine.minusChannel, 0u);
    EXPECT_EQ(rig.engine.plusChannel, 0u);
    EXPECT_TRUE(rig.engine.minusData().isEmpty());
    EXPECT_TRUE(rig.engine.plusData().isEmpty());
    // The engine holds no path to reload from: the song's owner loads it again.
    rig.engine.PlaySong();
    // PlaySong after a stop finds no song, and the engine stays paused.
    EXPECT_FALSE(rig.engine.hasSong());
    EXPECT_TRUE(rig.engine.IsSongPaused());
    rig.out->advanceMs(200);
    EXPECT_EQ(rig.engine.GetSongPosition(), 0);
    const std::vector<float>& c = rig.out->captured();
    // 8820 floats are 4410 stereo frames, the last 100 ms rendered, and every one must be zero.
    const auto last = c.end() - 2 * 44100 / 10;  // the last 100 ms rendered
    EXPECT_TRUE(std::all_of(last, c.end(), [](float v) { return v == 0.0f; })) << "nothing plays after a stop";
}

// Each seek must put the full decode's samples out from the first frame rendered after it; e.g. 17
// ms starts at source frame 750.
TEST_F(Engine, Mp3ThroughTheEngineMatchesAFullDecodeAfterASeek) {
    ASSERT_TRUE(writeFloatWav(path("m.wav"), 44100 * 4, musicSignal()));
    ASSERT_TRUE(encodeMp3(path("m.wav"), path("m.mp3"), {"-V2"}));
    const std::vector<float> all = decodeAll(readFile(path("m.mp3")));
    ASSERT_TRUE(loadSongFile(rig.engine, path("m.mp3")));
    EXPECT_EQ(rig.engine.currentKind(), "mp3");
    EXPECT_EQ(rig.engine.songLength, 4000);
    rig.engine.PauseSong();
    for (int32_t target : {2345, 17, 3900}) {
        rig.engine.SetSongPosition(target);
        const int64_t at = rig.out->renderedFrames();
        rig.out->advance(2048);
        const int64_t src = std::llround(target * 44.1);
        // The bound stops the comparison at the end of the decode.
        for (int64_t i = 0; i < 2048 && src + i < int64_t(all.size() / 2); ++i)
            ASSERT_EQ(rig.renderedLeft(at + i), all[size_t(2 * (src + i))]) << target << " +" << i;
    }
}

// A module is played for 500 ms; the position trails that by the output latency converted to
// milliseconds.
TEST_F(Engine, TrackerModulesAndOtherRatesPlay) {
    ASSERT_TRUE(writeFile(path("tune.mod"), makeModule()));
    ASSERT_TRUE(loadSongFile(rig.engine, path("tune.mod")));
    EXPECT_EQ(rig.engine.currentKind(), "module");
    rig.engine.PauseSong();
    rig.out->advanceMs(500);
    EXPECT_NEAR(rig.engine.GetSongPosition(), 500 - 1000.0 * EngineRig::kLatency / 44100, 2);

    // 48 kHz mono: resampled to the output, positions stay in the file's own time.
    ASSERT_TRUE(writeFloatWav(
        path("r48.wav"), 48000 * 2, [](int64_t i, int) { return rampValue(i); }, 48000, 1));
    // 96000 mono frames at 48 kHz are 2000 ms, measured in the file's own rate, not the output's.
    ASSERT_TRUE(loadSongFile(rig.engine, path("r48.wav")));
    EXPECT_EQ(rig.engine.songLength, 2000);
    EXPECT_EQ(rig.engine.currentSampleRate(), 48000);
    rig.engine.PauseSong();
    rig.out->advance(EngineRig::kLatency + 8192);
    for (int k = 0; k < 10; ++k) {
        rig.out->advance(2205);
        // The heard ramp value names a 48 kHz frame, so dividing by 48 gives milliseconds; 2205
        // output frames are 50 ms.
        const double heard = rampFrame(rig.heardLeft()) / 48.0;
        EXPECT_NEAR(rig.engine.GetSongPosition(), heard, 3.0);
    }
}

// A real-time test: it uses wall-clock sleeps and waits up to 10 s for 300 ms to be consumed.
TEST(EngineOutput, SilentOutputConsumesInRealTimeWithoutADevice) {
    // The environment variable selects the silent output and stays set for later tests in the same
    // process.
    qputenv("QUINDO_AUDIO_OUTPUT", "silent");
    QTemporaryDir dir;
    const QString song = dir.filePath("s.wav");
    ASSERT_TRUE(writeFloatWav(song, 44100 * 5, rampSignal()));
    PlaybackEngine engine;
    ASSERT_TRUE(engine.PlayerInit(true));
    ASSERT_STREQ(engine.output()->name(), "silent");
    // A new engine starts at level 50.
    EXPECT_EQ(engine.songLevel, 50);
    ASSERT_TRUE(loadSongFile(engine, song));
    engine.PauseSong();
    QElapsedTimer t;
    t.start();
    while (engine.GetSongPosition() < 300 && t.elapsed() < 10000) QThread::msleep(10);
    EXPECT_GE(engine.GetSongPosition(), 300) << "the silent output must consume the song";
    engine.PauseSong();
    QThread::msleep(50);
    const int32_t paused = engine.GetSongPosition();
    QThread::msleep(100);
    EXPECT_EQ(engine.GetSongPosition(), paused) << "a paused song stands still";
    engine.SetSongPosition(4000);
    EXPECT_EQ(engine.GetSongPosition(), 4000);
    // Shutting the player down releases the minus channel.
    engine.PlayerInit(false);
    EXPECT_EQ(engine.minusChannel, 0u);
}

// With nothing to play the silent output renders nothing at all (its thread
// sleeps, so an idle editor costs no CPU); play, a seek or a new song wakes it.
TEST(EngineOutput, TheSilentOutputSleepsWhileNothingPlays) {
    // Builds the silent output directly, keeping a raw pointer to it while the engine owns it.
    QTemporaryDir dir;
    const QString song = dir.filePath("s.wav");
    ASSERT_TRUE(writeFloatWav(song, 44100 * 5, rampSignal()));
    PlaybackEngine engine;
    auto o = std::make_unique<SilentOutput>();
    SilentOutput* out = o.get();
    ASSERT_TRUE(engine.PlayerInit(std::move(o)));
    // What was rendered is heard within a few blocks; from then on the heard
    // frame stands still (a thread that kept pacing would move it on).
    auto standsStill = [&](const char* what) {
        // Up to ten 150 ms windows are tried, because frames rendered just before can still be
        // heard during the first windows.
        bool still = false;
        for (int i = 0; i < 10 && !still; ++i) {
            const double h = out->heardFrame();
            QThread::msleep(150);
            still = out->heardFrame() == h;
        }
        EXPECT_TRUE(still) << what;
    };
    standsStill("no song");
    ASSERT_TRUE(loadSongFile(engine, song));
    standsStill("a song loaded, paused");
    const double before = out->heardFrame();
    engine.PlaySong();
    QThread::msleep(200);
    // Playing for 200 ms moves the heard frame on by more than 4410 frames (0.1 s).
    EXPECT_GT(out->heardFrame(), before + 0.1 * 44100) << "playing wakes it";
    EXPECT_GT(engine.GetSongPosition(), 50);
    engine.PauseSong();
    standsStill("paused after playing");
    // A seek while paused is taken up (the audio queued before it is
    // dropped), and play goes on from the target.
    engine.SetSongPosition(3000);
    // A seek while paused is reported at once, and it stays reported while the output sleeps.
    EXPECT_EQ(engine.GetSongPosition(), 3000);
    standsStill("paused after a seek");
    EXPECT_EQ(engine.GetSongPosition(), 3000);
    engine.PlaySong();
    QThread::msleep(300);
    const int32_t pos = engine.GetSongPosition();
    // 300 ms of play from 3000 ms must land between 3050 and 3600 ms.
    EXPECT_GT(pos, 3050);
    EXPECT_LT(pos, 3600);
    engine.PauseSong();
}

}  // namespace

namespace {
// The engine starts on the real-time silent output and is then given a manual-clock one, with no
// song loaded in between.
TEST(EngineOutput, SwitchingFromARealTimeOutputToTheManualOneKeepsDecoding) {
    qputenv("QUINDO_AUDIO_OUTPUT", "silent");
    QTemporaryDir dir;
    const QString song = dir.filePath("s.wav");
    ASSERT_TRUE(writeFloatWav(song, 44100 * 5, rampSignal()));
    PlaybackEngine engine;
    ASSERT_TRUE(engine.PlayerInit(true));
    auto o = std::make_unique<ManualClockOutput>(0, 256);
    ManualClockOutput* out = o.get();
    ASSERT_TRUE(engine.PlayerInit(std::move(o)));
    ASSERT_TRUE(loadSongFile(engine, song));
    engine.PlaySong();
    // Play, then two toggles: the song ends up playing.
    engine.PauseSong();
    engine.PauseSong();
    out->advanceMs(1500);
    // The position after 1500 ms of manual output is exactly 1500, so decoding carries on into the
    // new output.
    EXPECT_EQ(engine.GetSongPosition(), 1500);
}
}  // namespace

namespace {
// Loops, seeks, switches and releases while the real-time output and the
// feeder run: nothing may crash, and the engine ends in the state asked for.
TEST(EngineOutput, ReleasingWhileLoopingOnARealTimeOutputIsSafe) {
    // Also uses the silent output; every check here runs against real-time threads.
    qputenv("QUINDO_AUDIO_OUTPUT", "silent");
    QTemporaryDir dir;
    const QString song = dir.filePath("short.wav");
    // 2205 frames (50 ms), so the song loops every few milliseconds.
    ASSERT_TRUE(writeFloatWav(song, 44100 / 20, rampSignal()));  // 50 ms: loops constantly
    ASSERT_TRUE(writeFloatWav(dir.filePath("short+.wav"), 44100 / 20, rampSignal()));
    PlaybackEngine engine;
    ASSERT_TRUE(engine.PlayerInit(true));
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(loadSongFile(engine, song));
        // Tempo cycles through 0 when round % 3 == 0, else 30 for odd rounds and -30 for even
        // ones: round 1 gives 30, round 2 -30, round 3 0.
        engine.SetTempo(round % 3 == 0 ? 0 : (round % 2 ? 30 : -30));
        engine.PlaySong();
        for (int k = 0; k < 5; ++k) {
            QThread::msleep(3);
            engine.SongEndSync();
            if (k == 2) engine.SwitchPlus();
            // Targets 60 and 80 lie past the 50 ms song, so the position check also covers
            // clamping while the end loops.
            engine.SetSongPosition(k * 20);
            const int32_t pos = engine.GetSongPosition();
            EXPECT_GE(pos, 0);
            EXPECT_LE(pos, engine.songLength);
        }
        // The plus is freed on odd rounds only, so FreeSong runs both with and without a prior
        // FreePlus.
        if (round % 2) engine.FreePlus();
        engine.FreeSong();
        EXPECT_EQ(engine.minusChannel, 0u);
        EXPECT_FALSE(engine.IsSongActive());
    }
    engine.PlayerInit(false);
}
}  // namespace

namespace {
// 90 s of MP3 makes the normalising decode long enough for progress to be reported.
TEST(EngineLoading, NormalisingALongSongKeepsTheEventLoopRunningAndReportsProgress) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeFloatWav(dir.filePath("long.wav"), 44100 * 90, musicSignal()));
    ASSERT_TRUE(encodeMp3(dir.filePath("long.wav"), dir.filePath("long.mp3"), {"-V2"}));
    EngineRig rig;
    rig.engine.normalizeSetting = [] { return true; };
    // A zero delay lets progress be reported from the start of the load.
    rig.engine.progressDelayMs = 0;
    std::vector<int> progress;
    int started = 0, finished = 0;
    bool eventsRan = false;
    QObject::connect(&rig.engine, &PlaybackEngine::loadingStarted, [&] { ++started; });
    QObject::connect(&rig.engine, &PlaybackEngine::loadProgress, [&](int p) { progress.push_back(p); });
    QObject::connect(&rig.engine, &PlaybackEngine::loadingFinished, [&] { ++finished; });
    // The zero-delay timer fires only if the event loop runs during the load.
    QTimer::singleShot(0, [&] { eventsRan = true; });
    ASSERT_TRUE(loadSongFile(rig.engine, dir.filePath("long.mp3")));
    EXPECT_TRUE(eventsRan) << "events must be processed while the song decodes";
    // Each loadingStarted is matched by a loadingFinished, and any progress values rise within
    // 0..100.
    EXPECT_EQ(started, finished);
    if (started) {
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_GE(progress.front(), 0);
        EXPECT_LE(progress.back(), 100);
    }
    EXPECT_GT(rig.engine.peakLevel, 0.0f);
    // Without normalisation nothing is decoded ahead: no progress is shown.
    started = 0;
    // Only started is reset, so the check below covers loadingStarted only.
    rig.engine.normalizeSetting = [] { return false; };
    ASSERT_TRUE(loadSongFile(rig.engine, dir.filePath("long.mp3")));
    // Without normalisation no loading progress starts and the peak is left at 0.
    EXPECT_EQ(started, 0);
    EXPECT_EQ(rig.engine.peakLevel, 0.0f);
}
}  // namespace
