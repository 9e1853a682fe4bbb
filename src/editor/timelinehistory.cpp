/*
 * Keeps the undo and redo history of the lyric timeline as a list of steps, each holding the
 * entries a change replaced and those it left, or only their times and columns. Edits are
 * announced through the hooks: beginEdit copies the affected range into scratch_ and widens a
 * pending step, endEdit moves its end by inserted minus removed, and commit compares the copy with
 * the timeline and keeps only what differs. Drags and bursts of nudges gather into groups that
 * commit as one step. undo and redo first commit anything pending, check that the timeline still
 * matches the step, then swap the ranges, while step ids tell which state was saved.
 */
#include "timelinehistory.h"

#include <cassert>

#include <chrono>

#include <algorithm>

TimelineHistory::TimelineHistory(EditorState& state) : TimelineHistory(state, Limits{}) {}

TimelineHistory::TimelineHistory(EditorState& state, Limits limits) : state_(state), limits_(limits) {
    // The default clock is monotonic milliseconds, used only to time nudge bursts; hooks() takes
    // an empty nowMs as time 0.
    nowMs = [] {
        return int64_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
}

TimelineHistory::~TimelineHistory() = default;

// Columns alternate with index parity, so an entry that shifts by an odd number of places changes
// column; commit and apply rely on this to recognise and restore shifted entries.
int32_t TimelineHistory::leftFor(int index) {
    return (index % 2 == 0) ? LyricTimeline::kLeftEven : LyricTimeline::kLeftOdd;
}

QString TimelineHistory::captionOf(TimelineEditKind kind, bool blockDrag) {
    switch (kind) {
    case TimelineEditKind::Tap: return QStringLiteral("перенос слога");
    case TimelineEditKind::StepBack: return QStringLiteral("возврат слога");
    case TimelineEditKind::SyncEnd: return QStringLiteral("завершение синхронизации");
    case TimelineEditKind::Drag:
        return blockDrag ? QStringLiteral("перемещение блока") : QStringLiteral("перемещение слога");
    case TimelineEditKind::SetEnd: return QStringLiteral("установка окончания слога");
    case TimelineEditKind::AddLyric: return QStringLiteral("добавление лирики");
    case TimelineEditKind::EditLyric: return QStringLiteral("редактирование лирики");
    case TimelineEditKind::DeleteLyric: return QStringLiteral("удаление лирики");
    case TimelineEditKind::CopyBlock: return QStringLiteral("копирование блока");
    case TimelineEditKind::DeleteBlock: return QStringLiteral("удаление блока");
    case TimelineEditKind::ClearLyric: return QStringLiteral("очистка лирики");
    case TimelineEditKind::Nudge: return QStringLiteral("сдвиг слога");
    case TimelineEditKind::AlignVocal: return QStringLiteral("выравнивание по вокалу");
    }
    // Reached only for a value outside the listed kinds; the step then has an empty label.
    return QString();
}

// --- Recording ---

void TimelineHistory::startPending(const QString& label, bool group) {
    // A new pending step replaces any old one without committing it, so callers commit first; the
    // block marks are remembered to be restored by undo.
    pending_ = std::make_unique<Pending>();
    scratch_.clear();
    pending_->label = label;
    pending_->group = group;
    pending_->blockBegin = state_.blockBegin;
    pending_->blockEnd = state_.blockEnd;
}

// Widens the pending range (in current indexes) so that it covers first ..
// first+removed-1. Entries outside the pending range are still as they were
// when the pending step began, so they are taken from the timeline as it is.
void TimelineHistory::cover(int first, int removed) {
    // Example: pending covers 5..7 (first 5, count 3) and cover(3, 1) arrives: lo 3, hi 8, so
    // entries 3 and 4 are put in front of scratch_ and the range becomes 3..7.
    const auto& arr = state_.lyrics.arrLyric;
    const int count = int(arr.size());
    first = std::clamp(first, 0, count);
    removed = std::clamp(removed, 0, count - first);
    Pending& p = *pending_;
    if (!p.hasRange) {
        p.hasRange = true;
        p.first = first;
        p.count = removed;
        scratch_.assign(arr.begin() + first, arr.begin() + first + removed);
        return;
    }
    const int lo = std::min(p.first, first);
    const int hi = std::max(p.first + p.count, first + removed);
    if (lo < p.first) scratch_.insert(scratch_.begin(), arr.begin() + lo, arr.begin() + p.first);
    if (hi > p.first + p.count) scratch_.insert(scratch_.end(), arr.begin() + p.first + p.count, arr.begin() + hi);
    p.first = lo;
    p.count = hi - lo;
}

void TimelineHistory::beginEdit(const QString& label, int first, int removed) {
    // An ungrouped pending step, or a group whose last edit never ended, becomes its own step
    // first; an open group with no edit in progress keeps gathering.
    if (pending_ && (!pending_->group || pending_->editRemoved >= 0)) commit();
    if (!pending_) startPending(label, false);
    cover(first, removed);
    // removed as clamped: the part of the range that the edit replaces
    const int count = state_.lyrics.countLyric();
    const int f = std::clamp(first, 0, count);
    pending_->editRemoved = std::clamp(removed, 0, count - f);
}

void TimelineHistory::endEdit(const TimelineChange& change) {
    // Without a matching beginEdit there is nothing to adjust.
    if (!pending_ || pending_->editRemoved < 0) return;
    Pending& p = *pending_;
    if (change.changed()) {
        // Example: the range holds 4 entries, the edit removed 2 and inserted 3, so the range now
        // spans 5 current entries.
        p.count += change.inserted - p.editRemoved;
        p.touched = true;
    }
    p.editRemoved = -1;
    // Grouped edits wait for closeGroup or a later commit.
    if (!p.group) commit();
}

void TimelineHistory::openGroup(const QString& label) {
    // Cleared here; hooks() sets it again only for groups opened by a nudge.
    nudgeGroup_ = false;
    if (pending_) commit();
    startPending(label, true);
}

void TimelineHistory::closeGroup() {
    if (pending_ && pending_->group) commit();
}

bool TimelineHistory::groupOpen() const { return pending_ && pending_->group; }

void TimelineHistory::beginWhole(const QString& label) {
    if (pending_) commit();
    startPending(label, false);
    // Used by commands that do not report their range: the whole timeline is copied and counts as
    // replaced.
    cover(0, state_.lyrics.countLyric());
    pending_->editRemoved = pending_->count;
}

bool TimelineHistory::endWhole() {
    if (!pending_ || pending_->editRemoved < 0) return false;
    // The command does not say what it changed: the trimming in commit finds it.
    pending_->count += state_.lyrics.countLyric() - pending_->editRemoved;
    pending_->touched = true;
    pending_->editRemoved = -1;
    return commit();
}

TimelineEditHooks TimelineHistory::hooks() {
    TimelineEditHooks h;
    h.editBegins = [this](TimelineEditKind kind, int first, int removed) {
        if (kind == TimelineEditKind::Nudge) {
            // Presses less than a second apart make one step.
            const int64_t now = nowMs ? nowMs() : 0;
            // lastNudgeMs_ moves on every press, so a chain of presses each under kNudgeBurstMs
            // apart stays one step however long it lasts.
            const bool burst = groupOpen() && nudgeGroup_ && now - lastNudgeMs_ < kNudgeBurstMs;
            lastNudgeMs_ = now;
            if (!burst) {
                if (groupOpen()) closeGroup();
                openGroup(captionOf(kind));
                nudgeGroup_ = true;
            }
        } else if (kind == TimelineEditKind::Drag) {
            // A drag ends a nudge group, but an already open non-nudge group continues, so the
            // moves of one drag become one step.
            if (groupOpen() && nudgeGroup_) closeGroup();
            if (!groupOpen()) {
                const int d = state_.dragIndex;
                // The caption tells a block move from a syllable move by whether the grabbed index
                // lies inside the marked block.
                const bool block = state_.blockBegin >= 0 && state_.blockBegin <= d && d <= state_.blockEnd;
                openGroup(captionOf(kind, block));
            }
        } else if (groupOpen()) {
            // Any other kind ends an open group, so it is recorded as a separate step.
            closeGroup();
        }
        beginEdit(captionOf(kind), first, removed);
    };
    h.editEnded = [this](TimelineEditKind, const TimelineChange& change) { endEdit(change); };
    return h;
}

bool TimelineHistory::commit() {
    if (!pending_) return false;
    // pending_ is emptied before any early return, and Release clears scratch_ on every return
    // path.
    Pending p = std::move(*pending_);
    pending_.reset();
    struct Release {
        std::vector<TMyLyric>& v;
        ~Release() { v.clear(); }
    } release{scratch_};
    if (!p.touched || !p.hasRange) return false;

    const auto& arr = state_.lyrics.arrLyric;
    // A negative count or a range past the end means the announced sizes do not match the
    // timeline; nothing is recorded.
    if (p.count < 0 || p.first + p.count > int(arr.size())) return false;  // not what was announced: keep nothing
    const std::vector<TMyLyric>& before = scratch_;
    const TMyLyric* after = arr.data() + p.first;
    const size_t nbAll = before.size(), naAll = size_t(p.count);

    // Trim what is the same at the start ...
    size_t pre = 0;
    while (pre < nbAll && pre < naAll && before[pre] == after[pre]) ++pre;
    const size_t nb = nbAll - pre, na = naAll - pre;
    // ... and at the end: either equal entries, or entries that only moved and
    // keep the column of their index in both states (re-alternated).
    size_t plain = 0;
    while (plain < nb && plain < na && before[nbAll - 1 - plain] == after[naAll - 1 - plain]) ++plain;
    size_t parity = 0;
    // With equal sizes no index moved, so plain equality is enough. Example: before [A,B,C], after
    // [A,X,B,C]: pre is 1; B and C moved one place and changed column, so plain is 0 but parity is
    // 2, and the step stores only [] to [X] with realign 2.
    if (nb != na) {
        while (parity < nb && parity < na) {
            const size_t ib = nbAll - 1 - parity, ia = naAll - 1 - parity;
            const TMyLyric& b = before[ib];
            const TMyLyric& a = after[ia];
            if (b.timeBeg != a.timeBeg || b.timeEnd != a.timeEnd || b.left != leftFor(p.first + int(ib)) ||
                a.left != leftFor(p.first + int(ia)) || b.lyric != a.lyric)
                break;
            ++parity;
        }
    }
    Step s;
    size_t suffix = plain;
    // realign counts the trailing entries whose columns apply must recompute from their new
    // indexes.
    if (parity > plain) {
        suffix = parity;
        s.realign = int(parity);
    }
    // The edits cancelled out, so no step is recorded.
    if (nb == suffix && na == suffix) return false;  // the edits cancelled out
    s.label = p.label;
    s.first = p.first + int(pre);
    s.before.assign(before.begin() + ptrdiff_t(pre), before.end() - ptrdiff_t(suffix));
    s.after.assign(after + pre, after + (naAll - suffix));

    // Same texts in the same places: keep only times and columns.
    if (s.before.size() == s.after.size()) {
        bool sameTexts = true;
        for (size_t i = 0; i < s.before.size() && sameTexts; ++i) sameTexts = s.before[i].lyric == s.after[i].lyric;
        // Storing only times and columns keeps the step smaller; swapping with empty vectors frees
        // capacity, which stepBytes counts.
        if (sameTexts) {
            s.timesOnly = true;
            s.timesBefore.reserve(s.before.size());
            s.timesAfter.reserve(s.after.size());
            for (const TMyLyric& l : s.before) s.timesBefore.push_back({l.timeBeg, l.timeEnd, l.left});
            for (const TMyLyric& l : s.after) s.timesAfter.push_back({l.timeBeg, l.timeEnd, l.left});
            std::vector<TMyLyric>().swap(s.before);
            std::vector<TMyLyric>().swap(s.after);
        }
    }
    // Block marks before and after are stored so undo and redo restore the selection too.
    s.blockBeginBefore = p.blockBegin;
    s.blockEndBefore = p.blockEnd;
    s.blockBeginAfter = state_.blockBegin;
    s.blockEndAfter = state_.blockEnd;
    push(std::move(s));
    return true;
}

// Estimate: the text counts 16 bytes plus 2 per UTF-16 unit of capacity, e.g. capacity 10 adds 36
// bytes; an unallocated text adds nothing.
size_t TimelineHistory::entryBytes(const TMyLyric& l) {
    // Counted as if the text were not shared with the timeline.
    return sizeof(TMyLyric) + (l.lyric.capacity() > 0 ? 16 + size_t(l.lyric.capacity()) * 2 : 0);
}

size_t TimelineHistory::stepBytes(const Step& s) {
    size_t b = sizeof(Step) + size_t(s.label.capacity()) * 2;
    for (const TMyLyric& l : s.before) b += entryBytes(l);
    for (const TMyLyric& l : s.after) b += entryBytes(l);
    b += (s.timesBefore.capacity() + s.timesAfter.capacity()) * sizeof(Timing);
    return b;
}

void TimelineHistory::push(Step&& step) {
    // A new step drops every redo step past the current position.
    while (steps_.size() > position_) {
        bytes_ -= steps_.back().bytes;
        steps_.pop_back();
    }
    // Ids only grow, so a step's id names the state after it for markSaved and modified.
    step.id = nextId_++;
    step.bytes = stepBytes(step);
    bytes_ += step.bytes;
    steps_.push_back(std::move(step));
    position_ = steps_.size();
    enforceLimits();
    notify();
}

void TimelineHistory::enforceLimits() {
    // At least one step is always kept, even over budget, and a maxSteps below 1 acts as 1.
    while (steps_.size() > 1 && (int(steps_.size()) > std::max(1, limits_.maxSteps) || bytes_ > limits_.budgetBytes)) {
        if (position_ > 0) {
            // baseId_ takes the id of the dropped oldest step, which names the state the remaining
            // first step starts from.
            baseId_ = steps_.front().id;
            bytes_ -= steps_.front().bytes;
            steps_.pop_front();
            --position_;
        } else {
            // With nothing left to undo, the newest redo step goes instead of the front one.
            bytes_ -= steps_.back().bytes;
            steps_.pop_back();
        }
    }
}

void TimelineHistory::notify() {
    if (stacksChanged) stacksChanged();
}

// --- Undo and redo ---

QString TimelineHistory::undoLabel() const { return canUndo() ? steps_[position_ - 1].label : QString(); }

// Empty when there is nothing to redo.
QString TimelineHistory::redoLabel() const { return canRedo() ? steps_[position_].label : QString(); }

void TimelineHistory::apply(const Step& s, bool forward) {
    auto& arr = state_.lyrics.arrLyric;
    if (s.timesOnly) {
        const auto& to = forward ? s.timesAfter : s.timesBefore;
        for (size_t i = 0; i < to.size(); ++i) {
            // In place: a times-only step never changes the number of entries.
            TMyLyric& l = arr[size_t(s.first) + i];
            l.timeBeg = to[i].beg;
            l.timeEnd = to[i].end;
            l.left = to[i].left;
        }
    } else {
        const auto& from = forward ? s.before : s.after;
        const auto& to = forward ? s.after : s.before;
        const auto at = arr.begin() + s.first;
        if (from.size() == to.size()) {
            // Equal sizes are overwritten in place instead of being erased and inserted.
            std::copy(to.begin(), to.end(), at);
        } else {
            arr.erase(at, at + ptrdiff_t(from.size()));
            arr.insert(arr.begin() + s.first, to.begin(), to.end());
        }
        const int from_ = s.first + int(to.size());
        // Undoes the parity trimming of commit: entries right after the range get the column of
        // their new index.
        for (int k = from_; k < from_ + s.realign; ++k) arr[size_t(k)].left = leftFor(k);
    }
    state_.blockBegin = forward ? s.blockBeginAfter : s.blockBeginBefore;
    state_.blockEnd = forward ? s.blockEndAfter : s.blockEndBefore;
    // Indexes may have moved, so a drag index would no longer point at the grabbed syllable.
    state_.dragIndex = -1;  // a drag in progress ends here
}

// Whether the entries in place are those the step left (forward == false) or
// found (forward == true); anything else means the timeline was changed
// without being recorded, and applying the step would corrupt it.
bool TimelineHistory::inPlace(const Step& s, bool forward) const {
    const auto& arr = state_.lyrics.arrLyric;
    const size_t n = s.timesOnly ? s.timesBefore.size() : (forward ? s.before.size() : s.after.size());
    // The realign entries after the range must exist as well.
    if (size_t(s.first) + n + size_t(s.realign) > arr.size()) return false;
    const TMyLyric* at = arr.data() + s.first;
    if (s.timesOnly) {
        const auto& t = forward ? s.timesBefore : s.timesAfter;
        for (size_t i = 0; i < n; ++i)
            if (at[i].timeBeg != t[i].beg || at[i].timeEnd != t[i].end || at[i].left != t[i].left) return false;
        return true;
    }
    const auto& e = forward ? s.before : s.after;
    if (!std::equal(e.begin(), e.end(), at)) return false;
    for (int k = 0; k < s.realign; ++k)
        if (at[n + size_t(k)].left != leftFor(s.first + int(n) + k)) return false;
    return true;
}

bool TimelineHistory::undo() {
    // A pending group or unfinished edit becomes the step undone here, so undo reverts it first.
    if (pending_) commit();
    if (!canUndo()) return false;
    const Step& s = steps_[position_ - 1];
    if (!inPlace(s, false)) {
        // Never reached: every change of the timeline is recorded. Should one
        // slip through, the history goes rather than corrupting the timeline.
        assert(!"the timeline was changed without being recorded");
        // In builds where the assert is off, the history is dropped and the timeline left as it
        // is.
        clear();
        return false;
    }
    apply(s, false);
    --position_;
    notify();
    return true;
}

bool TimelineHistory::redo() {
    // As in undo, pending edits are committed first; committing discards any redo steps.
    if (pending_) commit();
    if (!canRedo()) return false;
    const Step& s = steps_[position_];
    if (!inPlace(s, true)) {
        // Never reached: every change of the timeline is recorded. Should one
        // slip through, the history goes rather than corrupting the timeline.
        assert(!"the timeline was changed without being recorded");
        clear();
        return false;
    }
    apply(s, true);
    ++position_;
    notify();
    return true;
}

void TimelineHistory::clear() {
    const bool wasModified = modified();
    // Pending edits are dropped, not committed.
    pending_.reset();
    steps_.clear();
    position_ = 0;
    bytes_ = 0;
    baseId_ = nextId_++;
    // An unmodified timeline stays unmodified under the fresh base id; a modified one stays
    // modified because savedId_ no longer matches.
    if (!wasModified) savedId_ = baseId_;
    notify();
}

// --- Saved state ---

void TimelineHistory::markSaved() {
    // What is saved is one state: keyboard nudges (or a drag) gathered so far
    // become their step now, and a later nudge starts a new one.
    if (pending_) commit();
    // Makes the next nudge open a new group instead of extending one that holds saved changes.
    nudgeGroup_ = false;
    savedId_ = currentId();
    notify();
}

void TimelineHistory::markUnsaved() {
    // modified() stays true until the next markSaved.
    savedId_ = ~uint64_t(0);  // no state has this id
    notify();
}

// A touched pending step counts as a change even before it becomes a step.
bool TimelineHistory::modified() const { return currentId() != savedId_ || (pending_ && pending_->touched); }
