// Decoders over in-memory files: formats, exact seeks, failure paths, the peak scan.
#include <gtest/gtest.h>

#include "audiofixtures.h"
#include "audiosource.h"
#include "peakscan.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sndfile.h>

using namespace fixtures;

namespace {

// 177177 frames: 153 whole 1152-frame MP3 frames plus 921 frames left over, so a decoder that
// rounds to whole frames shows up in the length check.
constexpr int64_t kFrames = 44100 * 4 + 777;  // odd length: not a whole MP3 frame

// One parametrised case; SetUpTestSuite picks the libsndfile or the MP3 writer by whether sfFormat
// is zero, and the tests compare the decoder against kind, rate and channels.
struct Format {
    const char* name;
    const char* file;
    int sfFormat;  // 0: MP3 encoded from a float WAV with lameArgs
    const char* lameArgs;
    const char* kind;
    bool exactLength;
    bool exactSeek;  // libsndfile's Vorbis seeks are approximate
    int rate;
    int channels;
};

// Each entry needs its own file name because all of them share one temporary directory; the name
// becomes the test's suffix.
const Format kFormats[] = {
    {"wav16", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, nullptr, "sndfile", true, true, 44100, 2},
    {"wavfloat_mono_48k", "b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, nullptr, "sndfile", true, true, 48000, 1},
    {"flac", "c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, nullptr, "sndfile", true, true, 44100, 2},
    {"ogg", "d.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, nullptr, "sndfile", true, false, 44100, 2},
    {"mp3_vbr", "e.mp3", 0, "-V2", "mp3", true, true, 44100, 2},
    {"mp3_cbr", "f.mp3", 0, "-b128", "mp3", true, true, 44100, 2},
};

class Decoders : public ::testing::TestWithParam<Format> {
protected:
    // Runs once for the whole suite, so every test reads files written here; an ASSERT failing
    // inside only returns from this function.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        for (const Format& f : kFormats) {
            const QString path = dir_->filePath(QString::fromLatin1(f.file));
            if (f.sfFormat) {
                ASSERT_TRUE(writeSound(path, f.sfFormat, f.rate, f.channels, kFrames, musicSignal()));
            } else {
                // The MP3 is encoded from a float WAV written beside it under the same path with
                // ".wav" appended.
                const QString wav = path + QStringLiteral(".wav");
                ASSERT_TRUE(writeFloatWav(wav, kFrames, musicSignal()));
                // lameArgs is split on spaces into separate encoder arguments, e.g. "-b128" stays
                // one argument.
                ASSERT_TRUE(encodeMp3(wav, path, QString::fromLatin1(f.lameArgs).split(' ')));
            }
        }
    }
    // Deleting the QTemporaryDir removes it with every fixture file in it.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Reads the current parameter's file afresh on each call.
    QByteArray bytes() const { return readFile(dir_->filePath(QString::fromLatin1(GetParam().file))); }
    static QTemporaryDir* dir_;
};
QTemporaryDir* Decoders::dir_ = nullptr;

TEST_P(Decoders, OpensWithItsDecoderAndExactLength) {
    const Format& f = GetParam();
    const QByteArray data = bytes();
    // The decoder is chosen from the bytes alone; no file name or extension reaches
    // openAudioSource.
    auto src = openAudioSource(data.constData(), data.size());
    ASSERT_TRUE(src) << f.name;
    EXPECT_STREQ(src->kind(), f.kind);
    EXPECT_EQ(src->sampleRate(), f.rate);
    EXPECT_EQ(src->channels(), f.channels);
    if (f.exactLength) {
        EXPECT_EQ(src->lengthFrames(), kFrames) << "length must be exact (gapless MP3 included)";
    }
    // The declared length is what a full decode yields.
    int ch = 0;
    // decodeAll yields interleaved samples and reports the channel count through ch, so size
    // divided by ch is a frame count.
    const std::vector<float> all = decodeAll(data, &ch);
    EXPECT_EQ(int64_t(all.size()) / ch, src->lengthFrames());
}

TEST_P(Decoders, SeekLandsOnTheSameSamplesAsAFullDecode) {
    if (!GetParam().exactSeek) GTEST_SKIP() << "approximate seeks in this format";
    const QByteArray data = bytes();
    int ch = 0;
    const std::vector<float> all = decodeAll(data, &ch);
    ASSERT_FALSE(all.empty());
    auto src = openAudioSource(data.constData(), data.size());
    ASSERT_TRUE(src);
    const int64_t len = src->lengthFrames();
    // Offsets go back and forth and sit on both sides of the 1152-frame boundary (1151, 1152) and
    // at 42629 = 1152·37+5; len-700 leaves fewer than 2048 frames to read.
    const int64_t offsets[] = {len / 2, 1, 1152 * 37 + 5, 0, 1151, 1152, len - 700, 44100 * 3 + 13, 2000};
    std::vector<float> buf(size_t(2048 * ch));
    for (int64_t off : offsets) {
        ASSERT_TRUE(src->seek(off));
        const int64_t n = src->read(buf.data(), 2048);
        // Near the end the read is short: after seeking to len-700 exactly 700 frames come back.
        ASSERT_EQ(n, std::min<int64_t>(2048, len - off)) << "offset " << off;
        // Exact float equality: a seek must land on the very samples a straight decode produces,
        // not on a close neighbour.
        const bool same = std::equal(buf.begin(), buf.begin() + n * ch, all.begin() + off * ch);
        EXPECT_TRUE(same) << GetParam().name << ": samples after a seek to " << off << " differ from the full decode";
    }
}

TEST_P(Decoders, ParallelPeakScanEqualsTheFullDecodePeak) {
    const QByteArray data = bytes();
    const std::vector<float> all = decodeAll(data);
    float expected = 0.0f;
    for (float v : all) expected = std::max(expected, std::fabs(v));
    // Guards against a near-silent fixture that would make the peak comparison trivial.
    ASSERT_GT(expected, 0.1f);
    auto src = openAudioSource(data.constData(), data.size());
    ASSERT_TRUE(src);
    for (int parts : {1, 2, 3}) {
        std::atomic<int64_t> done{0};
        // The scan split into 1, 2 or 3 parts must give the same peak exactly, and the progress
        // counter must add up to the whole length.
        EXPECT_EQ(scanPeak(*src, parts, &done), expected) << parts << " parts";
        EXPECT_EQ(done.load(), src->lengthFrames());
    }
    // The scan leaves the decoder at the start.
    std::vector<float> head(size_t(64 * src->channels()));
    ASSERT_EQ(src->read(head.data(), 64), 64);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin()));
}

INSTANTIATE_TEST_SUITE_P(Formats, Decoders, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeakOfSamples, FindsTheLargestMagnitudeAtAnyPosition) {
    std::vector<float> v(1003, 0.25f);
    for (size_t at : {size_t(0), size_t(7), size_t(8), size_t(500), size_t(1000), size_t(1002)}) {
        std::vector<float> w = v;
        w[at] = -0.75f;
        EXPECT_EQ(peakOfSamples(w.data(), int64_t(w.size())), 0.75f) << at;
    }
    // A count of zero gives 0.0 without reading any sample.
    EXPECT_EQ(peakOfSamples(v.data(), 0), 0.0f);
    // Values that are no level count as silence.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // NaN and both infinities at indices 3 and 900 are skipped, so the 0.25 background stays the
    // peak.
    for (float bad : {nan, inf, -inf}) {
        std::vector<float> w = v;
        w[3] = bad;
        w[900] = bad;
        EXPECT_EQ(peakOfSamples(w.data(), int64_t(w.size())), 0.25f) << bad;
    }
}

TEST(NonFiniteSamples, DecodeAsSilenceAndLeaveThePeakToTheRealSamples) {
    QTemporaryDir dir;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const int64_t bad[] = {0, 100, 20000, 44099};
    for (float value : {nan, inf, -inf}) {
        const QString file = dir.filePath("bad.wav");
        auto signal = [&](int64_t i, int ch) {
            // A bad value lands only on channel i % 2: indices 0, 100 and 20000 hit the left
            // channel, 44099 the right.
            if (ch == int(i % 2) && std::find(std::begin(bad), std::end(bad), i) != std::end(bad)) return value;
            return float(0.25 * std::sin(double(i) * 0.05));
        };
        ASSERT_TRUE(writeFloatWav(file, 44100, signal));
        const QByteArray data = readFile(file);
        const std::vector<float> all = decodeAll(data);
        ASSERT_EQ(all.size(), size_t(2 * 44100));
        for (int64_t i = 0; i < 44100; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                const float v = all[size_t(2 * i + ch)];
                ASSERT_TRUE(std::isfinite(v)) << value << " at " << i;
                const bool isBad = ch == int(i % 2) && std::find(std::begin(bad), std::end(bad), i) != std::end(bad);
                // A bad sample must decode to exactly 0.0 and every other sample to exactly the
                // written value.
                ASSERT_EQ(v, isBad ? 0.0f : signal(i, ch)) << value << " at " << i;
            }
        auto src = openAudioSource(data.constData(), data.size());
        ASSERT_TRUE(src);
        const float peak = scanPeak(*src, 2);
        // The sine's amplitude is 0.25, so the peak comes close to 0.25 but never over it.
        EXPECT_GT(peak, 0.249f) << value;
        EXPECT_LE(peak, 0.25f) << value;
    }
}

TEST(ModuleDecoder, PlaysAGeneratedTrackerModule) {
    const QByteArray mod = makeModule();
    auto src = openAudioSource(mod.constData(), mod.size());
    ASSERT_TRUE(src);
    EXPECT_STREQ(src->kind(), "module");
    EXPECT_EQ(src->channels(), 2);
    EXPECT_GT(src->lengthFrames(), 44100);  // one pattern lasts several seconds
    std::vector<float> buf(2 * 44100);
    const int64_t n = src->read(buf.data(), 44100);
    EXPECT_EQ(n, 44100);
    // peakOfSamples counts samples, not frames, hence 2 * n for stereo.
    float peak = peakOfSamples(buf.data(), 2 * n);
    EXPECT_GT(peak, 0.01f) << "the note must be audible";
}

TEST(DecoderFailures, BytesThatAreNoAudioAreRejected) {
    std::mt19937 rng(7);
    QByteArray noise(50000, '\0');
    // char() keeps only the low byte of each generator output; the fixed seed keeps the noise the
    // same on every run.
    for (char& c : noise) c = char(rng());
    // Empty input, plain text, random bytes, a WAV header cut off at the format chunk id and a
    // bare ID3 tag header.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("just some text, not a song\r\n").repeated(200),
        noise,
        QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16),
        QByteArray("ID3\x04\0\0\0\0\0\0", 10),
    };
    for (const QByteArray& c : cases)
        EXPECT_FALSE(openAudioSource(c.constData(), c.size())) << c.left(16).toHex().constData();
}

TEST(DecoderFailures, TruncatedMp3EndsEarlyOrIsRejected) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("t.wav"), mp3 = dir.filePath("t.mp3");
    ASSERT_TRUE(writeFloatWav(wav, 44100 * 3, musicSignal()));
    ASSERT_TRUE(encodeMp3(wav, mp3, {"-V2"}));
    const QByteArray full = readFile(mp3);

    // Cut in the middle: what is there plays, and the length says so.
    const QByteArray half = full.left(full.size() / 2);
    // Half the bytes of a 3 s MP3 (132300 frames) still open; the declared length has to fall
    // below the full 132300 but above 22050 frames.
    auto src = openAudioSource(half.constData(), half.size());
    ASSERT_TRUE(src);
    EXPECT_LT(src->lengthFrames(), 44100 * 3);
    EXPECT_GT(src->lengthFrames(), 44100 / 2);
    const std::vector<float> decoded = decodeAll(half);
    EXPECT_LE(int64_t(decoded.size()) / 2, src->lengthFrames());
    // A full decode may yield at most the declared length and falls short of it by less than two
    // 1152-frame MP3 frames.
    EXPECT_GT(int64_t(decoded.size()) / 2, src->lengthFrames() - 1152 * 2);

    // Cut inside the first frames: nothing to play.
    const QByteArray stub = full.left(60);
    // 60 bytes hold no complete frame, so opening fails.
    EXPECT_FALSE(openAudioSource(stub.constData(), stub.size()));
}

}  // namespace
