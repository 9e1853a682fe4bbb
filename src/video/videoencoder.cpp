/*
 * Turns QImage frames and interleaved float stereo into an H.264 and AAC MP4 through FFmpeg.
 * open() builds the muxer, both encoder contexts, a reusable YUV picture and a packet, then writes
 * the header. addFrame(), repeatFrame() and addAudio() feed the encoders, and drain() pulls every
 * packet they produce and interleaves it into the file. All state lives in Impl, which each open()
 * creates anew, and the first error sticks in `error` and makes every later public call fail.
 * Calls go open(), then frames and audio, then finish() once, or abort().
 */
#include "videoencoder.h"

#include "averrortext.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// Owns every FFmpeg object of one open file; the destructor frees them whatever stage open()
// reached, since each of these free functions accepts a null pointer.
struct VideoEncoder::Impl {
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;  // the converted frame, kept for repeats
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // The size and format the scaler was built for; a frame that differs in any of the three
    // rebuilds it.
    int scalerWidth = 0, scalerHeight = 0;
    QImage::Format scalerFormat = QImage::Format_Invalid;
    // Set once a frame has been converted, so repeatFrame() has a picture to send again.
    bool havePicture = false;
    // True from a written header until the trailer; every public call refuses to run while it is
    // false.
    bool headerWritten = false;
    // Kept apart from headerWritten because finish() clears the two at different steps, and only
    // an open pb must be closed.
    bool fileOpen = false;
    VideoEncoderOptions options;
    // Planar samples waiting for a whole AAC frame.
    std::vector<float> left, right;

    ~Impl() {
        // Freeing the format context does not close its file, so the handle is closed first.
        if (out && fileOpen) avio_closep(&out->pb);
        avformat_free_context(out);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        sws_freeContext(scaler);
    }
};

VideoEncoder::VideoEncoder() = default;

VideoEncoder::~VideoEncoder() = default;

// Keeps only the first message: later failures, often consequences of the first, return false
// without overwriting it. An averror of 0 means there is no library reason to append.
bool VideoEncoder::fail(const QString& what, int averror) {
    if (error.isEmpty()) error = averror ? what + QStringLiteral(": ") + avErrorReason(averror) : what;
    return false;
}

bool VideoEncoder::open(const QString& path, const VideoEncoderOptions& options) {
    // The libraries' progress chatter stays off the terminal; failures are reported by us.
    av_log_set_level(AV_LOG_ERROR);
    // A fresh Impl per call; reopening destroys the previous one, closing any file it left open.
    d = std::make_unique<Impl>();
    d->options = options;
    error.clear();
    // The counters restart with each file, so framesAdded() and audioSamplesAdded() count from
    // here.
    videoFrames = audioSamples = 0;
    // YUV 4:2:0 halves chroma both ways, so odd sizes are refused: 1280 x 720 passes, 1279 x 720
    // fails.
    if (options.width < 16 || options.height < 16 || options.width % 2 || options.height % 2)
        return fail(QStringLiteral("размер кадра должен быть чётным и не меньше 16 x 16"));
    if (options.fps < 1 || options.fps > 120) return fail(QStringLiteral("недопустимая частота кадров"));

    // "file:" keeps a colon in the name from being read as a protocol.
    const QByteArray url = QByteArrayLiteral("file:") + path.toUtf8();
    // The format is forced to MP4 rather than guessed from the path, so any file name gets MP4.
    int r = avformat_alloc_output_context2(&d->out, nullptr, "mp4", url.constData());
    if (r < 0 || !d->out) return fail(QStringLiteral("не удалось подготовить запись MP4"), r);

    // ---- video: H.264 through libx264
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) return fail(QStringLiteral("кодировщик H.264 (libx264) не установлен"));
    d->video = avcodec_alloc_context3(h264);
    if (!d->video) return fail(QStringLiteral("недостаточно памяти"));
    AVCodecContext* v = d->video;
    v->width = options.width;
    v->height = options.height;
    // One tick per frame: a frame's pts is its index, e.g. frame 90 at 30 fps sits at 3 s.
    v->time_base = AVRational{1, options.fps};
    v->framerate = AVRational{options.fps, 1};
    v->sample_aspect_ratio = AVRational{1, 1};
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->gop_size = options.fps * 4;  // a key frame every 4 s: quick seeking in players
    // These tags describe what the scaler in addFrame() produces; the two must stay in agreement.
    v->color_range = AVCOL_RANGE_MPEG;
    v->colorspace = AVCOL_SPC_BT709;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    // One encoding thread per core (libx264 would take one and a half): each
    // thread holds frames of its own.
    v->thread_count = std::max(2, QThread::idealThreadCount());
    // MP4 keeps codec headers in the stream description, not in the packets, which this flag asks
    // the encoder to provide.
    if (d->out->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* vopts = nullptr;
    av_dict_set(&vopts, "preset", options.preset, 0);
    av_dict_set(&vopts, "crf", QByteArray::number(options.crf).constData(), 0);
    // A short look-ahead and two B-frames: karaoke pictures change little, and
    // every frame x264 holds costs several megabytes at 1920 x 1080.
    av_dict_set(&vopts, "x264-params", "rc-lookahead=5:bframes=2", 0);
    // Options the encoder did not consume stay in vopts; the dictionary is freed either way.
    r = avcodec_open2(v, h264, &vopts);
    av_dict_free(&vopts);
    if (r < 0) return fail(QStringLiteral("не удалось запустить кодировщик H.264"), r);
    d->videoStream = avformat_new_stream(d->out, nullptr);
    if (!d->videoStream) return fail(QStringLiteral("недостаточно памяти"));
    // A starting value only: writing the header may change the stream's time base, which is why
    // drain() rescales each packet.
    d->videoStream->time_base = v->time_base;
    d->videoStream->avg_frame_rate = v->framerate;
    r = avcodec_parameters_from_context(d->videoStream->codecpar, v);
    if (r < 0) return fail(QStringLiteral("не удалось описать видеопоток"), r);

    // ---- audio: AAC
    if (options.sampleRate > 0) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) return fail(QStringLiteral("кодировщик AAC не установлен"));
        d->audio = avcodec_alloc_context3(aac);
        if (!d->audio) return fail(QStringLiteral("недостаточно памяти"));
        AVCodecContext* a = d->audio;
        // Planar float, one plane per channel, is why samples wait in separate left and right
        // buffers.
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = options.sampleRate;
        av_channel_layout_default(&a->ch_layout, 2);
        a->bit_rate = options.audioBitrate;
        // One tick per sample, so an audio pts is the number of samples sent before it.
        a->time_base = AVRational{1, options.sampleRate};
        if (d->out->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        r = avcodec_open2(a, aac, nullptr);
        if (r < 0) return fail(QStringLiteral("не удалось запустить кодировщик AAC"), r);
        d->audioStream = avformat_new_stream(d->out, nullptr);
        if (!d->audioStream) return fail(QStringLiteral("недостаточно памяти"));
        d->audioStream->time_base = a->time_base;
        r = avcodec_parameters_from_context(d->audioStream->codecpar, a);
        if (r < 0) return fail(QStringLiteral("не удалось описать звуковой поток"), r);
        d->sound = av_frame_alloc();
        if (!d->sound) return fail(QStringLiteral("недостаточно памяти"));
    }

    // The picture buffer is allocated once and reused for every frame; av_frame_make_writable()
    // copies it only while the encoder still holds a reference.
    d->picture = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->picture || !d->packet) return fail(QStringLiteral("недостаточно памяти"));
    d->picture->format = v->pix_fmt;
    d->picture->width = v->width;
    d->picture->height = v->height;
    r = av_frame_get_buffer(d->picture, 0);
    if (r < 0) return fail(QStringLiteral("недостаточно памяти"), r);

    // The file is created only after both encoders started, so an earlier setup failure leaves no
    // file behind.
    r = avio_open(&d->out->pb, url.constData(), AVIO_FLAG_WRITE);
    if (r < 0) return fail(QStringLiteral("не удалось записать %1").arg(path), r);
    d->fileOpen = true;
    AVDictionary* mux = nullptr;
    // The index goes in front of the media data, so playback starts before the whole file is read.
    av_dict_set(&mux, "movflags", "+faststart", 0);
    // Muxer options not consumed stay in mux, which is freed regardless.
    r = avformat_write_header(d->out, &mux);
    av_dict_free(&mux);
    if (r < 0) return fail(QStringLiteral("не удалось записать заголовок MP4"), r);
    d->headerWritten = true;
    return true;
}

// Writes every packet the encoder has ready; EAGAIN (it needs more input) and EOF (fully flushed)
// both end the loop as success. `stream` is the muxer index each packet is tagged with.
bool VideoEncoder::drain(int stream, bool video) {
    AVCodecContext* c = video ? d->video : d->audio;
    AVStream* st = video ? d->videoStream : d->audioStream;
    for (;;) {
        const int r = avcodec_receive_packet(c, d->packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0)
            return fail(video ? QStringLiteral("ошибка кодирования H.264") : QStringLiteral("ошибка кодирования AAC"),
                        r);
        // A video packet without a duration gets one frame's worth in encoder ticks, so the muxer
        // can give every frame, the last included, a length.
        if (video && d->packet->duration <= 0) d->packet->duration = 1;
        // From the encoder's one tick per frame or sample to the base the muxer settled on in the
        // header.
        av_packet_rescale_ts(d->packet, c->time_base, st->time_base);
        d->packet->stream_index = stream;
        // The interleaving writer orders audio and video by time and takes the packet's data,
        // leaving d->packet empty for the next receive.
        const int w = av_interleaved_write_frame(d->out, d->packet);
        if (w < 0) return fail(QStringLiteral("не удалось записать видеофайл"), w);
    }
}

// With flush, a null frame tells the encoder to emit every frame it still holds, and the drain
// after it writes them out.
bool VideoEncoder::encodeVideo(bool flush) {
    if (!flush) {
        // The pts is the frame count, so a repeated frame advances time just like a new one.
        d->picture->pts = videoFrames;
        d->picture->pkt_duration = 1;
    }
    const int r = avcodec_send_frame(d->video, flush ? nullptr : d->picture);
    if (r < 0) return fail(QStringLiteral("ошибка кодирования H.264"), r);
    // Counted only once the encoder has accepted the frame.
    if (!flush) ++videoFrames;
    return drain(d->videoStream->index, true);
}

bool VideoEncoder::addFrame(const QImage& image) {
    if (!d || !d->headerWritten || !error.isEmpty()) return fail(QStringLiteral("кодировщик не открыт"));
    // A shallow copy; only formats other than the three 32-bit ones the scaler reads directly are
    // converted.
    QImage src = image;
    if (src.format() != QImage::Format_RGB32 && src.format() != QImage::Format_ARGB32 &&
        src.format() != QImage::Format_ARGB32_Premultiplied)
        src = src.convertToFormat(QImage::Format_RGB32);
    // Checked after conversion, since a null input stays null through it.
    if (src.isNull()) return fail(QStringLiteral("пустой кадр"));
    if (!d->scaler || d->scalerWidth != src.width() || d->scalerHeight != src.height() ||
        d->scalerFormat != src.format()) {
        sws_freeContext(d->scaler);
        // QImage's 32-bit formats are 0xAARRGGBB words: B, G, R, A bytes on this machine.
        const AVPixelFormat fmt = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;
        // The scaler also resizes, from the source's size to the options', e.g. a 1920 x 1080
        // image into a 1280 x 720 file.
        d->scaler = sws_getContext(src.width(), src.height(), fmt, d->options.width, d->options.height,
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!d->scaler) return fail(QStringLiteral("не удалось преобразовать кадр"));
        // Full-range RGB in, limited-range BT.709 out, as the stream says.
        sws_setColorspaceDetails(d->scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709),
                                 0, 0, 1 << 16, 1 << 16);
        // Remembered so that following frames of the same size and format reuse this scaler.
        d->scalerWidth = src.width();
        d->scalerHeight = src.height();
        d->scalerFormat = src.format();
    }
    // If the encoder still references the previous frame's buffer, this gives the picture a fresh
    // buffer, so the frame being encoded is not overwritten.
    int r = av_frame_make_writable(d->picture);
    if (r < 0) return fail(QStringLiteral("недостаточно памяти"), r);
    // One packed plane, passed with Qt's own row stride, which may include padding.
    const uint8_t* planes[1] = {src.constBits()};
    const int strides[1] = {int(src.bytesPerLine())};
    sws_scale(d->scaler, planes, strides, 0, src.height(), d->picture->data, d->picture->linesize);
    d->havePicture = true;
    return encodeVideo(false);
}

bool VideoEncoder::repeatFrame() {
    if (!d || !d->headerWritten || !error.isEmpty()) return fail(QStringLiteral("кодировщик не открыт"));
    if (!d->havePicture) return fail(QStringLiteral("нет кадра для повтора"));
    // The encoder may still hold a reference to the buffer; a writable copy is made only then.
    const int r = av_frame_make_writable(d->picture);
    if (r < 0) return fail(QStringLiteral("недостаточно памяти"), r);
    // The pixels are unchanged, so the encoder receives the same image under the next pts.
    return encodeVideo(false);
}

// Cuts the buffered planar samples into frames of the encoder's size. Without flush only whole
// frames are sent; with flush the remainder goes as a shorter last frame and the encoder is
// drained. Sent samples are erased after the loop, so the rest moves only once.
bool VideoEncoder::encodeAudioFrames(bool flush) {
    AVCodecContext* a = d->audio;
    // frame_size is the encoder's fixed input length; the fallback serves an encoder that reports
    // none.
    const int size = a->frame_size > 0 ? a->frame_size : 1024;
    size_t used = 0;
    // E.g. 2500 buffered samples at 1024 per frame send two frames and keep 452; with flush those
    // 452 go as a third frame.
    while (d->left.size() - used >= size_t(size) || (flush && d->left.size() > used)) {
        const int n = int(std::min<size_t>(size_t(size), d->left.size() - used));
        AVFrame* f = d->sound;
        // Drops the previous buffer, which the encoder may still hold, so each frame is given a
        // new one.
        av_frame_unref(f);
        f->format = a->sample_fmt;
        f->sample_rate = a->sample_rate;
        f->nb_samples = n;
        int r = av_channel_layout_copy(&f->ch_layout, &a->ch_layout);
        if (r >= 0) r = av_frame_get_buffer(f, 0);
        if (r < 0) return fail(QStringLiteral("недостаточно памяти"), r);
        std::memcpy(f->data[0], d->left.data() + used, size_t(n) * sizeof(float));
        std::memcpy(f->data[1], d->right.data() + used, size_t(n) * sizeof(float));
        // Samples sent so far, matching the one tick per sample time base.
        f->pts = audioSamples;
        audioSamples += n;
        used += size_t(n);
        r = avcodec_send_frame(a, f);
        if (r < 0) return fail(QStringLiteral("ошибка кодирования AAC"), r);
        if (!drain(d->audioStream->index, false)) return false;
    }
    d->left.erase(d->left.begin(), d->left.begin() + ptrdiff_t(used));
    d->right.erase(d->right.begin(), d->right.begin() + ptrdiff_t(used));
    // After the remainder, a null frame asks for every packet still held; EOF means the encoder
    // had already been flushed.
    if (flush) {
        const int r = avcodec_send_frame(a, nullptr);
        if (r < 0 && r != AVERROR_EOF) return fail(QStringLiteral("ошибка кодирования AAC"), r);
        return drain(d->audioStream->index, false);
    }
    return true;
}

// Splits interleaved L,R pairs into the two planar buffers, then sends whatever now fills whole
// frames.
bool VideoEncoder::addAudio(const float* interleaved, int64_t frames) {
    if (!d || !d->headerWritten || !error.isEmpty()) return fail(QStringLiteral("кодировщик не открыт"));
    // Without an audio stream, samples are dropped and the call still succeeds.
    if (!d->audio || frames <= 0) return true;
    const size_t old = d->left.size();
    d->left.resize(old + size_t(frames));
    d->right.resize(old + size_t(frames));
    for (int64_t i = 0; i < frames; ++i) {
        d->left[old + size_t(i)] = interleaved[2 * i];
        d->right[old + size_t(i)] = interleaved[2 * i + 1];
    }
    return encodeAudioFrames(false);
}

// Video is flushed before audio, and the interleaving writer still orders the file by time.
// headerWritten is cleared right after the trailer, so no later call can write, even when the
// trailer fails.
bool VideoEncoder::finish() {
    if (!d || !d->headerWritten || !error.isEmpty()) return fail(QStringLiteral("кодировщик не открыт"));
    if (!encodeVideo(true)) return false;
    if (d->audio && !encodeAudioFrames(true)) return false;
    int r = av_write_trailer(d->out);
    d->headerWritten = false;
    if (r < 0) return fail(QStringLiteral("не удалось завершить видеофайл"), r);
    // Reached only after the trailer, which with faststart also rewrites the file to move the
    // index to the front.
    r = avio_closep(&d->out->pb);
    d->fileOpen = false;
    if (r < 0) return fail(QStringLiteral("не удалось завершить видеофайл"), r);
    return true;
}

// Closes the file and marks the encoder closed; the FFmpeg objects remain until the next open() or
// destruction, and each later public call fails with the not-open message.
void VideoEncoder::abort() {
    if (!d) return;
    if (d->out && d->fileOpen) avio_closep(&d->out->pb);
    d->fileOpen = false;
    d->headerWritten = false;
}
