// The MIDI karaoke reader on any bytes: it must stay inside them and within
// its limits, and what it accepts must turn into a timeline that the UltraStar
// writer and reader carry over.
#include "lyricformats.h"
#include "lyrictimeline.h"

#include <cstddef>
#include <cstdint>

using namespace lyricformats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LyricDocument doc;
    try {
        doc = readMidiKaraoke(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const UserError&) {
        return 0;
    }
    const LyricTimeline tl = timelineFromDocument(doc);
    if (tl.isEmpty()) __builtin_trap();  // an accepted file has syllables
    try {
        readUltraStar(writeUltraStar(documentFromTimeline(tl)));
    } catch (const UserError&) {
        __builtin_trap();
    }
    return 0;
}
