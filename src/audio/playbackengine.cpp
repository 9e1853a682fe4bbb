#include "playbackengine.h"

#include "audiosource.h"
#include "peakscan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Output frames kept decoded ahead of the real-time side (~186 ms).
constexpr int kQueueTarget = 8192;
// Source frames decoded per step.
constexpr int kBatch = 1024;
// The stretcher carries a third channel with the source position of every
// sample, scaled far below hearing and below the audio in its correlation
// search; read back, it tells exactly which source frame each output frame
// was made from.
constexpr double kRampScale = 1.0 / 1099511627776.0; // 2^-40
constexpr int kTempoLimit = 50;

int scanParts() {
    const unsigned hw = std::thread::hardware_concurrency();
    return int(std::clamp(hw, 1u, 4u));
}
} // namespace

struct PlaybackEngine::Track {
    std::unique_ptr<AudioSource> source;
    float gain = 1.0f;
    uint32_t handle = 0;
    int rate = 0;
    int channels = 0;
    int64_t length = 0;
};

PlaybackEngine::PlaybackEngine(QObject *parent) : QObject(parent) {
    stretch_ = std::make_unique<soundtouch::SoundTouch>();
    stretch_->setChannels(3);
    stretch_->setSampleRate(AudioOutput::kRate);
    // The anti-alias filter of the rate stage has a DC gain a little off 1
    // (its coefficients are rounded), which would bend the position channel;
    // it also has no vector code for three channels. Cubic interpolation
    // alone is exact at the original rate and fine for 48 -> 44.1 kHz.
    stretch_->setSetting(SETTING_USE_AA_FILTER, 0);
    readBuf_.resize(size_t(kBatch) * 2);
    stretchBuf_.resize(size_t(kBatch) * 3);
}

PlaybackEngine::~PlaybackEngine() {
    // Listeners may already be gone: release quietly.
    blockSignals(true);
    if (output_)
        PlayerInit(false);
}

// ---------------------------------------------------------------- output
bool PlaybackEngine::PlayerInit(bool start) {
    if (start)
        return PlayerInit(makeDefaultOutput());
    FreeSong();
    StopSong();
    if (output_)
        output_->stop();
    stopFeeder();
    output_.reset();
    return true;
}

bool PlaybackEngine::PlayerInit(std::unique_ptr<AudioOutput> output) {
    FreeSong();
    if (output_) {
        output_->stop();
        stopFeeder();
    }
    if (!output)
        return false;
    epoch_.fetch_add(1);
    output_ = std::move(output);
    output_->start(this);
    if (output_->realTime())
        startFeeder();
    songLevel = 50;
    level_.store(0.5f);
    return true;
}

void PlaybackEngine::startFeeder() {
    stopFeeder();
    {
        std::lock_guard lk(mutex_);
        quit_ = false;
    }
    feeder_ = std::thread([this] { feederLoop(); });
}

void PlaybackEngine::stopFeeder() {
    if (!feeder_.joinable())
        return;
    {
        std::lock_guard lk(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    feeder_.join();
    std::lock_guard lk(mutex_);
    quit_ = false; // an output without a clock of its own still decodes through prepare()
}

void PlaybackEngine::feederLoop() {
    std::unique_lock lk(mutex_);
    while (!quit_) {
        if (!produceLocked())
            wake_.wait_for(lk, std::chrono::milliseconds(4));
    }
}

void PlaybackEngine::prepare() {
    std::lock_guard lk(mutex_);
    while (produceLocked()) {
    }
}

// ---------------------------------------------------------------- loading
std::unique_ptr<PlaybackEngine::Track> PlaybackEngine::prepareTrack(const QByteArray &data, bool normalize,
                                                                    float *peak, AudioKind kind) {
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> done{0};
    std::atomic<bool> finished{false};
    std::unique_ptr<Track> track;
    float found = 0.0f;

    auto work = [&] {
        auto src = openAudioSource(data.constData(), data.size(), AudioOutput::kRate, kind);
        if (src) {
            total = src->lengthFrames();
            if (normalize)
                found = scanPeak(*src, scanParts(), &done);
            track = std::make_unique<Track>();
            track->rate = src->sampleRate();
            track->channels = src->channels();
            track->length = src->lengthFrames();
            track->source = std::move(src);
        }
        finished = true;
    };

    QCoreApplication *app = QCoreApplication::instance();
    const bool guiThread = app && QThread::currentThread() == app->thread();
    if (!normalize || !guiThread) {
        work();
    } else {
        std::thread worker(work);
        QEventLoop loop;
        QTimer tick;
        QElapsedTimer clock;
        clock.start();
        bool announced = false;
        tick.setInterval(40);
        connect(&tick, &QTimer::timeout, &loop, [&] {
            if (finished) {
                loop.quit();
                return;
            }
            if (clock.elapsed() < progressDelayMs)
                return;
            if (!announced) {
                announced = true;
                emit loadingStarted();
            }
            const int64_t t = total.load();
            emit loadProgress(t > 0 ? int(std::min<int64_t>(100, done.load() * 100 / t)) : 0);
        });
        tick.start();
        if (!finished)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
        if (announced)
            emit loadingFinished();
    }
    if (track && normalize) {
        found = std::min(found, 32767.0f);
        track->gain = found > 0.0f ? 1.0f / found : 1.0f;
    }
    if (peak)
        *peak = found;
    return track;
}

bool PlaybackEngine::LoadSong(const QByteArray &bytes, AudioKind kind) {
    if (loading_)
        return false;
    {
        std::lock_guard lk(mutex_);
        plusActive = false;
    }
    emit plusAvailableChanged(false);
    FreeSong();
    if (bytes.isEmpty())
        return false;

    loading_ = true;
    const bool normalize = normalizeSetting && normalizeSetting();
    float peak = 0.0f;
    // The decoders read the bytes in place: the engine keeps its own reference.
    minusData_ = bytes;
    auto track = prepareTrack(minusData_, normalize, &peak, kind);
    loading_ = false;
    peakLevel = peak;
    if (!track) {
        minusData_ = QByteArray();
        return false;
    }

    track->handle = nextHandle_++;
    const int64_t length = track->length;
    const int rate = track->rate;
    {
        std::lock_guard lk(mutex_);
        readBuf_.resize(size_t(kBatch) * size_t(std::max(2, track->channels)));
        minusTrack_ = std::move(track);
        minusChannel = minusTrack_->handle;
        playing_ = false;
        configurePipelineLocked(true);
        seekLocked(0);
    }
    wake_.notify_all();
    pendingMs_ = 0;
    songLength = int32_t(length * 1000 / rate);
    emit songLengthChanged(songLength);
    SetLevel(songLevel);
    SetTempo(songTempo);
    // Loaded and paused at 0: the audible track is ready to play.
    emit songLoadedChanged(true);
    return true;
}

bool PlaybackEngine::LoadPlus(const QByteArray &bytes, AudioKind kind) {
    if (loading_ || bytes.isEmpty() || minusChannel == 0)
        return false;
    // The decoders read the bytes in place: keep the buffer they read.
    QByteArray held = bytes;
    auto track = prepareTrack(held, false, nullptr, kind);
    if (!track)
        return false;
    track->handle = nextHandle_++;
    const bool audible = plusActive && plusTrack_;
    const int32_t pos = audible ? GetSongPosition() : 0;
    {
        std::lock_guard lk(mutex_);
        if (plusTrack_)
            releasePlusLocked();
        readBuf_.resize(std::max(readBuf_.size(), size_t(kBatch) * size_t(std::max(2, track->channels))));
        plusTrack_ = std::move(track);
        plusData_ = std::move(held);
        plusChannel = plusTrack_->handle;
        if (audible && minusTrack_) {
            configurePipelineLocked(true);
            seekLocked(msToFrame(pos, *plusTrack_));
        }
    }
    if (audible)
        pendingMs_ = pos;
    wake_.notify_all();
    emit plusAvailableChanged(plusChannel != 0);
    return true;
}

void PlaybackEngine::releasePlusLocked() {
    const bool wasAudible = activeTrackLocked() == plusTrack_.get() && plusTrack_;
    if (wasAudible) {
        epoch_.fetch_add(1);
        stretch_->clear();
    }
    plusTrack_.reset();
    plusChannel = 0;
    plusData_ = QByteArray();
}

void PlaybackEngine::FreePlus() {
    if (loading_)
        return;
    const bool wasAudible = plusActive && plusChannel != 0;
    const int32_t pos = wasAudible ? GetSongPosition() : 0;
    {
        std::lock_guard lk(mutex_);
        releasePlusLocked();
        plusActive = false;
        if (wasAudible && minusTrack_) {
            configurePipelineLocked(true);
            seekLocked(msToFrame(pos, *minusTrack_));
        }
    }
    if (wasAudible)
        pendingMs_ = pos;
    wake_.notify_all();
    emit plusActiveChanged(false);
    emit plusAvailableChanged(false);
}

void PlaybackEngine::FreeSong() {
    if (loading_)
        return;
    {
        std::lock_guard lk(mutex_);
        plusActive = false;
        epoch_.fetch_add(1);
        playing_ = false;
        // Streams first, then the memory they read.
        minusTrack_.reset();
        plusTrack_.reset();
        minusChannel = 0;
        plusChannel = 0;
        stretch_->clear();
        stretching_ = false;
        stalled_ = false;
    }
    emit plusActiveChanged(false);
    minusData_ = QByteArray();
    plusData_ = QByteArray();
    pendingMs_ = 0;
}

void PlaybackEngine::StopSong() {
    FreeSong();
    emit songLoadedChanged(false);
}

// ---------------------------------------------------------------- transport
uint32_t PlaybackEngine::CurrentChannel() const {
    return plusActive && plusChannel != 0 ? plusChannel : minusChannel;
}

PlaybackEngine::Track *PlaybackEngine::activeTrackLocked() const {
    if (plusActive && plusTrack_)
        return plusTrack_.get();
    return minusTrack_.get();
}

void PlaybackEngine::PlaySong() {
    if (minusChannel == 0)
        return;
    playing_ = true;
}

void PlaybackEngine::PauseSong() {
    if (minusChannel == 0)
        return;
    playing_ = !playing_.load();
}

bool PlaybackEngine::IsSongPaused() { return CurrentChannel() == 0 || !playing_.load(); }

bool PlaybackEngine::IsSongActive() {
    if (CurrentChannel() == 0)
        return false;
    std::lock_guard lk(mutex_);
    return !stalled_;
}

void PlaybackEngine::SwitchPlus() {
    if (plusChannel == 0 || loading_)
        return;
    const int32_t pos = GetSongPosition();
    {
        std::lock_guard lk(mutex_);
        playing_ = false;
        plusActive = !plusActive;
        Track *t = activeTrackLocked();
        configurePipelineLocked(true);
        seekLocked(msToFrame(pos, *t));
        pendingMs_ = std::clamp<int32_t>(pos, 0, int32_t(t->length * 1000 / t->rate));
        playing_ = true;
    }
    wake_.notify_all();
    emit plusActiveChanged(plusActive);
}

int64_t PlaybackEngine::msToFrame(int32_t ms, const Track &t) const {
    const int64_t f = std::llround(double(ms) * t.rate / 1000.0);
    return std::clamp<int64_t>(f, 0, t.length);
}

int32_t PlaybackEngine::GetSongPosition() {
    Track *t = nullptr;
    {
        std::lock_guard lk(mutex_);
        t = activeTrackLocked();
    }
    if (!t || !output_)
        return t ? pendingMs_ : 0;
    const double h = output_->heardFrame();
    HeardLog::Entry e;
    if (!heard_.find(h, e) || e.epoch != epoch_.load())
        return pendingMs_; // the last seek is not heard yet
    const double offset = std::min(h - double(e.deviceFrame), double(e.frames));
    const double src = e.src + offset * e.step;
    return int32_t(std::llround(src * 1000.0 / t->rate));
}

void PlaybackEngine::SetSongPosition(int32_t ms) {
    {
        std::lock_guard lk(mutex_);
        Track *t = activeTrackLocked();
        if (!t)
            return;
        // Targets before the start or past the end land on the start or the end.
        seekLocked(msToFrame(ms, *t));
        pendingMs_ = std::clamp<int32_t>(ms, 0, int32_t(t->length * 1000 / t->rate));
    }
    wake_.notify_all();
}

void PlaybackEngine::SetLevel(int level) {
    level = std::clamp(level, 0, 100);
    songLevel = uint8_t(level);
    level_.store(float(level) / 100.0f);
}

void PlaybackEngine::SetTempo(int32_t percent) {
    songTempo = percent;
    if (minusChannel == 0)
        return;
    {
        std::lock_guard lk(mutex_);
        configurePipelineLocked(false);
    }
    wake_.notify_all();
}

void PlaybackEngine::SongEndSync() {
    std::lock_guard lk(mutex_);
    endOfTrackLocked();
}

QString PlaybackEngine::currentKind() const {
    std::lock_guard lk(mutex_);
    Track *t = activeTrackLocked();
    return t ? QString::fromLatin1(t->source->kind()) : QString();
}

float PlaybackEngine::minusGain() const {
    std::lock_guard lk(mutex_);
    return minusTrack_ ? minusTrack_->gain : 1.0f;
}

int PlaybackEngine::currentSampleRate() const {
    std::lock_guard lk(mutex_);
    Track *t = activeTrackLocked();
    return t ? t->rate : 0;
}

// ---------------------------------------------------------------- pipeline
void PlaybackEngine::configurePipelineLocked(bool restart) {
    Track *t = activeTrackLocked();
    if (!t)
        return;
    const int tempo = std::clamp(songTempo, -kTempoLimit, kTempoLimit);
    const bool need = tempo != 0 || t->rate != AudioOutput::kRate;
    if (!need) {
        // At the original tempo the stretcher is bypassed altogether (it
        // would only add its buffering); continue from the next frame due.
        if (stretching_ && !restart) {
            const int64_t pos = std::clamp<int64_t>(std::llround(producedEnd_), 0, t->length);
            decodePos_ = pos;
            t->source->seek(pos);
        }
        stretch_->clear();
        stretching_ = false;
        appliedTempo_ = 0;
        return;
    }
    if (!stretching_ || restart || stretchRate_ != t->rate) {
        stretch_->clear();
        stretch_->setSampleRate(uint(t->rate));
        stretch_->setRate(double(t->rate) / AudioOutput::kRate);
        stretchRate_ = t->rate;
        rampBase_ = double(decodePos_);
        stretching_ = true;
    }
    stretch_->setTempoChange(double(tempo));
    appliedTempo_ = tempo;
}

void PlaybackEngine::seekLocked(int64_t frame) {
    Track *t = activeTrackLocked();
    epoch_.fetch_add(1, std::memory_order_acq_rel);
    if (!t)
        return;
    frame = std::clamp<int64_t>(frame, 0, t->length);
    decodePos_ = frame;
    t->source->seek(frame);
    stretch_->clear();
    rampBase_ = double(frame);
    producedEnd_ = double(frame);
    stalled_ = false;
}

void PlaybackEngine::endOfTrackLocked() {
    Track *t = activeTrackLocked();
    if (!t)
        return;
    if (decodePos_ == 0) {
        // Nothing could be decoded from the start: the track is unplayable.
        stalled_ = true;
        return;
    }
    t->source->seek(0);
    decodePos_ = 0;
}

bool PlaybackEngine::produceLocked() {
    Track *t = activeTrackLocked();
    if (!t || stalled_ || quit_)
        return false;
    const int freeSlots = 256 - queue_.size();
    const int room = std::min(kQueueTarget - queuedFrames_.load(), freeSlots * AudioChunk::kFrames);
    if (room < AudioChunk::kFrames)
        return false;
    const uint32_t ep = epoch_.load();

    auto readStereo = [&](int want) -> int {
        const int ch = t->channels;
        float *raw = ch == 2 ? readBuf_.data() : stretchBuf_.data();
        if (ch != 2 && stretchBuf_.size() < size_t(want * ch))
            stretchBuf_.resize(size_t(want * ch));
        const int got = int(t->source->read(raw, want));
        if (got <= 0)
            return 0;
        float *dst = readBuf_.data();
        const float g = t->gain;
        if (ch == 2) {
            for (int i = 0; i < 2 * got; ++i)
                dst[i] *= g;
        } else {
            for (int i = 0; i < got; ++i) {
                const float l = raw[i * ch] * g;
                const float r = ch == 1 ? l : raw[i * ch + 1] * g;
                dst[2 * i] = l;
                dst[2 * i + 1] = r;
            }
        }
        return got;
    };

    if (!stretching_) {
        const int64_t left = t->length - decodePos_;
        if (left <= 0) {
            endOfTrackLocked();
            return !stalled_;
        }
        const int want = int(std::min<int64_t>({int64_t(room), int64_t(kBatch), left}));
        const int got = readStereo(want);
        if (got <= 0) {
            endOfTrackLocked();
            return !stalled_;
        }
        for (int off = 0; off < got; off += AudioChunk::kFrames) {
            AudioChunk &c = queue_.back();
            c.frames = std::min(AudioChunk::kFrames, got - off);
            std::memcpy(c.samples, readBuf_.data() + 2 * off, sizeof(float) * 2 * size_t(c.frames));
            c.srcStart = double(decodePos_ + off);
            c.srcStep = 1.0;
            c.epoch = ep;
            queuedFrames_.fetch_add(c.frames);
            queue_.push();
        }
        decodePos_ += got;
        producedEnd_ = double(decodePos_);
        return true;
    }

    if (stretch_->numSamples() == 0) {
        const int64_t left = t->length - decodePos_;
        if (left <= 0) {
            endOfTrackLocked();
            return !stalled_;
        }
        const int want = int(std::min<int64_t>(kBatch, left));
        const int got = readStereo(want);
        if (got <= 0) {
            endOfTrackLocked();
            return !stalled_;
        }
        if (stretchBuf_.size() < size_t(got) * 3)
            stretchBuf_.resize(size_t(got) * 3);
        float *s = stretchBuf_.data();
        for (int i = 0; i < got; ++i) {
            s[3 * i] = readBuf_[size_t(2 * i)];
            s[3 * i + 1] = readBuf_[size_t(2 * i + 1)];
            s[3 * i + 2] = float((double(decodePos_ + i) - rampBase_) * kRampScale);
        }
        stretch_->putSamples(s, uint(got));
        decodePos_ += got;
        return true;
    }

    const int want = std::min<int>(std::min<int>(room, kBatch), int(stretch_->numSamples()));
    if (stretchBuf_.size() < size_t(want) * 3)
        stretchBuf_.resize(size_t(want) * 3);
    float *s = stretchBuf_.data();
    const int got = int(stretch_->receiveSamples(s, uint(want)));
    const double nominal = double(t->rate) / AudioOutput::kRate * (1.0 + appliedTempo_ / 100.0);
    for (int off = 0; off < got; off += AudioChunk::kFrames) {
        AudioChunk &c = queue_.back();
        c.frames = std::min(AudioChunk::kFrames, got - off);
        for (int i = 0; i < c.frames; ++i) {
            c.samples[2 * i] = s[3 * (off + i)];
            c.samples[2 * i + 1] = s[3 * (off + i) + 1];
        }
        const double first = rampBase_ + double(s[3 * off + 2]) / kRampScale;
        const double last = rampBase_ + double(s[3 * (off + c.frames - 1) + 2]) / kRampScale;
        c.srcStart = first;
        c.srcStep = c.frames > 1 ? (last - first) / (c.frames - 1) : nominal;
        c.epoch = ep;
        producedEnd_ = last + c.srcStep;
        queuedFrames_.fetch_add(c.frames);
        queue_.push();
    }
    return got > 0;
}

// ---------------------------------------------------------------- real time
void PlaybackEngine::render(float *out, int frames, int64_t deviceFrame) noexcept {
    const uint32_t ep = epoch_.load(std::memory_order_acquire);
    // Audio decoded before the last seek, switch or release is never played.
    while (!queue_.empty()) {
        AudioChunk &c = queue_.front();
        if (int32_t(c.epoch - ep) >= 0)
            break;
        queuedFrames_.fetch_sub(c.frames - readOffset_);
        readOffset_ = 0;
        queue_.pop();
    }
    if (frames <= 0)
        return;
    int done = 0;
    if (playing_.load(std::memory_order_acquire)) {
        const float level = level_.load(std::memory_order_relaxed);
        while (done < frames && !queue_.empty()) {
            AudioChunk &c = queue_.front();
            if (c.epoch != ep)
                break; // made after our look at the epoch: next time
            const int take = std::min(frames - done, c.frames - readOffset_);
            const float *s = c.samples + 2 * readOffset_;
            float *d = out + 2 * done;
            for (int i = 0; i < 2 * take; ++i)
                d[i] = std::clamp(s[i] * level, -1.0f, 1.0f);
            heard_.append({deviceFrame + done, take, c.srcStart + readOffset_ * c.srcStep, c.srcStep, c.epoch});
            readOffset_ += take;
            done += take;
            queuedFrames_.fetch_sub(take);
            lastSrc_ = c.srcStart + readOffset_ * c.srcStep;
            lastEpoch_ = c.epoch;
            if (readOffset_ >= c.frames) {
                queue_.pop();
                readOffset_ = 0;
            }
        }
    }
    if (done < frames) {
        std::memset(out + 2 * done, 0, sizeof(float) * 2 * size_t(frames - done));
        double src = lastSrc_;
        uint32_t e = lastEpoch_;
        if (!queue_.empty() && queue_.front().epoch == ep) {
            const AudioChunk &c = queue_.front();
            src = c.srcStart + readOffset_ * c.srcStep;
            e = ep;
        }
        heard_.append({deviceFrame + done, frames - done, src, 0.0, e});
    }
}
