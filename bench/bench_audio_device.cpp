// The editor's real output path: PortAudio on a private JACK server (dummy
// backend). Each click of a click track is located at the moment the device
// played it (a JACK client records the device's input with JACK's own frame
// times) and compared with the engine's position read at that moment.
// Prints one figure a line as "name: value unit".
#include "audiofixtures.h"
#include "clicktrack.h"
#include "audiooutput.h"
#include "devicerun.h"
#include "jackharness.h"
#include "playbackengine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

namespace {
void figure(const std::string& name, double value, const char* unit) {
    std::printf("%s: %.4g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}
double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double wallSeconds() { return jackrig::secondsOn(CLOCK_MONOTONIC); }
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Optional arguments: "period=N" and "tempo=T" (repeatable) pick the runs;
    // "noloss" leaves out the server-killed run.
    std::vector<int> periods, tempos;
    bool lossRun = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("period=", 0) == 0)
            periods.push_back(std::stoi(a.substr(7)));
        else if (a.rfind("tempo=", 0) == 0)
            tempos.push_back(std::stoi(a.substr(6)));
        else if (a == "noloss")
            lossRun = false;
    }
    if (periods.empty()) periods = {256, 512, 1024};
    if (tempos.empty()) tempos = {0, -30, 30, -50, 50};
    QTemporaryDir dir;
    const fixtures::ClickTrack track = fixtures::makeClickTrack(44100, 12.0);
    const QString wavPath = dir.filePath("clicks.wav");
    // 16-bit PCM, as the click tracks of bench_audio (on a float signal with
    // no noise floor the stretcher places clicks otherwise).
    fixtures::writeSound(wavPath, 0x010002 /* WAV | PCM_16 */, 44100, 2, track.frames, track.signal);
    const QByteArray wav = fixtures::readFile(wavPath);

    {
        // Without a server PortAudio finds no device here (no sound card).
        unsetenv("JACK_DEFAULT_SERVER");
        setenv("JACK_NO_START_SERVER", "1", 1);
        PortAudioOutput none;
        figure("portaudio_device_opened_without_server", none.open() ? 1 : 0, "bool");
    }

    bool anyOpened = false;
    for (int period : periods) {
        jackrig::JackServer server;
        std::string why;
        if (!server.start(period, &why)) {
            std::fprintf(stderr, "jackd could not start: %s\n", why.c_str());
            continue;
        }
        const std::string p = "_p" + std::to_string(period);
        {
            PortAudioOutput out;
            const bool opened = out.open();
            anyOpened = anyOpened || opened;
            figure("portaudio_device_opened" + p, opened ? 1 : 0, "bool");
            if (!opened) continue;
            figure("device_reported_latency" + p, out.latencySeconds() * 1000.0, "ms");
        }
        for (int tempo : tempos) {
            const DeviceRun r = playClicksOnDevice(wav, track, tempo, 8.0, 0);
            char tag[32];
            std::snprintf(tag, sizeof tag, "%s_tempo_%+d", p.c_str(), tempo);
            if (!r.ok) {
                std::fprintf(stderr, "%s: %s\n", tag, r.why.c_str());
                continue;
            }
            if (tempo == 0) figure("device_measured_delay" + p, r.deviceDelayMs, "ms");
            const ErrorSummary s = summarise(r.errorsMs);
            figure(std::string("device_position_clicks_found") + tag, double(r.clicksPlayed), "clicks");
            figure(std::string("device_position_clicks") + tag, double(r.errorsMs.size()), "clicks");
            figure(std::string("device_position_error_mean") + tag, s.biasMs, "ms");
            figure(std::string("device_position_error_p95") + tag, s.p95Ms, "ms");
            figure(std::string("device_position_error_max") + tag, s.maxMs, "ms");
            figure(std::string("device_position_backward_step") + tag, r.backwardMs, "ms");
        }
        if (period == 512) {
            // CPU of the editor's process while a song plays through the
            // device at tempo 0 (jackd is a process of its own).
            PlaybackEngine engine;
            auto out = std::make_unique<PortAudioOutput>();
            if (out->open()) {
                engine.PlayerInit(std::move(out));
                if (engine.LoadSong(wav)) {
                    engine.PlaySong();
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    const double c0 = cpuSeconds(), w0 = wallSeconds();
                    std::this_thread::sleep_for(std::chrono::seconds(5));
                    figure("device_play_cpu_tempo_0", 100.0 * (cpuSeconds() - c0) / (wallSeconds() - w0), "%");
                    engine.PauseSong();
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    const double c1 = cpuSeconds(), w1 = wallSeconds();
                    std::this_thread::sleep_for(std::chrono::seconds(3));
                    figure("device_paused_cpu", 100.0 * (cpuSeconds() - c1) / (wallSeconds() - w1), "%");
                }
            }
        }
    }
    figure("portaudio_device_opened", anyOpened ? 1 : 0, "bool");

    // Last (PortAudio keeps the dead stream after it): the server killed
    // while a song plays. How long until the output is silent on its own
    // clock, and how far the position moved from the kill to that moment;
    // then a server started later, reached again by the next opening, and the
    // heard position measured on it.
    if (lossRun) {
        jackrig::JackServer server;
        std::string why;
        PlaybackEngine engine;
        auto out = std::make_unique<PortAudioOutput>();
        if (server.start(512, &why) && out->open()) {
            PortAudioOutput* device = out.get();
            engine.PlayerInit(std::move(out));
            if (engine.LoadSong(wav)) {
                engine.PlaySong();
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                const int32_t atKill = engine.GetSongPosition();
                const double t0 = wallSeconds();
                server.kill();
                while (!device->deviceLost() && wallSeconds() - t0 < 3.0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const double switched = wallSeconds() - t0;
                const int32_t atSwitch = engine.GetSongPosition();
                figure("device_loss_switch_time", switched * 1000.0, "ms");
                figure("device_loss_position_moved", double(atSwitch - atKill), "ms");
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const double later = wallSeconds() - t0;
                figure("device_loss_position_rate_after",
                       double(engine.GetSongPosition() - atSwitch) / ((later - switched) * 1000.0), "ms/ms");
                engine.PauseSong();
            }
        } else {
            std::fprintf(stderr, "loss run: %s\n", why.c_str());
        }
        jackrig::JackServer later;
        if (engine.output() && std::string(engine.output()->name()) == "silent" && later.start(512, &why)) {
            auto* device = static_cast<PortAudioOutput*>(engine.output());
            figure("device_reopened_after_loss", device->switchTo({}) ? 1 : 0, "bool");
            for (int tempo : {0, -50, 50}) {
                const DeviceRun r = playClicksOnDevice(wav, track, tempo, 6.0, 0);
                if (!r.ok) {
                    std::fprintf(stderr, "after loss: %s\n", r.why.c_str());
                    continue;
                }
                const ErrorSummary s = summarise(r.errorsMs);
                char tag[48];
                std::snprintf(tag, sizeof tag, "_after_loss_p512_tempo_%+d", tempo);
                figure(std::string("device_position_clicks") + tag, double(r.errorsMs.size()), "clicks");
                figure(std::string("device_position_error_mean") + tag, s.biasMs, "ms");
                figure(std::string("device_position_error_p95") + tag, s.p95Ms, "ms");
                figure(std::string("device_position_error_max") + tag, s.maxMs, "ms");
                figure(std::string("device_position_backward_step") + tag, r.backwardMs, "ms");
            }
        }
    }
    return 0;
}
