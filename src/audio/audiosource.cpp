/*
 * Wraps three decoding libraries behind AudioSource, each reading an encoded file straight from
 * the caller's memory block through a MemoryCursor. Each decoder class is built unopened, and its
 * open() sets up the library and checks rate, channels and length; the open*Source factories
 * return it only when open() succeeds. clone() repeats that open on the same bytes, giving a
 * second decoder with its own position. openAudioSource picks which decoders to try, and in what
 * order, from a kind hint and the first bytes.
 */
#include "audiosource.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <mpg123.h>
#include <sndfile.h>
#include <libopenmpt/libopenmpt.h>

namespace {

// ---------------------------------------------------------------- memory reader
struct MemoryCursor {
    const char* data = nullptr;
    int64_t size = 0;
    int64_t pos = 0;

    // Copies at most what is left and returns the count; it returns 0 at the end or for n <= 0,
    // which the libraries read as end of file.
    int64_t read(void* buf, int64_t n) {
        if (n <= 0 || pos >= size) return 0;
        const int64_t take = std::min(n, size - pos);
        std::memcpy(buf, data + pos, size_t(take));
        pos += take;
        return take;
    }
    int64_t seek(int64_t off, int whence) {
        // An unknown whence yields -1 below; a target before 0 or past size is refused and leaves
        // pos alone, while exactly size (the end) is allowed.
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos : size;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
        const int64_t target = base + off;
        if (target < 0 || target > size) return -1;
        pos = target;
        return pos;
    }
};

// ---------------------------------------------------------------- MP3 (libmpg123)
void mpg123Startup() {
    // mpg123_init runs once per process, even when several threads open or clone decoders at the
    // same time.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// Reader callbacks: the handle is the MemoryCursor given to mpg123_open_handle, and the cursor's
// -1 becomes the library's seek error.
mpg123_ssize_t mpgRead(void* handle, void* buf, size_t n) {
    return mpg123_ssize_t(static_cast<MemoryCursor*>(handle)->read(buf, int64_t(n)));
}
off_t mpgSeek(void* handle, off_t off, int whence) {
    return off_t(static_cast<MemoryCursor*>(handle)->seek(int64_t(off), whence));
}

class Mp3Source final : public AudioSource {
public:
    // Only keeps the pointer and size; the decoder itself is set up in open().
    Mp3Source(const char* data, int64_t size) { cursor_ = {data, size, 0}; }
    ~Mp3Source() override {
        if (mh_) {
            mpg123_close(mh_);
            mpg123_delete(mh_);
        }
    }

    bool open() {
        mpg123Startup();
        int err = 0;
        // On any failure below, the handle stays in mh_ and the destructor frees it.
        mh_ = mpg123_new(nullptr, &err);
        if (!mh_) return false;
        mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
        // After a seek, decode enough earlier frames to refill the bit
        // reservoir: at the lowest VBR bitrates its 511 bytes reach back
        // several frames, and too few give wrong samples after the seek.
        mpg123_param(mh_, MPG123_PREFRAMES, 12, 0.0);
        // Only float output, in whatever rate and channel count the file has.
        mpg123_format_none(mh_);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        // Every rate the library supports is enabled, only as 32-bit float, so getformat below
        // reports the file's own rate and channel count with float output.
        for (size_t i = 0; i < count; ++i)
            mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        // No cleanup callback: cursor_ is a member and the handle keeps its address, so the object
        // has to stay where it is while open.
        if (mpg123_replace_reader_handle(mh_, mpgRead, mpgSeek, nullptr) != MPG123_OK) return false;
        if (mpg123_open_handle(mh_, &cursor_) != MPG123_OK) return false;
        // The scan walks every frame header once: exact length and a complete
        // seek index, so that seeks in VBR files land on the right sample.
        if (mpg123_scan(mh_) != MPG123_OK) return false;
        long rate = 0;
        int enc = 0;
        if (mpg123_getformat(mh_, &rate, &channels_, &enc) != MPG123_OK) return false;
        // Only mono and stereo are kept, so read() can size a frame as channels_ floats.
        if (enc != MPG123_ENC_FLOAT_32 || rate <= 0 || channels_ < 1 || channels_ > 2) return false;
        rate_ = int(rate);
        // Known exactly after the scan; zero or negative means no usable length.
        const off_t len = mpg123_length(mh_);
        if (len <= 0) return false;
        length_ = int64_t(len);
        return true;
    }

    int sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }
    int64_t lengthFrames() const override { return length_; }
    const char* kind() const override { return "mp3"; }

    bool seek(int64_t frame) override {
        // Positions past the end are clamped to length_; ended_ is cleared so read() decodes again
        // after the track ended.
        frame = std::clamp<int64_t>(frame, 0, length_);
        ended_ = false;
        return mpg123_seek(mh_, off_t(frame), SEEK_SET) >= 0;
    }

    int64_t read(float* out, int64_t frames) override {
        if (ended_ || frames <= 0) return 0;
        const size_t frameBytes = sizeof(float) * size_t(channels_);
        unsigned char* dst = reinterpret_cast<unsigned char*>(out);
        // Counts in bytes: for stereo a frame is 8 bytes, so a request for 128 frames wants 1024.
        size_t want = size_t(frames) * frameBytes, got = 0;
        while (got < want) {
            size_t done = 0;
            const int rc = mpg123_read(mh_, dst + got, want - got, &done);
            got += done;
            if (rc == MPG123_NEW_FORMAT || rc == MPG123_OK) continue;
            // MPG123_DONE or an error: the track ends here.
            ended_ = true;
            break;
        }
        // Whole frames only: a trailing partial frame is left out of the count. Once ended_ is
        // set, calls return 0 until seek().
        return int64_t(got / frameBytes);
    }

    std::unique_ptr<AudioSource> clone() const override {
        // Opens a fresh handle on the same bytes, scan included, so the copy seeks and reads on
        // its own; null if that open fails.
        auto copy = std::make_unique<Mp3Source>(cursor_.data, cursor_.size);
        if (!copy->open()) return nullptr;
        return copy;
    }

private:
    MemoryCursor cursor_;
    mpg123_handle* mh_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    int64_t length_ = 0;
    bool ended_ = false;
};

// ---------------------------------------------------------------- libsndfile
sf_count_t sfLength(void* h) { return static_cast<MemoryCursor*>(h)->size; }
sf_count_t sfSeek(sf_count_t off, int whence, void* h) { return static_cast<MemoryCursor*>(h)->seek(off, whence); }
sf_count_t sfRead(void* buf, sf_count_t n, void* h) { return static_cast<MemoryCursor*>(h)->read(buf, n); }
// Files are only opened for reading, so writes always report 0 bytes.
sf_count_t sfWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t sfTell(void* h) { return static_cast<MemoryCursor*>(h)->pos; }

class SndfileSource final : public AudioSource {
public:
    SndfileSource(const char* data, int64_t size) { cursor_ = {data, size, 0}; }
    ~SndfileSource() override {
        if (sf_) sf_close(sf_);
    }

    bool open() {
        // The callbacks go in SF_VIRTUAL_IO's order: length, seek, read, write, tell.
        SF_VIRTUAL_IO io{sfLength, sfSeek, sfRead, sfWrite, sfTell};
        // info_ is zeroed first, as libsndfile expects when opening for reading.
        std::memset(&info_, 0, sizeof info_);
        sf_ = sf_open_virtual(&io, SFM_READ, &info_, &cursor_);
        if (!sf_) return false;
        // MPEG goes through libmpg123, which seeks exactly after its scan.
        if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return false;
        // A track with no rate, no frames or no seeking is refused; sf_ is closed by the
        // destructor either way.
        if (info_.samplerate <= 0 || info_.channels < 1 || info_.frames <= 0 || !info_.seekable) return false;
        return true;
    }

    int sampleRate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    int64_t lengthFrames() const override { return info_.frames; }
    const char* kind() const override { return "sndfile"; }
    bool seek(int64_t frame) override {
        frame = std::clamp<int64_t>(frame, 0, info_.frames);
        return sf_seek(sf_, frame, SEEK_SET) >= 0;
    }
    int64_t read(float* out, int64_t frames) override {
        if (frames <= 0) return 0;
        const sf_count_t n = sf_readf_float(sf_, out, frames);
        if (n <= 0) return 0;
        // Float files may hold NaN or infinities: they are silence here, so
        // neither the output nor the peak scan sees them.
        const int64_t count = int64_t(n) * info_.channels;
        for (int64_t i = 0; i < count; ++i)
            if (!std::isfinite(out[i])) out[i] = 0.0f;
        return int64_t(n);
    }
    std::unique_ptr<AudioSource> clone() const override {
        auto copy = std::make_unique<SndfileSource>(cursor_.data, cursor_.size);
        if (!copy->open()) return nullptr;
        return copy;
    }

private:
    MemoryCursor cursor_;
    SF_INFO info_{};
    SNDFILE* sf_ = nullptr;
};

// ---------------------------------------------------------------- tracker modules
void openmptQuiet(const char*, void*) {}

class ModuleSource final : public AudioSource {
public:
    // Modules are rendered at the caller's rate, not at a rate taken from the file.
    ModuleSource(const char* data, int64_t size, int rate) : data_(data), size_(size), rate_(rate) {}
    ~ModuleSource() override {
        if (mod_) openmpt_module_destroy(mod_);
    }
    bool open() {
        mod_ = openmpt_module_create_from_memory2(data_, size_t(size_), openmptQuiet, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr);
        if (!mod_) return false;
        // Our engine loops by itself; the module plays once.
        openmpt_module_set_repeat_count(mod_, 0);
        const double seconds = openmpt_module_get_duration_seconds(mod_);
        if (!(seconds > 0.0)) return false;
        // Truncated to whole frames: 90.5 s at 44100 Hz gives 3991050.
        length_ = int64_t(seconds * rate_);
        return length_ > 0;
    }
    int sampleRate() const override { return rate_; }
    int channels() const override { return 2; }
    int64_t lengthFrames() const override { return length_; }
    const char* kind() const override { return "module"; }
    bool seek(int64_t frame) override {
        frame = std::clamp<int64_t>(frame, 0, length_);
        // libopenmpt seeks by seconds; pos_ takes the clamped frame, and read() counts on from it.
        openmpt_module_set_position_seconds(mod_, double(frame) / rate_);
        pos_ = frame;
        return true;
    }
    int64_t read(float* out, int64_t frames) override {
        // Never reads past length_, even where the module would render further; at the end frames
        // is 0 and the loop does not run.
        frames = std::min(frames, length_ - pos_);
        int64_t done = 0;
        while (done < frames) {
            const size_t n =
                openmpt_module_read_interleaved_float_stereo(mod_, rate_, size_t(frames - done), out + 2 * done);
            // A read of 0 frames means the module ended; the shorter count is returned.
            if (n == 0) break;
            done += int64_t(n);
        }
        pos_ += done;
        return done;
    }
    std::unique_ptr<AudioSource> clone() const override {
        auto copy = std::make_unique<ModuleSource>(data_, size_, rate_);
        if (!copy->open()) return nullptr;
        return copy;
    }

private:
    const char* data_;
    int64_t size_;
    int rate_;
    openmpt_module* mod_ = nullptr;
    int64_t length_ = 0;
    int64_t pos_ = 0;
};

bool moduleHeaderRecognised(const char* data, int64_t size) {
    // The whole block serves as the header and its size as the file size; only a definite success
    // counts, not a result that asks for more data.
    const int rc = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, data, size_t(size),
                                             uint64_t(size), openmptQuiet, nullptr, nullptr, nullptr, nullptr, nullptr);
    return rc == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

}  // namespace

std::unique_ptr<AudioSource> openMp3Source(const char* data, int64_t size) {
    // Each factory returns null for a null or empty block or a failed open; the half-opened
    // decoder is then freed by the unique_ptr.
    if (!data || size <= 0) return nullptr;
    auto s = std::make_unique<Mp3Source>(data, size);
    if (!s->open()) return nullptr;
    return s;
}

std::unique_ptr<AudioSource> openSndfileSource(const char* data, int64_t size) {
    if (!data || size <= 0) return nullptr;
    auto s = std::make_unique<SndfileSource>(data, size);
    if (!s->open()) return nullptr;
    return s;
}

std::unique_ptr<AudioSource> openModuleSource(const char* data, int64_t size, int rate) {
    if (!data || size <= 0 || rate <= 0) return nullptr;
    auto s = std::make_unique<ModuleSource>(data, size, rate);
    if (!s->open()) return nullptr;
    return s;
}

AudioKind audioKindForExtension(const QString& extension) {
    // Case is ignored and one leading dot dropped: ".WAV" becomes "wav" and gives Sndfile.
    QString ext = extension.toLower();
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    if (ext == QLatin1String("mp3") || ext == QLatin1String("mp2") || ext == QLatin1String("mpga"))
        return AudioKind::Mp3;
    static const char* const sndfile[] = {"wav", "wave", "flac", "ogg", "oga", "aif", "aiff", "au", "w64", "caf"};
    for (const char* e : sndfile)
        if (ext == QLatin1String(e)) return AudioKind::Sndfile;
    static const char* const modules[] = {"mod", "xm", "it", "s3m", "mptm", "mo3", "umx"};
    for (const char* e : modules)
        if (ext == QLatin1String(e)) return AudioKind::Module;
    return AudioKind::Any;
}

std::unique_ptr<AudioSource> openAudioSource(const char* data, int64_t size, int moduleRate, AudioKind kind) {
    if (!data || size <= 0) return nullptr;
    switch (kind) {
    case AudioKind::Mp3:
        // libmpg123 finds frames in almost any bytes: it goes first only when
        // the bytes start like MP3 (below), never on the name alone.
        break;
    case AudioKind::Sndfile:
        // A Sndfile or Module kind that fails here is tried again below, at its usual place in the
        // order.
        if (auto s = openSndfileSource(data, size)) return s;
        break;
    case AudioKind::Module:
        if (auto s = openModuleSource(data, size, moduleRate)) return s;
        break;
    case AudioKind::Any: break;
    }
    // MP3 (an ID3v2 tag or a frame sync first) goes straight to libmpg123.
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    const bool mp3Start =
        (size >= 3 && std::memcmp(data, "ID3", 3) == 0) || (size >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0);
    if (mp3Start)
        if (auto s = openMp3Source(data, size)) return s;
    if (auto s = openSndfileSource(data, size)) return s;
    // Probed once: the result decides both whether modules come before MP3 and whether the last
    // attempt is still needed.
    const bool moduleHeader = moduleHeaderRecognised(data, size);
    if (moduleHeader)
        if (auto s = openModuleSource(data, size, moduleRate)) return s;
    // Skipped when MP3 was already tried above; for bytes starting with "ID3" and no module header
    // the order is MP3, libsndfile, then module.
    if (!mp3Start)
        if (auto s = openMp3Source(data, size)) return s;
    if (!moduleHeader)
        if (auto s = openModuleSource(data, size, moduleRate)) return s;
    return nullptr;
}
