// The song container reader over arbitrary bytes.
#include "eprofile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TEProFile f;
    try {
        f.loadEproBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz.pro+"));
    } catch (const UserError&) {
        return 0;
    }
    size_t sum = 0;
    for (int t = 0; t < 256; ++t) {
        const QByteArrayView v = f.GetBlockData(TTipBlock(t));
        // Touch the first and last byte of every block handed out.
        if (!v.isEmpty()) sum += uint8_t(v.front()) + uint8_t(v.back());
    }
    (void)f.trailerLength();
    try {
        sum += size_t(f.GetSongText().size());
    } catch (const UserError&) {}
    return sum == size_t(-1) ? 1 : 0;
}
