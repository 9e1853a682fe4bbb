#pragma once
// Undo and redo of the timeline while tapping. A tap took its syllable off the
// top of the text pane, so undoing it must put the syllable back there, as the
// step-back button does, or the syllable would be neither on the timeline nor
// in the text and never be tapped again; redoing it takes it off once more. A
// step back is undone and redone the other way round. Steps of other kinds, and
// taps of an earlier session (whose text the pane got back when it ended),
// leave the pane alone.
#include "editorstate.h"
#include "textlines.h"
#include "timelinechange.h"

#include <QString>
#include <cstdint>
#include <unordered_map>

class TapSync;
class TimelineHistory;

class TapUndo {
public:
    TapUndo(EditorState& state, TextLines& pane, const TapSync& sync, TimelineHistory& history);

    // The hooks for TapSync: they pass every edit on to `history` (the
    // history's own hooks) and note what taps and step backs did to the pane.
    TimelineEditHooks hooks(TimelineEditHooks history);

    // Undo and redo of the history with the text pane kept in step; false when
    // the history had nothing to do (or refused the step).
    bool undo();
    bool redo();

private:
    // The top of the pane: its line count and first line.
    struct Top {
        int count = 0;
        QString first;
    };
    struct Record {
        TimelineEditKind kind = TimelineEditKind::Tap;
        int session = 0;
        QString syllable;  // Tap: the syllable as the timeline holds it
        Top before;        // StepBack: the pane before the step back
        Top beforeRedo;    // the pane as the last undo of the step found it
    };
    Top top() const;
    void restore(const Top& t);
    Record* recordFor(uint64_t id);

    EditorState& state_;
    TextLines& pane_;
    const TapSync& sync_;
    TimelineHistory& history_;
    std::unordered_map<uint64_t, Record> records_;
    // The edit in progress (between editBegins and editEnded).
    bool noting_ = false;
    uint64_t idBefore_ = 0;
    Top topBefore_;
};
