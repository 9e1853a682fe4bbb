#include "tapundo.h"

#include "tapsync.h"
#include "timelinehistory.h"

TapUndo::TapUndo(EditorState& state, TextLines& pane, const TapSync& sync, TimelineHistory& history)
    : state_(state), pane_(pane), sync_(sync), history_(history) {}

TapUndo::Top TapUndo::top() const {
    const int n = pane_.count();
    return {n, n > 0 ? pane_.line(0) : QString()};
}

// Taps and step backs change only the first line of the pane, or add or
// remove that line: the other state differs by at most one line.
void TapUndo::restore(const Top& t) {
    const int n = pane_.count();
    if (t.count == n + 1)
        pane_.insertLine(0, t.first);
    else if (t.count == n - 1)
        pane_.removeLine(0);
    else if (t.count == n && n > 0)
        pane_.setLine(0, t.first);
}

TapUndo::Record* TapUndo::recordFor(uint64_t id) {
    if (id == 0 || !state_.syncMode) return nullptr;
    const auto it = records_.find(id);
    if (it == records_.end() || it->second.session != sync_.session()) return nullptr;
    return &it->second;
}

TimelineEditHooks TapUndo::hooks(TimelineEditHooks history) {
    TimelineEditHooks h;
    h.editBegins = [this, history](TimelineEditKind kind, int first, int removed) {
        noting_ = state_.syncMode && (kind == TimelineEditKind::Tap || kind == TimelineEditKind::StepBack);
        if (noting_) {
            history_.closeGroup();  // so that the step recorded next is this edit's own
            idBefore_ = history_.undoStepId();
            topBefore_ = top();
        }
        if (history.editBegins) history.editBegins(kind, first, removed);
    };
    h.editEnded = [this, history](TimelineEditKind kind, const TimelineChange& change) {
        if (history.editEnded) history.editEnded(kind, change);
        if (!noting_) return;
        noting_ = false;
        const uint64_t id = history_.undoStepId();
        if (!change.changed() || id == 0 || id == idBefore_) return;  // nothing was recorded
        if (records_.empty() || records_.begin()->second.session != sync_.session()) records_.clear();
        Record r;
        r.kind = kind;
        r.session = sync_.session();
        if (kind == TimelineEditKind::Tap && change.first >= 0 && change.first < state_.lyrics.countLyric())
            r.syllable = state_.lyrics[change.first].lyric;
        r.before = topBefore_;
        records_[id] = std::move(r);
    };
    return h;
}

bool TapUndo::undo() {
    history_.closeGroup();
    Record* r = recordFor(history_.undoStepId());
    const Top now = top();
    if (!history_.undo()) return false;
    if (r) {
        r->beforeRedo = now;
        if (r->kind == TimelineEditKind::Tap)
            TapSync::returnToPane(pane_, r->syllable);  // exactly what the step-back button does
        else
            restore(r->before);
    }
    return true;
}

bool TapUndo::redo() {
    history_.closeGroup();
    Record* r = recordFor(history_.redoStepId());
    if (!history_.redo()) return false;
    if (r) restore(r->beforeRedo);
    return true;
}
