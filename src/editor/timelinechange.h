#pragma once
// How a timeline edit reports what it changed, so that a history of edits can
// keep only the entries that differ instead of copies of the whole timeline.
#include <QString>
#include <functional>

enum class TimelineEditKind {
    Tap,       // a syllable transferred from the text pane
    StepBack,  // the last transferred syllable taken back into the pane
    SyncEnd,   // the end-time pass when the sync mode ends
    Drag,      // one step of moving a syllable or the selected block
    SetEnd,    // Ctrl+click on the duration strip
    AddLyric,
    EditLyric,
    DeleteLyric,
    CopyBlock,
    DeleteBlock,
    ClearLyric,
    Nudge,       // Alt+Up/Alt+Down on the selected syllable
    AlignVocal,  // "Выровнять по вокалу"
};

// Old entries first .. first+removed-1 were replaced by the new entries
// first .. first+inserted-1; every entry outside that range is unchanged in its
// text, both times and `left` (the ones after it only moved by inserted-removed
// places). first == -1: nothing changed.
struct TimelineChange {
    int first = -1;
    int removed = 0;
    int inserted = 0;

    bool changed() const { return first >= 0; }
    bool operator==(const TimelineChange&) const = default;
};

// Optional observer of the edit commands. editBegins is called before anything
// is changed, with the range of old entries that the edit may replace (they are
// still in place); editEnded is called afterwards with the same first and
// removed and the number of entries that replaced them, or with first == -1 when
// the command changed nothing after all.
struct TimelineEditHooks {
    std::function<void(TimelineEditKind, int first, int removed)> editBegins;
    std::function<void(TimelineEditKind, const TimelineChange&)> editEnded;
};

class LyricTimeline;

// The first index below upTo that calcEndTimes(false) would change (a `left`
// of the wrong parity, an end before the start, an overlap with the previous
// syllable); upTo when the entries 0 .. upTo-1 are already as the pass leaves
// them. Entries before that index are untouched by the pass.
int firstIndexChangedByEndPass(const LyricTimeline& lyrics, int upTo);
