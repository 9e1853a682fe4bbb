// Prints one figure a line as "name: value unit".
#include "audiofixtures.h"
#include "clicktrack.h"
#include "audiooutput.h"
#include "audiosource.h"
#include "peakscan.h"
#include "playbackengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace fixtures;

namespace {

// Reads a sound file and loads it, as the song's owner does.
bool loadPath(PlaybackEngine& engine, const QString& path) {
    return engine.LoadSong(readFile(path), audioKindForExtension(QFileInfo(path).suffix()));
}

double nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double cpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double rssMb() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}
double childCpuMs() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}
void figure(const char* name, double value, const char* unit) { std::printf("%s: %.3f %s\n", name, value, unit); }

template <class F>
double bestOf(int runs, F f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t0 = nowMs();
        f();
        best = std::min(best, nowMs() - t0);
    }
    return best;
}

std::unique_ptr<PlaybackEngine> manualEngine(ManualClockOutput** out, int latency = 1024) {
    auto engine = std::make_unique<PlaybackEngine>();
    auto o = std::make_unique<ManualClockOutput>(latency, 512);
    *out = o.get();
    engine->PlayerInit(std::move(o));
    engine->SetLevel(100);
    return engine;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Sections to run (all without arguments): load, memory, cpu, position, device.
    QStringList only = app.arguments().mid(1);
    auto wanted = [&](const char* section) {
        for (const QString& a : only)
            if (!a.contains('=')) return only.contains(QLatin1String(section));
        return true;
    };
    QTemporaryDir dir;
    const int64_t frames = int64_t(44100) * 300;
    const QString wav = dir.filePath("song.wav"), mp3 = dir.filePath("song.mp3");
    if (!writeSound(wav, 0x010002 /* WAV | PCM_16 */, 44100, 2, frames, musicSignal()) ||
        !encodeMp3(wav, mp3, {"-V2"})) {
        std::fprintf(stderr, "could not generate the 5-minute fixtures (lame needed)\n");
        return 1;
    }
    figure("fixture_mp3_size", QFile(mp3).size() / 1048576.0, "MB");

    if (wanted("load")) {
        // Reference: the mpg123 command-line decoder, in the same run.
        // Wall time is what the user waits; CPU time shows the work where other
        // processes share the cores.
        const double child0 = childCpuMs();
        const double mpg123Ms = bestOf(3, [&] {
            QProcess p;
            p.start("mpg123", {"-q", "-t", mp3});
            p.waitForFinished(60000);
        });
        const double mpg123Cpu = (childCpuMs() - child0) / 3.0;
        figure("mpg123_t_decode", mpg123Ms, "ms");
        figure("mpg123_t_decode_cpu", mpg123Cpu, "ms");

        // libmpg123 decoding to float with a running peak, one core and all cores.
        const QByteArray mp3Bytes = readFile(mp3);
        auto src = openAudioSource(mp3Bytes.constData(), mp3Bytes.size());
        figure("libmpg123_scan_open", bestOf(3, [&] { openAudioSource(mp3Bytes.constData(), mp3Bytes.size()); }), "ms");
        figure("libmpg123_float_peak_1core", bestOf(3, [&] { scanPeak(*src, 1); }), "ms");
        figure("libmpg123_float_peak_2parts", bestOf(3, [&] { scanPeak(*src, 2); }), "ms");

        // LoadSong to playable, Normalize on and off.
        {
            ManualClockOutput* out = nullptr;
            auto engine = manualEngine(&out);
            for (bool norm : {true, false}) {
                engine->normalizeSetting = [norm] { return norm; };
                const double c0 = cpuMs();
                const double mp3Ms = bestOf(3, [&] { loadPath(*engine, mp3); });
                const double mp3Cpu = (cpuMs() - c0) / 3.0;
                const double wavMs = bestOf(3, [&] { loadPath(*engine, wav); });
                if (norm) {
                    figure("load_mp3_normalize_on", mp3Ms, "ms");
                    figure("load_mp3_normalize_on_cpu", mp3Cpu, "ms");
                    figure("load_wav_normalize_on", wavMs, "ms");
                } else {
                    figure("load_mp3_normalize_off", mp3Ms, "ms");
                    figure("load_wav_normalize_off", wavMs, "ms");
                }
            }
            // Loading with normalisation (reading the file included) against
            // mpg123 -t decoding the same file, in 7 alternating pairs so that
            // both see the same machine load; the median of the 7 ratios.
            engine->normalizeSetting = [] { return true; };
            // CPU time too: where other processes share the cores, wall time
            // hides how much work each side does.
            std::vector<double> ratios, loads, refs, cpuRatios;
            for (int i = 0; i < 7; ++i) {
                double load = 0, ref = 0, loadCpu = 0, refCpu = 0;
                for (int k = 0; k < 2; ++k) {
                    if ((i + k) % 2 == 0) {
                        engine->FreeSong();
                        const double t0 = nowMs(), c0 = cpuMs();
                        loadPath(*engine, mp3);
                        load = nowMs() - t0;
                        loadCpu = cpuMs() - c0;
                    } else {
                        const double t0 = nowMs(), c0 = childCpuMs();
                        QProcess p;
                        p.start("mpg123", {"-q", "-t", mp3});
                        p.waitForFinished(60000);
                        ref = nowMs() - t0;
                        refCpu = childCpuMs() - c0;
                    }
                }
                loads.push_back(load);
                refs.push_back(ref);
                ratios.push_back(load / ref);
                cpuRatios.push_back(refCpu > 0 ? loadCpu / refCpu : 0);
            }
            auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                return v[v.size() / 2];
            };
            figure("load_mp3_normalize_on_median7", median(loads), "ms");
            figure("mpg123_t_decode_median7", median(refs), "ms");
            figure("load_mp3_normalize_on_vs_mpg123_t_median7", median(ratios), "ratio");
            figure("load_mp3_normalize_on_vs_mpg123_t_cpu_median7", median(cpuRatios), "ratio");
        }
    }  // load

    // Memory of a loaded song with its plus (the same file once more).
    for (const QString& file : {mp3, wav}) {
        if (!wanted("memory")) break;
        ManualClockOutput* out = nullptr;
        const double before = rssMb();
        auto engine = manualEngine(&out);
        engine->normalizeSetting = [] { return true; };
        loadPath(*engine, file);
        engine->LoadPlus(readFile(file), audioKindForExtension(QFileInfo(file).suffix()));
        engine->PauseSong();
        out->advanceMs(2000);
        const double after = rssMb();
        const bool isMp3 = file.endsWith(".mp3");
        figure(isMp3 ? "rss_growth_mp3_minus_and_plus" : "rss_growth_wav_minus_and_plus", after - before, "MB");
        if (engine->plusChannel == 0) std::fprintf(stderr, "plus not loaded for %s\n", qPrintable(file));
    }

    // CPU of the whole engine on the real-time silent output (feeder thread,
    // output thread, stretcher): process CPU time over wall time, each over
    // 10 s, with no song, paused, and playing at each tempo. Process CPU time
    // counts only this process, so other load on the machine matters little.
    if (wanted("cpu")) {
        auto engine = std::make_unique<PlaybackEngine>();
        engine->PlayerInit(std::make_unique<SilentOutput>());
        auto measure = [&](const char* name, double seconds) {
            QThread::msleep(300);  // let the queue settle
            const double c0 = cpuMs(), w0 = nowMs();
            QThread::msleep(unsigned(seconds * 1000));
            figure(name, (cpuMs() - c0) / (nowMs() - w0) * 100.0, "%_of_one_core");
        };
        measure("cpu_idle", 10);
        loadPath(*engine, mp3);
        measure("cpu_paused", 10);
        engine->PlaySong();
        for (int tempo : {0, 30, -30, 50, -50}) {
            engine->SetTempo(tempo);
            char name[64];
            std::snprintf(name, sizeof name, "cpu_playing_tempo%s%d",
                          tempo > 0   ? "_p"
                          : tempo < 0 ? "_m"
                                      : "",
                          std::abs(tempo));
            measure(name, 10);
        }
        engine->PauseSong();
        measure("cpu_paused_after_playing", 10);
    }

    // Heard-position error on click tracks: each burst is found in the
    // rendered output by a matched filter and the reported position at the
    // moment it is heard is compared with its true time in the recording.
    if (wanted("position")) {
        struct Source {
            const char* name;
            int rate;
            BurstKind kind;
            bool mp3;
            bool plus;
        } sources[] = {
            {"clicks_wav", 44100, BurstKind::Click, false, false},
            {"clicks_mp3", 44100, BurstKind::Click, true, false},
            {"noise_wav", 44100, BurstKind::Noise, false, false},
            {"noise_mp3", 44100, BurstKind::Noise, true, false},
            {"vowel_wav", 44100, BurstKind::Vowel, false, false},
            {"vowel_mp3", 44100, BurstKind::Vowel, true, false},
            {"clicks_wav_plus", 44100, BurstKind::Click, false, true},
            {"clicks_wav_48k", 48000, BurstKind::Click, false, false},
            {"clicks_mp3_48k_plus", 48000, BurstKind::Click, true, true},
        };
        struct Steps {
            const char* name;
            int tempo, changeTo;
        } steps[] = {{"tempo_-50", -50, -50},     {"tempo_-30", -30, -30},      {"tempo_+0", 0, 0},
                     {"tempo_+30", 30, 30},       {"tempo_+50", 50, 50},        {"change_-50_to_+30", -50, 30},
                     {"change_+50_to_+0", 50, 0}, {"change_+0_to_-30", 0, -30}, {"change_-30_to_+50", -30, 50}};
        double worstP95 = 0, worstMax = 0, worstBack = 0;
        // Arguments "source=NAME" pick sources, "tempo=STEP" steps (default: all).
        QStringList pickSources, pickSteps;
        for (const QString& a : only) {
            if (a.startsWith("source=")) pickSources << a.mid(7);
            if (a.startsWith("tempo=")) pickSteps << a.mid(6);
        }
        for (const Source& sig : sources) {
            if (!pickSources.isEmpty() && !pickSources.contains(QLatin1String(sig.name))) continue;
            // Each source has its own burst pattern, the same whichever sources are picked.
            const uint32_t seed = uint32_t(&sig - sources) + 1;
            const ClickTrack track = makeClickTrack(sig.rate, 40.0, sig.kind, seed);
            const QString base = dir.filePath(QString::fromUtf8(sig.name));
            QString file = base + ".wav";
            writeSound(file, 0x010002, sig.rate, 2, track.frames, track.signal);
            if (sig.mp3) {
                encodeMp3(file, base + ".mp3", {"-V2"});
                file = base + ".mp3";
            }
            const int latency = 2048;
            ManualClockOutput* out = nullptr;
            auto engine = manualEngine(&out, latency);
            if (sig.plus) {
                // A minus of plain tone; the plus carries the bursts.
                const QString minus = base + "_minus.wav";
                writeSound(minus, 0x010002, sig.rate, 2, track.frames, musicSignal(0.2));
                loadPath(*engine, minus);
                engine->LoadPlus(readFile(file), audioKindForExtension(QFileInfo(file).suffix()));
            } else {
                loadPath(*engine, file);
            }
            for (const Steps& st : steps) {
                if (!pickSteps.isEmpty() && !pickSteps.contains(QLatin1String(st.name))) continue;
                ClickRun run;
                run.tempo = st.tempo;
                run.changeTo = st.changeTo;
                run.seekMs = 1000;
                run.seconds = 12.0;  // 35..72 bursts; no wrap
                run.usePlus = sig.plus;
                const ClickRunResult r = runClicks(*engine, *out, latency, track, run);
                char name[160];
                auto put = [&](const char* what, double v, const char* unit) {
                    std::snprintf(name, sizeof name, "position_error_%s_%s_%s", sig.name, st.name, what);
                    figure(name, v, unit);
                };
                put("mean", r.stats.mean, "ms");
                put("bias", r.stats.bias, "ms");
                put("p95", r.stats.p95, "ms");
                put("max", r.stats.max, "ms");
                put("backward_step", r.backwardStep, "ms");
                put("bursts_matched", r.stats.count, "count");
                put("bursts_expected", r.expected, "count");
                put("bursts_unmatched", r.unmatched, "count");
                worstP95 = std::max(worstP95, r.stats.p95);
                worstMax = std::max(worstMax, r.stats.max);
                worstBack = std::max(worstBack, r.backwardStep);
            }
        }
        figure("position_error_worst_p95", worstP95, "ms");
        figure("position_error_worst_max", worstMax, "ms");
        figure("position_worst_backward_step", worstBack, "ms");
    }

    // The latency PortAudio reports where a device exists.
    if (wanted("device")) {
        PortAudioOutput pa;
        if (pa.open()) {
            figure("portaudio_device_opened", 1, "bool");
            figure("portaudio_output_latency", pa.latencySeconds() * 1000.0, "ms");
        } else {
            figure("portaudio_device_opened", 0, "bool");
        }
        SilentOutput silent;
        figure("silent_output_latency", silent.latencySeconds() * 1000.0, "ms");
    }
    return 0;
}
