#pragma once
// Fakes and checks shared by the timing-editor tests.
#include "editorstate.h"
#include "fakeclock.h"
#include "timelinechange.h"

#include <gtest/gtest.h>

#include <vector>

struct Syl {
    const char16_t* text;
    uint32_t beg;
    uint32_t end;
};

inline void fillTimeline(LyricTimeline& t, const std::vector<Syl>& syls) {
    t.clearLyric();
    for (const Syl& s : syls) t.appendLyric(QString::fromUtf16(s.text), s.beg, s.end);
    for (int i = 0; i < t.countLyric(); ++i) t[i].left = (i % 2 == 0) ? 70 : 100;
}

using Times = std::vector<std::pair<uint32_t, uint32_t>>;
inline Times timesOf(const LyricTimeline& t) {
    Times out;
    for (const TMyLyric& l : t.arrLyric) out.emplace_back(l.timeBeg, l.timeEnd);
    return out;
}
inline QStringList textsOf(const LyricTimeline& t) {
    QStringList out;
    for (const TMyLyric& l : t.arrLyric) out << l.lyric;
    return out;
}
inline std::vector<int> leftsOf(const LyricTimeline& t) {
    std::vector<int> out;
    for (const TMyLyric& l : t.arrLyric) out.push_back(l.left);
    return out;
}

// Checks every reported edit range: a full copy of the timeline is taken when
// an edit begins, and when it ends everything outside the reported range must
// be exactly as it was (the ranges are what a history of edits would keep).
struct ChangeChecker {
    const LyricTimeline* lyrics = nullptr;
    std::vector<TMyLyric> before;
    int announcedFirst = -1, announcedRemoved = 0;
    int begins = 0, ends = 0, changes = 0;
    std::vector<TimelineEditKind> kinds;

    TimelineEditHooks hooks(const LyricTimeline& l) {
        lyrics = &l;
        TimelineEditHooks h;
        h.editBegins = [this](TimelineEditKind, int first, int removed) {
            ++begins;
            before = lyrics->arrLyric;
            announcedFirst = first;
            announcedRemoved = removed;
            EXPECT_GE(first, 0);
            EXPECT_LE(first + removed, int(before.size()));
        };
        h.editEnded = [this](TimelineEditKind kind, const TimelineChange& c) {
            ++ends;
            EXPECT_EQ(begins, ends) << "an edit ended without having begun";
            const auto& now = lyrics->arrLyric;
            if (!c.changed()) {
                EXPECT_EQ(now, before) << "an edit reported as no change changed the timeline";
                return;
            }
            ++changes;
            kinds.push_back(kind);
            EXPECT_EQ(c.first, announcedFirst);
            EXPECT_EQ(c.removed, announcedRemoved);
            ASSERT_EQ(int(now.size()) - c.inserted, int(before.size()) - c.removed);
            for (int i = 0; i < c.first; ++i) EXPECT_EQ(now[size_t(i)], before[size_t(i)]) << "entry " << i;
            const int tail = int(before.size()) - c.first - c.removed;
            for (int j = 0; j < tail; ++j)
                EXPECT_EQ(now[size_t(c.first + c.inserted + j)], before[size_t(c.first + c.removed + j)])
                    << "tail entry " << j;
        };
        return h;
    }
};
