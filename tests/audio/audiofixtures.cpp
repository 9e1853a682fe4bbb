/*
 * Builds test audio at run time and decodes it back. A Signal is sampled per frame and channel:
 * writeSound pulls it in 4096-frame blocks into a libsndfile file, encodeMp3 passes that file to
 * the lame process, and makeModule assembles module bytes by hand. decodeAll runs bytes through
 * openAudioSource and collects interleaved floats.
 */
#include "audiofixtures.h"

#include "audiosource.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <cmath>
#include <sndfile.h>

namespace fixtures {

// Dividing by a power of two keeps integers up to 2^24 exact, so frame 44100 gives 44100/16777216,
// and rampFrame rounds it straight back to 44100.
float rampValue(int64_t i) { return float(double(i) / 16777216.0); }
int64_t rampFrame(float value) { return std::llround(double(value) * 16777216.0); }

Signal rampSignal() {
    return [](int64_t i, int ch) { return ch == 0 ? rampValue(i) : -rampValue(i); };
}

Signal musicSignal(double amplitude) {
    return [amplitude](int64_t i, int ch) {
        const double t = double(i) / 44100.0;
        const double f = 220.0 + 40.0 * std::sin(t * 0.7) + ch * 3.0;
        double v = std::sin(2 * M_PI * f * t) + 0.4 * std::sin(2 * M_PI * 3 * f * t + ch) +
                   0.2 * std::sin(2 * M_PI * 7.1 * f * t);
        // A beat every half second.
        const double beat = std::fmod(t, 0.5);
        // For the first 20 ms of each half second, a 1500 Hz tone fades linearly from 1 to 0.
        v += beat < 0.02 ? std::sin(2 * M_PI * 1500 * t) * (1 - beat / 0.02) : 0.0;
        // The divisor 1.6 is the sum of the three harmonic weights, so the tone peaks at most at
        // amplitude; during a click the sum can reach about 1.6 times that.
        return float(amplitude * v / 1.6);
    };
}

bool writeSound(const QString& path, int format, int rate, int channels, int64_t frames, const Signal& s) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> buf;
    const int64_t block = 4096;
    for (int64_t pos = 0; pos < frames; pos += block) {
        const int64_t n = std::min(block, frames - pos);
        // The last block is shorter: 10000 frames are written as 4096, 4096 and 1808.
        buf.resize(size_t(n * channels));
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) buf[size_t(i * channels + c)] = s(pos + i, c);
        if (sf_writef_float(f, buf.data(), n) != n) {
            sf_close(f);
            return false;
        }
    }
    // sf_close returns 0 on success, so a failed final flush also reports false.
    return sf_close(f) == 0;
}

bool writeFloatWav(const QString& path, int64_t frames, const Signal& s, int rate, int channels) {
    return writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, frames, s);
}

bool encodeMp3(const QString& wav, const QString& mp3, const QStringList& lameArgs) {
    QProcess p;
    p.start(QStringLiteral("lame"), QStringList{QStringLiteral("--quiet")} + lameArgs + QStringList{wav, mp3});
    // Returns false if lame cannot start, runs past 120 s, crashes or exits non-zero.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray makeModule() {
    // Layout: a 20-byte title, 31 sample headers of 30 bytes, song length, restart byte, a
    // 128-byte order table, the tag, one 1024-byte pattern and the sample bytes.
    QByteArray m(20, '\0');
    m.replace(0, 7, "fixture");
    const int sampleLen = 32;  // bytes
    for (int s = 0; s < 31; ++s) {
        QByteArray h(30, '\0');
        if (s == 0) {
            h[22] = char(0);
            h[23] = char(sampleLen / 2);  // length in words
            h[24] = 0;                    // finetune
            h[25] = 64;                   // volume
            h[26] = 0;
            h[27] = 0;  // loop start
            h[28] = 0;
            h[29] = char(sampleLen / 2);  // loop length in words
        } else {
            h[29] = 1;
        }
        m += h;
    }
    m += char(1);    // orders
    m += char(127);  // restart
    QByteArray orders(128, '\0');
    m += orders;
    m += "M.K.";
    QByteArray pattern(1024, '\0');
    const int period = 428;
    auto note = [&](int row, int ch) {
        // Each row is 4 channels of 4 bytes, so the notes fall on rows 0, 16 and 32 of channels 0,
        // 1 and 2.
        const int o = row * 16 + ch * 4;
        // Sample number 1 is split: its high nibble goes with the top of the period here, and its
        // low nibble goes in the high half of byte 2.
        pattern[o] = char((1 & 0xF0) | (period >> 8));
        pattern[o + 1] = char(period & 0xFF);
        pattern[o + 2] = char((1 & 0x0F) << 4);
        pattern[o + 3] = 0;
    };
    note(0, 0);
    note(16, 1);
    note(32, 2);
    m += pattern;
    for (int i = 0; i < sampleLen; ++i) m += char(i < sampleLen / 2 ? 100 : -100);
    return m;
}

std::vector<float> decodeAll(const QByteArray& data, int* channels, int* rate) {
    auto src = openAudioSource(data.constData(), data.size());
    std::vector<float> out;
    // On failure the result is empty and channels and rate are left untouched.
    if (!src) return out;
    if (channels) *channels = src->channels();
    if (rate) *rate = src->sampleRate();
    std::vector<float> buf(size_t(4096 * src->channels()));
    for (;;) {
        const int64_t n = src->read(buf.data(), 4096);
        if (n <= 0) break;
        // read counts frames, so n * channels floats are copied.
        out.insert(out.end(), buf.begin(), buf.begin() + n * src->channels());
    }
    return out;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // An unopenable file and an empty one both give an empty array.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace fixtures
