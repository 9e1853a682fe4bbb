// Feeds arbitrary bytes to the decoders: open, read a little, seek, read again.
#include "audiosource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto src = openAudioSource(reinterpret_cast<const char*>(data), int64_t(size));
    if (!src) return 0;
    const int ch = src->channels();
    if (ch < 1 || ch > 64) __builtin_trap();
    std::vector<float> buf(size_t(ch) * 4096);
    int64_t total = 0;
    for (int i = 0; i < 64; ++i) {
        const int64_t n = src->read(buf.data(), 4096);
        if (n < 0 || n > 4096) __builtin_trap();
        if (n == 0) break;
        total += n;
    }
    src->seek(src->lengthFrames() / 2);
    src->read(buf.data(), 4096);
    src->seek(src->lengthFrames() + 1000);
    src->read(buf.data(), 4096);
    return 0;
}
