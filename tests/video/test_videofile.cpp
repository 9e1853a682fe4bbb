// Rendering a song to an MP4 file, checked by reading the file back with
// libavformat/libavcodec: streams, layout, duration, the picture at known times
// against the painter's own frame, the sound's first click, failures and cancel.
#include "averrortext.h"
#include "clirun.h"
#include "karaokerenderer.h"
#include "mp4reader.h"
#include "paintlyric.h"
#include "videoencoder.h"
#include "videosave.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <thread>
#include <sys/stat.h>
#include <grp.h>
#include <unistd.h>

namespace {

// A 16-bit PCM WAV of `seconds` of silence with a 20 ms, 2 kHz burst at each click time.
QByteArray wavWithClicks(int rate, int channels, double seconds, const std::vector<double>& clicks,
                         double level = 0.8) {
    const int64_t frames = llround(seconds * rate);
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels), 0);
    for (double c : clicks) {
        const int64_t first = llround(c * rate);
        for (int64_t i = 0; i < rate / 50 && first + i < frames; ++i) {
            const double v = level * std::sin(2 * M_PI * 2000.0 * double(i) / rate);
            for (int ch = 0; ch < channels; ++ch) pcm[size_t((first + i) * channels + ch)] = int16_t(lround(v * 32767));
        }
    }
    QByteArray b;
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t dataBytes = uint32_t(pcm.size() * 2);
    b.append("RIFF");
    u32(36 + dataBytes);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    b.append("data");
    u32(dataBytes);
    b.append(reinterpret_cast<const char*>(pcm.data()), qsizetype(dataBytes));
    return b;
}

std::vector<TMyLyric> fiveSecondLyric() {
    return {{u"/Ка"_qs, 400, 700},      {u"ра"_qs, 700, 1000},   {u"о"_qs, 1000, 1300},   {u"ке "_qs, 1300, 1600},
            {u"/петь "_qs, 1700, 2200}, {u"лег"_qs, 2200, 2500}, {u"ко "_qs, 2500, 2900}, {u"/ве"_qs, 3000, 3400},
            {u"се"_qs, 3400, 3800},     {u"ло "_qs, 3800, 4300}};
}

// Syllables all through the song, so that every frame is composed anew.
std::vector<TMyLyric> denseLyric(double seconds) {
    std::vector<TMyLyric> lyric;
    for (uint32_t t = 200, k = 0; t + 250 < seconds * 1000; t += 250, ++k)
        lyric.push_back(TMyLyric{(k % 6 == 0 ? u"/ла"_qs : u"ла"_qs), t, t + 240, 0});
    return lyric;
}

VideoSettings testSettings(bool fly = false) {
    VideoSettings s;
    s.fontName = QStringLiteral("DejaVu Sans");
    s.bold = true;
    s.fly = fly;
    s.colorText = 0xFFFFFF;
    s.colorPaintText = 0x0000FF;
    s.colorBorder = 0x0000FF;
    s.colorPaintBorder = 0xFFFFFF;
    return s;
}

RenderJob smallJob(const QByteArray& minus, int fps = 25) {
    RenderJob job;
    job.lyric = fiveSecondLyric();
    job.video = testSettings();
    job.minus = minus;
    job.width = 320;
    job.height = 240;
    job.fps = fps;
    return job;
}

// The frame the preview window shows at play position `position` once it has
// the lyric and is resized to the video's size (the resize fits the font to
// every line).
QImage previewFrame(const RenderJob& job, int32_t position) {
    PaintLyric l;
    const TFontParameter colours = KaraokeRenderer::fontParameter(job.video);
    l.SetFontParameter(320, 240, job.video.fontName, colours, 4, job.video.fly);
    l.SetLyric(job.lyric, int(job.lyric.size()));
    l.SetFontParameter(job.width + 2, job.height, job.video.fontName, colours, 4, job.video.fly);
    l.SetFontParameter(job.width, job.height, job.video.fontName, colours, 4, job.video.fly);
    QImage f(job.width, job.height, QImage::Format_RGB32);
    f.fill(Qt::black);
    l.PaintLyricFrame(f, position + job.video.lead);
    return f;
}

// Pixels of a strong green (the sung colour of the lead test) below the countdown bar.
int greenPixels(const QImage& f) {
    int n = 0;
    for (int y = 20; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x) {
            const QRgb p = f.pixel(x, y);
            n += qGreen(p) > 160 && qRed(p) < 90 && qBlue(p) < 90;
        }
    return n;
}

// Pixels below the countdown bar whose brightness changed clearly from one picture to the next.
int changedPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 20; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40;
    return n;
}

// Time (s) of the first sample louder than `threshold`, -1 when none.
double firstLoud(const DecodedMp4& d, float threshold) {
    for (size_t i = 0; i < d.audio.size(); ++i)
        if (std::fabs(d.audio[i]) > threshold) return d.firstAudioTime + double(i) / d.sampleRate;
    return -1;
}

QStringList leftovers(const QString& dir) {
    return QDir(dir).entryList(QStringList{QStringLiteral("*.part"), QStringLiteral(".*.quindo-*")},
                               QDir::Files | QDir::Hidden);
}

// One 5-second render shared by the checks of the file it produced.
class RenderedFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        path = dir->filePath(QStringLiteral("song.mp4"));
        job = new RenderJob(smallJob(wavWithClicks(44100, 2, 5.0, {1.0, 3.5})));
        renderer = new KaraokeRenderer;
        ok = renderer->render(*job, path);
        std::set<int64_t> all;
        for (int64_t k = 0; k < 125; ++k) all.insert(k);
        decoded = new DecodedMp4(mp4test::decode(path, all));
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    }
    static void TearDownTestSuite() {
        delete decoded;
        delete renderer;
        delete job;
        delete dir;
    }
    // 25 fps: frame 30 is heard at 1.2 s (mid-syllable), frame 66 at 2.64 s.
    static constexpr int64_t kFrameA = 30, kFrameB = 66;
    static inline QTemporaryDir* dir = nullptr;
    static inline QString path;
    static inline RenderJob* job = nullptr;
    static inline KaraokeRenderer* renderer = nullptr;
    static inline bool ok = false;
    static inline DecodedMp4* decoded = nullptr;
    static inline QByteArray bytes;
};

TEST_F(RenderedFile, HasTheStreamsSizeRateAndLengthOfTheSong) {
    ASSERT_TRUE(ok) << renderer->errorString().toStdString();
    const DecodedMp4& d = *decoded;
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    EXPECT_EQ(d.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(d.audioCodec, AV_CODEC_ID_AAC);
    EXPECT_EQ(d.width, 320);
    EXPECT_EQ(d.height, 240);
    EXPECT_EQ(d.pixelFormat, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(av_cmp_q(d.frameRate, AVRational{25, 1}), 0);
    EXPECT_EQ(d.sampleRate, 44100);
    EXPECT_EQ(d.channels, 2);
    // 5 s at 25 fps; the first picture at 0 and the last one frame before the end.
    EXPECT_EQ(d.videoFrames, 125);
    EXPECT_NEAR(d.firstVideoTime, 0.0, 1e-6);
    EXPECT_NEAR(d.lastVideoTime, 4.96, 1e-3);
    EXPECT_NEAR(d.duration, 5.0, 1.0 / 25);
    EXPECT_NEAR(double(d.audio.size()) / d.sampleRate, 5.0, 1.0 / 25);
    EXPECT_EQ(renderer->framesDone(), 125);
    // Every frame not composed again is a repeat; some are.
    EXPECT_LE(125 - renderer->framesPainted(), renderer->framesReused());
    EXPECT_GT(renderer->framesReused(), 0);
}

TEST_F(RenderedFile, IndexIsInFrontAndThePrimingIsEditedOut) {
    ASSERT_TRUE(ok);
    const QList<QByteArray> top = mp4test::topLevel(bytes);
    ASSERT_TRUE(top.contains("moov") && top.contains("mdat")) << top.join(' ').toStdString();
    EXPECT_LT(top.indexOf("moov"), top.indexOf("mdat")) << "faststart: " << top.join(' ').toStdString();

    // The AAC encoder's priming samples (1024 for FFmpeg's encoder) come first
    // in the track, and the edit list starts the track after them ...
    const DecodedMp4& d = *decoded;
    const mp4test::EditList audio = mp4test::editList(bytes, "soun");
    ASSERT_TRUE(audio.present);
    EXPECT_EQ(audio.mediaTime, 1024);
    EXPECT_EQ(d.firstAudioPacketPts, -1024);
    // ... so the player's first packet, less what it is told to skip, starts at 0,
    EXPECT_EQ(d.firstAudioPacketPts + d.firstAudioPacketSkip, 0)
        << "pts " << d.firstAudioPacketPts << " skip " << d.firstAudioPacketSkip;
    // and the first sample it plays is at 0.
    EXPECT_NEAR(d.firstAudioTime, 0.0, 0.5 / d.sampleRate);
}

TEST_F(RenderedFile, PicturesAreThePreviewsFramesForTheirTimes) {
    ASSERT_TRUE(ok);
    for (int64_t k : {kFrameA, kFrameB}) {
        ASSERT_EQ(decoded->frames.count(k), 1u) << "frame " << k;
        const QImage& got = decoded->frames.at(k);
        const int32_t heard = KaraokeRenderer::frameTime(k, job->fps);
        const double right = mp4test::psnr(got, previewFrame(*job, heard));
        // The same picture 120 ms off (three frames), and without the lead.
        const double early = mp4test::psnr(got, previewFrame(*job, heard - 120));
        const double noLead = mp4test::psnr(got, previewFrame(*job, heard - 200));
        // Measured at 320 x 240, CRF 20: 30.1 and 32.3 dB against the right
        // frames, about 5 dB less against the wrong ones.
        EXPECT_GT(right, 28.0) << "frame " << k;
        EXPECT_GT(right, early + 3.0) << "frame " << k;
        EXPECT_GT(right, noLead + 3.0) << "frame " << k;
    }
}

// Every picture of the file, repeated ones included, is the preview's frame
// for its time; the renderer repeated exactly the frames that look the same
// as the one before.
TEST_F(RenderedFile, EveryPictureMatchesAndRepeatsAreExactlyTheUnchangedFrames) {
    ASSERT_TRUE(ok);
    ASSERT_EQ(decoded->frames.size(), 125u);
    double worst = 99;
    int64_t unchanged = 0;
    QImage before;
    for (int64_t k = 0; k < 125; ++k) {
        const QImage want = previewFrame(*job, KaraokeRenderer::frameTime(k, job->fps));
        worst = std::min(worst, mp4test::psnr(decoded->frames.at(k), want));
        if (k > 0 && want == before) ++unchanged;
        before = want;
    }
    EXPECT_GT(worst, 28.0);
    EXPECT_GT(unchanged, 10);
    EXPECT_EQ(renderer->framesReused(), unchanged);
}

// ---------------------------------------------------------------- highlight lead

// Each syllable is followed by a pause, so the sung area stands still before
// the next one starts; the first decoded frame in which it grows again is the
// frame where that syllable's glyphs change colour. "у" is a one-letter word of
// 150 ms: its fill must show from its first frame, not after a space's width.
TEST(RenderLead, ASyllableChangesColourWithinOneFrameOfItsTimeLessTheLead) {
    const std::vector<TMyLyric> lyric = {{u"/Ка"_qs, 1000, 1300},
                                         {u"ра "_qs, 1500, 1800},
                                         {u"у "_qs, 2000, 2150},
                                         {u"до"_qs, 2400, 2700},
                                         {u"ма"_qs, 2900, 3200}};
    constexpr int kFps = 25;
    for (int lead : {0, 200}) {
        SCOPED_TRACE(lead);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lead.mp4"));
        RenderJob job = smallJob(wavWithClicks(44100, 2, 4.0, {}), kFps);
        job.lyric = lyric;
        job.video.colorText = 0xFFFFFF;
        job.video.colorBorder = 0x000000;
        job.video.colorPaintText = 0x00FF00;  // green
        job.video.colorPaintBorder = 0x000000;
        job.video.lead = lead;
        KaraokeRenderer r;
        ASSERT_TRUE(r.render(job, path)) << r.errorString().toStdString();
        std::set<int64_t> all;
        for (int64_t k = 0; k < 100; ++k) all.insert(k);
        const DecodedMp4 d = mp4test::decode(path, all);
        ASSERT_EQ(d.frames.size(), 100u);
        ASSERT_GT(greenPixels(d.frames.at(99)), 200) << "the line ends fully sung";
        uint32_t previousEnd = 0;
        for (const TMyLyric& s : lyric) {
            // The first frame after the previous syllable's end (less the lead) where the glyphs change.
            const int64_t from = (std::max<int64_t>(previousEnd, int64_t(s.timeBeg) - 400) - lead) * kFps / 1000 + 2;
            int64_t first = -1;
            for (int64_t k = std::max<int64_t>(from, 1); k < 100 && first < 0; ++k)
                if (changedPixels(d.frames.at(k), d.frames.at(k - 1)) > 3) first = k;
            ASSERT_GE(first, 0) << s.lyric.toStdString();
            const double shown = 1000.0 * double(first) / kFps, due = double(s.timeBeg) - lead;
            EXPECT_NEAR(shown, due, 1000.0 / kFps) << s.lyric.toStdString();
            previousEnd = s.timeEnd;
        }
    }
}

// ---------------------------------------------------------------- sound

TEST(RenderedSound, FirstClickIsHeardWhereTheSongHasIt) {
    struct Case {
        const char* name;
        int rate, channels;
        SoundtrackChoice choice;
        double expected;  // s
    };
    // The minus clicks at 0.9 s, the plus at 1.3 s.
    const std::vector<Case> cases = {
        {"minus 44.1 kHz stereo", 44100, 2, SoundtrackChoice::Minus, 0.9},
        {"minus 37.8 kHz mono, resampled", 37800, 1, SoundtrackChoice::Minus, 0.9},
        {"plus", 48000, 2, SoundtrackChoice::Plus, 1.3},
        {"mix", 44100, 2, SoundtrackChoice::Mix, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.mp4"));
        RenderJob job = smallJob(wavWithClicks(c.rate, c.channels, 2.0, {0.9}), 30);
        job.plus = wavWithClicks(c.rate, c.channels, 2.0, {1.3});
        job.audio = c.choice;
        KaraokeRenderer r;
        ASSERT_TRUE(r.render(job, path)) << r.errorString().toStdString();
        const DecodedMp4 d = mp4test::decode(path);
        EXPECT_EQ(d.sampleRate, SoundtrackReader::aacRate(c.rate) ? c.rate : 48000);
        EXPECT_NEAR(d.firstAudioTime, 0.0, 0.5 / d.sampleRate);
        // In the mix each track plays at half level.
        const float threshold = c.choice == SoundtrackChoice::Mix ? 0.2f : 0.4f;
        EXPECT_NEAR(firstLoud(d, threshold), c.expected, 0.002);
        EXPECT_NEAR(d.duration, 2.0, 1.0 / 30);
    }
}

// ---------------------------------------------------------------- failures

TEST(RenderFailure, ClearErrorAndNoFileLeft) {
    QTemporaryDir dir;
    const QByteArray song = wavWithClicks(44100, 2, 1.0, {0.5});
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner);
    const bool lockedWorks = !QFileInfo(dir.filePath(QStringLiteral("locked"))).isWritable();  // not for root
    QDir(dir.path()).mkdir(QStringLiteral("folder.mp4"));

    struct Case {
        const char* name;
        QString dest;
        QByteArray minus, plus;
        SoundtrackChoice choice;
        QString errorHas;
    };
    const std::vector<Case> cases = {
        {"missing folder",
         dir.filePath(QStringLiteral("none/out.mp4")),
         song,
         {},
         SoundtrackChoice::Minus,
         u"не существует"_qs},
        {"destination is a folder",
         dir.filePath(QStringLiteral("folder.mp4")),
         song,
         {},
         SoundtrackChoice::Minus,
         u"Это не обычный файл"_qs},
        {"read-only folder",
         dir.filePath(QStringLiteral("locked/out.mp4")),
         song,
         {},
         SoundtrackChoice::Minus,
         u"нет прав доступа"_qs},
        {"no plus", dir.filePath(QStringLiteral("out.mp4")), song, {}, SoundtrackChoice::Plus, u"у песни нет плюса"_qs},
        {"minus is no audio",
         dir.filePath(QStringLiteral("out.mp4")),
         QByteArray(5000, 'x'),
         {},
         SoundtrackChoice::Minus,
         u"минус — не звук"_qs},
    };
    for (const Case& c : cases) {
        if (QString::fromLatin1(c.name) == u"read-only folder"_qs && !lockedWorks) continue;
        SCOPED_TRACE(c.name);
        RenderJob job = smallJob(c.minus);
        job.plus = c.plus;
        job.audio = c.choice;
        KaraokeRenderer r;
        EXPECT_FALSE(r.render(job, c.dest));
        EXPECT_TRUE(r.errorString().contains(c.errorHas)) << r.errorString().toStdString();
        EXPECT_FALSE(QFileInfo(c.dest).isFile());
        EXPECT_TRUE(leftovers(QFileInfo(c.dest).absolutePath()).isEmpty());
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{u"folder.mp4"_qs, u"locked"_qs}));
}

// FFmpeg's error codes reach the user in Russian: system errors with the
// system's reason, FFmpeg's own codes by name, anything else with its number.
TEST(EncoderMessages, FFmpegCodesReadInRussian) {
    struct Case {
        int code;
        QString text;
    };
    const std::vector<Case> cases = {
        {AVERROR(ENOSPC), u"на диске нет места"_qs},
        {AVERROR(EACCES), u"нет прав доступа"_qs},
        {AVERROR(ENOENT), u"файл не найден"_qs},
        {AVERROR(ENOMEM), u"недостаточно памяти"_qs},
        {AVERROR(EIO), u"ошибка ввода-вывода"_qs},
        {AVERROR(EINVAL), u"недопустимые параметры"_qs},
        {AVERROR(ERANGE), u"системная ошибка %1"_qs.arg(ERANGE)},
        {AVERROR_EOF, u"данные кончились раньше времени"_qs},
        {AVERROR_INVALIDDATA, u"данные повреждены"_qs},
        {AVERROR_ENCODER_NOT_FOUND, u"кодировщик не найден"_qs},
        {AVERROR_MUXER_NOT_FOUND, u"формат файла для записи не найден"_qs},
        {AVERROR_EXTERNAL, u"ошибка внешней библиотеки"_qs},
        {AVERROR_BUG, u"внутренняя ошибка библиотеки кодирования"_qs},
        {-0x12345678, u"ошибка кодирования с кодом -305419896"_qs},
    };
    for (const Case& c : cases) EXPECT_EQ(avErrorReason(c.code), c.text) << c.code;
    // No English text of FFmpeg's gets through, whatever the code.
    const QRegularExpression latin(u"[A-Za-z]"_qs);
    std::vector<int> all = {AVERROR_BSF_NOT_FOUND,     AVERROR_BUG2,
                            AVERROR_BUFFER_TOO_SMALL,  AVERROR_DECODER_NOT_FOUND,
                            AVERROR_DEMUXER_NOT_FOUND, AVERROR_EXIT,
                            AVERROR_FILTER_NOT_FOUND,  AVERROR_OPTION_NOT_FOUND,
                            AVERROR_PATCHWELCOME,      AVERROR_PROTOCOL_NOT_FOUND,
                            AVERROR_STREAM_NOT_FOUND,  AVERROR_UNKNOWN,
                            AVERROR_EXPERIMENTAL,      AVERROR_INPUT_CHANGED,
                            AVERROR_OUTPUT_CHANGED,    AVERROR_HTTP_NOT_FOUND,
                            AVERROR_HTTP_SERVER_ERROR};
    for (int e = 1; e < 134; ++e) all.push_back(AVERROR(e));
    for (int code : all) {
        const QString text = avErrorReason(code);
        EXPECT_FALSE(text.isEmpty()) << code;
        EXPECT_FALSE(text.contains(latin)) << code << " " << text.toStdString();
    }
}

// The encoder's own failures, forced: a missing folder, a frame size the
// H.264 encoder refuses, a disk that is full. Every message is Russian.
TEST(EncoderMessages, ForcedEncoderFailuresAreRussian) {
    QTemporaryDir dir;
    // Latin letters only in the names of the formats.
    auto english = [](QString text) {
        for (const QString& name : {u"H.264"_qs, u"AAC"_qs, u"MP4"_qs}) text.remove(name);
        return text.contains(QRegularExpression(u"[A-Za-z]"_qs));
    };
    const QImage frame(64, 64, QImage::Format_RGB32);
    {
        const QString path = dir.filePath(u"none/out.mp4"_qs);
        VideoEncoder e;
        EXPECT_FALSE(e.open(path, {}));
        EXPECT_EQ(e.errorString(), u"не удалось записать %1: файл не найден"_qs.arg(path));
    }
    {
        VideoEncoderOptions tooBig;
        tooBig.width = 16;
        tooBig.height = 1 << 16;
        VideoEncoder e;
        EXPECT_FALSE(e.open(dir.filePath(u"big.mp4"_qs), tooBig));
        EXPECT_TRUE(e.errorString().startsWith(u"не удалось запустить кодировщик H.264: "_qs))
            << e.errorString().toStdString();
        EXPECT_FALSE(english(e.errorString())) << e.errorString().toStdString();
    }
    if (QFileInfo(u"/dev/full"_qs).isWritable()) {
        VideoEncoderOptions small;
        small.width = small.height = 64;
        VideoEncoder e;
        std::vector<float> sound(2 * 44100, 0.1f);
        bool ok = e.open(u"/dev/full"_qs, small);
        for (int i = 0; ok && i < 50; ++i) ok = e.addFrame(frame) && e.addAudio(sound.data(), 44100 / 30);
        if (ok) ok = e.finish();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(e.errorString().endsWith(u": на диске нет места"_qs)) << e.errorString().toStdString();
        EXPECT_FALSE(english(e.errorString())) << e.errorString().toStdString();
    }
}

TEST(RenderCancel, KeepsTheOldFileAndLeavesNoTemporary) {
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("song.mp4"));
    {
        QFile old(dest);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the previous video");
    }
    RenderJob job = smallJob(wavWithClicks(44100, 2, 120.0, {}));
    job.lyric = denseLyric(120.0);
    KaraokeRenderer r;
    std::atomic<bool> finished{false};
    bool result = true;
    std::thread worker([&] {
        result = r.render(job, dest);
        finished = true;
    });
    while (!finished && r.framesDone() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(leftovers(dir.path()).size(), 1u) << "the video is written under a temporary name";
    r.cancel();
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(r.wasCancelled());
    EXPECT_LT(r.framesDone(), r.framesTotal());
    QFile old(dest);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the previous video"));
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
}

// The save command without its dialogs: progress on the calling thread up to
// every frame the file holds (counted by FFmpeg), the message the author reads,
// a cancel from the progress leaving no file and no message, and the song's
// own file refused before anything is rendered.
TEST(VideoSaveCommand, ProgressCancelAndRefusals) {
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("Песня.wav"));
    const RenderJob job = smallJob(wavWithClicks(44100, 2, 2.0, {0.5}));
    {
        VideoSave save;
        std::vector<std::pair<int64_t, int64_t>> seen;
        const std::thread::id caller = std::this_thread::get_id();
        bool otherThread = false;
        save.progress = [&](int64_t done, int64_t total) {
            seen.emplace_back(done, total);
            otherThread = otherThread || std::this_thread::get_id() != caller;
        };
        const SaveOutcome out = save.save(job, song, dir.filePath(QStringLiteral("Песня")));
        const QString written = dir.filePath(QStringLiteral("Песня.mp4"));  // the extension is added
        ASSERT_TRUE(out.ok) << out.message.toStdString();
        EXPECT_EQ(out.message, QStringLiteral("Видео сохранено:\n") + written);
        EXPECT_FALSE(otherThread);
        const DecodedMp4 file = mp4test::decode(written);
        ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].first, seen[i - 1].first);
        for (const auto& [done, total] : seen)
            if (total > 0) EXPECT_EQ(total, file.videoFrames) << "the frames the file holds";
    }
    {
        RenderJob longJob = smallJob(wavWithClicks(44100, 2, 120.0, {}));
        longJob.lyric = denseLyric(120.0);
        VideoSave save;
        save.progress = [&](int64_t done, int64_t) {
            if (done > 0) save.cancel();
        };
        const SaveOutcome out = save.save(longJob, song, dir.filePath(QStringLiteral("long.mp4")));
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.message.isEmpty()) << out.message.toStdString();
        EXPECT_TRUE(save.cancelled());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("long.mp4"))));
        EXPECT_TRUE(leftovers(dir.path()).isEmpty());
    }
    struct Refusal {
        const char* name;
        QString path;
        QString message;
    } refusals[] = {
        {"the song's own file", song, QStringLiteral("Видео не сохранено:\nэто файл самой песни.")},
        {"a missing folder", dir.filePath(QStringLiteral("none/v.mp4")), QStringLiteral("Видео не сохранено:\n")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        {
            QFile f(song);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the song");
        }
        VideoSave save;
        const SaveOutcome out = save.save(job, song, r.path);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.message.startsWith(r.message)) << out.message.toStdString();
        QFile f(song);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("the song"));
    }
    RenderSource empty;
    EXPECT_EQ(VideoSave::nothingToSave(empty), QStringLiteral("Откройте песню с лирикой, чтобы сохранить видео."));
    EXPECT_EQ(suggestedSavePath(QStringLiteral("/music/Песня.v2.mp3"), QStringLiteral("mp4")),
              QStringLiteral("/music/Песня.v2.mp4"));
    EXPECT_EQ(suggestedSavePath(QString(), QStringLiteral("cdg")), QStringLiteral("караоке.cdg"));
}

// The CD+G save once the file is chosen: the extension from the chosen kind,
// the MP3+G zip only for an MP3 song, never over the song itself.
TEST(CdgSaveCommand, WritesTheChosenKindAndRefusesWhatItCannot) {
    QTemporaryDir dir;
    RenderSource source;
    source.lyric = fiveSecondLyric();
    source.video = testSettings();
    source.minus = wavWithClicks(44100, 2, 6.0, {0.5});
    source.songFileName = dir.filePath(QStringLiteral("Песня.wav"));
    {
        QFile f(source.songFileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(source.minus);
    }
    struct Case {
        const char* name;
        QString path;
        bool zip;
        bool ok;
        QString message;  // its start
        QString written;  // the file there afterwards, or empty for none
    } cases[] = {
        {"cdg without an extension", dir.filePath(QStringLiteral("a")), false, true,
         QStringLiteral("CD+G сохранён:\n") + dir.filePath(QStringLiteral("a.cdg")),
         dir.filePath(QStringLiteral("a.cdg"))},
        {"zip of a WAV song", dir.filePath(QStringLiteral("b")), true, false,
         QStringLiteral("Для MP3+G нужна песня в формате MP3."), QString()},
        {"zip told by the extension", dir.filePath(QStringLiteral("c.zip")), false, false,
         QStringLiteral("Для MP3+G нужна песня в формате MP3."), QString()},
        {"the song's own file", source.songFileName, false, false,
         QStringLiteral("CD+G не сохранён:\nэто файл самой песни."), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveOutcome out = saveCdg(source, c.path, c.zip);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_TRUE(out.message.startsWith(c.message)) << out.message.toStdString();
        if (!c.written.isEmpty()) {
            const qint64 size = QFileInfo(c.written).size();
            EXPECT_GT(size, 0);
            EXPECT_EQ(size % 24, 0) << "whole 24-byte packets";
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("a.cdg"), QStringLiteral("Песня.wav")}));
    QFile song(source.songFileName);
    ASSERT_TRUE(song.open(QIODevice::ReadOnly));
    EXPECT_EQ(song.readAll(), source.minus) << "the song is untouched";
    source.lyric.clear();
    EXPECT_EQ(saveCdg(source, dir.filePath(QStringLiteral("d.cdg")), false).message,
              QStringLiteral("Откройте песню с лирикой, чтобы сохранить CD+G."));
}

TEST(RenderReplace, ANewVideoReplacesTheOldFileWithItsPermissions) {
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("song.mp4"));
    {
        QFile old(dest);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const auto perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther;
    QFile::setPermissions(dest, perms);
    KaraokeRenderer r;
    ASSERT_TRUE(r.render(smallJob(wavWithClicks(44100, 2, 1.0, {})), dest)) << r.errorString().toStdString();
    EXPECT_EQ(mp4test::decode(dest).videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(QFile::permissions(dest) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), perms);
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
}

// The video goes to the file a link names (the link stays, the file has the
// video), keeps the other names of a hard-linked file, and an output that is
// a FIFO, a device or a link that leads nowhere is refused as it is.
TEST(RenderReplace, LinksAreFollowedAndSpecialOutputsRefused) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.mp4"));
    const QString other = dir.filePath(QStringLiteral("other.mp4"));
    const QString link = dir.filePath(QStringLiteral("link.mp4"));
    {
        QFile old(real);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ASSERT_EQ(::link(QFile::encodeName(real).constData(), QFile::encodeName(other).constData()), 0);
    ASSERT_EQ(::symlink("real.mp4", QFile::encodeName(link).constData()), 0);
    KaraokeRenderer r;
    ASSERT_TRUE(r.render(smallJob(wavWithClicks(44100, 2, 1.0, {})), link)) << r.errorString().toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(mp4test::decode(real).videoCodec, AV_CODEC_ID_H264);
    QFile a(real), b(other);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll()) << "both names hold the video";

    const QString fifo = dir.filePath(QStringLiteral("pipe.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString device = dir.filePath(QStringLiteral("null.mp4"));
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(device).constData()), 0);
    const QString dangling = dir.filePath(QStringLiteral("dangling.mp4"));
    ASSERT_EQ(::symlink("nowhere.mp4", QFile::encodeName(dangling).constData()), 0);
    for (const QString& out : {fifo, device, dangling}) {
        SCOPED_TRACE(out.toStdString());
        EXPECT_FALSE(r.render(smallJob(wavWithClicks(44100, 2, 1.0, {})), out));
        EXPECT_EQ(r.errorString(), QStringLiteral("Это не обычный файл: ") + out);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere.mp4"))));
}

// ---------------------------------------------------------------- reused frames

// Frames whose keys are equal must be the same picture: the renderer repeats
// the previous frame for them instead of composing it. And most pictures that
// repeat the one before should be recognised by their keys.
TEST(FrameKey, EqualKeysGiveEqualPicturesAndRepeatsAreFound) {
    // Lines with long pauses (countdown, blank pages) and a held line.
    std::vector<TMyLyric> lyric = fiveSecondLyric();
    for (TMyLyric e : fiveSecondLyric()) {
        e.timeBeg += 11000;
        e.timeEnd += 11000;
        lyric.push_back(e);
    }
    PaintLyric l;
    l.SetLyric(lyric, int(lyric.size()));
    l.SetFontParameter(320, 240, QStringLiteral("DejaVu Sans"), KaraokeRenderer::fontParameter(testSettings()), 4,
                       false);
    QImage previous(320, 240, QImage::Format_RGB32), current(320, 240, QImage::Format_RGB32);
    PaintLyric::FrameKey previousKey;
    int equalKeys = 0, changes = 0, identical = 0;
    const int frames = 18 * 30;
    for (int k = 0; k < frames; ++k) {
        const int32_t t = KaraokeRenderer::frameTime(k, 30) + 200;
        current.fill(Qt::black);
        l.PaintLyricFrame(current, t);
        const PaintLyric::FrameKey key = l.frameKey(t);
        if (k > 0 && key == previousKey) {
            ++equalKeys;
            ASSERT_TRUE(current == previous) << "t " << t;
        }
        if (k > 0 && current != previous)
            ++changes;
        else if (k > 0)
            ++identical;
        previousKey = key;
        std::swap(previous, current);
    }
    EXPECT_GT(changes, 60) << "the lyric moves";
    // Measured: 92 of the 109 repeated pictures are recognised from their keys
    // (the others differ only in a fill moving over a space).
    EXPECT_GT(identical, 60) << "between syllables and after the song the page stands still";
    EXPECT_GE(equalKeys * 10, identical * 8);
}

}  // namespace

// ---------------------------------------------------------------- quindo-cli render

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

TEST(RenderCli, RendersASongWithItsLyricsAndPlusBesideItOrInsideAContainer) {
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("Песня.wav"));
    writeFile(song, wavWithClicks(44100, 2, 3.0, {0.5}));
    writeFile(dir.filePath(QStringLiteral("Песня+.wav")), wavWithClicks(44100, 2, 3.0, {1.1}));
    const QString lrc = dir.filePath(QStringLiteral("Песня.lrc"));
    writeFile(lrc, QStringLiteral("[00:01.00]Раз <00:01.50>два\n").toUtf8());
    const QString container = dir.filePath(QStringLiteral("Песня.pro+"));
    ASSERT_EQ(cli({u"pack"_qs, container, u"--minus"_qs, song, u"--plus"_qs, dir.filePath(QStringLiteral("Песня+.wav")),
                   u"--lyrics"_qs, lrc})
                  .status,
              0);
    struct Case {
        QString song;
        const char* audio;
        double click;  // the first click heard
        float threshold;
    };
    // In the mix the minus's click at 0.5 s plays at half level.
    for (const Case& c :
         {Case{song, "minus", 0.5, 0.4f}, Case{song, "plus", 1.1, 0.4f}, Case{container, "mix", 0.5, 0.2f}}) {
        SCOPED_TRACE(c.audio);
        const QString out = dir.filePath(QStringLiteral("Видео.mp4"));
        const CliRun r = cli({u"render"_qs, c.song, out, u"--size"_qs, u"320x180"_qs, u"--fps"_qs, u"25"_qs,
                              u"--audio"_qs, QString::fromLatin1(c.audio)});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(u"запись видео"_qs)) << "no progress line when stderr is no terminal";
        const DecodedMp4 d = mp4test::decode(out, {40});
        EXPECT_EQ(d.videoCodec, AV_CODEC_ID_H264);
        EXPECT_EQ(d.width, 320);
        EXPECT_EQ(d.height, 180);
        EXPECT_EQ(av_cmp_q(d.frameRate, AVRational{25, 1}), 0);
        EXPECT_EQ(d.videoFrames, 75);
        EXPECT_NEAR(firstLoud(d, c.threshold), c.click, 0.002);
        // At 1.6 s heard the first word is sung: the frame is not blank.
        ASSERT_EQ(d.frames.count(40), 1u);
        const QImage& f = d.frames.at(40);
        int lit = 0;
        for (int y = 0; y < f.height(); ++y)
            for (int x = 0; x < f.width(); ++x) lit += qGray(f.pixel(x, y)) > 100;
        EXPECT_GT(lit, 100);
        QFile::remove(out);
    }
}

TEST(RenderCli, RefusesBadArgumentsAndReportsFailures) {
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.wav"));
    writeFile(song, wavWithClicks(44100, 2, 1.0, {}));
    writeFile(dir.filePath(QStringLiteral("song.lrc")), QByteArrayLiteral("[00:00.20]la\n"));
    const QString bare = dir.filePath(QStringLiteral("bare.wav"));
    writeFile(bare, wavWithClicks(44100, 2, 1.0, {}));
    const QString out = dir.filePath(QStringLiteral("out.mp4"));
    struct Case {
        QStringList args;
        int status;
        QString errorHas;
    };
    const std::vector<Case> cases = {
        {{u"render"_qs, song}, 2, u"render: нужны SONG и OUT.mp4"_qs},
        {{u"render"_qs, song, out, u"--size"_qs, u"320x181"_qs}, 2, u"чётные"_qs},
        {{u"render"_qs, song, out, u"--size"_qs, u"big"_qs}, 2, u"ШИРИНАxВЫСОТА"_qs},
        {{u"render"_qs, song, out, u"--fps"_qs, u"0"_qs}, 2, u"--fps"_qs},
        {{u"render"_qs, song, out, u"--audio"_qs, u"both"_qs}, 2, u"minus, plus или mix"_qs},
        {{u"render"_qs, song, out, u"--fps"_qs}, 2, u"после --fps нужно значение"_qs},
        {{u"render"_qs, dir.filePath(u"none.wav"_qs), out}, 1, u"Файл не найден!"_qs},
        {{u"render"_qs, bare, out}, 1, u"Нет размеченной лирики"_qs},
        {{u"render"_qs, song, out, u"--audio"_qs, u"plus"_qs}, 1, u"Видео не сохранено: у песни нет плюса"_qs},
        {{u"render"_qs, song, dir.filePath(u"missing/out.mp4"_qs)}, 1, u"не существует"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(c.errorHas)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_TRUE(leftovers(dir.path()).isEmpty());
    }
}

TEST(RenderCli, NeverWritesOverTheSongAndOverOtherFilesOnlyWhenForced) {
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.wav"));
    const QByteArray songBytes = wavWithClicks(44100, 2, 1.0, {0.5});
    writeFile(song, songBytes);
    writeFile(dir.filePath(QStringLiteral("song.lrc")), QByteArrayLiteral("[00:00.20]la\n"));
    const QString hardLink = dir.filePath(QStringLiteral("hard.mp4")),
                  softLink = dir.filePath(QStringLiteral("soft.mp4"));
    ASSERT_EQ(::link(QFile::encodeName(song).constData(), QFile::encodeName(hardLink).constData()), 0);
    ASSERT_TRUE(QFile::link(song, softLink));
    const QString notes = dir.filePath(QStringLiteral("notes.mp4"));
    writeFile(notes, QByteArrayLiteral("not a video"));
    auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    struct Case {
        const char* name;
        QString out;
        bool force;
    };
    for (const Case& c : {Case{"the song itself", song, false}, Case{"the song, forced", song, true},
                          Case{"a hard link to it", hardLink, true}, Case{"a symbolic link to it", softLink, true},
                          Case{"another file", notes, false}}) {
        SCOPED_TRACE(c.name);
        QStringList args{u"render"_qs, song, c.out, u"--size"_qs, u"64x48"_qs};
        if (c.force) args << u"--force"_qs;
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains(u"оставлен как есть"_qs)) << r.err.toStdString();
    }
    EXPECT_EQ(contents(song), songBytes);
    EXPECT_EQ(contents(notes), QByteArray("not a video"));
    // --force replaces a file that is not the song; an MP4 is replaced without it.
    ASSERT_EQ(cli({u"render"_qs, song, notes, u"--size"_qs, u"64x48"_qs, u"--force"_qs}).status, 0);
    EXPECT_EQ(mp4test::decode(notes).videoCodec, AV_CODEC_ID_H264);
    const CliRun again = cli({u"render"_qs, song, notes, u"--size"_qs, u"64x48"_qs});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(contents(song), songBytes);
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
}

TEST(RenderCli, ReplacesAReadOnlyVideoQuietlyAndTakesTheLead) {
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.wav"));
    writeFile(song, wavWithClicks(44100, 2, 2.0, {}));
    writeFile(dir.filePath(QStringLiteral("song.lrc")), QByteArrayLiteral("[00:01.00]la <00:01.30>la\n"));
    const QString out = dir.filePath(QStringLiteral("out.mp4"));
    // A settings file without VideoFlyText: page mode, as without any file.
    const QString ini = dir.filePath(QStringLiteral("quindoEdit.ini"));
    writeFile(ini, QByteArrayLiteral("VideoColorPaintText=65280\r\nVideoColorBorder=0\r\nVideoColorPaintBorder=0\r\n"));
    auto run = [&](const QStringList& extra) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUINDO_CLI_PATH), QStringList{u"render"_qs, song, out, u"--size"_qs, u"320x240"_qs,
                                                             u"--fps"_qs, u"25"_qs, u"--settings"_qs, ini} +
                                                     extra);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        return QString::fromUtf8(p.readAllStandardError());
    };
    EXPECT_EQ(run({u"--lead"_qs, u"0"_qs}), QString()) << "nothing on stderr";
    ASSERT_TRUE(QFile::setPermissions(out, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    EXPECT_EQ(run({u"--lead"_qs, u"600"_qs}), QString());
    EXPECT_EQ(QFile::permissions(out) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
    // The line is sung from 1 s; with the lead of 600 ms the fill shows from frame 10 (0.4 s heard).
    std::set<int64_t> frames;
    for (int64_t k = 10; k < 20; ++k) frames.insert(k);
    const DecodedMp4 d = mp4test::decode(out, frames);
    ASSERT_EQ(d.frames.size(), 10u);
    int first = -1;
    for (int64_t k = 11; k < 20 && first < 0; ++k)
        if (changedPixels(d.frames.at(k), d.frames.at(k - 1)) > 3) first = int(k);
    EXPECT_NEAR(first, 10, 1);
    // Page mode: the line stands at the same height in every frame (fly mode moves it up).
    auto top = [](const QImage& f) {
        for (int y = 20; y < f.height(); ++y)
            for (int x = 0; x < f.width(); ++x)
                if (qGray(f.pixel(x, y)) > 100) return y;
        return -1;
    };
    EXPECT_GT(top(d.frames.at(10)), 0);
    EXPECT_EQ(top(d.frames.at(10)), top(d.frames.at(19)));
    const CliRun bad = cli({u"render"_qs, song, out, u"--lead"_qs, u"-1"_qs});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.contains(u"--lead"_qs));
}

namespace {

constexpr uid_t kNobody = 65534;

// quindo-cli run as a user who is not root: this user, or nobody when the
// tests run as root (root may write any file, a user may not).
CliRun cliAsUser(const QStringList& args) {
    QProcess p;
    if (::geteuid() == 0) {
        p.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
        });
    }
    p.start(QStringLiteral(QUINDO_CLI_PATH), args);
    CliRun r;
    if (!p.waitForFinished(60000)) return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A file or folder of the user cliAsUser runs as.
void ownedByUser(const QString& path) {
    if (::geteuid() == 0) ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
}

}  // namespace

// An existing output its owner made read-only (0444) is not replaced: the
// video, the CD+G and the MP3+G zip each fail naming the output itself, in
// Russian, never a new file beside it, and the old file keeps its bytes and mode.
TEST(RenderReplace, AReadOnlyOutputIsRefusedNamingIt) {
    QTemporaryDir dir;
    ownedByUser(dir.path());
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"),
             {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
              QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=3"), song});
    ASSERT_TRUE(ff.waitForFinished(30000));
    ASSERT_TRUE(QFileInfo(song).isFile());
    writeFile(dir.filePath(QStringLiteral("song.lrc")),
              QStringLiteral("[00:00.50]Мы <00:01.00>по<00:01.50>ём\n").toUtf8());
    struct Case {
        const char* name;
        QString out;
        QByteArray old;
    };
    const QByteArray oldVideo = QByteArray(
                                    "\x00\x00\x00\x18"
                                    "ftypisom",
                                    12) +
                                QByteArray(100, 'v');
    for (const Case& c : {Case{"video", dir.filePath(QStringLiteral("Клип.mp4")), oldVideo},
                          Case{"CD+G", dir.filePath(QStringLiteral("Клип.cdg")), QByteArray(96, 'g')},
                          Case{"MP3+G", dir.filePath(QStringLiteral("Клип.zip")), QByteArray("PK old zip")}}) {
        SCOPED_TRACE(c.name);
        writeFile(c.out, c.old);
        ownedByUser(c.out);
        ASSERT_EQ(::chmod(QFile::encodeName(c.out).constData(), 0444), 0);
        const CliRun r = cliAsUser({u"render"_qs, song, c.out, u"--size"_qs, u"64x48"_qs});
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Не удалось записать %1: нет прав доступа").arg(c.out)))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(u".part"_qs) || r.err.contains(u".quindo-"_qs)) << r.err.toStdString();
        QFile f(c.out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.old);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(c.out).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_TRUE(leftovers(dir.path()).isEmpty());
    }
}
