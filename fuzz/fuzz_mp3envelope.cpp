// Fuzzes the lyrics envelope reader: any LYR field text, and any bytes as the
// compressed part of an "emz" envelope.
#include "cp1251.h"
#include "mp3lyrics.h"

#include <cstdint>
#include <cstdlib>

using namespace mp3lyrics;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArrayView rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString text = cp1251::decode(rest);
    try {
        switch (data[0] % 3) {
        case 0: {  // the field as stored
            const QString r = openEnvelope(text, "f");
            if (!r.isEmpty() && r.left(6).toUpper() != "QUINDO") std::abort();
            break;
        }
        case 1:  // an envelope whose compressed part is arbitrary
            (void)openEnvelope(wideBase64("emz" + text, Base64Direction::Encode), "f");
            break;
        default: {  // every text survives compression, every text base64
            if (decompressAnsiText(compressAnsiText(text)) != text) std::abort();
            QString wide;
            for (qsizetype i = 0; i + 1 < rest.size(); i += 2)
                wide += QChar(char16_t(uchar(rest[i]) | (uchar(rest[i + 1]) << 8)));
            if (wideBase64(wideBase64(wide, Base64Direction::Encode), Base64Direction::Decode) != wide) std::abort();
            break;
        }
        }
    } catch (const UserError&) {}
    return 0;
}
