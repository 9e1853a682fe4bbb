// The LRC reader on any bytes; what it accepts must turn into a timeline,
// and the writer's output of it must read again.
#include "lyricformats.h"
#include "lyrictimeline.h"

#include <cstddef>
#include <cstdint>

using namespace lyricformats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LyricDocument doc;
    try {
        doc = readLrc(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const UserError&) {
        return 0;
    }
    const LyricTimeline tl = timelineFromDocument(doc);
    doc = documentFromTimeline(tl);
    const QByteArray again = writeElrc(doc);
    try {
        readLrc(again);
    } catch (const UserError&) {
        __builtin_trap();  // our own output must read
    }
    return 0;
}
