#pragma once
// Reads a .cdg file back for the tests with FFmpeg's own "cdg" demuxer and
// "cdgraphics" decoder: the picture a karaoke machine shows after each packet.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct DecodedCdg {
    QString error;
    int64_t packets = 0;  // packets the demuxer delivered
    double duration = 0;  // stream duration, s
    int width = 0, height = 0;
    std::map<int64_t, QImage> frames;  // the screen after the asked-for packets, RGB32
};

namespace cdgtest {

inline QImage toRgb(const AVFrame* f) {
    QImage img(f->width, f->height, QImage::Format_RGB32);
    const uint32_t* palette = reinterpret_cast<const uint32_t*>(f->data[1]);
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            img.setPixel(x, y, 0xFF000000u | (palette[f->data[0][y * f->linesize[0] + x]] & 0xFFFFFFu));
    return img;
}

// The screen after each packet in `want` (packet k is shown at k / 300 s).
inline DecodedCdg decode(const QString& path, const std::set<int64_t>& want) {
    DecodedCdg r;
    AVFormatContext* fmt = nullptr;
    const QByteArray url = QByteArrayLiteral("file:") + path.toUtf8();
    if (avformat_open_input(&fmt, url.constData(), av_find_input_format("cdg"), nullptr) < 0) {
        r.error = QStringLiteral("cannot open");
        return r;
    }
    avformat_find_stream_info(fmt, nullptr);
    const AVStream* st = fmt->streams[0];
    r.duration = st->duration > 0 ? double(st->duration) * av_q2d(st->time_base)
                                  : (fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : 0);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_CDGRAPHICS);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, st->codecpar);
    if (avcodec_open2(c, codec, nullptr) < 0) {
        r.error = QStringLiteral("no decoder");
        avcodec_free_context(&c);
        avformat_close_input(&fmt);
        return r;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* last = av_frame_alloc();
    bool haveLast = false;
    auto next = want.begin();
    int64_t index = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == 0) {
            if (avcodec_send_packet(c, pkt) >= 0)
                while (avcodec_receive_frame(c, frame) >= 0) {
                    r.width = frame->width;
                    r.height = frame->height;
                    av_frame_unref(last);
                    av_frame_move_ref(last, frame);
                    haveLast = true;
                }
            while (next != want.end() && *next <= index) {
                if (*next == index && haveLast) r.frames[index] = toRgb(last);
                ++next;
            }
            ++index;
        }
        av_packet_unref(pkt);
    }
    r.packets = index;
    av_frame_free(&frame);
    av_frame_free(&last);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
    return r;
}

}  // namespace cdgtest
