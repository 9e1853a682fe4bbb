#pragma once
// Reads a rendered MP4 back for the tests: libavformat/libavcodec decode the
// streams as a player would (edit lists and skip samples applied), and a small
// box walker reads the file's layout and edit lists from the bytes themselves.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

struct DecodedMp4 {
    QString error;
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    int pixelFormat = -1;
    AVRational frameRate{0, 1};
    double duration = 0;      // container duration, s
    int64_t videoFrames = 0;  // decoded pictures
    double firstVideoTime = -1;
    double lastVideoTime = -1;
    std::map<int64_t, QImage> frames;  // the asked-for frame numbers, as RGB32
    int sampleRate = 0;
    int channels = 0;
    int64_t firstAudioPacketPts = 0;   // in samples (audio time base 1/rate)
    int64_t firstAudioPacketSkip = 0;  // skip-samples side data of that packet
    int initialPadding = 0;            // the stream's declared encoder priming
    double firstAudioTime = -1;        // time of the first decoded sample, s
    std::vector<float> audio;          // decoded, first channel, from firstAudioTime on
};

namespace mp4test {

inline QImage toRgb(const AVFrame* f) {
    QImage img(f->width, f->height, QImage::Format_RGB32);
    SwsContext* sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                     AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const int cs = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    sws_setColorspaceDetails(sws, sws_getCoefficients(cs), f->color_range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t* dst[1] = {img.bits()};
    const int stride[1] = {int(img.bytesPerLine())};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
    sws_freeContext(sws);
    return img;
}

inline DecodedMp4 decode(const QString& path, const std::set<int64_t>& wantFrames = {}) {
    DecodedMp4 r;
    AVFormatContext* fmt = nullptr;
    const QByteArray url = QByteArrayLiteral("file:") + path.toUtf8();
    if (avformat_open_input(&fmt, url.constData(), nullptr, nullptr) < 0) {
        r.error = QStringLiteral("cannot open");
        return r;
    }
    avformat_find_stream_info(fmt, nullptr);
    r.duration = fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : 0;
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVCodecContext* vc = nullptr;
    AVCodecContext* ac = nullptr;
    auto openDecoder = [&](int index) -> AVCodecContext* {
        const AVCodecParameters* par = fmt->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) return nullptr;
        AVCodecContext* c = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(c, par);
        c->pkt_timebase = fmt->streams[index]->time_base;
        if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
        return c;
    };
    if (vi >= 0) {
        const AVCodecParameters* par = fmt->streams[vi]->codecpar;
        r.videoCodec = par->codec_id;
        r.width = par->width;
        r.height = par->height;
        r.pixelFormat = par->format;
        r.frameRate = fmt->streams[vi]->avg_frame_rate;
        vc = openDecoder(vi);
    }
    if (ai >= 0) {
        const AVCodecParameters* par = fmt->streams[ai]->codecpar;
        r.audioCodec = par->codec_id;
        r.sampleRate = par->sample_rate;
        r.channels = par->ch_layout.nb_channels;
        r.initialPadding = par->initial_padding;
        ac = openDecoder(ai);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool firstAudioPacket = true;
    auto takeFrames = [&](AVCodecContext* c, int index) {
        const AVRational tb = fmt->streams[index]->time_base;
        while (avcodec_receive_frame(c, frame) >= 0) {
            const double t = frame->best_effort_timestamp == AV_NOPTS_VALUE
                                 ? 0.0
                                 : double(frame->best_effort_timestamp) * av_q2d(tb);
            if (index == vi) {
                if (r.firstVideoTime < 0) r.firstVideoTime = t;
                r.lastVideoTime = t;
                ++r.videoFrames;
                const int64_t k = llround(t * av_q2d(r.frameRate));
                if (wantFrames.count(k)) r.frames[k] = toRgb(frame);
            } else {
                if (r.firstAudioTime < 0) r.firstAudioTime = t;
                const float* ch0 = reinterpret_cast<const float*>(frame->extended_data[0]);
                if (frame->format == AV_SAMPLE_FMT_FLTP) r.audio.insert(r.audio.end(), ch0, ch0 + frame->nb_samples);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == ai && firstAudioPacket) {
            firstAudioPacket = false;
            r.firstAudioPacketPts = av_rescale_q(pkt->pts, fmt->streams[ai]->time_base, AVRational{1, r.sampleRate});
            size_t size = 0;
            const uint8_t* skip = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
            if (skip && size >= 4)
                r.firstAudioPacketSkip =
                    int64_t(skip[0]) | int64_t(skip[1]) << 8 | int64_t(skip[2]) << 16 | int64_t(skip[3]) << 24;
        }
        if (pkt->stream_index == vi && vc && avcodec_send_packet(vc, pkt) >= 0) takeFrames(vc, vi);
        if (pkt->stream_index == ai && ac && avcodec_send_packet(ac, pkt) >= 0) takeFrames(ac, ai);
        av_packet_unref(pkt);
    }
    if (vc && avcodec_send_packet(vc, nullptr) >= 0) takeFrames(vc, vi);
    if (ac && avcodec_send_packet(ac, nullptr) >= 0) takeFrames(ac, ai);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&vc);
    avcodec_free_context(&ac);
    avformat_close_input(&fmt);
    return r;
}

// ---- the file's boxes, read from its bytes

inline uint32_t be32(const QByteArray& b, qsizetype at) {
    if (at < 0 || at + 4 > b.size()) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Box {
    QByteArray type;
    qsizetype start = 0, payload = 0, end = 0;
};

// The boxes directly inside [from, to).
inline std::vector<Box> boxes(const QByteArray& b, qsizetype from, qsizetype to) {
    std::vector<Box> out;
    qsizetype at = from;
    while (at + 8 <= to) {
        uint64_t size = be32(b, at);
        qsizetype header = 8;
        if (size == 1) {
            size = uint64_t(be32(b, at + 8)) << 32 | be32(b, at + 12);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(to - at);
        }
        if (size < uint64_t(header) || at + qsizetype(size) > to) break;
        out.push_back(Box{b.mid(at + 4, 4), at, at + header, at + qsizetype(size)});
        at += qsizetype(size);
    }
    return out;
}

inline const Box* child(const std::vector<Box>& list, const char* type) {
    for (const Box& x : list)
        if (x.type == type) return &x;
    return nullptr;
}

struct EditList {
    bool present = false;
    int64_t mediaTime = 0;        // first entry's media time, in the track's time scale
    int64_t segmentDuration = 0;  // first entry's duration, in the movie's time scale
};

// Top-level box types in file order.
inline QList<QByteArray> topLevel(const QByteArray& file) {
    QList<QByteArray> types;
    for (const Box& x : boxes(file, 0, file.size())) types << x.type;
    return types;
}

// The edit list of the first track whose handler is `handler` ("soun", "vide").
inline EditList editList(const QByteArray& file, const char* handler) {
    EditList e;
    const std::vector<Box> top = boxes(file, 0, file.size());
    const Box* moov = child(top, "moov");
    if (!moov) return e;
    for (const Box& trak : boxes(file, moov->payload, moov->end)) {
        if (trak.type != "trak") continue;
        const std::vector<Box> inTrak = boxes(file, trak.payload, trak.end);
        const Box* mdia = child(inTrak, "mdia");
        if (!mdia) continue;
        const Box* hdlr = child(boxes(file, mdia->payload, mdia->end), "hdlr");
        if (!hdlr || file.mid(hdlr->payload + 8, 4) != handler) continue;
        const Box* edts = child(inTrak, "edts");
        if (!edts) return e;
        const Box* elst = child(boxes(file, edts->payload, edts->end), "elst");
        if (!elst) return e;
        const qsizetype p = elst->payload;
        const int version = uint8_t(file[p]);
        if (be32(file, p + 4) == 0) return e;
        e.present = true;
        if (version == 1) {
            e.segmentDuration = int64_t(uint64_t(be32(file, p + 8)) << 32 | be32(file, p + 12));
            e.mediaTime = int64_t(uint64_t(be32(file, p + 16)) << 32 | be32(file, p + 20));
        } else {
            e.segmentDuration = be32(file, p + 8);
            e.mediaTime = int32_t(be32(file, p + 12));
        }
        return e;
    }
    return e;
}

inline double psnr(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const double dr = qRed(pa[x]) - qRed(pb[x]), dg = qGreen(pa[x]) - qGreen(pb[x]),
                         db = qBlue(pa[x]) - qBlue(pb[x]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace mp4test
