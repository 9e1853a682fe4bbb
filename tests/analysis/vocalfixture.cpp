#include "vocalfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <random>

namespace vocalfix {

std::vector<double> Song::onsetMs() const {
    std::vector<double> ms;
    for (const int64_t s : onsetSamples) ms.push_back(double(s) * 1000.0 / rate);
    return ms;
}

namespace {

void addChords(std::vector<float>& x, int rate, std::mt19937& rng) {
    static const double roots[] = {110.0, 146.83, 130.81, 98.0, 123.47, 164.81};
    const int64_t chordLen = rate * 2;
    std::uniform_int_distribution<int> pick(0, 5);
    for (int64_t c = 0; c * chordLen < int64_t(x.size()); ++c) {
        const double root = roots[pick(rng)];
        const double notes[] = {root, root * 1.2599, root * 1.4983};
        for (int64_t i = 0; i < chordLen && c * chordLen + i < int64_t(x.size()); ++i) {
            const double t = double(i) / rate;
            const double env = std::min(1.0, t * 20) * (0.7 + 0.3 * std::exp(-t * 2));
            double v = 0;
            for (double f : notes)
                for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * f * h * t) / (h * h);
            x[size_t(c * chordLen + i)] += float(0.06 * env * v);
        }
    }
}

void addDrums(std::vector<float>& x, int rate, double bpm, std::mt19937& rng) {
    std::normal_distribution<double> noise(0, 1);
    const int64_t beat = int64_t(rate * 60 / bpm);
    for (int64_t b = 0; b * beat < int64_t(x.size()); ++b) {
        const int64_t at = b * beat;
        for (int64_t i = 0; i < rate / 4 && at + i < int64_t(x.size()); ++i) {  // kick
            const double t = double(i) / rate;
            const double f = 45 + 70 * std::exp(-t * 30);
            x[size_t(at + i)] += float(0.35 * std::exp(-t * 18) * std::sin(2 * M_PI * f * t));
        }
        const int64_t sn = at + beat / 2;  // snare on the off-beat
        for (int64_t i = 0; i < rate / 6 && sn + i < int64_t(x.size()); ++i) {
            const double t = double(i) / rate;
            x[size_t(sn + i)] += float(0.12 * std::exp(-t * 25) * noise(rng));
        }
        for (int k = 0; k < 4; ++k) {  // hats
            const int64_t h = at + k * beat / 4;
            for (int64_t i = 0; i < rate / 50 && h + i < int64_t(x.size()); ++i)
                x[size_t(h + i)] += float(0.04 * std::exp(-double(i) / rate * 200) * noise(rng));
        }
    }
}

void addVoice(std::vector<float>& x, std::vector<int64_t>& onsets, int rate, double level, double legatoShare,
              bool legatoSamePitch, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    static const double f1s[] = {700, 500, 300, 400, 600}, f2s[] = {1200, 1800, 2300, 900, 1500};
    int64_t at = int64_t(rate * (0.5 + u(rng)));
    const int64_t n = int64_t(x.size());
    bool sungOn = false;  // this syllable follows the one before without a gap
    double lastF0 = 0;
    int lastVowel = -1;
    while (at < n - rate / 2) {
        const int64_t len = int64_t(rate * (0.12 + 0.25 * u(rng)));
        double f0 = 140 + 120 * u(rng);
        int vowel = int(u(rng) * 5) % 5;
        if (sungOn && legatoSamePitch) {
            f0 = lastF0;
            if (vowel == lastVowel) vowel = (vowel + 1) % 5;
        }
        lastF0 = f0;
        lastVowel = vowel;
        const double f1 = f1s[vowel], f2 = f2s[vowel];
        const double amp = level * (0.6 + 0.4 * u(rng));
        onsets.push_back(at);
        const int64_t attack = rate / 100, release = rate / 25;
        double phase = 0;
        for (int64_t i = 0; i < len && at + i < n; ++i) {
            const double t = double(i) / rate;
            double env = 1;
            if (i < attack) env = double(i) / attack;
            if (i > len - release) env = std::max(0.0, double(len - i) / release);
            const double f = f0 * (1 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
            phase += 2 * M_PI * f / rate;
            double v = 0;
            for (int h = 1; h * f0 < 4000; ++h) {
                const double fh = h * f0;
                const double w = std::exp(-std::pow((fh - f1) / 150, 2)) + 0.6 * std::exp(-std::pow((fh - f2) / 250, 2)) +
                                 0.15 / h;
                v += w * std::sin(h * phase);
            }
            x[size_t(at + i)] += float(amp * env * v * 0.5);
        }
        // Legato: the next syllable starts where this one begins to fade, so
        // the level hardly dips and only the pitch and the vowel change.
        sungOn = legatoShare > 0 && u(rng) < legatoShare;
        if (sungOn)
            at += len - release;
        else
            at += len + int64_t(rate * (0.03 + 0.35 * u(rng)));
    }
}

}  // namespace

Song makeSong(const SongOptions& o) {
    Song s;
    s.rate = o.rate;
    const size_t n = size_t(o.seconds * o.rate);
    std::mt19937 rng(o.seed);
    s.minus.assign(n, 0.0f);
    addChords(s.minus, o.rate, rng);
    addDrums(s.minus, o.rate, o.beatsPerMinute, rng);
    s.voice.assign(n, 0.0f);
    addVoice(s.voice, s.onsetSamples, o.rate, o.voiceLevel, o.legatoShare, o.legatoSamePitch, rng);
    // plus[j] = gain·minus[j − delay] + voice[j − delay], as long as the minus.
    s.plus.assign(n, 0.0f);
    for (int64_t j = 0; j < int64_t(n); ++j) {
        const int64_t i = j - o.plusDelay;
        if (i >= 0 && i < int64_t(n)) s.plus[size_t(j)] = float(o.plusGain * s.minus[size_t(i)] + s.voice[size_t(i)]);
    }
    return s;
}

QByteArray wavBytes(const std::vector<float>& mono, int rate) {
    QByteArray b;
    auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) b.append(char((v >> (8 * k)) & 0xff)); };
    auto u16 = [&](uint16_t v) { b.append(char(v & 0xff)); b.append(char(v >> 8)); };
    const uint32_t data = uint32_t(mono.size() * 2);
    b.append("RIFF"); u32(36 + data); b.append("WAVE");
    b.append("fmt "); u32(16); u16(1); u16(1); u32(uint32_t(rate)); u32(uint32_t(rate) * 2); u16(2); u16(16);
    b.append("data"); u32(data);
    for (const float v : mono) u16(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
    return b;
}

QByteArray lameEncode(const QByteArray& wav, const QStringList& lameArgs) {
    QTemporaryDir dir;
    if (!dir.isValid()) return {};
    const QString in = dir.filePath(QStringLiteral("in.wav")), out = dir.filePath(QStringLiteral("out.mp3"));
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size()) return {};
    f.close();
    QProcess p;
    p.start(QStringLiteral("lame"), QStringList{QStringLiteral("--quiet")} + lameArgs + QStringList{in, out});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    QFile r(out);
    if (!r.open(QIODevice::ReadOnly)) return {};
    return r.readAll();
}

}  // namespace vocalfix
