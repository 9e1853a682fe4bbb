// Rendering a generated 60-second song with 200 syllables to MP4 at 1280x720
// and 1920x1080, 30 fps: render time per second of song, peak memory, and the
// share of frames repeated instead of composed, next to the share of frames
// that really are the same picture as the one before (composed and compared
// pixel by pixel, without the renderer). The written files are read back with
// libavformat to check they hold the whole song.
#include "wavbytes.h"
#include "benchutil.h"
#include "karaokerenderer.h"
#include "paintlyric.h"

#include <QFile>
#include <QProcess>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cmath>
#include <sys/resource.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr double kSongSeconds = 60.0;
constexpr int kSyllables = 200;

// A 60-s 44.1 kHz stereo WAV: a slowly changing chord, so the AAC encoder has music to code.
QByteArray generatedSong() {
    const int rate = 44100;
    const int64_t frames = int64_t(kSongSeconds * rate);
    const uint32_t dataBytes = uint32_t(frames * 4);
    QByteArray b = pcm16WavHeader(dataBytes, rate, 2);
    b.reserve(b.size() + qsizetype(dataBytes));
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double root = 110.0 * std::pow(2.0, double(int(t / 2) % 5) / 12.0);
        const double v = 0.2 * std::sin(2 * M_PI * root * t) + 0.15 * std::sin(2 * M_PI * root * 1.5 * t) +
                         0.1 * std::sin(2 * M_PI * root * 2.0 * t);
        const int16_t l = int16_t(std::lround(v * 32767)), r = int16_t(std::lround(v * 0.9 * 32767));
        b.append(reinterpret_cast<const char*>(&l), 2);
        b.append(reinterpret_cast<const char*>(&r), 2);
    }
    return b;
}

// 200 syllables in 25 lines of eight, 240 ms each with 45 ms between them, a
// longer breath between lines.
std::vector<TMyLyric> generatedLyric() {
    static const char* const kPieces[] = {"ка", "ра",  "о",    "ке ", "петь ", "лег", "ко ", "ве",
                                          "се", "ло ", "под ", "лу",  "ной ",  "мы ", "по",  "ём "};
    std::vector<TMyLyric> lyric;
    uint32_t t = 2000;
    for (int k = 0; k < kSyllables; ++k) {
        QString text = QString::fromUtf8(kPieces[k % 16]);
        if (k % 8 == 0) {
            text.prepend(u'/');
            t += 500;
        }
        lyric.push_back(TMyLyric{text, t, t + 240, 0});
        t += 285;
    }
    return lyric;
}

VideoSettings benchSettings() {
    VideoSettings s;
    s.fontName = QStringLiteral("DejaVu Sans");
    s.bold = true;
    return s;
}

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Probe {
    double duration = 0;
    int64_t frames = 0;
};

// Duration and picture count as libavformat reads them from the file.
Probe probe(const QString& path) {
    Probe p;
    AVFormatContext* fmt = nullptr;
    const QByteArray url = QByteArrayLiteral("file:") + path.toUtf8();
    if (avformat_open_input(&fmt, url.constData(), nullptr, nullptr) < 0) return p;
    avformat_find_stream_info(fmt, nullptr);
    p.duration = double(fmt->duration) / AV_TIME_BASE;
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vi) ++p.frames;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return p;
}

// The share of frames whose picture equals the one before, composed without the renderer.
double identicalShare(const RenderJob& job) {
    PaintLyric l;
    l.SetLyric(job.lyric, int(job.lyric.size()));
    l.SetFontParameter(job.width, job.height, job.video.fontName, KaraokeRenderer::fontParameter(job.video), 4,
                       job.video.fly);
    QImage previous(job.width, job.height, QImage::Format_RGB32), current = previous;
    const int64_t frames = int64_t(kSongSeconds * job.fps);
    int64_t same = 0;
    for (int64_t k = 0; k < frames; ++k) {
        current.fill(Qt::black);
        l.PaintLyricFrame(current, KaraokeRenderer::frameTime(k, job.fps) + job.video.lead);
        if (k > 0 && current == previous) ++same;
        std::swap(previous, current);
    }
    return double(same) / double(frames);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    {
        QFile load(QStringLiteral("/proc/loadavg"));
        if (load.open(QIODevice::ReadOnly))
            bench::print("render_machine_load_1min", load.readAll().split(' ').value(0).toDouble(), "runnable");
    }
    QTemporaryDir dir;
    RenderJob job;
    job.minus = generatedSong();
    bench::print("render_rss_before_rendering", peakRssMb(), "MB");
    job.lyric = generatedLyric();
    job.video = benchSettings();
    job.fps = 30;

    struct Size {
        const char* name;
        int w, h;
    };
    // Arguments name the sizes to run (720p30, 1080p30); none runs both.
    const QStringList only = app.arguments().mid(1);
    for (const Size& s : {Size{"720p30", 1280, 720}, Size{"1080p30", 1920, 1080}}) {
        if (!only.isEmpty() && !only.contains(QLatin1String(s.name))) continue;
        job.width = s.w;
        job.height = s.h;
        const QString path = dir.filePath(QStringLiteral("%1.mp4").arg(QLatin1String(s.name)));
        KaraokeRenderer r;
        const double cpu0 = cpuSeconds();
        const auto t0 = bench::Clock::now();
        const bool ok = r.render(job, path);
        const double wall = bench::msSince(t0) / 1000.0;
        const double cpu = cpuSeconds() - cpu0;
        const std::string n = std::string("render_") + s.name;
        if (!ok) {
            std::printf("%s_error: %s\n", n.c_str(), r.errorString().toUtf8().constData());
            return 1;
        }
        bench::print(n + "_time_per_song_second", wall / kSongSeconds, "s/s");
        bench::print(n + "_speed", kSongSeconds / wall, "x_realtime");
        bench::print(n + "_cpu_per_song_second", cpu / kSongSeconds, "s/s");
        bench::print(n + "_peak_rss", peakRssMb(), "MB");
        bench::print(n + "_frames_reused", double(r.framesReused()) / double(r.framesTotal()), "share");
        const Probe p = probe(path);
        bench::print(n + "_file_duration", p.duration, "s");
        bench::print(n + "_file_frames", double(p.frames), "frames");
        bench::print(n + "_file_size", double(QFile(path).size()) / 1e6, "MB");
        // The same frames and sound encoded by the ffmpeg program with the same settings
        // (decoding the written file back costs it a little more than the render's own input).
        {
            QProcess ff;
            const QString again = dir.filePath(QStringLiteral("ffmpeg.mp4"));
            const auto f0 = bench::Clock::now();
            ff.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"),
                                                QStringLiteral("error"),
                                                QStringLiteral("-y"),
                                                QStringLiteral("-i"),
                                                path,
                                                QStringLiteral("-c:v"),
                                                QStringLiteral("libx264"),
                                                QStringLiteral("-preset"),
                                                QStringLiteral("veryfast"),
                                                QStringLiteral("-crf"),
                                                QStringLiteral("20"),
                                                QStringLiteral("-pix_fmt"),
                                                QStringLiteral("yuv420p"),
                                                QStringLiteral("-c:a"),
                                                QStringLiteral("aac"),
                                                QStringLiteral("-b:a"),
                                                QStringLiteral("192k"),
                                                QStringLiteral("-movflags"),
                                                QStringLiteral("+faststart"),
                                                again});
            if (ff.waitForFinished(600000) && ff.exitCode() == 0) {
                const double ffWall = bench::msSince(f0) / 1000.0;
                bench::print(n + "_ffmpeg_same_frames_time_per_song_second", ffWall / kSongSeconds, "s/s");
                bench::print(n + "_time_ratio_to_ffmpeg", wall / ffWall, "ratio");
            }
            QFile::remove(again);
        }
        QFile::remove(path);
    }
    if (!only.isEmpty()) return 0;
    job.width = 1280;
    job.height = 720;
    bench::print("render_720p30_frames_identical_to_previous", identicalShare(job), "share");
    return 0;
}
