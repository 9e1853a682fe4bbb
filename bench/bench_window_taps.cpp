// Taps through the real window: how far each stamp lies from the moment that
// was heard when the key went down, and how far each interval between two
// stamps lies from the true one. Run by bench/window_taps.sh, which starts
// Xvfb, a JACK dummy server and the editor, and reads the stamps back; without
// arguments this program runs that script on this build's editor.
//
//   bench_window_taps song OUT.wav SECONDS
//       Writes the click song: a 30 ms tone every 250 ms from 1 s on, whose
//       pitch codes the click's index (700 + 150 * (index mod 32) Hz).
//   bench_window_taps run --truth DECODED.wav --tempo T --taps N --out PRESSES.tsv
//                         [--busy] [--click X,Y]... [--capture CAP.wav]
//       A JACK client of its own: records what the editor's ports play (each
//       frame with the moment the device plays it), clicks (XTest) at the
//       given points to start the song, then presses space (XTest) at planned
//       instants 250..349 ms apart, noting JACK's time of each press. The
//       moment heard at a press is read from the recording: the click heard
//       before it, told by its pitch, plus the frames played since, scaled by
//       the span to the next click. DECODED.wav is the song as FFmpeg decodes
//       it; the clicks' times are found there with the same detector.
//   bench_window_taps compare PRESSES.tsv STAMPS.txt NAME
//       STAMPS.txt: the stamped times in ms, one a line, in tapping order.
//       Prints p95/max of |stamp - heard| and of the interval errors.
#include "cpuload.h"
#include "jackharness.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <jack/jack.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
constexpr double kRate = 44100.0;
constexpr int kCodes = 32;
constexpr double kFirstClickSec = 1.0;
constexpr double kSpacingSec = 0.25;
constexpr double kToneSec = 0.030;
constexpr double kPi = 3.14159265358979323846;

double codeHz(int code) { return 700.0 + 150.0 * code; }

void figure(const std::string& name, double value, const char* unit) {
    std::printf("%s: %.4g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p / 100.0 * double(v.size()))) - 1);
    return v[i];
}

// ------------------------------------------------------------------ song
int writeSong(const std::string& path, double seconds) {
    const auto frames = size_t(seconds * kRate);
    std::vector<float> mono(frames, 0.0f);
    const auto tone = size_t(kToneSec * kRate);
    for (int k = 0;; ++k) {
        const auto at = size_t(std::llround((kFirstClickSec + k * kSpacingSec) * kRate));
        if (at + tone >= frames) break;
        const double hz = codeHz(k % kCodes);
        for (size_t i = 0; i < tone; ++i) {
            // 1 ms rise, 5 ms fall: a sharp start the detector finds to the sample.
            const double t = double(i) / kRate;
            const double env = std::min({1.0, t / 0.001, (kToneSec - t) / 0.005});
            mono[at + i] = float(0.5 * env * std::sin(2 * kPi * hz * t));
        }
    }
    SF_INFO info{};
    info.samplerate = int(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::vector<float> st(frames * 2);
    for (size_t i = 0; i < frames; ++i) st[2 * i] = st[2 * i + 1] = mono[i];
    sf_writef_float(f, st.data(), sf_count_t(frames));
    sf_close(f);
    return 0;
}

std::optional<std::vector<float>> readLeft(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return std::nullopt;
    if (info.samplerate != int(kRate)) {
        sf_close(f);
        return std::nullopt;
    }
    std::vector<float> all(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> left(size_t(info.frames));
    for (size_t i = 0; i < left.size(); ++i) left[i] = all[i * size_t(info.channels)];
    return left;
}

// ------------------------------------------------------------------ clicks
struct Click {
    int64_t frame;  // first sample above the threshold
    int code;       // pitch code, 0..31
    double power;   // share of the best code's power among all codes
};

// Clicks: a rise above 0.05 after at least 40 ms below it; the code is the
// strongest of the 32 tones over the 15 ms from 2 ms after the rise.
std::vector<Click> findClicks(const std::vector<float>& x) {
    std::vector<Click> out;
    const auto quiet = int64_t(0.040 * kRate);
    const auto win = int64_t(0.015 * kRate);
    const auto skip = int64_t(0.002 * kRate);
    int64_t below = quiet;
    for (int64_t i = 0; i < int64_t(x.size()); ++i) {
        if (std::abs(x[size_t(i)]) < 0.05f) {
            ++below;
            continue;
        }
        if (below >= quiet && i + skip + win < int64_t(x.size())) {
            double best = -1, total = 0;
            int code = 0;
            for (int c = 0; c < kCodes; ++c) {
                double re = 0, im = 0;
                const double w = 2 * kPi * codeHz(c) / kRate;
                for (int64_t n = 0; n < win; ++n) {
                    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * double(n) / double(win - 1));
                    const double v = hann * x[size_t(i + skip + n)];
                    re += v * std::cos(w * double(n));
                    im -= v * std::sin(w * double(n));
                }
                const double p = re * re + im * im;
                total += p;
                if (p > best) {
                    best = p;
                    code = c;
                }
            }
            out.push_back({i, code, total > 0 ? best / total : 0});
        }
        below = 0;
    }
    return out;
}

// ------------------------------------------------------------------ XTest
class Keys {
public:
    bool open() {
        dpy_ = XOpenDisplay(nullptr);
        int ev, err, major, minor;
        return dpy_ && XTestQueryExtension(dpy_, &ev, &err, &major, &minor);
    }
    ~Keys() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    void click(int x, int y) {
        XTestFakeMotionEvent(dpy_, -1, x, y, 0);
        XFlush(dpy_);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(dpy_, 1, True, 0);
        XFlush(dpy_);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        XTestFakeButtonEvent(dpy_, 1, False, 0);
        XFlush(dpy_);
    }
    // Presses (down) or lets go of space; returns JACK's time (s) of the press,
    // the middle of the moments before and after the request left for the server.
    double space(bool down) {
        const KeyCode kc = XKeysymToKeycode(dpy_, XK_space);
        const double a = double(jack_get_time()) * 1e-6;
        XTestFakeKeyEvent(dpy_, kc, down ? True : False, 0);
        XFlush(dpy_);
        const double b = double(jack_get_time()) * 1e-6;
        return 0.5 * (a + b);
    }

private:
    Display* dpy_ = nullptr;
};

// ------------------------------------------------------------------ run
struct Args {
    std::string truth, out, capture;
    double tempo = 0;
    int taps = 100;
    bool busy = false;
    std::vector<std::pair<int, int>> clicks;
};

int run(const Args& a) {
    auto truthAudio = readLeft(a.truth);
    if (!truthAudio) {
        std::fprintf(stderr, "cannot read %s (44.1 kHz WAV)\n", a.truth.c_str());
        return 1;
    }
    const std::vector<Click> source = findClicks(*truthAudio);
    std::vector<double> clickSec;  // index -> its time in the decoded song
    for (size_t k = 0; k < source.size(); ++k) {
        if (source[k].code != int(k % kCodes)) {
            std::fprintf(stderr, "the decoded song's click %zu reads as code %d\n", k, source[k].code);
            return 1;
        }
        clickSec.push_back(double(source[k].frame) / kRate);
    }

    Keys keys;
    if (!keys.open()) {
        std::fprintf(stderr, "no X display with the XTest extension\n");
        return 1;
    }
    jackrig::JackRecorder rec;
    std::string why;
    const double planSec = 2.5 + a.taps * 0.3 + 2.0;
    if (!rec.open(planSec + 5.0, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    // The editor's ports may come only with its first playback.
    bool connected = rec.connectToDeviceFeeds(&why);
    rec.setRecording(true);
    std::unique_ptr<Spinners> load;
    if (a.busy) load = std::make_unique<Spinners>(2);
    for (auto [x, y] : a.clicks) {
        keys.click(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    for (int i = 0; i < 40 && !connected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connected = rec.connectToDeviceFeeds(&why);
    }
    if (!connected) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    std::mt19937 rng(25);
    std::uniform_int_distribution<int> gap(250, 349);
    std::vector<double> pressSec;
    auto next = std::chrono::steady_clock::now();
    for (int t = 0; t < a.taps; ++t) {
        next += std::chrono::milliseconds(gap(rng));
        std::this_thread::sleep_until(next);
        pressSec.push_back(keys.space(true));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        keys.space(false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    rec.setRecording(false);
    load.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<float> heardAudio = rec.left();
    rec.close();

    if (!a.capture.empty()) {
        SF_INFO info{};
        info.samplerate = int(kRate);
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        if (SNDFILE* f = sf_open(a.capture.c_str(), SFM_WRITE, &info)) {
            sf_writef_float(f, heardAudio.data(), sf_count_t(heardAudio.size()));
            sf_close(f);
        }
    }

    // Each click heard gets the index its code and the time since the one
    // before call for. After a silence of more than half a second (a stop, or
    // "Старт" while the song played) the song is taken to have started again
    // from its beginning. A code that does not follow the one before is a
    // jump in the song; those heard while tapping are counted.
    const double factor = 1.0 + a.tempo / 100.0;
    std::vector<Click> heard = findClicks(heardAudio);
    std::vector<int> index(heard.size(), -1);
    auto frameAt = [&](double sec) {
        int64_t lo = 0, hi = int64_t(heardAudio.size()) - 1;
        while (lo < hi) {
            const int64_t mid = (lo + hi + 1) / 2;
            if (rec.playedAt(mid) <= sec)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    };
    const int64_t firstPress = pressSec.empty() ? 0 : frameAt(pressSec.front());
    int jumps = 0, misread = 0;
    double longestGap = 0;
    for (size_t j = 0; j < heard.size(); ++j) {
        const double sinceSec = j > 0 ? double(heard[j].frame - heard[j - 1].frame) / kRate : 1e9;
        double expect = 0;
        int best = -1;
        if (j > 0 && index[j - 1] >= 0 && sinceSec < 0.5) {
            expect = clickSec[size_t(index[j - 1])] + sinceSec * factor;
            // A code one tone off the click the time calls for is that click
            // read wrong (the stretcher smears a tone over its neighbour's).
            const int due = index[j - 1] + std::max(1, int(std::lround(sinceSec * factor / kSpacingSec)));
            const int off = ((heard[j].code - due) % kCodes + kCodes) % kCodes;
            if (due < int(clickSec.size()) && (off == 1 || off == kCodes - 1)) {
                best = due;
                ++misread;
            }
        }
        for (int k = heard[j].code; best < 0 && k < int(clickSec.size()); k += kCodes)
            if (k + kCodes >= int(clickSec.size()) ||
                std::abs(clickSec[size_t(k)] - expect) <= std::abs(clickSec[size_t(k + kCodes)] - expect))
                best = k;
        index[j] = best;
        if (j > 0 && heard[j].frame > firstPress) {
            longestGap = std::max(longestGap, sinceSec);
            if (best != index[j - 1] + 1) ++jumps;
        }
    }

    std::ofstream out(a.out);
    out << "# press\tjack_s\theard_ms\tclick\n";
    int unclear = 0;
    for (size_t p = 0; p < pressSec.size(); ++p) {
        // The recorded frame the device played at the press.
        const int64_t f = frameAt(pressSec[p]);
        auto it =
            std::upper_bound(heard.begin(), heard.end(), f, [](int64_t v, const Click& c) { return v < c.frame; });
        double heardMs = std::nan("");
        int k = -1;
        if (it != heard.begin()) {
            const size_t j = size_t(it - heard.begin()) - 1;
            k = index[j];
            if (k >= 0) {
                double perFrame = factor / kRate;
                if (j + 1 < heard.size() && index[j + 1] == k + 1)
                    perFrame =
                        (clickSec[size_t(k) + 1] - clickSec[size_t(k)]) / double(heard[j + 1].frame - heard[j].frame);
                else
                    ++unclear;
                heardMs = 1000.0 * (clickSec[size_t(k)] + double(f - heard[j].frame) * perFrame);
            }
        }
        char line[160];
        std::snprintf(line, sizeof line, "%zu\t%.6f\t%.3f\t%d\n", p, pressSec[p], heardMs, k);
        out << line;
    }
    // The tempo the song was heard at while tapping: song time over device time
    // from the first click after the first press to the last one heard.
    double measuredTempo = std::nan("");
    for (size_t j = 0; j < heard.size(); ++j)
        if (heard[j].frame > firstPress && index[j] >= 0) {
            const size_t last = heard.size() - 1;
            if (last > j && index[last] > index[j])
                measuredTempo = 100.0 * ((clickSec[size_t(index[last])] - clickSec[size_t(index[j])]) /
                                             (double(heard[last].frame - heard[j].frame) / kRate) -
                                         1.0);
            break;
        }
    figure("heard_tempo", measuredTempo, "%");
    figure("presses", double(pressSec.size()), "taps");
    figure("clicks_heard", double(heard.size()), "clicks");
    figure("click_codes_read_one_off", double(misread), "clicks");
    figure("click_jumps_while_tapping", double(jumps), "jumps");
    figure("longest_click_gap_while_tapping", longestGap * 1000.0, "ms");
    figure("presses_without_next_click", double(unclear), "taps");
    return 0;
}

// ------------------------------------------------------------------ compare
int compare(const std::string& pressesPath, const std::string& stampsPath, const std::string& name) {
    std::vector<double> heard, stamps;
    {
        std::ifstream f(pressesPath);
        std::string line;
        while (std::getline(f, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream ss(line);
            int p;
            double jack, ms;
            ss >> p >> jack >> ms;
            heard.push_back(ms);
        }
    }
    {
        std::ifstream f(stampsPath);
        double ms;
        while (f >> ms) stamps.push_back(ms);
    }
    figure(name + "_taps", double(heard.size()), "taps");
    figure(name + "_stamps", double(stamps.size()), "stamps");
    if (stamps.size() != heard.size()) {
        std::fprintf(stderr, "%s: %zu stamps for %zu presses: not compared\n", name.c_str(), stamps.size(),
                     heard.size());
        return 1;
    }
    std::vector<double> stampErr, intervalErr;
    double meanErr = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (std::isnan(heard[i])) continue;
        stampErr.push_back(std::abs(stamps[i] - heard[i]));
        meanErr += stamps[i] - heard[i];
        if (i > 0 && !std::isnan(heard[i - 1]))
            intervalErr.push_back(std::abs((stamps[i] - stamps[i - 1]) - (heard[i] - heard[i - 1])));
    }
    figure(name + "_stamp_error_mean", meanErr / double(std::max<size_t>(1, stampErr.size())), "ms");
    figure(name + "_stamp_error_p95", percentile(stampErr, 95), "ms");
    figure(name + "_stamp_error_max",
           stampErr.empty() ? std::nan("") : *std::max_element(stampErr.begin(), stampErr.end()), "ms");
    figure(name + "_interval_error_p95", percentile(intervalErr, 95), "ms");
    figure(name + "_interval_error_max",
           intervalErr.empty() ? std::nan("") : *std::max_element(intervalErr.begin(), intervalErr.end()), "ms");
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_window_taps song OUT.wav SECONDS\n"
                 "       bench_window_taps run --truth DECODED.wav --tempo T --taps N --out PRESSES.tsv"
                 " [--busy] [--click X,Y]... [--capture CAP.wav]\n"
                 "       bench_window_taps compare PRESSES.tsv STAMPS.txt NAME\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        // The whole measurement on this tree's editor, as scripts/bench.sh runs it.
        setenv("BENCH", argv[0], 1);
        setenv("CLI", QUINDO_CLI_PATH, 1);
        execl("/bin/bash", "bash", QUINDO_WINDOW_TAPS_SCRIPT, QUINDO_EDITOR_PATH, "window",
              static_cast<char*>(nullptr));
        std::perror("bash");
        return 1;
    }
    const std::string cmd = argv[1];
    if (cmd == "song" && argc == 4) return writeSong(argv[2], std::atof(argv[3]));
    if (cmd == "compare" && argc == 5) return compare(argv[2], argv[3], argv[4]);
    if (cmd != "run") return usage();
    Args a;
    for (int i = 2; i < argc; ++i) {
        const std::string k = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (k == "--truth")
            a.truth = value();
        else if (k == "--out")
            a.out = value();
        else if (k == "--capture")
            a.capture = value();
        else if (k == "--tempo")
            a.tempo = std::atof(value().c_str());
        else if (k == "--taps")
            a.taps = std::atoi(value().c_str());
        else if (k == "--busy")
            a.busy = true;
        else if (k == "--click") {
            int x = 0, y = 0;
            if (std::sscanf(value().c_str(), "%d,%d", &x, &y) != 2) return usage();
            a.clicks.emplace_back(x, y);
        } else
            return usage();
    }
    if (a.truth.empty() || a.out.empty()) return usage();
    return run(a);
}
