#include "karaokerenderer.h"

#include "fileio.h"
#include "videoencoder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr QRgb kBackground = 0xFF000000;  // the preview's paint box is black

// Frames on their way from the painter to the encoder, and the images the
// encoder is done with, handed back so the painter does not allocate per frame.
class FrameQueue {
public:
    struct Item {
        bool repeat = false;
        QImage image;
    };

    explicit FrameQueue(size_t capacity) : capacity(capacity) {}

    // Waits for room; false when the consumer gave up.
    bool push(Item item) {
        std::unique_lock lk(m);
        roomCv.wait(lk, [&] { return items.size() < capacity || aborted; });
        if (aborted) return false;
        items.push_back(std::move(item));
        itemCv.notify_one();
        return true;
    }
    // Waits for an item; false when the producer closed the queue and it is empty.
    bool pop(Item& item) {
        std::unique_lock lk(m);
        itemCv.wait(lk, [&] { return !items.empty() || closed; });
        if (items.empty()) return false;
        item = std::move(items.front());
        items.pop_front();
        roomCv.notify_one();
        return true;
    }
    void close() {
        std::lock_guard lk(m);
        closed = true;
        itemCv.notify_all();
    }
    void abort() {
        std::lock_guard lk(m);
        aborted = true;
        roomCv.notify_all();
    }
    // An image no one else holds, or a new one.
    QImage takeSpare(int w, int h) {
        {
            std::lock_guard lk(m);
            for (size_t i = 0; i < spare.size(); ++i) {
                if (spare[i].isDetached() && spare[i].width() == w && spare[i].height() == h) {
                    QImage img = std::move(spare[i]);
                    spare.erase(spare.begin() + ptrdiff_t(i));
                    return img;
                }
            }
        }
        return QImage(w, h, QImage::Format_RGB32);
    }
    void giveBack(QImage img) {
        if (img.isNull()) return;
        std::lock_guard lk(m);
        if (spare.size() < capacity + 1) spare.push_back(std::move(img));
    }

private:
    std::mutex m;
    std::condition_variable itemCv, roomCv;
    std::deque<Item> items;
    std::vector<QImage> spare;
    size_t capacity;
    bool closed = false;
    bool aborted = false;
};

}  // namespace

int64_t KaraokeRenderer::frameCount(int64_t soundFrames, int sampleRate, int fps) {
    if (sampleRate <= 0 || fps <= 0) return 0;
    return std::max<int64_t>(1, (soundFrames * fps + sampleRate / 2) / sampleRate);
}

TFontParameter KaraokeRenderer::fontParameter(const VideoSettings& s) { return fontParameterOf(s, 0x000000); }

bool KaraokeRenderer::sameFile(const QString& a, const QString& b) {
    struct stat sa {
    }, sb{};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool KaraokeRenderer::looksLikeMp4(const QString& path) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(12);
    return head.size() == 12 && head.mid(4, 4) == "ftyp";
}

QString KaraokeRenderer::songItselfMessage(const QString& output) {
    return QStringLiteral("%1 — это сама песня; файл оставлен как есть").arg(output);
}

QString KaraokeRenderer::refusedOutput(const QString& input, const QString& output, bool force) {
    if (sameFile(input, output)) return songItselfMessage(output);
    const QFileInfo out(output);
    if (!force && (out.exists() || out.isSymLink()) && !out.isDir() && !looksLikeMp4(output))
        return QStringLiteral("%1 уже есть и это не видео MP4; файл оставлен как есть (--force заменяет его)")
            .arg(output);
    return QString();
}

bool KaraokeRenderer::fail(const QString& message) {
    if (error.isEmpty()) error = message;
    return false;
}

bool KaraokeRenderer::render(const RenderJob& job, const QString& outputPath) {
    error.clear();
    done = total = painted = reused = 0;
    if (job.width < 16 || job.height < 16 || job.width % 2 || job.height % 2 || job.width > 7680 || job.height > 4320)
        return fail(QStringLiteral("Неподдерживаемый размер кадра %1x%2").arg(job.width).arg(job.height));
    if (job.fps < 1 || job.fps > 120) return fail(QStringLiteral("Неподдерживаемая частота кадров %1").arg(job.fps));
    if (outputPath.isEmpty()) return fail(QStringLiteral("Не задано имя файла"));
    const QFileInfo dest(outputPath);
    const QString dir = dest.absolutePath();
    if (!QFileInfo(dir).isDir()) return fail(QStringLiteral("Папка %1 не существует").arg(dir));
    // The video is written beside the file it replaces (the one a link leads
    // to) under a name of its own, locked, and flushed before it takes the
    // file's place; an output that is no regular file is refused.
    fileio::PendingFile temporary(outputPath);
    {
        QString why;
        if (!temporary.create(&why)) {
            if (why.startsWith(QStringLiteral("Это не обычный файл"))) return fail(why);
            // Named after the video itself, never after the new file beside it.
            return fail(QStringLiteral("Не удалось записать %1: %2").arg(outputPath, why));
        }
    }

    SoundtrackReader sound;
    if (!sound.open(job.minus, job.plus, job.audio)) return fail(sound.errorString());
    const int64_t frames = frameCount(sound.lengthFrames(), sound.sampleRate(), job.fps);
    total = frames;

    VideoEncoder encoder;
    VideoEncoderOptions options;
    options.width = job.width;
    options.height = job.height;
    options.fps = job.fps;
    options.crf = job.crf;
    options.sampleRate = sound.sampleRate();
    if (!encoder.open(temporary.path(), options)) return fail(encoder.errorString());

    FrameQueue queue(2);
    QString painterError;
    std::thread painter([&] {
        try {
            PaintLyric layout;
            // Laid out as the preview window is after a resize: the font fits every line
            // (the lyric hand-over alone leaves the last four lines out of the fit).
            layout.SetFontParameter(job.width, job.height, job.video.fontName, fontParameter(job.video), 4,
                                    job.video.fly);
            layout.SetLyric(job.lyric, int(job.lyric.size()));
            layout.FitFont(false);
            PaintLyric::FrameKey previous;
            QImage last;  // the picture of the frame before
            for (int64_t k = 0; k < frames && !cancelled; ++k) {
                const int32_t t = frameTime(k, job.fps) + job.video.lead;
                const PaintLyric::FrameKey key = layout.frameKey(t);
                FrameQueue::Item item;
                if (k > 0 && key == previous) {
                    // Nothing the picture depends on has changed: not composed again.
                    item.repeat = true;
                } else {
                    QImage img = queue.takeSpare(job.width, job.height);
                    if (img.isNull()) throw std::bad_alloc();
                    img.fill(kBackground);
                    layout.PaintLyricFrame(img, t);
                    previous = key;
                    ++painted;
                    // A fill moving over a space changes the key but no pixel: the
                    // encoder still need not convert the picture again.
                    if (k > 0 && last.sizeInBytes() == img.sizeInBytes() &&
                        std::memcmp(img.constBits(), last.constBits(), size_t(img.sizeInBytes())) == 0) {
                        item.repeat = true;
                        queue.giveBack(std::move(img));
                    } else {
                        item.image = img;
                        last = std::move(img);
                    }
                }
                if (item.repeat) ++reused;
                if (!queue.push(std::move(item))) break;
            }
        } catch (const std::exception& e) {
            painterError = QStringLiteral("Не удалось нарисовать кадры: %1").arg(QString::fromUtf8(e.what()));
        }
        queue.close();
    });

    bool ok = true;
    std::vector<float> samples;
    int64_t soundWritten = 0;
    auto addSoundUpTo = [&](int64_t until) {
        until = std::min(until, sound.lengthFrames());
        while (soundWritten < until) {
            const int64_t n = std::min<int64_t>(until - soundWritten, 8192);
            samples.resize(size_t(n) * 2);
            const int64_t got = sound.read(samples.data(), n);
            if (got <= 0) return true;
            if (!encoder.addAudio(samples.data(), got)) return false;
            soundWritten += got;
        }
        return true;
    };

    FrameQueue::Item item;
    for (int64_t k = 0; k < frames; ++k) {
        if (cancelled || !queue.pop(item)) {
            ok = false;
            break;
        }
        // The sound up to the end of this frame goes in first, so the muxer
        // never waits long for either stream.
        if (!addSoundUpTo((k + 1) * sound.sampleRate() / job.fps)) {
            ok = false;
            break;
        }
        if (!(item.repeat ? encoder.repeatFrame() : encoder.addFrame(item.image))) {
            ok = false;
            break;
        }
        queue.giveBack(std::move(item.image));
        item = {};
        done = k + 1;
    }
    queue.abort();
    painter.join();

    if (ok && !cancelled) ok = addSoundUpTo(sound.lengthFrames()) && encoder.finish();
    if (!ok || cancelled) {
        encoder.abort();
        if (cancelled) return fail(QStringLiteral("отменено"));
        if (!painterError.isEmpty()) return fail(painterError);
        return fail(encoder.errorString().isEmpty() ? QStringLiteral("запись видео прервана") : encoder.errorString());
    }

    // The file is flushed, replaces the destination in one step and the
    // folder is flushed: it never exists half-written.
    QString why;
    if (!temporary.commit(&why))
        return fail(QStringLiteral("Не удалось сохранить видео в %1: %2").arg(outputPath, why));
    return true;
}
