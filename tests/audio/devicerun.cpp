#include "devicerun.h"

#include "audiooutput.h"
#include "playbackengine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
constexpr double kRate = 44100.0;

struct Sample {
    double t;
    double ms;
};

// Source time of each played click, matched by output time x tempo factor
// from the best-fitting pair of a played and a source click (never by the
// engine's position).
std::vector<std::pair<double, double>> matchClicks(const std::vector<double>& played,
                                                   const std::vector<double>& sourceMs, double factor) {
    std::vector<std::pair<double, double>> best;
    if (played.empty()) return best;
    std::vector<double> src;
    for (double ms : sourceMs) src.push_back(ms / 1000.0);
    // Any played click may be the anchor (the first one found may be no
    // click at all).
    for (size_t i0 = 0; i0 < played.size(); ++i0)
        for (size_t k0 = 0; k0 < src.size(); ++k0) {
            std::vector<std::pair<double, double>> m;
            for (double t : played) {
                const double want = src[k0] + (t - played[i0]) * factor;
                auto it = std::lower_bound(src.begin(), src.end(), want);
                double nearest = 1e9;
                if (it != src.end()) nearest = *it;
                if (it != src.begin() && std::abs(*(it - 1) - want) < std::abs(nearest - want)) nearest = *(it - 1);
                if (std::abs(nearest - want) < 0.02) m.emplace_back(t, nearest);
            }
            if (m.size() > best.size()) best = std::move(m);
        }
    return best;
}
}  // namespace

DeviceRun playClicksOnDevice(const QByteArray& song, const fixtures::ClickTrack& track, int tempo, double seconds,
                             int framesPerBuffer) {
    DeviceRun r;
    const clockid_t clk = jackrig::jackClock();
    if (clk == clockid_t(-1)) {
        r.why = "JACK's clock is neither CLOCK_MONOTONIC_RAW nor CLOCK_MONOTONIC";
        return r;
    }
    PlaybackEngine engine;
    auto out = std::make_unique<PortAudioOutput>();
    if (!out->open({}, framesPerBuffer)) {
        r.why = "PortAudio opened no device on the JACK server";
        return r;
    }
    PortAudioOutput* device = out.get();
    r.reportedLatencyMs = device->latencySeconds() * 1000.0;
    engine.PlayerInit(std::move(out));
    // The tempo first: the song is then queued at that tempo from its start,
    // so the whole run plays at one factor (what the matching assumes).
    engine.SetTempo(tempo);
    if (!engine.LoadSong(song)) {
        r.why = "the click track did not load";
        return r;
    }
    engine.SetLevel(100);

    jackrig::JackRecorder rec;
    if (!rec.open(seconds + 3.0, &r.why) || !rec.connectToDeviceFeeds(&r.why)) return r;
    rec.setRecording(true);
    engine.PlaySong();
    std::vector<Sample> samples;
    samples.reserve(size_t(seconds * 1000.0));
    const double end = jackrig::secondsOn(clk) + seconds;
    for (;;) {
        const double a = jackrig::secondsOn(clk);
        if (a > end) break;
        const int32_t ms = engine.GetSongPosition();
        const double b = jackrig::secondsOn(clk);
        if (b - a < 0.0005)  // a read that was not interrupted
            samples.push_back({0.5 * (a + b), double(ms)});
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
    }
    // Let the last clicks reach the device before the recording stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    rec.setRecording(false);
    r.deviceDelayMs = device->measuredDelaySeconds() * 1000.0;
    engine.PauseSong();

    for (size_t i = 1; i < samples.size(); ++i)
        r.backwardMs = std::max(r.backwardMs, samples[i - 1].ms - samples[i].ms);

    const std::vector<float> left = rec.left();
    std::vector<float> stereo(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = left[i];
    std::vector<double> played;
    // Onsets, as on the manual-clock output: a listener taps at the onset.
    for (double onset : fixtures::findBurstOnsets(stereo, track.kind)) {
        if (onset < 0.0) continue;
        const int64_t whole = int64_t(onset);
        played.push_back(rec.playedAt(whole) + (onset - double(whole)) / kRate);
    }
    r.clicksPlayed = int(played.size());
    const double factor = 1.0 + tempo / 100.0;
    const bool debug = std::getenv("CLICK_DEBUG") != nullptr;
    for (const auto& [t, src] : matchClicks(played, track.onsetsMs, factor)) {
        auto it =
            std::lower_bound(samples.begin(), samples.end(), t, [](const Sample& s, double v) { return s.t < v; });
        if (it == samples.begin() || it == samples.end()) continue;
        const Sample &a = *(it - 1), &b = *it;
        if (b.t - a.t > 0.02) continue;  // no reads close to this moment (the reading thread was held up)
        const double pos = a.ms + (b.ms - a.ms) * (t - a.t) / (b.t - a.t);
        r.errorsMs.push_back(pos - src * 1000.0);
        if (debug)
            std::fprintf(stderr, "device click true %.2f reported %.2f err %.2f\n", src * 1000.0, pos,
                         pos - src * 1000.0);
    }
    r.ok = true;
    return r;
}

ErrorSummary summarise(const std::vector<double>& errorsMs) {
    ErrorSummary s;
    if (errorsMs.empty()) return s;
    std::vector<double> a;
    for (double e : errorsMs) {
        a.push_back(std::abs(e));
        s.biasMs += e / double(errorsMs.size());
    }
    std::sort(a.begin(), a.end());
    double sum = 0.0;
    for (double v : a) sum += v;
    s.meanMs = sum / double(a.size());
    s.p95Ms = a[std::min(a.size() - 1, size_t(std::ceil(0.95 * double(a.size()))) - 1)];
    s.maxMs = a.back();
    return s;
}
