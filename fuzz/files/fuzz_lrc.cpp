// LRC text through the text-file decoding, then the text pane rebuild.
#include "lyricfile.h"
#include "lyricimport.h"
#include "lyrictimeline.h"
#include "textlines.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList lines =
        splitTextLines(decodeTextFileBytes(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size))));
    LyricTimeline tl;
    parseLrcLines(tl, lines);
    StringListLines m;
    rebuildTextPane(tl, m);
    return 0;
}
