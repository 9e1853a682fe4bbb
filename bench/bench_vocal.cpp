// bench_vocal: the vocal track on sung songs of espeak-ng syllables (Russian,
// English, Italian, and Spanish and German held out of all tuning; reverb,
// compressor, dense backings; WAV and MP3, 44.1 and 48 kHz; "bench_vocal sung"
// runs only these) and on a generated 4-minute song
// of vowel tones. The truths are
// independent of the code measured: the fixture's own delay, gain and
// syllable onsets, and the MP3 encoder delays as the ffmpeg decoder sees them.
#include "benchutil.h"
#include "onsetdetector.h"
#include "tapcalibration.h"
#include "timelinepaint.h"
#include "vocalanalysis.h"
#include "vocalfixture.h"
#include "vocalsnap.h"
#include "autotime.h"
#include "vocalmarks.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/resource.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace {

// Peak resident memory of this process (kB), resettable through clear_refs.
long vmHwmKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
long vmRssKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
void resetHwm() { std::ofstream("/proc/self/clear_refs") << "5"; }
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Mono float samples of an MP3 as the ffmpeg command-line decoder gives them.
std::vector<float> ffmpegDecode(const QByteArray& mp3) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("x.mp3"));
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(mp3);
    f.close();
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-i"), in, QStringLiteral("-f"),
             QStringLiteral("f32le"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-")});
    if (!p.waitForFinished(60000)) return {};
    const QByteArray raw = p.readAllStandardOutput();
    std::vector<float> out(size_t(raw.size()) / 4);
    std::memcpy(out.data(), raw.constData(), out.size() * 4);
    return out;
}

// Samples an MP3 encoding (with these lame options) adds before the audio, as
// ffmpeg decodes it: the position of a single click.
int64_t encoderDelay(const QStringList& lameArgs) {
    const int rate = 44100;
    std::vector<float> click(size_t(rate * 2), 0.0f);
    const int64_t at = rate / 2;
    for (int k = -2; k <= 2; ++k) click[size_t(at + k)] = float(0.8 * std::exp(-k * k / 2.0));
    const auto dec = ffmpegDecode(vocalfix::lameEncode(vocalfix::wavBytes(click, rate), lameArgs));
    if (dec.empty()) return INT64_MIN;
    size_t best = 0;
    for (size_t i = 0; i < dec.size(); ++i)
        if (std::fabs(dec[i]) > std::fabs(dec[best])) best = i;
    return int64_t(best) - at;
}

struct OnsetScore {
    double precision = 0, recall = 0, medianMs = 0, p95Ms = 0;
    double signedMedianMs = 0;  // positive: detections come late
};
// One-to-one matching within tolMs, nearest first.
OnsetScore score(const std::vector<double>& truth, const std::vector<int64_t>& found, double tolMs) {
    OnsetScore s;
    std::vector<bool> used(found.size(), false);
    std::vector<double> err, signedErr;
    for (const double t : truth) {
        int best = -1;
        for (size_t k = 0; k < found.size(); ++k)
            if (!used[k] && std::fabs(double(found[k]) - t) <= tolMs &&
                (best < 0 || std::fabs(double(found[k]) - t) < std::fabs(double(found[size_t(best)]) - t)))
                best = int(k);
        if (best >= 0) {
            used[size_t(best)] = true;
            err.push_back(std::fabs(double(found[size_t(best)]) - t));
            signedErr.push_back(double(found[size_t(best)]) - t);
        }
    }
    s.recall = truth.empty() ? 0 : double(err.size()) / double(truth.size());
    s.precision = found.empty() ? 0 : double(err.size()) / double(found.size());
    s.medianMs = bench::percentile(err, 50);
    s.p95Ms = bench::percentile(err, 95);
    s.signedMedianMs = bench::percentile(signedErr, 50);
    return s;
}

// Precision, recall and the p95 error of a score, as `name_precision` and so on.
void printScore(const std::string& n, const OnsetScore& s) {
    bench::print(n + "_precision", s.precision, "");
    bench::print(n + "_recall", s.recall, "");
    bench::print(n + "_error_p95", s.p95Ms, "ms");
}

// Simulated taps on `truth` (a hand 90 ms late, σ = 30 ms, calibrated by the
// dialog's rule): the pooled p95 error of the calibrated stamps, unsnapped
// and snapped onto `marks`.
struct TapScore {
    double unsnapped = 0, snapped = 0, unsnappedMedian = 0, snappedMedian = 0;
};
TapScore simulateTaps(const std::vector<double>& truth, const VocalMarks& marks, uint32_t seed,
                      const vocalsnap::SnapRule& rule = {}) {
    constexpr int kSessions = 100;
    std::mt19937 rng(seed);
    std::normal_distribution<double> hand(90, 30);
    std::vector<double> plain, snapped;
    for (int session = 0; session < kSessions; ++session) {
        std::vector<int64_t> calTaps;
        for (int k = 0; k < tapcal::kBeats; ++k)
            calTaps.push_back(1000 + k * tapcal::kClickPeriodMs + std::llround(hand(rng)));
        const auto cal = tapcal::calibrate(tapcal::tapOffsets(calTaps, 1000));
        int64_t prevPos = -1, prevStamp = -1;
        for (const double t : truth) {
            const int64_t pos = std::llround(t + hand(rng));
            plain.push_back(std::fabs(double(pos - cal.delayMs) - t));
            const int64_t s =
                vocalsnap::tapStamp(pos, cal.delayMs, prevPos, prevStamp, &marks, vocalsnap::kDefaultWindowMs, rule);
            snapped.push_back(std::fabs(double(s) - t));
            prevPos = pos;
            prevStamp = s;
        }
    }
    return {bench::percentile(plain, 95), bench::percentile(snapped, 95), bench::percentile(plain, 50),
            bench::percentile(snapped, 50)};
}

// One sung fixture: the analysis as the editor runs it, on WAV or MP3 bytes.
struct Fixture {
    std::string name;
    QString voice;
    int rate;
    bool dense, mp3, reverb, compress;
    uint32_t seed;
};

void sungFixture(const Fixture& f) {
    vocalfix::SungOptions so;
    so.voice = f.voice;
    so.rate = f.rate;
    so.seconds = 60;
    so.seed = f.seed;
    so.denseBacking = f.dense;
    so.reverb = f.reverb;
    so.compress = f.compress;
    so.plusDelay = f.rate / 100;
    const auto song = vocalfix::makeSungSong(so);
    if (song.syllables.isEmpty()) {
        std::fprintf(stderr, "bench_vocal: espeak-ng or sox failed\n");
        return;
    }
    QByteArray minus = vocalfix::wavBytes(song.minus, f.rate), plus = vocalfix::wavBytes(song.plus, f.rate);
    if (f.mp3) {
        minus = vocalfix::lameEncode(minus, {QStringLiteral("-V2")});
        plus = vocalfix::lameEncode(plus, {QStringLiteral("-V2"), QStringLiteral("-t")});
    }
    vocal::VocalTrack track;
    QString error;
    if (!vocal::analyzeVocal(minus, plus, track, &error)) {
        std::fprintf(stderr, "bench_vocal: %s\n", qPrintable(error));
        return;
    }
    const auto truth = song.onsetMs();
    const std::string n = "sung_" + f.name;
    bench::print(n + "_syllables", double(truth.size()), "count");
    printScore(n + "_onsets", score(truth, track.onsets, 25));
    printScore(n + "_starts", score(truth, track.marks.starts(), 25));
    const TapScore taps = simulateTaps(truth, track.marks, f.seed + 100);
    bench::print(n + "_tap_p95_unsnapped", taps.unsnapped, "ms");
    bench::print(n + "_tap_p95_snapped", taps.snapped, "ms");
    bench::print(n + "_tap_median_unsnapped", taps.unsnappedMedian, "ms");
    bench::print(n + "_tap_median_snapped", taps.snappedMedian, "ms");
    // The first pass without tapping on the song's own syllables and lines.
    LyricTimeline tl;
    for (int i = 0, line = 0; i < song.syllables.size(); ++i) {
        const bool first = i == 0 || (line < int(song.lineEnds.size()) && i == song.lineEnds[size_t(line)]);
        if (i > 0 && first) ++line;
        tl.appendLyric((first ? QStringLiteral("/") : QString()) + song.syllables[i], 0, 0);
    }
    const autotime::Plan plan = autotime::apply(tl, track.marks, track.envelope, track.stepMs);
    int in25 = 0, in50 = 0, sureRight = 0;
    for (size_t i = 0; i < truth.size() && i < plan.times.size(); ++i) {
        const double e = std::fabs(double(plan.times[i]) - truth[i]);
        in25 += e <= 25;
        in50 += e <= 50;
        sureRight += plan.sure[i] && e <= 50;
    }
    bench::print(n + "_first_pass_within_25ms", double(in25) / double(truth.size()), "share");
    bench::print(n + "_first_pass_within_50ms", double(in50) / double(truth.size()), "share");
    bench::print(n + "_first_pass_sure", double(plan.sureCount()) / double(truth.size()), "share");
    bench::print(n + "_first_pass_sure_within_50ms", plan.sureCount() ? double(sureRight) / plan.sureCount() : 0.0,
                 "share");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Sung fixtures of espeak-ng syllables (consonants, reverb, compressor),
    // then the vowel-tone song below.
    const Fixture fixtures[] = {
        {"ru_wav48", QStringLiteral("ru"), 48000, false, false, true, true, 1},
        {"en_wav44", QStringLiteral("en-us"), 44100, false, false, true, true, 2},
        {"it_mp3_44", QStringLiteral("it"), 44100, false, true, true, true, 3},
        {"ru_dry_wav44", QStringLiteral("ru"), 44100, false, false, false, false, 4},
        {"ru_dense_mp3_48", QStringLiteral("ru"), 48000, true, true, true, true, 5},
        {"en_dense_wav44", QStringLiteral("en-us"), 44100, true, false, true, true, 6},
        {"it_dense_wav48", QStringLiteral("it"), 48000, true, false, true, true, 7},
        // Held out: voices, words and draws the detector was never tuned on.
        {"heldout_es_wav44", QStringLiteral("es"), 44100, false, false, true, true, 21},
        {"heldout_de_dense_mp3_48", QStringLiteral("de"), 48000, true, true, true, true, 22},
    };
    const bool sungOnly = argc > 1 && std::strcmp(argv[1], "sung") == 0;
    for (const Fixture& f : fixtures) sungFixture(f);
    if (sungOnly) return 0;
    const int rate = 44100;
    const int64_t shift = 441;  // the plus starts 10 ms late before encoding
    vocalfix::SongOptions o;
    o.seconds = 240;
    o.plusDelay = shift;
    o.plusGain = 0.9;
    o.seed = 5;
    const auto song = vocalfix::makeSong(o);
    const QStringList minusArgs = {QStringLiteral("-V2")};                       // gapless tag: delay trimmed
    const QStringList plusArgs = {QStringLiteral("-V2"), QStringLiteral("-t")};  // no tag: delay kept
    const QByteArray minusMp3 = vocalfix::lameEncode(vocalfix::wavBytes(song.minus, rate), minusArgs);
    const QByteArray plusMp3 = vocalfix::lameEncode(vocalfix::wavBytes(song.plus, rate), plusArgs);
    if (minusMp3.isEmpty() || plusMp3.isEmpty()) {
        std::fprintf(stderr, "bench_vocal: lame failed\n");
        return 1;
    }
    const int64_t dMinus = encoderDelay(minusArgs), dPlus = encoderDelay(plusArgs);
    bench::print("mp3_delay_minus_ffmpeg", double(dMinus), "samples");
    bench::print("mp3_delay_plus_ffmpeg", double(dPlus), "samples");
    const int64_t trueOffset = shift + dPlus - dMinus;

    // Analysis time and memory on the encoded bytes, decoding included.
    vocal::VocalTrack track;
    const long rssBefore = vmRssKb();
    resetHwm();
    const double cpu0 = cpuMs();
    constexpr int kRuns = 3;
    const double ms = bench::medianMs(kRuns, nullptr, [&] {
        QString error;
        if (!vocal::analyzeVocal(minusMp3, plusMp3, track, &error)) std::fprintf(stderr, "%s\n", qPrintable(error));
    });
    bench::print("analysis_time_4min", ms, "ms");
    bench::print("analysis_cpu_4min", (cpuMs() - cpu0) / kRuns, "ms");
    bench::print("analysis_peak_memory", double(vmHwmKb() - rssBefore) / 1024.0, "MB");
    bench::print("envelope_size", double(track.envelope.size() * sizeof(float)) / 1024.0, "KB");

    // The same work stage by stage on one thread, to see where the time goes.
    {
        vocal::Mono m1, p1;
        auto stage = [](const char* name, const std::function<void()>& f) {
            const double c0 = cpuMs();
            const auto t0 = bench::Clock::now();
            f();
            bench::print(std::string("stage_") + name + "_wall", bench::msSince(t0), "ms");
            bench::print(std::string("stage_") + name + "_cpu", cpuMs() - c0, "ms");
        };
        stage("decode_minus", [&] { vocal::decodeMono(minusMp3.constData(), minusMp3.size(), m1); });
        stage("decode_plus", [&] { vocal::decodeMono(plusMp3.constData(), plusMp3.size(), p1); });
        vocal::Alignment al;
        stage("align", [&] { al = vocal::alignPlusToMinus(m1.samples, p1.samples, rate); });
        std::vector<float> r;
        stage("subtract", [&] { r = vocal::subtractAligned(m1.samples, p1.samples, al); });
        stage("envelope", [&] { (void)vocal::rmsEnvelope(r.data(), int64_t(r.size()), rate, vocal::kEnvelopeStepMs); });
        std::vector<float> band;
        stage("band_filter",
              [&] { OnsetDetector::bandLimit(r.data(), int64_t(r.size()), rate, OnsetOptions{}, band); });
        stage("onsets", [&] { (void)OnsetDetector::detect(r.data(), int64_t(r.size()), rate); });
    }

    // What comes after decoding, on one thread and on all of them (the same
    // result either way; the tests check that).
    {
        vocal::Mono m1, p1;
        vocal::decodeMono(minusMp3.constData(), minusMp3.size(), m1);
        vocal::decodeMono(plusMp3.constData(), plusMp3.size(), p1);
        bench::print("cores", double(std::thread::hardware_concurrency()), "count");
        for (const int threads : {1, 0}) {
            vocal::AnalysisOptions opt;
            opt.threads = threads;
            opt.align.threads = threads;
            const double c0 = cpuMs();
            const double wall = bench::medianMs(kRuns, nullptr, [&] { (void)vocal::analyzeDecoded(m1, &p1, opt); });
            const std::string n = threads == 1 ? "after_decode_1_thread" : "after_decode_all_threads";
            bench::print("analysis_" + n + "_time", wall, "ms");
            bench::print("analysis_" + n + "_cpu", (cpuMs() - c0) / kRuns, "ms");
        }
    }

    const auto& a = track.alignment;
    bench::print("align_offset", double(a.offset), "samples");
    bench::print("align_offset_true", double(trueOffset), "samples");
    bench::print("align_offset_error", double(std::llabs(a.offset - trueOffset)), "samples");
    bench::print("align_gain", a.gain, "x");
    bench::print("align_gain_true", o.plusGain, "x");
    double ev = 0, ep = 0;
    for (float v : song.voice) ev += double(v) * v;
    for (float v : song.plus) ep += double(v) * v;
    bench::print("residual_ratio", a.residualRatio, "");
    bench::print("residual_ratio_voice_only", ev / ep, "");

    // Onsets of the residual against the syllables' known onsets, per method.
    const auto truth = song.onsetMs();
    vocal::Mono m, p;
    vocal::decodeMono(minusMp3.constData(), minusMp3.size(), m);
    vocal::decodeMono(plusMp3.constData(), plusMp3.size(), p);
    const auto residual = vocal::subtractAligned(m.samples, p.samples, a);
    bench::print("onsets_true", double(truth.size()), "count");
    for (const QString& method : OnsetDetector::methods()) {
        OnsetOptions oo;
        oo.method = method;
        const auto found = OnsetDetector::detect(residual.data(), int64_t(residual.size()), rate, oo);
        const OnsetScore s = score(truth, found, 50);
        const std::string n = "onsets_" + method.toStdString();
        bench::print(n + "_precision", s.precision, "");
        bench::print(n + "_recall", s.recall, "");
        bench::print(n + "_error_median", s.medianMs, "ms");
        bench::print(n + "_error_p95", s.p95Ms, "ms");
        bench::print(n + "_error_signed_median", s.signedMedianMs, "ms");
    }
    {
        // The vowel-tone song as one case of the sung table (25 ms tolerance).
        printScore("sung_vowel_tones_mp3_44_onsets", score(truth, track.onsets, 25));
        printScore("sung_vowel_tones_mp3_44_starts", score(truth, track.marks.starts(), 25));
        const TapScore taps = simulateTaps(truth, track.marks, 105);
        bench::print("sung_vowel_tones_mp3_44_tap_p95_unsnapped", taps.unsnapped, "ms");
        bench::print("sung_vowel_tones_mp3_44_tap_p95_snapped", taps.snapped, "ms");
        bench::print("sung_vowel_tones_mp3_44_tap_median_unsnapped", taps.unsnappedMedian, "ms");
        bench::print("sung_vowel_tones_mp3_44_tap_median_snapped", taps.snappedMedian, "ms");
    }
    const OnsetScore chosen = score(truth, track.onsets, 50);
    bench::print("onsets_default_precision", chosen.precision, "");
    bench::print("onsets_default_recall", chosen.recall, "");
    bench::print("onsets_default_error_median", chosen.medianMs, "ms");
    bench::print("onsets_default_error_p95", chosen.p95Ms, "ms");
    bench::print("onsets_default_error_signed_median", chosen.signedMedianMs, "ms");

    // The same on a legato song (half the syllables follow the previous one
    // without a gap): the level barely dips there, only pitch and vowel change.
    // Every method gets the onsets of syllables sung on from the one before;
    // "_level_only" is the method alone, without them.
    {
        vocalfix::SongOptions lo = o;
        lo.seconds = 60;
        lo.legatoShare = 0.5;
        lo.seed = 6;
        const auto leg = vocalfix::makeSong(lo);
        const vocal::Alignment la = vocal::alignPlusToMinus(leg.minus, leg.plus, rate);
        const auto lr = vocal::subtractAligned(leg.minus, leg.plus, la);
        auto legato = [&](const std::string& n, const OnsetOptions& oo) {
            printScore(n, score(leg.onsetMs(), OnsetDetector::detect(lr.data(), int64_t(lr.size()), rate, oo), 50));
        };
        legato("legato_onsets_default", OnsetOptions{});
        for (const QString& method : OnsetDetector::methods())
            for (const int variant : {0, 1, 2}) {
                OnsetOptions oo;
                oo.method = method;
                oo.refine = variant != 1;
                oo.sungOn = variant != 2;
                legato("legato_onsets_" + method.toStdString() +
                           (variant == 1   ? "_unrefined"
                            : variant == 2 ? "_level_only"
                                           : ""),
                       oo);
            }
        // The analysis as the editor runs it (cut over the threads), on the residual.
        const vocal::Mono lm{leg.minus, rate}, lp{leg.plus, rate};
        const OnsetScore a = score(leg.onsetMs(), vocal::analyzeDecoded(lm, &lp).onsets, 50);
        printScore("legato_analysis", a);
    }

    // A second legato song, another draw of pitches, vowels and lengths.
    {
        vocalfix::SongOptions lo = o;
        lo.seconds = 60;
        lo.legatoShare = 0.5;
        lo.seed = 7;
        const auto leg = vocalfix::makeSong(lo);
        const vocal::Mono lm{leg.minus, rate}, lp{leg.plus, rate};
        const OnsetScore a = score(leg.onsetMs(), vocal::analyzeDecoded(lm, &lp).onsets, 50);
        printScore("legato_seed7_analysis", a);
    }

    // Legato songs whose sung-on syllables keep the pitch of the one before
    // and change only the vowel: the pitch gives no cue there.
    for (const uint32_t seed : {6u, 7u}) {
        vocalfix::SongOptions lo = o;
        lo.seconds = 60;
        lo.legatoShare = 0.5;
        lo.legatoSamePitch = true;
        lo.seed = seed;
        const auto leg = vocalfix::makeSong(lo);
        const vocal::Alignment la = vocal::alignPlusToMinus(leg.minus, leg.plus, rate);
        const auto lr = vocal::subtractAligned(leg.minus, leg.plus, la);
        for (const bool sungOn : {true, false}) {
            OnsetOptions oo;
            oo.sungOn = sungOn;
            printScore("legato_same_pitch_seed" + std::to_string(seed) + (sungOn ? "" : "_level_only"),
                       score(leg.onsetMs(), OnsetDetector::detect(lr.data(), int64_t(lr.size()), rate, oo), 50));
        }
    }

    // Simulated taps: 90 ms late, σ = 30 ms, by a hand that first runs the
    // calibration as the dialog does (16 taps on a 600 ms click; the product's
    // median after skipping 4 and dropping outliers). One session gives one
    // calibration error only, so many sessions are pooled.
    constexpr int kSessions = 200;
    std::mt19937 rng(11);
    std::normal_distribution<double> hand(90, 30);
    std::vector<double> plain, calibrated, snapped, calErr;
    // Why a snapped tap misses: its own onset was not detected, it was outside
    // the window, a neighbour's onset was nearer, or the onset is late/early.
    int kRight = 0, kNoneInWindow = 0, kWrongOnset = 0, kMissedOnset = 0;
    std::vector<double> rightErr;
    auto nearestFound = [&](double t) {
        const auto it = std::lower_bound(track.onsets.begin(), track.onsets.end(), int64_t(std::floor(t)));
        double best = 1e9;
        if (it != track.onsets.end()) best = double(*it) - t;
        if (it != track.onsets.begin() && std::fabs(double(*(it - 1)) - t) < std::fabs(best))
            best = double(*(it - 1)) - t;
        return best;
    };
    for (int session = 0; session < kSessions; ++session) {
        std::vector<int64_t> calTaps;
        for (int k = 0; k < tapcal::kBeats; ++k)
            calTaps.push_back(1000 + k * tapcal::kClickPeriodMs + std::llround(hand(rng)));
        const auto cal = tapcal::calibrate(tapcal::tapOffsets(calTaps, 1000));
        calErr.push_back(double(cal.delayMs) - 90);
        int64_t prevPos = -1, prevStamp = -1;
        for (const double t : truth) {
            const int64_t pos = std::llround(t + hand(rng));
            plain.push_back(std::fabs(double(pos) - t));
            calibrated.push_back(std::fabs(double(pos - cal.delayMs) - t));
            const int64_t s =
                vocalsnap::tapStamp(pos, cal.delayMs, prevPos, prevStamp, &track.marks, vocalsnap::kDefaultWindowMs);
            const double e = double(s) - t;
            snapped.push_back(std::fabs(e));
            prevPos = pos;
            prevStamp = s;
            const double own = nearestFound(t);  // the detection belonging to this syllable
            const bool snappedToOnset = std::binary_search(track.onsets.begin(), track.onsets.end(), s);
            if (std::fabs(own) > 50)
                ++kMissedOnset;
            else if (!snappedToOnset)
                ++kNoneInWindow;
            else if (std::fabs(e - own) > 0.5)
                ++kWrongOnset;
            else {
                ++kRight;
                rightErr.push_back(std::fabs(e));
            }
        }
    }
    const double taps = double(snapped.size());
    bench::print("tap_sessions", kSessions, "count");
    bench::print("calibration_error_median",
                 bench::percentile(
                     [&] {
                         std::vector<double> v;
                         for (double e : calErr) v.push_back(std::fabs(e));
                         return v;
                     }(),
                     50),
                 "ms");
    bench::print("calibration_error_p95",
                 bench::percentile(
                     [&] {
                         std::vector<double> v;
                         for (double e : calErr) v.push_back(std::fabs(e));
                         return v;
                     }(),
                     95),
                 "ms");
    bench::print("tap_error_p95_plain", bench::percentile(plain, 95), "ms");
    bench::print("tap_error_p95_calibrated", bench::percentile(calibrated, 95), "ms");
    bench::print("tap_error_p95_calibrated_snapped", bench::percentile(snapped, 95), "ms");
    bench::print("tap_error_median_calibrated_snapped", bench::percentile(snapped, 50), "ms");
    bench::print("tap_snapped_to_own_onset", kRight / taps, "share");
    bench::print("tap_snapped_to_own_onset_error_p95", bench::percentile(rightErr, 95), "ms");
    bench::print("tap_own_onset_not_detected", kMissedOnset / taps, "share");
    bench::print("tap_no_onset_in_window", kNoneInWindow / taps, "share");
    bench::print("tap_snapped_to_other_onset", kWrongOnset / taps, "share");

    // The lane of the analysed song, painted for a full-height panel (1080
    // rows) at the default and the smallest scale, over the whole song.
    QImage img(208, 1080, QImage::Format_RGB32);
    VocalLane lane;
    lane.envelope = &track.envelope;
    lane.peak = track.envelopePeak;
    lane.stepMs = track.stepMs;
    lane.onsets = &track.onsets;
    for (const int msPerPixel : {10, 66}) {
        std::vector<double> t;
        const int rows = int(track.lengthMs / msPerPixel);
        for (int top = 0; top + 1080 < rows; top += 997) {
            QPainter p(&img);
            p.translate(0, -top);
            const auto t0 = bench::Clock::now();
            paintVocalLane(p, lane, {top, 1080, 208, rows}, msPerPixel);
            t.push_back(bench::msSince(t0));
        }
        bench::print("lane_paint_1080_rows_" + std::to_string(msPerPixel) + "ms_per_px_p95", bench::percentile(t, 95),
                     "ms");
    }
    return 0;
}
