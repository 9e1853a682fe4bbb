#pragma once
// Undo and redo of the lyric timeline. A step keeps only the entries that the
// edit changed (as they were and as they became), trimmed to the part that
// really differs, together with the block selection before and after and a
// caption. Steps that change only times keep the times, not the texts.
#include "editorstate.h"
#include "timelinechange.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TimelineHistory {
public:
    struct Limits {
        // Steps beyond this count are dropped, oldest first.
        int maxSteps = 1000;
        // Once the kept steps need more than this, the oldest are dropped
        // until they fit (the newest step always stays).
        size_t budgetBytes = size_t(64) * 1024 * 1024;
    };

    explicit TimelineHistory(EditorState& state);
    TimelineHistory(EditorState& state, Limits limits);
    ~TimelineHistory();

    // Called after every change of the stacks (captions of the menu items).
    std::function<void()> stacksChanged;
    // Milliseconds of a steady clock: keyboard nudges closer than
    // kNudgeBurstMs to the previous one join its step.
    std::function<int64_t()> nowMs;
    static constexpr int64_t kNudgeBurstMs = 1000;

    // --- Recording ---
    // One edit of a range (the TimelineEditHooks contract): entries first ..
    // first+removed-1 are about to be replaced. Outside a group every edit is
    // its own step.
    void beginEdit(const QString& label, int first, int removed);
    void endEdit(const TimelineChange& change);
    // Edits between openGroup and closeGroup make one step (a drag from press
    // to release). Any other recording, undo or redo closes an open group first.
    void openGroup(const QString& label);
    void closeGroup();
    bool groupOpen() const;
    // A command that may touch every entry (loading, clearing, the stretch,
    // the end-time passes of the menu): begin before, end after.
    void beginWhole(const QString& label);
    // True when the command changed the timeline (a step was recorded).
    bool endWhole();
    // Hooks for TimelineEditor and TapSync: every edit is a step named by
    // captionOf, except that the moves of a drag gather in one group (opened
    // by the first move, closed by closeGroup at the release or by whatever is
    // recorded next).
    TimelineEditHooks hooks();
    // "перемещение слога", ... ; the drag of a selected block is "перемещение блока".
    static QString captionOf(TimelineEditKind kind, bool blockDrag = false);

    // --- Undo and redo ---
    bool canUndo() const { return undoCount() > 0; }
    bool canRedo() const { return redoCount() > 0; }
    int undoCount() const { return int(position_); }
    int redoCount() const { return int(steps_.size() - position_); }
    QString undoLabel() const;
    QString redoLabel() const;
    // Names of the steps that undo and redo would apply (0 when none), unique
    // for the life of the history. A group still open is not a step yet.
    uint64_t undoStepId() const { return canUndo() ? steps_[position_ - 1].id : 0; }
    uint64_t redoStepId() const { return canRedo() ? steps_[position_].id : 0; }
    // Both close an open group first; false when there was nothing to do. The
    // timeline must hold what the step expects: a change that was not recorded
    // is a fault (asserted in debug builds); release builds then clear the
    // history instead and return false.
    bool undo();
    bool redo();
    void clear();

    // --- Saved state ---
    // The timeline as it is now is what the song file holds.
    void markSaved();
    // The timeline is not what the song file holds, though no step says so
    // (a song opened without lyrics of its own keeps the previous timeline).
    void markUnsaved();
    // Whether the timeline differs from the last markSaved (or from the start).
    bool modified() const;

    // --- Figures ---
    size_t memoryBytes() const { return bytes_; }
    int stepCount() const { return int(steps_.size()); }
    const Limits& limits() const { return limits_; }

    static int32_t leftFor(int index);

private:
    struct Timing {
        uint32_t beg, end;
        int32_t left;
    };
    struct Step {
        QString label;
        uint64_t id = 0;
        int first = 0;
        // Full form: the entries as they were and as they became.
        std::vector<TMyLyric> before, after;
        // Times form (same count, same texts): only the times and columns.
        std::vector<Timing> timesBefore, timesAfter;
        bool timesOnly = false;
        // Entries just after the stored range whose `left` follows the index
        // parity in both states (they only moved by an odd number of places).
        int realign = 0;
        int blockBeginBefore = -1, blockEndBefore = -1, blockBeginAfter = -1, blockEndAfter = -1;
        size_t bytes = 0;
    };
    struct Pending {
        QString label;
        int first = 0;
        int count = 0;  // entries of the current timeline that replace `before`
        int blockBegin = -1, blockEnd = -1;
        bool hasRange = false;
        bool touched = false;  // some edit of it changed the timeline
        bool group = false;
        int editRemoved = -1;  // the edit in progress (between begin and end); -1: none
    };

    void startPending(const QString& label, bool group);
    void cover(int first, int removed);
    bool commit();  // true when a step was recorded
    void push(Step&& step);
    void apply(const Step& step, bool forward);
    bool inPlace(const Step& step, bool forward) const;
    void enforceLimits();
    void notify();
    static size_t entryBytes(const TMyLyric& l);
    static size_t stepBytes(const Step& s);

    EditorState& state_;
    Limits limits_;
    std::deque<Step> steps_;
    size_t position_ = 0;  // steps_[0 .. position_-1] can be undone
    size_t bytes_ = 0;
    std::unique_ptr<Pending> pending_;
    // The pending step's entries as they were; kept between steps so that a
    // large range does not allocate afresh each time.
    std::vector<TMyLyric> scratch_;
    uint64_t currentId() const { return position_ > 0 ? steps_[position_ - 1].id : baseId_; }
    uint64_t nextId_ = 1;
    uint64_t baseId_ = 0;      // the state below the oldest kept step
    uint64_t savedId_ = 0;     // the state last marked saved
    bool nudgeGroup_ = false;  // the open group gathers keyboard nudges
    int64_t lastNudgeMs_ = 0;
};
