/*
 * Builds synthetic songs whose truth is known, for the vocal analysis tests: a backing (minus), a
 * voice with recorded syllable onsets, and a plus that mixes both at a chosen delay and gain.
 * makeSong draws chords, drums and formant-shaped syllables from one seeded generator, so the same
 * options always give the same samples. makeSungSong instead renders each syllable with espeak-ng
 * at 22050 Hz and measures its onset on the clip with clipStart before placing it. It then uses
 * sox to resample and add reverb, and finally mixes the plus and applies optional compression.
 * wavBytes, readWav and lameEncode move samples to and from 16-bit WAV files and the lame encoder.
 */
#include "vocalfixture.h"
#include "wavbytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace vocalfix {

// Converts each onset from samples to milliseconds at the song's rate: sample 22050 at 44100 Hz
// gives 500 ms.
std::vector<double> Song::onsetMs() const {
    std::vector<double> ms;
    for (const int64_t s : onsetSamples) ms.push_back(double(s) * 1000.0 / rate);
    return ms;
}

namespace {

// Adds a new random chord every two seconds over the whole buffer, on top of what is there. Each
// chord is a root from the table plus two notes at fixed ratios above it, each note with four
// harmonics weighted 1/h². The envelope restarts with every chord: it rises linearly over 50 ms
// (t·20 reaches 1 at 0.05 s), while its second factor falls from 1 toward 0.7.
void addChords(std::vector<float>& x, int rate, std::mt19937& rng) {
    static const double roots[] = {110.0, 146.83, 130.81, 98.0, 123.47, 164.81};
    const int64_t chordLen = rate * 2;
    std::uniform_int_distribution<int> pick(0, 5);
    // The last chord is cut at the end of the buffer, and a buffer shorter than two seconds still
    // gets one chord.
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

// beat = rate·60/bpm, so 44100 Hz at 120 bpm gives 22050 samples. Every snare and hat sample takes
// a draw from rng, so the length and tempo decide how many draws are used, and so what any later
// user of the same rng gets.
void addDrums(std::vector<float>& x, int rate, double bpm, std::mt19937& rng) {
    std::normal_distribution<double> noise(0, 1);
    const int64_t beat = int64_t(rate * 60 / bpm);
    for (int64_t b = 0; b * beat < int64_t(x.size()); ++b) {
        const int64_t at = b * beat;
        for (int64_t i = 0; i < rate / 4 && at + i < int64_t(x.size()); ++i) {  // kick
            const double t = double(i) / rate;
            // The kick's pitch sweeps from 115 Hz down toward 45 Hz within about a tenth of a
            // second, under a decay that spans its 250 ms.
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

// Appends the first sample of each syllable to onsets, in ascending order. Each syllable lasts
// 0.12–0.37 s and has a pitch of 140–260 Hz. It takes one of five vowels, each given by two
// formant peaks, and has a 10 ms linear attack and a 40 ms release. No syllable starts within half
// a second of the end.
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
        // A legato syllable keeps the previous pitch. If the draw repeats the last vowel, it moves
        // to the next vowel. The f0 and vowel draws are still taken, so the sequence of draws does
        // not depend on legato.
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
            // A 1% vibrato at 5.5 Hz enters through the accumulated phase, so the pitch moves
            // without phase jumps.
            const double f = f0 * (1 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
            phase += 2 * M_PI * f / rate;
            double v = 0;
            // Harmonics of the steady f0 below 4 kHz are used (19 of them at 200 Hz). Each is
            // weighted by Gaussian bumps at the vowel's two formants plus a 1/h floor.
            for (int h = 1; h * f0 < 4000; ++h) {
                const double fh = h * f0;
                const double w =
                    std::exp(-std::pow((fh - f1) / 150, 2)) + 0.6 * std::exp(-std::pow((fh - f2) / 250, 2)) + 0.15 / h;
                v += w * std::sin(h * phase);
            }
            x[size_t(at + i)] += float(amp * env * v * 0.5);
        }
        // Legato: the next syllable starts where this one begins to fade, so
        // the level hardly dips and only the pitch and the vowel change.
        sungOn = legatoShare > 0 && u(rng) < legatoShare;
        // A non-legato syllable is followed by a gap of 30–380 ms.
        if (sungOn)
            at += len - release;
        else
            at += len + int64_t(rate * (0.03 + 0.35 * u(rng)));
    }
}

}  // namespace

// One generator feeds chords, drums and voice in that order, so the seed fixes all three.
// Reordering the calls changes every sample after the first changed draw.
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
    // A positive plusDelay shifts the mix later and leaves the first plusDelay samples at zero,
    // while a negative one starts early and zeroes the tail. With a delay of 441, plus[441] =
    // gain·minus[0] + voice[0].
    for (int64_t j = 0; j < int64_t(n); ++j) {
        const int64_t i = j - o.plusDelay;
        if (i >= 0 && i < int64_t(n)) s.plus[size_t(j)] = float(o.plusGain * s.minus[size_t(i)] + s.voice[size_t(i)]);
    }
    return s;
}

// Samples are clamped to [−1, 1], scaled by 32767, rounded and stored low byte first: −1.0 becomes
// −32767, written as the bytes 0x01 0x80.
QByteArray wavBytes(const std::vector<float>& mono, int rate) {
    QByteArray b = pcm16WavHeader(uint32_t(mono.size() * 2), rate, 1);
    for (const float v : mono) {
        const auto s = uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)));
        b.append(char(s & 0xff));
        b.append(char(s >> 8));
    }
    return b;
}

// Writes the WAV into a temporary directory, runs lame on it and reads the result back. Any
// failure gives an empty array: no directory, a short write, a run over 120 s, a crash, a non-zero
// exit or an unreadable output. Both files are removed with dir on return.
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

namespace {

// True only when the program finishes within 120 s with a normal exit and code 0. A program that
// cannot be started counts as a failure.
bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Mono samples of a 16-bit PCM WAV file (the first channel); the rate in *rate.
std::vector<float> readWav(const QString& path, int* rate) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    auto u32 = [&](qsizetype at) {
        uint32_t v = 0;
        std::memcpy(&v, b.constData() + at, 4);
        return v;
    };
    auto u16 = [&](qsizetype at) {
        uint16_t v = 0;
        std::memcpy(&v, b.constData() + at, 2);
        return v;
    };
    // Chunks are walked from offset 12, past the RIFF header. *rate stays untouched if no fmt
    // chunk precedes the data.
    if (b.size() < 12 || !b.startsWith("RIFF")) return {};
    int channels = 1;
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        qsizetype len = qsizetype(u32(at + 4));
        if (id == "fmt " && at + 24 <= b.size()) {
            // The channel count sits at byte 10 and the rate at byte 12, counting the 8-byte chunk
            // header.
            channels = std::max<int>(1, u16(at + 10));
            *rate = int(u32(at + 12));
        } else if (id == "data") {
            // espeak-ng writes a placeholder length when it streams.
            len = std::min<qsizetype>(len, b.size() - at - 8);
            // Only the first channel of each frame is read: 1000 bytes of stereo data give 250
            // samples, each scaled by 1/32768.
            std::vector<float> out(size_t(len / 2 / channels));
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = float(int16_t(u16(at + 8 + qsizetype(i * size_t(channels) * 2)))) / 32768.0f;
            return out;
        }
        // A chunk of odd length carries one pad byte, so the next chunk starts on an even offset.
        at += 8 + len + (len & 1);
    }
    return {};
}

bool writeWav(const QString& path, const std::vector<float>& x, int rate) {
    QFile f(path);
    const QByteArray b = wavBytes(x, rate);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

// A syllable as espeak-ng says it at 22050 Hz, pitch 0..99.
std::vector<float> speak(const QString& dir, const QString& voice, const QString& text, int pitch) {
    // The cache lasts for the whole process and is shared by every song, so a syllable with the
    // same voice, text and pitch runs espeak-ng only once. Failed renders are not cached. Each
    // render overwrites syl.wav and is read back at once.
    static std::map<QString, std::vector<float>> cache;
    const QString key = voice + u'|' + text + u'|' + QString::number(pitch);
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    const QString out = dir + QStringLiteral("/syl.wav");
    if (!runTool(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), voice, QStringLiteral("-p"), QString::number(pitch), QStringLiteral("-s"),
                  QStringLiteral("110"), QStringLiteral("-w"), out, text}))
        return {};
    int rate = 0;
    auto x = readWav(out, &rate);
    // A clip at any other rate gives an empty result, which makes makeSungSong give up.
    if (rate != 22050) return {};
    return cache[key] = x;
}

// Level over 2 ms around each 1 ms block.
std::vector<double> blockLevels(const std::vector<float>& x, int rate) {
    // block is rate/1000 samples, truncated (22 at 22050 Hz), and a trailing partial block is
    // dropped.
    const int64_t block = rate / 1000, n = int64_t(x.size()) / block;
    std::vector<double> e(size_t(std::max<int64_t>(n, 0)));
    for (int64_t b = 0; b < n; ++b)
        for (int64_t i = b * block; i < (b + 1) * block; ++i) e[size_t(b)] += double(x[size_t(i)]) * x[size_t(i)];
    std::vector<double> level(e.size());
    for (size_t b = 0; b < e.size(); ++b)
        level[b] = std::sqrt((e[b] + (b + 1 < e.size() ? e[b + 1] : e[b])) / double(2 * block));
    return level;
}

// Returns the sample just past the last block whose level reaches 1% of the peak. At 22050 Hz, if
// the last loud block is 299, that gives 300·22 = 6600.
int64_t clipEnd(const std::vector<float>& clip, int rate) {
    const auto level = blockLevels(clip, rate);
    if (level.empty()) return 0;
    const double floor = *std::max_element(level.begin(), level.end()) * 0.01;
    int64_t b = int64_t(level.size()) - 1;
    while (b > 0 && level[size_t(b)] < floor) --b;
    return (b + 1) * (rate / 1000);
}

// Uses the same beat length as addDrums and adds to the whole buffer.
void addDenseBacking(std::vector<float>& x, int rate, double bpm, std::mt19937& rng) {
    std::normal_distribution<double> noise(0, 1);
    const int64_t n = int64_t(x.size()), beat = int64_t(rate * 60 / bpm);
    // Hats on every 16th, a shaker-like band of noise and a bass line.
    for (int64_t h = 0; h < n; h += beat / 4)
        for (int64_t i = 0; i < rate / 30 && h + i < n; ++i)
            x[size_t(h + i)] += float(0.07 * std::exp(-double(i) / rate * 120) * noise(rng));
    double lp = 0, hp = 0, prev = 0;
    static const double bass[] = {55.0, 73.42, 65.41, 49.0};
    double phase = 0;
    for (int64_t i = 0; i < n; ++i) {
        // Noise high-passed (one pole) and softly low-passed: 2–9 kHz hiss.
        const double w = noise(rng);
        // A one-pole high-pass of the noise is followed by a one-pole low-pass. Their state
        // carries across the whole buffer.
        hp = 0.75 * (hp + w - prev);
        prev = w;
        lp += 0.6 * (hp - lp);
        const double t = double(i) / rate;
        // The bass note steps every two beats through the four entries, then repeats.
        const double f = bass[(i / (2 * beat)) % 4];
        phase += 2 * M_PI * f / rate;
        // pump is 1.0 at each beat's start and decays back toward 0.6 within the beat, accenting
        // the bass on every beat.
        const double pump = 0.6 + 0.4 * std::exp(-double(i % beat) / rate * 6);
        x[size_t(i)] += float(0.03 * lp * (0.8 + 0.2 * std::sin(2 * M_PI * 0.25 * t)) +
                              0.12 * pump * (std::sin(phase) + 0.3 * std::sin(2 * phase)));
    }
}

// A feed-forward compressor: level over a one-pole of the square (5 ms
// attack, 120 ms release), threshold −20 dBFS, ratio 4.
void compress(std::vector<float>& x, int rate) {
    // att and rel are one-pole coefficients for 5 ms and 120 ms. The envelope of the squared
    // sample follows att while it rises and rel while it falls.
    const double att = std::exp(-1.0 / (0.005 * rate)), rel = std::exp(-1.0 / (0.120 * rate));
    const double thr = std::pow(10.0, -20.0 / 20), ratio = 4;
    double env = 0;
    for (float& v : x) {
        const double e = double(v) * v;
        env = e > env ? att * env + (1 - att) * e : rel * env + (1 - rel) * e;
        const double level = std::sqrt(env);
        // Above the threshold of 0.1 the gain is (level/thr)^(−0.75). A level of 0.4 (about 12 dB
        // over) gets a gain of about 0.35 and comes out at about 0.14, which is 3 dB over. Below
        // the threshold, samples pass unchanged.
        const double gain = level > thr ? std::pow(level / thr, 1 / ratio - 1) : 1.0;
        v = float(v * gain);
    }
}

}  // namespace

// Returns the first sample of the first block reaching 1% of the peak: block 150 at 22050 Hz gives
// 3300. A clip shorter than one block gives 0.
int64_t clipStart(const std::vector<float>& clip, int rate) {
    const auto level = blockLevels(clip, rate);
    if (level.empty()) return 0;
    const double floor = *std::max_element(level.begin(), level.end()) * 0.01;
    size_t b = 0;
    while (b < level.size() && level[b] < floor) ++b;
    return int64_t(b) * (rate / 1000);
}

SungSong makeSungSong(const SungOptions& o) {
    SungSong s;
    s.rate = o.rate;
    QTemporaryDir dir;
    // Without a temporary directory, the result has only its rate set.
    if (!dir.isValid()) return s;
    static const std::map<QString, QStringList> words = {
        {QStringLiteral("ru"), QStringLiteral("ма ша ка пе сне сто ти ры ве ло да ку зи про сте на пу жи хо тре "
                                              "сва кто ли се ре бя то ще мо ра")
                                   .split(u' ')},
        {QStringLiteral("en-us"), QStringLiteral("we sing to night stars all a round the sky so bright take my hand "
                                                 "keep it close for ev er fly spring cold")
                                      .split(u' ')},
        {QStringLiteral("it"), QStringLiteral("can ta re la stel bel not te mi o cuo ciel pa ce vi so le sta "
                                              "spe ran za fio ri")
                                   .split(u' ')},
        {QStringLiteral("es"), QStringLiteral("can ta mos la no che tu co ra zon ven pa ra siem pre luz del "
                                              "cie lo bri lla es tre fue go")
                                   .split(u' ')},
        {QStringLiteral("de"), QStringLiteral("wir sin gen heu te nacht die ster ne klar und hell komm zu mir "
                                              "spiel schnee traum sprung")
                                   .split(u' ')},
    };
    // An unknown voice still speaks, but it draws its syllables from the "ru" pool.
    const QStringList& pool = words.count(o.voice) ? words.at(o.voice) : words.at(QStringLiteral("ru"));
    std::mt19937 rng(o.seed);
    std::uniform_real_distribution<double> u(0, 1);
    constexpr int kSpeechRate = 22050;
    const int64_t n22 = int64_t(o.seconds * kSpeechRate);
    std::vector<float> voice22(size_t(n22), 0.0f);
    std::vector<int64_t> starts22;
    int64_t t = int64_t(kSpeechRate * (0.8 + 0.5 * u(rng)));
    // Each syllable moves the melody by −2 to +2 steps, clamped to the ten pitches of scale.
    int degree = 4;  // the melody: a walk over a pentatonic scale, as espeak pitches
    static const int scale[] = {10, 18, 26, 34, 42, 50, 58, 66, 74, 82};
    bool done = false;
    while (!done) {
        // A line has from minSyllables to maxSyllables syllables, both inclusive.
        const int count = o.minSyllables + int(u(rng) * (o.maxSyllables - o.minSyllables + 1));
        for (int k = 0; k < count; ++k) {
            const QString text = pool[int(u(rng) * pool.size()) % pool.size()];
            degree = std::clamp(degree + int(std::lround(u(rng) * 4 - 2)), 0, 9);
            const auto clip = speak(dir.path(), o.voice, text, scale[degree]);
            // A render failure abandons the whole song and returns a default SungSong.
            if (clip.empty()) return SungSong{};
            const int64_t start = clipStart(clip, kSpeechRate), end = clipEnd(clip, kSpeechRate);
            // The clip is placed so that its measured start lands at t. Generation stops at the
            // first syllable that would begin before sample 0 or reach within half a second of the
            // end.
            if (t - start < 0 || t - start + int64_t(clip.size()) >= n22 - kSpeechRate / 2) {
                done = true;
                break;
            }
            const double amp = o.voiceLevel * (0.7 + 0.3 * u(rng));
            for (size_t i = 0; i < clip.size(); ++i) voice22[size_t(t - start) + i] += float(amp * clip[i]);
            // The truth is t, the onset inside the clip, not the clip's first sample.
            starts22.push_back(t);
            s.syllables << text;
            // The next onset comes after the clip's sounding span plus −30 to +60 ms, but never
            // sooner than 150 ms. A span of 4410 samples with a draw of 0.5 gives 4410 + 330 =
            // 4740.
            t +=
                std::max<int64_t>(kSpeechRate * 15 / 100, end - start + int64_t(kSpeechRate * (-0.03 + 0.09 * u(rng))));
        }
        // A line end is pushed only when the line added syllables, so a line stopped before its
        // first syllable adds no duplicate end.
        if (!s.syllables.isEmpty() && (s.lineEnds.empty() || s.lineEnds.back() < s.syllables.size()))
            s.lineEnds.push_back(int(s.syllables.size()));
        t += int64_t(kSpeechRate * (0.5 + 0.5 * u(rng)));
    }
    // The rate change and the reverb by sox: the dry voice at the song's rate,
    // then its reverb alone, added at a third.
    const QString dry22 = dir.filePath(QStringLiteral("dry22.wav")), dry = dir.filePath(QStringLiteral("dry.wav")),
                  wet = dir.filePath(QStringLiteral("wet.wav"));
    if (!writeWav(dry22, voice22, kSpeechRate) ||
        !runTool(QStringLiteral("sox"), {dry22, QStringLiteral("-r"), QString::number(o.rate), dry}))
        return SungSong{};
    int rate = 0;
    s.voice = readWav(dry, &rate);
    const size_t n = size_t(o.seconds * o.rate);
    // Resizing pads or trims the resampled voice to exactly seconds·rate samples.
    s.voice.resize(n, 0.0f);
    if (o.reverb) {
        if (!runTool(QStringLiteral("sox"), {dry, wet, QStringLiteral("reverb"), QStringLiteral("-w"),
                                             QStringLiteral("60"), QStringLiteral("50"), QStringLiteral("90")}))
            return SungSong{};
        const auto w = readWav(wet, &rate);
        for (size_t i = 0; i < n && i < w.size(); ++i) s.voice[i] += 0.35f * w[i];
    }
    // Onsets are scaled from 22050 Hz to the song's rate and rounded: sample 22050 becomes 44100
    // at 44100 Hz.
    for (const int64_t st : starts22)
        s.onsetSamples.push_back(int64_t(std::llround(double(st) * o.rate / kSpeechRate)));

    // The backing draws from the generator after all syllable draws, so any change to the
    // syllables also changes the backing.
    std::vector<float> minus(n, 0.0f);
    addChords(minus, o.rate, rng);
    addDrums(minus, o.rate, 120, rng);
    if (o.denseBacking) {
        addDenseBacking(minus, o.rate, 120, rng);
        for (float& v : minus) v *= 1.6f;
    }
    s.plus.assign(n, 0.0f);
    // The plus is mixed from the uncompressed backing and voice, with the same delay rule as
    // makeSong.
    for (int64_t j = 0; j < int64_t(n); ++j) {
        const int64_t i = j - o.plusDelay;
        if (i >= 0 && i < int64_t(n)) s.plus[size_t(j)] = float(o.plusGain * minus[size_t(i)] + s.voice[size_t(i)]);
    }
    // Each recording is compressed on its own envelope, so their gains differ. s.voice is left
    // uncompressed.
    if (o.compress) {
        compress(minus, o.rate);
        compress(s.plus, o.rate);
    }
    s.minus = std::move(minus);
    return s;
}

}  // namespace vocalfix
