#include "playbackengine.h"

#include "audiosource.h"
#include "downmix.h"
#include "peakscan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Output frames kept decoded and stretched ahead of the real-time side
// (300 ms): a feeder held up that long by a busy machine is still heard
// without a gap.
constexpr int kQueueTarget = 13230;
// The real-time side wakes the feeder once this much of the queue is free.
constexpr int kWakeRoom = 2048;
// Frames decoded or stretched per step.
constexpr int kBatch = 1024;
// Frames handed to the stretcher per call.
constexpr int kStretchBlock = 512;
constexpr int kTempoLimit = 50;

int scanParts() {
    const unsigned hw = std::thread::hardware_concurrency();
    return int(std::clamp(hw, 1u, 4u));
}

// Cubic (Catmull-Rom) interpolation between b and c at t in [0, 1).
inline float cubic(float a, float b, float c, float d, float t) {
    return b + 0.5f * t * (c - a + t * (2.0f * a - 5.0f * b + 4.0f * c - d + t * (3.0f * (b - c) + d - a)));
}
}  // namespace

struct PlaybackEngine::Track {
    std::unique_ptr<AudioSource> source;
    float gain = 1.0f;
    uint32_t handle = 0;
    int rate = 0;
    int channels = 0;
    int64_t length = 0;
    StereoWeights weights;
};

PlaybackEngine::PlaybackEngine(QObject* parent) : QObject(parent) {
    using RB = RubberBand::RubberBandStretcher;
    stretch_ = std::make_unique<RB>(size_t(AudioOutput::kRate), 2,
                                    RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionThreadingNever);
    stretch_->setMaxProcessSize(kStretchBlock);
    readBuf_.resize(size_t(kBatch) * 2);
    stereoBuf_.resize(size_t(kBatch) * 2);
    planar_[0].resize(size_t(kBatch));
    planar_[1].resize(size_t(kBatch));
    pending_.reserve(size_t(kBatch) * 4);
}

PlaybackEngine::~PlaybackEngine() {
    // Listeners may already be gone: release quietly.
    blockSignals(true);
    if (output_) PlayerInit(false);
}

// ---------------------------------------------------------------- output
bool PlaybackEngine::PlayerInit(bool start) {
    if (start) return PlayerInit(makeDefaultOutput());
    FreeSong();
    StopSong();
    if (output_) output_->stop();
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
    if (!output) return false;
    epoch_.fetch_add(1);
    output_ = std::move(output);
    output_->start(this);
    if (output_->realTime()) startFeeder();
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
    if (!feeder_.joinable()) return;
    {
        std::lock_guard lk(mutex_);
        quit_ = true;
    }
    wakeFeeder();
    feeder_.join();
    std::lock_guard lk(mutex_);
    quit_ = false;  // an output without a clock of its own still decodes through prepare()
}

void PlaybackEngine::wakeFeeder() noexcept {
    // At most one wake-up outstanding: the feeder clears the flag before it
    // looks at the queue, so a request made meanwhile is served by that look.
    if (!wakePending_.exchange(true, std::memory_order_acq_rel)) wakeSem_.release();
}

void PlaybackEngine::feederLoop() {
    // Above the ordinary threads where the system allows it (silently not
    // otherwise): a busy machine then delays the audio last.
    requestRealtimePriority(kFeederPriority);
    for (;;) {
        {
            std::unique_lock lk(mutex_);
            if (quit_) return;
            while (feedStep(lk)) {
                // A command waiting for the lock gets it between blocks.
                lk.unlock();
                lk.lock();
            }
            if (quit_) return;
        }
        // Sleeps until the real-time side needs audio or a command changed
        // something: no polling.
        wakeSem_.acquire();
        wakePending_.store(false, std::memory_order_release);
    }
}

void PlaybackEngine::wakeOutput() {
    if (output_) output_->wake();
}

bool PlaybackEngine::wantsRender() const noexcept {
    // Paused with the last seek, load or release taken up: rendering would
    // only repeat silence.
    return playing_.load(std::memory_order_acquire) ||
           renderedEpoch_.load(std::memory_order_acquire) != epoch_.load(std::memory_order_acquire);
}

void PlaybackEngine::prepare() {
    std::unique_lock lk(mutex_);
    while (feedStep(lk)) {}
}

// ---------------------------------------------------------------- loading
std::unique_ptr<PlaybackEngine::Track> PlaybackEngine::prepareTrack(const QByteArray& data, bool normalize, float* peak,
                                                                    AudioKind kind) {
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> done{0};
    std::atomic<bool> finished{false};
    std::unique_ptr<Track> track;
    float found = 0.0f;

    QEventLoop* waiting = nullptr;
    auto work = [&] {
        auto src = openAudioSource(data.constData(), data.size(), AudioOutput::kRate, kind);
        if (src) {
            total = src->lengthFrames();
            if (normalize) found = scanPeak(*src, scanParts(), &done);
            track = std::make_unique<Track>();
            track->rate = src->sampleRate();
            track->channels = src->channels();
            track->length = src->lengthFrames();
            track->weights = stereoWeights(track->channels);
            track->source = std::move(src);
        }
        finished = true;
        // The waiting loop returns at once, not at its next progress tick.
        if (waiting) QMetaObject::invokeMethod(waiting, &QEventLoop::quit, Qt::QueuedConnection);
    };

    QCoreApplication* app = QCoreApplication::instance();
    const bool guiThread = app && QThread::currentThread() == app->thread();
    if (!normalize || !guiThread) {
        work();
    } else {
        QEventLoop loop;
        waiting = &loop;
        std::thread worker(work);
        QTimer tick;
        QElapsedTimer clock;
        clock.start();
        bool announced = false;
        tick.setInterval(40);
        connect(&tick, &QTimer::timeout, &loop, [&] {
            if (finished) return;
            if (clock.elapsed() < progressDelayMs) return;
            if (!announced) {
                announced = true;
                emit loadingStarted();
            }
            const int64_t t = total.load();
            emit loadProgress(t > 0 ? int(std::min<int64_t>(100, done.load() * 100 / t)) : 0);
        });
        tick.start();
        if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
        if (announced) emit loadingFinished();
    }
    if (track && normalize) {
        found = std::min(found, 32767.0f);
        track->gain = found > 0.0f ? 1.0f / found : 1.0f;
    }
    if (peak) *peak = found;
    return track;
}

bool PlaybackEngine::LoadSong(const QByteArray& bytes, AudioKind kind) {
    if (loading_) return false;
    {
        std::lock_guard lk(mutex_);
        plusActive = false;
    }
    emit plusAvailableChanged(false);
    FreeSong();
    if (bytes.isEmpty()) return false;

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
        postSeekLocked(0);
    }
    wakeFeeder();
    wakeOutput();
    pendingMs_ = 0;
    songLength = int32_t(length * 1000 / rate);
    emit songLengthChanged(songLength);
    SetLevel(songLevel);
    SetTempo(songTempo);
    // Loaded and paused at 0: the audible track is ready to play.
    emit songLoadedChanged(true);
    return true;
}

bool PlaybackEngine::LoadPlus(const QByteArray& bytes, AudioKind kind) {
    if (loading_ || bytes.isEmpty()) return false;
    // The decoders read the bytes in place: keep the buffer they read.
    QByteArray held = bytes;
    auto track = prepareTrack(held, false, nullptr, kind);
    if (!track) return false;
    track->handle = nextHandle_++;
    const bool audible = plusActive && plusTrack_;
    const int32_t pos = audible ? GetSongPosition() : 0;
    {
        std::lock_guard lk(mutex_);
        if (plusTrack_) releasePlusLocked();
        readBuf_.resize(std::max(readBuf_.size(), size_t(kBatch) * size_t(std::max(2, track->channels))));
        plusTrack_ = std::move(track);
        plusData_ = std::move(held);
        plusChannel = plusTrack_->handle;
        if (audible && minusTrack_) postSeekLocked(msToFrame(pos, *plusTrack_));
    }
    if (audible) pendingMs_ = pos;
    wakeFeeder();
    wakeOutput();
    emit plusAvailableChanged(plusChannel != 0);
    return true;
}

void PlaybackEngine::releasePlusLocked() {
    const bool wasAudible = activeTrackLocked() == plusTrack_.get() && plusTrack_;
    if (wasAudible) {
        epoch_.fetch_add(1);  // the caller restarts the chain on the minus
        ++pipeGen_;
    }
    plusTrack_.reset();
    plusChannel = 0;
    plusData_ = QByteArray();
}

void PlaybackEngine::FreePlus() {
    if (loading_) return;
    const bool wasAudible = plusActive && plusChannel != 0;
    const int32_t pos = wasAudible ? GetSongPosition() : 0;
    {
        std::lock_guard lk(mutex_);
        releasePlusLocked();
        plusActive = false;
        if (wasAudible && minusTrack_) postSeekLocked(msToFrame(pos, *minusTrack_));
    }
    if (wasAudible) pendingMs_ = pos;
    wakeFeeder();
    wakeOutput();
    emit plusActiveChanged(false);
    emit plusAvailableChanged(false);
}

void PlaybackEngine::FreeSong() {
    if (loading_) return;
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
        // The stretcher is the feeder's: the next seek restarts it.
        ++pipeGen_;
        seekPosted_ = false;
        tempoPosted_ = false;
        stretching_ = false;
        stalled_ = false;
        feedable_.store(false);
        segments_.clear();
        anchors_.clear();
        pending_.clear();
        pendingHead_ = 0;
        rateBuf_.clear();
    }
    wakeOutput();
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
uint32_t PlaybackEngine::CurrentChannel() const { return plusActive && plusChannel != 0 ? plusChannel : minusChannel; }

PlaybackEngine::Track* PlaybackEngine::activeTrackLocked() const {
    if (plusActive && plusTrack_) return plusTrack_.get();
    return minusTrack_.get();
}

void PlaybackEngine::PlaySong() {
    if (minusChannel == 0) return;
    playing_ = true;
    wakeOutput();
}

void PlaybackEngine::PauseSong() {
    if (minusChannel == 0) return;
    playing_ = !playing_.load();
    wakeOutput();
}

bool PlaybackEngine::IsSongPaused() { return CurrentChannel() == 0 || !playing_.load(); }

bool PlaybackEngine::IsSongActive() { return CurrentChannel() != 0 && !stalled_.load(std::memory_order_acquire); }

void PlaybackEngine::SwitchPlus() {
    if (plusChannel == 0 || loading_) return;
    const int32_t pos = GetSongPosition();
    {
        std::lock_guard lk(mutex_);
        playing_ = false;
        plusActive = !plusActive;
        Track* t = activeTrackLocked();
        postSeekLocked(msToFrame(pos, *t));
        pendingMs_ = std::clamp<int32_t>(pos, 0, int32_t(t->length * 1000 / t->rate));
        playing_ = true;
    }
    wakeFeeder();
    wakeOutput();
    emit plusActiveChanged(plusActive);
}

int64_t PlaybackEngine::msToFrame(int32_t ms, const Track& t) const {
    const int64_t f = std::llround(double(ms) * t.rate / 1000.0);
    return std::clamp<int64_t>(f, 0, t.length);
}

int32_t PlaybackEngine::GetSongPosition() { return GetSongPositionAgo(0.0); }

int32_t PlaybackEngine::GetSongPositionAgo(double agoMs) {
    // Only the GUI thread (this one) replaces the tracks or switches between
    // them; the feeder only reads them. So the track is read here without
    // the lock, and a position read never waits for the feeder's stretching.
    Track* t = activeTrackLocked();
    if (!t || !output_) return t ? pendingMs_ : 0;
    const double h = output_->heardFrame() - std::max(0.0, agoMs) * AudioOutput::kRate / 1000.0;
    HeardLog::Entry e;
    if (!heard_.find(h, e) || e.epoch != epoch_.load()) return pendingMs_;  // the last seek is not heard yet
    const double offset = std::min(h - double(e.deviceFrame), double(e.frames));
    const double src = e.src + offset * e.step;
    return int32_t(std::llround(src * 1000.0 / t->rate));
}

void PlaybackEngine::SetSongPosition(int32_t ms) {
    {
        std::lock_guard lk(mutex_);
        Track* t = activeTrackLocked();
        if (!t) return;
        // Targets before the start or past the end land on the start or the end.
        postSeekLocked(msToFrame(ms, *t));
        pendingMs_ = std::clamp<int32_t>(ms, 0, int32_t(t->length * 1000 / t->rate));
    }
    wakeFeeder();
    wakeOutput();
}

void PlaybackEngine::SetLevel(int level) {
    level = std::clamp(level, 0, 100);
    songLevel = uint8_t(level);
    level_.store(float(level) / 100.0f);
}

void PlaybackEngine::SetTempo(int32_t percent) {
    {
        std::lock_guard lk(mutex_);
        songTempo = percent;
        if (minusChannel == 0) return;
        tempoPosted_ = true;
    }
    wakeFeeder();
}

void PlaybackEngine::SongEndSync() {
    std::lock_guard lk(mutex_);
    endOfTrackLocked();
}

// Only the GUI thread replaces the tracks: these read them without the lock.
QString PlaybackEngine::currentKind() const {
    Track* t = activeTrackLocked();
    return t ? QString::fromLatin1(t->source->kind()) : QString();
}

float PlaybackEngine::minusGain() const { return minusTrack_ ? minusTrack_->gain : 1.0f; }

int PlaybackEngine::currentSampleRate() const {
    Track* t = activeTrackLocked();
    return t ? t->rate : 0;
}

// ---------------------------------------------------------------- pipeline
// Position map helpers. The segments and anchors are few (one per seek,
// tempo change or wrap still ahead of the queue), so plain scans serve.
double PlaybackEngine::mapOutputLocked(int64_t n, int64_t* segmentEnd) const {
    size_t k = 0;
    while (k + 1 < segments_.size() && segments_[k + 1].n <= n) ++k;
    if (segmentEnd) *segmentEnd = k + 1 < segments_.size() ? segments_[k + 1].n : INT64_MAX;
    const Segment& s = segments_[k];
    return s.v + double(n - s.n) * s.factor;
}

namespace {
// Anchors are ordered by u; the last one at or before u (with a margin for
// rounding) gives the source frame.
template <class Anchors>
size_t anchorAt(const Anchors& anchors, double u) {
    size_t k = 0;
    while (k + 1 < anchors.size() && double(anchors[k + 1].u) <= u + 1e-6) ++k;
    return k;
}
}  // namespace

void PlaybackEngine::startStretchLocked(double factor) {
    stretch_->reset();
    stretch_->setTimeRatio(1.0 / factor);
    stretch_->setPitchScale(1.0);
    // Silence before the first frame, and its output dropped: the stretcher's
    // output then lines up with its input from the first frame on.
    size_t pad = stretch_->getPreferredStartPad();
    std::fill(planar_[0].begin(), planar_[0].end(), 0.0f);
    std::fill(planar_[1].begin(), planar_[1].end(), 0.0f);
    const float* in[2] = {planar_[0].data(), planar_[1].data()};
    while (pad > 0) {
        const size_t n = std::min<size_t>(pad, kStretchBlock);
        stretch_->process(in, n, false);
        pad -= n;
    }
    trim_ = int64_t(stretch_->getStartDelay());
    stretching_ = true;
}

size_t PlaybackEngine::retrieveStretchedLocked() {
    // What the stretcher has ready, less the start delay still to be dropped,
    // goes to the pending output.
    const int avail = stretch_->available();
    if (avail <= 0) return 0;
    const size_t n = std::min<size_t>(size_t(avail), planar_[0].size());
    float* out[2] = {planar_[0].data(), planar_[1].data()};
    const size_t got = stretch_->retrieve(out, n);
    size_t from = 0;
    if (trim_ > 0) {
        from = std::min<size_t>(got, size_t(trim_));
        trim_ -= int64_t(from);
    }
    for (size_t i = from; i < got; ++i) {
        pending_.push_back(planar_[0][i]);
        pending_.push_back(planar_[1][i]);
    }
    stretchOut_ += int64_t(got - from);
    return got;
}

void PlaybackEngine::configurePipelineLocked(bool restart) {
    Track* t = activeTrackLocked();
    if (!t) return;
    const int tempo = std::clamp(songTempo, -kTempoLimit, kTempoLimit);
    const double factor = 1.0 + tempo / 100.0;
    if (restart || segments_.empty()) {
        // seekLocked follows and builds the chain for this factor.
        factor_ = factor;
        return;
    }
    if (factor == factor_) return;
    const int64_t pendingFrames = int64_t(pending_.size() - pendingHead_) / 2;
    if (!stretching_) {
        // The stretcher takes over from the next output-rate frame: nothing
        // queued is dropped, the position goes on where it was.
        const int64_t next = outPos_ + pendingFrames;
        startStretchLocked(factor);
        stretchOut_ = next;
        segments_.push_back({next, double(nextV_), factor});
    } else if (factor == 1.0) {
        // Back to the original tempo: what is queued plays; the stretcher's
        // own look-ahead is dropped and decoding goes on from the frame that
        // follows the queue.
        pending_.clear();
        pendingHead_ = 0;
        while (!segments_.empty() && segments_.back().n >= outPos_ && segments_.size() > 1) segments_.pop_back();
        const int64_t v = int64_t(std::ceil(mapOutputLocked(outPos_, nullptr) - 1e-9));
        nextV_ = v;
        const double u = double(v) * rho_;
        const int64_t u0 = int64_t(std::floor(u + 1e-9));
        while (anchors_.size() > 1 && anchors_.back().u > u0) anchors_.pop_back();
        const Anchor& a = anchors_[anchorAt(anchors_, double(u0))];
        streamPos_ = u0;
        rateBuf_.clear();
        rateBase_ = u0;
        decodePos_ = std::clamp<int64_t>(a.src + (u0 - a.u), 0, t->length);
        t->source->seek(decodePos_);
        stretching_ = false;
        segments_.push_back({outPos_, double(v), 1.0});
    } else {
        // Another ratio: the stretcher's output so far was made at the old one,
        // and so is what it still holds (its start delay); the new ratio is
        // heard from there on.
        while (retrieveStretchedLocked() > 0) {}
        // It holds its start delay's worth of output, less what is still to be
        // dropped after a start.
        const int64_t at = stretchOut_ + std::max<int64_t>(0, int64_t(stretch_->getStartDelay()) - trim_);
        const double v = mapOutputLocked(at, nullptr);
        stretch_->setTimeRatio(1.0 / factor);
        segments_.push_back({at, v, factor});
    }
    factor_ = factor;
}

void PlaybackEngine::postSeekLocked(int64_t frame) {
    seekFrame_ = frame;
    seekEpoch_ = epoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
    seekPosted_ = true;
    ++pipeGen_;
    stalled_ = false;
    feedable_.store(true);
}

void PlaybackEngine::applyPostedLocked() {
    if (seekPosted_) {
        seekPosted_ = false;
        tempoPosted_ = false;  // the seek builds the chain for the tempo now
        seekLocked(seekFrame_);
        feedEpoch_ = seekEpoch_;
    }
    if (tempoPosted_) {
        tempoPosted_ = false;
        configurePipelineLocked(false);
    }
}

void PlaybackEngine::seekLocked(int64_t frame) {
    Track* t = activeTrackLocked();
    if (!t) return;
    frame = std::clamp<int64_t>(frame, 0, t->length);
    rho_ = double(t->rate) / AudioOutput::kRate;
    decodePos_ = frame;
    t->source->seek(frame);
    streamPos_ = 0;
    anchors_.assign(1, Anchor{0, frame});
    rateBuf_.clear();
    rateBase_ = 0;
    nextV_ = 0;
    pending_.clear();
    pendingHead_ = 0;
    outPos_ = 0;
    const int tempo = std::clamp(songTempo, -kTempoLimit, kTempoLimit);
    factor_ = 1.0 + tempo / 100.0;
    segments_.assign(1, Segment{0, 0.0, factor_});
    stalled_ = false;
    feedable_.store(true);
    if (factor_ != 1.0) {
        startStretchLocked(factor_);
        stretchOut_ = 0;
    } else {
        stretching_ = false;
    }
}

void PlaybackEngine::endOfTrackLocked() {
    Track* t = activeTrackLocked();
    if (!t) return;
    if (decodePos_ == 0) {
        // Nothing could be decoded from the start: the track is unplayable.
        stalled_ = true;
        feedable_.store(false);
        return;
    }
    // The track goes on from its start: stream frame streamPos_ is source frame 0.
    if (!anchors_.empty() && anchors_.back().u == streamPos_)
        anchors_.back().src = 0;
    else
        anchors_.push_back({streamPos_, 0});
    t->source->seek(0);
    decodePos_ = 0;
}

int PlaybackEngine::readSourceLocked(Track& t, float* dst, int want) {
    int done = 0;
    const size_t need = size_t(kBatch) * size_t(std::max(2, t.channels));
    if (readBuf_.size() < need) readBuf_.resize(need);
    while (done < want && !stalled_) {
        const int64_t left = t.length - decodePos_;
        if (left <= 0) {
            endOfTrackLocked();
            continue;
        }
        const int n = int(std::min<int64_t>({int64_t(want - done), left, int64_t(kBatch)}));
        const int got = int(t.source->read(readBuf_.data(), n));
        if (got <= 0) {
            // A decoding error ends the track here.
            endOfTrackLocked();
            continue;
        }
        downmixToStereo(readBuf_.data(), got, t.weights, t.gain, dst + 2 * done);
        done += got;
        decodePos_ += got;
        streamPos_ += got;
    }
    return done;
}

int PlaybackEngine::pullStereoLocked(Track& t, float* dst, int want) {
    if (rho_ == 1.0) {
        const int got = readSourceLocked(t, dst, want);
        nextV_ += got;
        return got;
    }
    // Output-rate frame v sits at stream frame v * rho: cubic interpolation
    // between the four source frames around it.
    int made = 0;
    while (made < want) {
        const double u = double(nextV_) * rho_;
        const int64_t iu = int64_t(std::floor(u));
        const float fr = float(u - double(iu));
        const int64_t i = iu - rateBase_;
        const int64_t have = int64_t(rateBuf_.size() / 2);
        if (i + 2 >= have) {
            const int k = std::max<int>(int(i + 3 - have), kBatch / 2);
            rateBuf_.resize(size_t(have + k) * 2);
            const int got = readSourceLocked(t, rateBuf_.data() + 2 * have, k);
            rateBuf_.resize(size_t(have + got) * 2);
            if (got <= 0) break;
            continue;
        }
        const float* b = rateBuf_.data();
        const int64_t i0 = std::max<int64_t>(i - 1, 0);
        for (int c = 0; c < 2; ++c)
            dst[2 * made + c] = cubic(b[2 * i0 + c], b[2 * i + c], b[2 * (i + 1) + c], b[2 * (i + 2) + c], fr);
        ++made;
        ++nextV_;
    }
    // Keep one frame before the next one used.
    const int64_t drop = int64_t(std::floor(double(nextV_) * rho_)) - 1 - rateBase_;
    if (drop > kBatch) {
        rateBuf_.erase(rateBuf_.begin(), rateBuf_.begin() + 2 * drop);
        rateBase_ += drop;
    }
    return made;
}

bool PlaybackEngine::fillPendingLocked(Track& t, std::unique_lock<std::mutex>& lk) {
    if (pendingHead_ > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(pendingHead_));
        pendingHead_ = 0;
    }
    if (!stretching_) {
        const size_t at = pending_.size();
        pending_.resize(at + size_t(kBatch) * 2);
        const int got = pullStereoLocked(t, pending_.data() + at, kBatch);
        pending_.resize(at + size_t(std::max(0, got)) * 2);
        return got > 0;
    }
    if (stretch_->available() > 0) return retrieveStretchedLocked() > 0;
    if (stereoBuf_.size() < size_t(kStretchBlock) * 2) stereoBuf_.resize(size_t(kStretchBlock) * 2);
    const int got = pullStereoLocked(t, stereoBuf_.data(), kStretchBlock);
    if (got <= 0) return false;
    for (int i = 0; i < got; ++i) {
        planar_[0][size_t(i)] = stereoBuf_[size_t(2 * i)];
        planar_[1][size_t(i)] = stereoBuf_[size_t(2 * i + 1)];
    }
    const float* in[2] = {planar_[0].data(), planar_[1].data()};
    // Stretching is the costly part: the lock is free meanwhile, so a
    // command never waits for it. Only this thread touches the stretcher;
    // a command that restarted the chain meanwhile voids this input (the
    // seek it left restarts the stretcher).
    const uint64_t gen = pipeGen_;
    lk.unlock();
    stretch_->process(in, size_t(got), false);
    lk.lock();
    return gen == pipeGen_;
}

void PlaybackEngine::queuePendingLocked(int room) {
    const uint32_t ep = feedEpoch_;
    while (room >= AudioChunk::kFrames && !queue_.full()) {
        const int64_t have = int64_t(pending_.size() - pendingHead_) / 2;
        if (have <= 0) break;
        int64_t segEnd = INT64_MAX;
        const double v = mapOutputLocked(outPos_, &segEnd);
        size_t k = 0;
        while (k + 1 < segments_.size() && segments_[k + 1].n <= outPos_) ++k;
        const double f = segments_[k].factor;
        const double u = v * rho_;
        int64_t len = std::min<int64_t>({int64_t(AudioChunk::kFrames), have, segEnd - outPos_});
        const size_t a = anchorAt(anchors_, u);
        if (a + 1 < anchors_.size()) {
            // The frame where the stream reaches the next anchor starts a chunk.
            const double steps = (double(anchors_[a + 1].u) / rho_ - v) / f;
            const int64_t cross = outPos_ + std::max<int64_t>(1, int64_t(std::ceil(steps - 1e-9)));
            len = std::min(len, cross - outPos_);
        }
        AudioChunk& c = queue_.back();
        c.frames = int(len);
        std::memcpy(c.samples, pending_.data() + pendingHead_, sizeof(float) * 2 * size_t(len));
        c.srcStart = double(anchors_[a].src) + (u - double(anchors_[a].u));
        c.srcStep = f * rho_;
        c.epoch = ep;
        queuedFrames_.fetch_add(c.frames);
        queue_.push();
        pendingHead_ += size_t(2 * len);
        outPos_ += len;
        room -= int(len);
    }
    // What is behind the queue is no longer needed.
    while (segments_.size() > 1 && segments_[1].n <= outPos_) segments_.erase(segments_.begin());
    if (!segments_.empty()) {
        const double u = mapOutputLocked(outPos_, nullptr) * rho_;
        while (anchors_.size() > 1 && double(anchors_[1].u) <= u + 1e-6) anchors_.erase(anchors_.begin());
    }
}

bool PlaybackEngine::feedStep(std::unique_lock<std::mutex>& lk) {
    if (quit_) return false;
    applyPostedLocked();
    Track* t = activeTrackLocked();
    if (!t || stalled_ || segments_.empty()) return false;
    const int freeSlots = 256 - queue_.size();
    const int room = std::min(kQueueTarget - queuedFrames_.load(), freeSlots * AudioChunk::kFrames);
    if (room < AudioChunk::kFrames) return false;
    if (pending_.size() - pendingHead_ < size_t(2 * AudioChunk::kFrames)) {
        const uint64_t gen = pipeGen_;
        const bool made = fillPendingLocked(*t, lk);
        if (gen != pipeGen_ || quit_) return !quit_;  // a command changed the chain meanwhile: start over
        if (!made && pending_.size() == pendingHead_) return false;
    }
    queuePendingLocked(room);
    return true;
}

// ---------------------------------------------------------------- real time
void PlaybackEngine::render(float* out, int frames, int64_t deviceFrame) noexcept {
    const uint32_t ep = epoch_.load(std::memory_order_acquire);
    if (frames > 0) renderedEpoch_.store(ep, std::memory_order_release);
    // Audio decoded before the last seek, switch or release is never played.
    while (!queue_.empty()) {
        AudioChunk& c = queue_.front();
        if (int32_t(c.epoch - ep) >= 0) break;
        queuedFrames_.fetch_sub(c.frames - readOffset_);
        readOffset_ = 0;
        queue_.pop();
    }
    if (frames <= 0) return;
    // The feeder sleeps until it is needed: wake it once the queue has room
    // for a good batch (also after a seek emptied it while paused).
    if (feedable_.load(std::memory_order_relaxed) &&
        queuedFrames_.load(std::memory_order_relaxed) < kQueueTarget - kWakeRoom)
        wakeFeeder();
    int done = 0;
    if (playing_.load(std::memory_order_acquire)) {
        const float level = level_.load(std::memory_order_relaxed);
        while (done < frames && !queue_.empty()) {
            AudioChunk& c = queue_.front();
            if (c.epoch != ep) break;  // made after our look at the epoch: next time
            const int take = std::min(frames - done, c.frames - readOffset_);
            const float* s = c.samples + 2 * readOffset_;
            float* d = out + 2 * done;
            for (int i = 0; i < 2 * take; ++i) d[i] = std::clamp(s[i] * level, -1.0f, 1.0f);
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
            const AudioChunk& c = queue_.front();
            src = c.srcStart + readOffset_ * c.srcStep;
            e = ep;
        }
        heard_.append({deviceFrame + done, frames - done, src, 0.0, e});
    }
}
