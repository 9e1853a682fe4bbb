// Prints one figure a line as "name: value unit".
#include "audiofixtures.h"
#include "audiooutput.h"
#include "audiosource.h"
#include "peakscan.h"
#include "playbackengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}
double childCpuMs() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}
void figure(const char *name, double value, const char *unit) { std::printf("%s: %.3f %s\n", name, value, unit); }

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

std::unique_ptr<PlaybackEngine> manualEngine(ManualClockOutput **out, int latency = 1024) {
    auto engine = std::make_unique<PlaybackEngine>();
    auto o = std::make_unique<ManualClockOutput>(latency, 512);
    *out = o.get();
    engine->PlayerInit(std::move(o));
    engine->SetLevel(100);
    return engine;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int64_t frames = int64_t(44100) * 300;
    const QString wav = dir.filePath("song.wav"), mp3 = dir.filePath("song.mp3");
    if (!writeSound(wav, 0x010002 /* WAV | PCM_16 */, 44100, 2, frames, musicSignal()) ||
        !encodeMp3(wav, mp3, {"-V2"})) {
        std::fprintf(stderr, "could not generate the 5-minute fixtures (lame needed)\n");
        return 1;
    }
    figure("fixture_mp3_size", QFile(mp3).size() / 1048576.0, "MB");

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
        ManualClockOutput *out = nullptr;
        auto engine = manualEngine(&out);
        for (bool norm : {true, false}) {
            engine->normalizeSetting = [norm] { return norm; };
            const double c0 = cpuMs();
            const double mp3Ms = bestOf(3, [&] { engine->LoadSong(mp3); });
            const double mp3Cpu = (cpuMs() - c0) / 3.0;
            const double wavMs = bestOf(3, [&] { engine->LoadSong(wav); });
            if (norm) {
                figure("load_mp3_normalize_on", mp3Ms, "ms");
                figure("load_mp3_normalize_on_vs_mpg123_t", mp3Ms / mpg123Ms, "ratio");
                figure("load_mp3_normalize_on_cpu", mp3Cpu, "ms");
                figure("load_wav_normalize_on", wavMs, "ms");
            } else {
                figure("load_mp3_normalize_off", mp3Ms, "ms");
                figure("load_wav_normalize_off", wavMs, "ms");
            }
        }
    }

    // Memory of a loaded song with its plus (song+.mp3 / song+.wav beside it).
    QFile::copy(mp3, dir.filePath("song+.mp3"));
    QFile::copy(wav, dir.filePath("song+.wav"));
    for (const QString &file : {mp3, wav}) {
        ManualClockOutput *out = nullptr;
        const double before = rssMb();
        auto engine = manualEngine(&out);
        engine->normalizeSetting = [] { return true; };
        engine->LoadSong(file);
        engine->PauseSong();
        out->advanceMs(2000);
        const double after = rssMb();
        const bool isMp3 = file.endsWith(".mp3");
        figure(isMp3 ? "rss_growth_mp3_minus_and_plus" : "rss_growth_wav_minus_and_plus", after - before, "MB");
        if (engine->plusChannel == 0)
            std::fprintf(stderr, "plus not loaded for %s\n", qPrintable(file));
    }

    // CPU per second of playback: the manual output decodes, stretches and
    // renders on this thread, so process CPU time / audio time is the cost.
    {
        ManualClockOutput *out = nullptr;
        auto engine = manualEngine(&out);
        engine->LoadSong(mp3);
        engine->PauseSong();
        for (int tempo : {0, 30, -30}) {
            engine->SetTempo(tempo);
            engine->SetSongPosition(10000);
            const double c0 = cpuMs();
            const int seconds = 60;
            out->advanceMs(seconds * 1000);
            const double cpu = cpuMs() - c0;
            char name[64];
            std::snprintf(name, sizeof name, "cpu_playback_mp3_tempo_%+d", tempo);
            figure(name, cpu / (seconds * 1000.0) * 100.0, "%_of_one_core");
        }
    }

    // Heard-position error against the true index of the sample being output
    // minus the declared latency. The fixture's left channel is its frame index.
    {
        const QString ramp = dir.filePath("ramp.wav");
        writeFloatWav(ramp, int64_t(44100) * 120, rampSignal());
        const int latency = 2048;
        ManualClockOutput *out = nullptr;
        auto engine = manualEngine(&out, latency);
        out->setCapture(true);
        engine->LoadSong(ramp);
        engine->PauseSong();
        for (int tempo : {0, 30, -30, 50, -50}) {
            engine->SetTempo(tempo);
            engine->SetSongPosition(5000);
            out->captured().clear();
            out->captured().shrink_to_fit();
            const int64_t base = out->renderedFrames();
            std::vector<double> errs;
            for (int k = 0; k < 3000; ++k) {
                out->advance(331 + (k * 37) % 200); // readings at irregular moments
                const int64_t heard = out->renderedFrames() - latency - base;
                if (heard < 0)
                    continue;
                const float v = out->captured()[size_t(2 * heard)];
                const double truthMs = double(rampFrame(v)) * 1000.0 / 44100.0;
                errs.push_back(engine->GetSongPosition() - truthMs);
            }
            double sum = 0, sumAbs = 0;
            std::vector<double> a;
            for (double e : errs) {
                sum += e;
                sumAbs += std::fabs(e);
                a.push_back(std::fabs(e));
            }
            std::sort(a.begin(), a.end());
            char name[64];
            std::snprintf(name, sizeof name, "position_error_tempo_%+d_mean", tempo);
            figure(name, sum / double(errs.size()), "ms");
            std::snprintf(name, sizeof name, "position_error_tempo_%+d_mean_abs", tempo);
            figure(name, sumAbs / double(errs.size()), "ms");
            std::snprintf(name, sizeof name, "position_error_tempo_%+d_p95_abs", tempo);
            figure(name, a[a.size() * 95 / 100], "ms");
        }
    }

    // The latency PortAudio reports where a device exists.
    {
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
