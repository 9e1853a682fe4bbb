/*
 * Decodes the minus and/or plus recordings and resamples each to stereo float at one output rate.
 * That rate is the source's own when AAC accepts it, else 48000. open must succeed before read. It
 * decodes the tracks the choice needs, fixes the rate and length and starts each Track's
 * resampler. read then pulls frames from the first track and, in Mix, averages the second into
 * them, stopping at `length`.
 */
#include "soundtrackreader.h"

#include "audiosource.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

// One decoded track converted to stereo at the output rate.
struct SoundtrackReader::Track {
    std::unique_ptr<AudioSource> source;
    SwrContext* swr = nullptr;
    std::vector<float> in;       // decoded, source channels
    std::vector<float> pending;  // converted, stereo, not yet handed out
    // Counts floats, not frames, of `pending` already handed out.
    size_t pendingUsed = 0;
    bool sourceEnded = false;
    bool flushed = false;
    int outRate = 0;

    ~Track() { swr_free(&swr); }

    // Both sides use packed float, so one plane each way. Needs `source` to be set already.
    bool start(int rate) {
        outRate = rate;
        AVChannelLayout inLayout, outLayout;
        av_channel_layout_default(&inLayout, source->channels());
        av_channel_layout_default(&outLayout, 2);
        const int r = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, rate, &inLayout, AV_SAMPLE_FMT_FLT,
                                          source->sampleRate(), 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        return r >= 0 && swr && swr_init(swr) >= 0;
    }

    // Converts more of the source; false once nothing more will come.
    bool refill() {
        if (flushed) return false;
        constexpr int kChunk = 4096;
        const int ch = source->channels();
        int64_t got = 0;
        if (!sourceEnded) {
            in.resize(size_t(kChunk) * size_t(ch));
            got = source->read(in.data(), kChunk);
            if (got <= 0) sourceEnded = true;
        }
        // An upper bound for the output of `got` new frames plus whatever the resampler still
        // holds.
        const int room = swr_get_out_samples(swr, int(got));
        if (room < 0) return false;
        // Unread converted samples are moved to the front of the new buffer, so nothing is lost
        // across refills.
        const size_t keep = pending.size() - pendingUsed;
        std::vector<float> next(keep + size_t(room) * 2);
        std::copy(pending.begin() + ptrdiff_t(pendingUsed), pending.end(), next.begin());
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(next.data() + keep)};
        const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in.data())};
        const int made = sourceEnded ? swr_convert(swr, outPlanes, room, nullptr, 0)
                                     : swr_convert(swr, outPlanes, room, inPlanes, int(got));
        if (made < 0) return false;
        next.resize(keep + size_t(made) * 2);
        pending.swap(next);
        pendingUsed = 0;
        if (sourceEnded) flushed = true;
        return true;
    }

    // Exactly `frames` stereo frames; silence after the end.
    void read(float* out, int64_t frames) {
        int64_t done = 0;
        while (done < frames) {
            const int64_t avail = int64_t(pending.size() - pendingUsed) / 2;
            // An empty buffer triggers a refill; if no more samples will come, the loop stops and
            // the rest becomes silence.
            if (avail == 0) {
                if (!refill()) break;
                continue;
            }
            const int64_t take = std::min(avail, frames - done);
            std::copy_n(pending.begin() + ptrdiff_t(pendingUsed), size_t(take) * 2, out + done * 2);
            pendingUsed += size_t(take) * 2;
            done += take;
        }
        std::fill(out + done * 2, out + frames * 2, 0.0f);
    }
};

SoundtrackReader::SoundtrackReader() = default;

SoundtrackReader::~SoundtrackReader() = default;

// AAC sampling rates; any other source rate is converted to 48000.
bool SoundtrackReader::aacRate(int r) {
    for (int ok : {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000})
        if (r == ok) return true;
    return false;
}

// Clears all earlier state, so a failed open leaves nothing to read. Mix keeps the minus as
// `first` and the plus as `second`.
bool SoundtrackReader::open(const QByteArray& minus, const QByteArray& plus, SoundtrackChoice choice) {
    first.reset();
    second.reset();
    position = length = 0;
    error.clear();
    auto decode = [this](const QByteArray& bytes, bool isPlus) -> std::unique_ptr<Track> {
        if (bytes.isEmpty()) {
            error = isPlus ? QStringLiteral("в песне нет плюса") : QStringLiteral("в песне нет минуса");
            return nullptr;
        }
        auto t = std::make_unique<Track>();
        t->source = openAudioSource(bytes.constData(), bytes.size());
        if (!t->source || t->source->sampleRate() <= 0 || t->source->channels() < 1 || t->source->lengthFrames() <= 0) {
            error = QStringLiteral("%1 не удаётся декодировать как звук")
                        .arg(isPlus ? QStringLiteral("плюс") : QStringLiteral("минус"));
            return nullptr;
        }
        return t;
    };
    if (choice != SoundtrackChoice::Plus && !(first = decode(minus, false))) return false;
    if (choice == SoundtrackChoice::Plus && !(first = decode(plus, true))) return false;
    if (choice == SoundtrackChoice::Mix && !(second = decode(plus, true))) return false;

    const int sourceRate = first->source->sampleRate();
    rate = aacRate(sourceRate) ? sourceRate : 48000;
    // The source length rescaled to the output rate, rounded to nearest. For example, a 37800 Hz
    // source of 378000 frames at 48000 gives (378000·48000 + 18900) / 37800 = 480000.
    length = (first->source->lengthFrames() * rate + sourceRate / 2) / sourceRate;
    for (Track* t : {first.get(), second.get()}) {
        // `second` is null except in Mix, so its start is skipped then.
        if (t && !t->start(rate)) {
            error = QStringLiteral("не удалось перевести звук в %1 Гц").arg(rate);
            return false;
        }
    }
    return true;
}

int64_t SoundtrackReader::read(float* out, int64_t frames) {
    if (!first || frames <= 0) return 0;
    // The first track's length bounds the output. In Mix a shorter plus is padded with silence by
    // Track::read, and a longer one is cut.
    const int64_t n = std::min(frames, length - position);
    if (n <= 0) return 0;
    first->read(out, n);
    if (second) {
        std::vector<float> other(size_t(n) * 2);
        second->read(other.data(), n);
        // Both at half level: the sum never clips where each track alone does not.
        for (size_t i = 0; i < other.size(); ++i) out[i] = 0.5f * (out[i] + other[i]);
    }
    position += n;
    return n;
}
