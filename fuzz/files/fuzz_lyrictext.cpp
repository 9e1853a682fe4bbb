// A timed lyric text file: encoding detection, line splitting, the reader, and
// building the text again from what was loaded.
#include "lyricfile.h"
#include "lyrictimeline.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = decodeTextFileBytes(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QStringList lines = splitTextLines(text);
    LyricTimeline tl;
    if (loadLyricLines(tl, lines)) {
        const QString built = buildLyricText(tl, false, QString());
        LyricTimeline again;
        // What was built is always accepted again.
        if (!built.isEmpty() && !loadLyricLines(again, splitTextLines(built))) __builtin_trap();
    }
    (void)headerValue(lines.value(0), QStringLiteral("ver="));
    return 0;
}
