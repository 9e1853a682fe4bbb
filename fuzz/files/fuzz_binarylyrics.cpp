// The binary lyric records (.lyr, .lyric, .lyr+ after unscrambling), then the
// text pane rebuild and the timed lyric text of what was read.
#include "lyricfile.h"
#include "lyricimport.h"
#include "lyrictimeline.h"
#include "textlines.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 3;
    // An exact-size copy so that any read past the end is caught.
    std::vector<uint8_t> buf(data + 1, data + size);
    size_t offset = 0;
    if (mode > 0) unscrambleLyrics(buf.data(), buf.size(), 1);
    if (mode == 2) offset = buf.size() > 33 ? 33 : buf.size();
    LyricTimeline tl;
    parseBinaryLyrics(tl, buf.data() + offset, buf.size() - offset);
    StringListLines m;
    rebuildTextPane(tl, m);
    tl.calcEndTimes(false);
    (void)buildLyricText(tl, true, QStringLiteral("Font Name"));
    return 0;
}
