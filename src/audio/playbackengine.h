#pragma once
// The playback engine: the backing track ("минус") and the vocal track
// ("плюс") of a song, exactly one of them audible, positions in the recording's
// own milliseconds, tempo without pitch change, output level, optional peak
// normalisation of the minus and endless repetition.
//
// Threads: every operation runs on the GUI thread. A feeder thread decodes
// and stretches ahead (about 300 ms of output) into a lock-free queue and
// sleeps until the queue runs low or a command changes something; the
// output's real-time thread only copies from that queue, wakes the feeder
// when it needs more, and logs which source frame each output block came
// from, so the GUI can tell which sample is being heard. Position reads and
// state queries take no lock. Commands take the engine's mutex only briefly:
// the feeder holds it to decode a block and to hand output on, never while it
// stretches, and seeks and tempo changes are left for the feeder to carry out
// (only the feeder touches the stretcher). The real-time thread never takes
// the mutex.
//
// The chain: decoder -> down-mix to stereo and gain -> resampling to the
// output rate (cubic, only for other rates) -> time stretch (Rubber Band R3,
// only at a tempo other than 0) -> queue. Which source frame every output
// frame plays is known exactly: the resampler and the stretcher map time
// linearly, so the map is kept as segments (output frame, 44.1 kHz frame,
// factor) and anchors for the jumps of the endless repetition.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "audioqueue.h"
#include "audiooutput.h"
#include "audiosource.h"
#include "songclock.h"

class AudioSource;
namespace RubberBand {
class RubberBandStretcher;
}

class PlaybackEngine : public QObject, public SongClock, private RenderSink {
    Q_OBJECT
public:
    explicit PlaybackEngine(QObject* parent = nullptr);
    ~PlaybackEngine() override;

    // true: open the default output (see makeDefaultOutput; never fails);
    // false: release the song and close the output.
    bool PlayerInit(bool start);
    // Opens with the given output (tests and benchmarks use ManualClockOutput).
    bool PlayerInit(std::unique_ptr<AudioOutput> output);

    // Releases the current song, loads the minus from its encoded bytes (the
    // whole file; `kind` says what its name suggests) and leaves it paused at
    // 0. True when playback could be started; false, with nothing loaded, for
    // bytes that are no audio (empty bytes only release the song).
    // Decoding for the normalisation runs on worker threads; meanwhile the
    // GUI's events are processed (user input excluded) and loadProgress is
    // emitted once loading has taken more than about half a second.
    bool LoadSong(const QByteArray& bytes, AudioKind kind = AudioKind::Any);
    // Loads the plus of the loaded minus from its encoded bytes, replacing a
    // plus held before. False (the held plus kept) for bytes that are no audio.
    bool LoadPlus(const QByteArray& bytes, AudioKind kind = AudioKind::Any);
    void FreeSong();
    void StopSong();
    // Resumes the audible track; does nothing when no song is loaded (the
    // owner of the song reloads it: see hasSong).
    void PlaySong();
    void PauseSong();
    void SwitchPlus();
    // Releases the plus only (the command that clears the plus data).
    void FreePlus();
    uint32_t CurrentChannel() const;
    bool hasSong() const { return minusChannel != 0; }

    int32_t GetSongPosition() override;
    // The heard position `agoMs` ago: the device frame heard then, through the
    // same exact map (across seeks and tempo changes since).
    int32_t GetSongPositionAgo(double agoMs) override;
    void SetSongPosition(int32_t ms) override;
    void SetLevel(int level);
    void SetTempo(int32_t percent);
    bool IsSongActive() override;
    bool IsSongPaused() override;
    // End of the audible track: it continues from 0. Called on the feeder
    // thread when decoding reaches the end; harmless when nothing is loaded.
    void SongEndSync();

    // The settings value Normalize, read when a song is loaded.
    std::function<bool()> normalizeSetting;
    // How long loading runs before loadingStarted/loadProgress are reported.
    int progressDelayMs = 500;

    // ---- state (other commands read some of it directly; only the engine
    // writes it: the feeder thread reads plusActive under the engine's lock)
    uint32_t minusChannel = 0;
    uint32_t plusChannel = 0;
    bool plusActive = false;
    uint8_t songLevel = 50;
    int32_t songTempo = 0;
    float peakLevel = 0.0f;
    int32_t songLength = 0;  // length of the minus in ms

    // The encoded bytes being played (empty when nothing is loaded).
    const QByteArray& minusData() const { return minusData_; }
    const QByteArray& plusData() const { return plusData_; }

    AudioOutput* output() const { return output_.get(); }
    // Decoder kind of the audible track ("mp3", "sndfile", "module"), for tests and tools.
    QString currentKind() const;
    // Gain applied to the minus before the tempo stage (1 without normalisation).
    float minusGain() const;
    // Sample rate of the audible track's recording.
    int currentSampleRate() const;

signals:
    void songLengthChanged(int32_t ms);       // SongTrackBar's maximum (set with Tag 1)
    void plusAvailableChanged(bool enabled);  // ButtonPlus and NDeletePlusInfo enabled
    void plusActiveChanged(bool plusActive);  // ButtonPlus caption: "-" / "+"
    void songLoadedChanged(bool loaded);      // the video window's SetPlaySong
    void loadingStarted();
    void loadProgress(int percent);  // shown once loading lasts
    void loadingFinished();

private:
    struct Track;

    // RenderSink
    void render(float* out, int frames, int64_t deviceFrame) noexcept override;
    void prepare() override;
    bool wantsRender() const noexcept override;
    void wakeOutput();

    std::unique_ptr<Track> prepareTrack(const QByteArray& data, bool normalize, float* peak, AudioKind kind);
    Track* activeTrackLocked() const;
    void configurePipelineLocked(bool restart);
    size_t retrieveStretchedLocked();
    void seekLocked(int64_t frame);
    // GUI side: the feeder seeks to `frame` before its next block; the
    // audio queued until then is not played (a new epoch).
    void postSeekLocked(int64_t frame);
    void applyPostedLocked();
    // One block of the feeder's work; the lock is released while stretching.
    bool feedStep(std::unique_lock<std::mutex>& lk);
    void endOfTrackLocked();
    void feederLoop();
    void startFeeder();
    void stopFeeder();
    void wakeFeeder() noexcept;
    void releasePlusLocked();
    int64_t msToFrame(int32_t ms, const Track& t) const;

    // Pipeline steps (all under mutex_).
    int readSourceLocked(Track& t, float* dst, int want);
    int pullStereoLocked(Track& t, float* dst, int want);
    void startStretchLocked(double factor);
    bool fillPendingLocked(Track& t, std::unique_lock<std::mutex>& lk);
    void queuePendingLocked(int room);
    double mapOutputLocked(int64_t n, int64_t* segmentEnd) const;

    std::unique_ptr<AudioOutput> output_;
    std::unique_ptr<Track> minusTrack_;
    std::unique_ptr<Track> plusTrack_;
    uint32_t nextHandle_ = 1;
    bool loading_ = false;
    QByteArray minusData_;
    QByteArray plusData_;

    // Pipeline, guarded by mutex_ (GUI and feeder).
    mutable std::mutex mutex_;
    std::thread feeder_;
    bool quit_ = false;
    std::counting_semaphore<> wakeSem_{0};
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> feedable_{false};  // a track is set up and can be decoded

    // The position map. Output frame n (counted from the last seek) plays the
    // 44.1 kHz frame v = segment.v + (n - segment.n) * segment.factor; stream
    // frame u = v * rho_ counts source frames decoded since the seek; anchors
    // give the source frame of stream frames (a new one at every wrap from
    // the end of the track to its start).
    struct Segment {
        int64_t n;
        double v;
        double factor;
    };
    struct Anchor {
        int64_t u;
        int64_t src;
    };
    std::vector<Segment> segments_;
    std::vector<Anchor> anchors_;
    double rho_ = 1.0;     // source frames per output-rate frame
    double factor_ = 1.0;  // tempo factor in the chain now
    bool stretching_ = false;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretch_;
    int64_t trim_ = 0;        // stretcher output still to drop after a start
    int64_t stretchOut_ = 0;  // n of the next frame the stretcher will give
    // Source side.
    int64_t decodePos_ = 0;  // next source frame to decode
    int64_t streamPos_ = 0;  // u of the next source frame to decode
    std::atomic<bool> stalled_{false};
    // Commands left for the feeder (under mutex_).
    bool seekPosted_ = false;
    int64_t seekFrame_ = 0;
    uint32_t seekEpoch_ = 0;
    bool tempoPosted_ = false;
    // Counts every restart of the chain by a command: stretcher input made
    // before one is void.
    uint64_t pipeGen_ = 0;
    // Epoch the feeder stamps its chunks with (the last seek it carried out).
    uint32_t feedEpoch_ = 0;
    // Resampler: source frames from rateBase_ on (stereo), and the next v.
    std::vector<float> rateBuf_;
    int64_t rateBase_ = 0;
    int64_t nextV_ = 0;  // v of the next output-rate frame to make
    // Output frames made but not queued yet (stereo), first one is frame outPos_.
    std::vector<float> pending_;
    size_t pendingHead_ = 0;
    int64_t outPos_ = 0;
    // Scratch.
    std::vector<float> readBuf_;
    std::vector<float> stereoBuf_;
    std::vector<float> planar_[2];

    // Shared with the real-time side.
    std::atomic<uint32_t> epoch_{1};
    std::atomic<bool> playing_{false};
    std::atomic<float> level_{0.5f};
    std::atomic<int> queuedFrames_{0};
    ChunkQueue<256> queue_;
    HeardLog heard_;
    // Real-time side only.
    int readOffset_ = 0;
    double lastSrc_ = 0.0;
    uint32_t lastEpoch_ = 0;
    std::atomic<uint32_t> renderedEpoch_{0};  // the epoch the real-time side last took up

    // GUI side: position reported until the last seek is heard.
    int32_t pendingMs_ = 0;
};
