#pragma once
// Timelines the window tests start from, handed to the session as saved work.
#include "lyrictimeline.h"

#include <QString>
#include <initializer_list>
#include <tuple>

struct SyllableAt {
    QString text;
    uint32_t begin, end;
};

// The syllables in order; withEnds: the end times the editor estimates for
// syllables that have none.
inline LyricTimeline timelineOf(std::initializer_list<SyllableAt> syllables, bool withEnds = false) {
    LyricTimeline t;
    for (const SyllableAt& s : syllables) t.appendLyric(s.text, s.begin, s.end);
    if (withEnds) t.calcEndTimes(false);
    return t;
}
