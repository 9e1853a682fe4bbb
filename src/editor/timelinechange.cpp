#include "timelinechange.h"

#include "lyrictimeline.h"

int firstIndexChangedByEndPass(const LyricTimeline& lyrics, int upTo) {
    upTo = std::min(upTo, lyrics.countLyric());
    for (int k = 0; k < upTo; ++k) {
        const TMyLyric& l = lyrics[k];
        if (l.left != ((k % 2 == 0) ? LyricTimeline::kLeftEven : LyricTimeline::kLeftOdd)) return k;
        if (l.timeBeg > l.timeEnd) return k;
        if (k > 0 && int32_t(l.timeBeg - lyrics[k - 1].timeEnd) <= 0) return k;
    }
    return upTo;
}
