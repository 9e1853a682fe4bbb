// CD+G graphics of generated songs, read back with FFmpeg's cdg demuxer and
// cdgraphics decoder (not the writer's own bookkeeping): when each syllable's
// pixels really turn to the sung colours against its time (less the lead),
// the share of packets that carry an instruction, and the time to write a
// 4-minute song.
#include "benchutil.h"
#include "cdgwriter.h"

#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

VideoSettings settings() {
    VideoSettings v;
    v.fontName = QStringLiteral("DejaVu Sans");
    v.bold = true;
    v.colorText = 0xFFFFFF;
    v.colorBorder = 0x880000;
    v.colorPaintText = 0x00FF00;
    v.colorPaintBorder = 0x004400;
    v.lead = 200;
    return v;
}

// Syllables of Russian-like words every `step` ms, lines of `perLine` syllables,
// a pause after each line, a long pause every `pageEvery` lines.
CdgSong song(int seconds, int step, int perLine, int pause, int pageEvery) {
    static const char* const syl[] = {"мы ", "по", "ём ", "вме", "сте ", "ле",   "са ", "ши",   "ро",  "ки",
                                      "е ",  "ре", "ки ", "глу", "бо",   "кой ", "све", "тит ", "сол", "нце "};
    CdgSong s;
    s.video = settings();
    s.title = QStringLiteral("Песня");
    s.artist = QStringLiteral("Хор");
    s.lengthMs = int64_t(seconds) * 1000;
    uint32_t t = 4000;
    for (int i = 0, line = 0; t + 3000 < uint32_t(seconds * 1000); ++i) {
        QString text = QString::fromUtf8(syl[(i * 7 + line) % 20]);
        if (i % perLine == 0) text.prepend(u'/');
        s.lyric.push_back(TMyLyric{text, t, t + uint32_t(step * 9 / 10), 0});
        t += uint32_t(step);
        if (i % perLine == perLine - 1) {
            t += uint32_t(pause);
            if (++line % pageEvery == 0) t += 6000;
        }
    }
    return s;
}

struct Timing {
    std::vector<double> lateMs;   // per syllable: when fully lit, after its time (0: on time)
    std::vector<double> earlyMs;  // per early syllable: its first sung pixel, two packets or more before its time
    int neverLit = 0;             // never drawn, or never fully lit
};

// Decodes `cdg` (written to a temporary file) and times every syllable.
Timing timing(const QByteArray& cdg, const std::vector<CdgWriter::SyllablePlace>& places, const VideoSettings& v) {
    Timing r;
    const QString path = QStringLiteral("/tmp/bench_cdg_%1.cdg").arg(QCoreApplication::applicationPid());
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(cdg);
    }
    AVFormatContext* fmt = nullptr;
    const QByteArray url = QByteArrayLiteral("file:") + path.toUtf8();
    if (avformat_open_input(&fmt, url.constData(), av_find_input_format("cdg"), nullptr) < 0) return r;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_CDGRAPHICS);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, fmt->streams[0]->codecpar);
    avcodec_open2(c, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto rgb = [](int32_t ref) { return uint32_t(CdgWriter::quantised(ref)); };
    const uint32_t sungText = rgb(v.colorPaintText), sungBorder = rgb(v.colorPaintBorder);
    const uint32_t text = rgb(v.colorText), border = rgb(v.colorBorder);
    std::vector<int64_t> firstSung(places.size(), -1), fullLit(places.size(), -1);
    // A syllable counts from the moment its pixels all show unsung (drawn, and the line
    // that had its row before gone).
    std::vector<bool> drawn(places.size(), false);
    size_t from = 0;
    int64_t k = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (avcodec_send_packet(c, pkt) >= 0)
            while (avcodec_receive_frame(c, frame) >= 0) {
                const uint32_t* pal = reinterpret_cast<const uint32_t*>(frame->data[1]);
                while (from < places.size() && fullLit[from] >= 0) ++from;
                for (size_t i = from; i < places.size() && places[i].packet < k + 900; ++i) {
                    if (fullLit[i] >= 0) continue;
                    int sung = 0, unsung = 0;
                    for (int y = places[i].top; y < places[i].top + 24; ++y)
                        for (int x = places[i].x0; x < places[i].x1; ++x) {
                            const uint32_t p = pal[frame->data[0][y * frame->linesize[0] + x]];
                            // The palette holds 0xAARRGGBB; the writer's colours are 0x00BBGGRR.
                            const uint32_t bgr = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
                            sung += bgr == sungText || bgr == sungBorder;
                            unsung += bgr == text || bgr == border;
                        }
                    if (!drawn[i]) drawn[i] = unsung > 0 && sung == 0;
                    if (!drawn[i]) continue;
                    if (sung > 0 && firstSung[i] < 0) firstSung[i] = k;
                    if (sung > 0 && unsung == 0) fullLit[i] = k;
                }
            }
        av_packet_unref(pkt);
        ++k;
    }
    for (size_t i = 0; i < places.size(); ++i) {
        if (fullLit[i] < 0) {
            ++r.neverLit;
            continue;
        }
        r.lateMs.push_back(std::max<int64_t>(0, fullLit[i] - places[i].packet) * 1000.0 / 300.0);
        if (firstSung[i] >= 0 && places[i].packet - firstSung[i] >= 2) {
            r.earlyMs.push_back((places[i].packet - firstSung[i]) * 1000.0 / 300.0);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
    QFile::remove(path);
    return r;
}

void measure(const std::string& name, const CdgSong& s) {
    CdgReport report;
    const QByteArray cdg = CdgWriter::write(s, &report);
    const auto places = CdgWriter::places(s);
    const Timing t = timing(cdg, places, s.video);
    int64_t nonEmpty = 0;
    for (qsizetype i = 0; i < cdg.size(); i += CdgWriter::kPacketSize) nonEmpty += (cdg[i] & 0x3F) == 0x09;
    bench::print(name + "_syllables", double(places.size()), "syllables");
    bench::print(name + "_late_p95", bench::percentile(t.lateMs, 95), "ms");
    bench::print(name + "_late_max", t.lateMs.empty() ? 0 : *std::max_element(t.lateMs.begin(), t.lateMs.end()), "ms");
    bench::print(name + "_late_count",
                 double(std::count_if(t.lateMs.begin(), t.lateMs.end(), [](double m) { return m > 0; })), "syllables");
    bench::print(name + "_never_lit", t.neverLit, "syllables");
    bench::print(name + "_early_count", double(t.earlyMs.size()), "syllables");
    bench::print(name + "_early_p95", bench::percentile(t.earlyMs, 95), "ms");
    bench::print(name + "_early_max", t.earlyMs.empty() ? 0 : *std::max_element(t.earlyMs.begin(), t.earlyMs.end()),
                 "ms");
    bench::print(name + "_early_reported", report.early, "syllables");
    bench::print(name + "_early_reported_max", report.maxEarlyMs, "ms");
    bench::print(name + "_bandwidth_used", double(nonEmpty) / double(cdg.size() / CdgWriter::kPacketSize), "share");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const CdgSong normal = song(240, 330, 7, 500, 6);  // 4 minutes, about 3 syllables a second
    const CdgSong fast = song(60, 125, 8, 0, 1000);    // 8 syllables a second, no pauses
    const double ms = bench::medianMs(
        5, [] {}, [&] { CdgWriter::write(normal); });
    bench::print("cdg_write_4min", ms / 1000.0, "s");
    const double fastMs = bench::medianMs(
        5, [] {}, [&] { CdgWriter::write(fast); });
    bench::print("cdg_write_fast_8_per_s", fastMs / 1000.0, "s");
    // The worst case for the planner: four minutes all over the bandwidth.
    const CdgSong fastLong = song(240, 125, 8, 0, 1000);
    const double fastLongMs = bench::medianMs(
        3, [] {}, [&] { CdgWriter::write(fastLong); });
    bench::print("cdg_write_4min_fast_8_per_s", fastLongMs / 1000.0, "s");
    measure("cdg_4min", normal);
    measure("cdg_fast_8_per_s", fast);
    return 0;
}
