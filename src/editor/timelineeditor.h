#pragma once
// Mouse editing of the timeline panel and the commands of its popup menu.
// Coordinates are pixels of the timeline surface (time runs downwards).
#include "editorstate.h"
#include "songclock.h"
#include "timelinechange.h"
#include "vocalmarks.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>
#include <Qt>
#include <functional>

class TimelineEditor {
public:
    TimelineEditor(EditorState& state, SongClock& clock);

    std::function<void()> repaintTimeline;
    // The session turns it into its change signal (the views, the video window's SendLyric).
    std::function<void()> timelineChanged;
    // Input box (caption, prompt, default text) -> the answer; cancelling
    // returns the default.
    std::function<QString(const QString& caption, const QString& prompt, const QString& text)> inputText;
    TimelineEditHooks editHooks;

    // Panel geometry.
    static constexpr int kSeekRight = 50;  // x below: seek the song
    static constexpr int kStripLeft = 50;  // duration strip between the frame lines
    static constexpr int kStripRight = 60;
    static constexpr int kTextLeft = 70;         // x from here: block gestures
    static constexpr int64_t kGrabRange = 1000;  // ms below a syllable's start that still grab it

    void PBoxMouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    TimelineChange PBoxMouseMove(int x, int y, Qt::KeyboardModifiers modifiers = {});
    void PBoxMouseUp(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {});

    // Block selection (popup menu).
    void menuBeginBlockClick();
    void menuEndBlockClick();
    void menuBeginEndClick();
    void selectAllMenuClick();
    void menuCancelBlockClick();

    // Syllable and block editing (popup menu).
    TimelineChange addLyricMenuClick();
    TimelineChange editLyricMenuClick();
    TimelineChange deleteLyricMenuClick();
    TimelineChange copyBlockMenuClick();
    TimelineChange deleteBlockMenuClick();
    TimelineChange menuClearLyricClick();

    bool dragging() const { return state_.dragIndex >= 0; }

    // Vocal onsets (ms, ascending) that a dragged syllable snaps to within
    // kDragSnapPixels; null: no snapping. Shift held while dragging: no snap.
    const VocalMarks* snapOnsets = nullptr;

    // "Лирика → Выровнять по вокалу": the marked block (or every syllable)
    // onto the nearest onsets within ±window, as one step.
    TimelineChange alignToVocalMenuClick(const VocalMarks& onsets, int64_t window);

    // Keyboard editing outside the sync mode. Up/Down: the previous/next
    // syllable becomes the selected one (with none selected, the one at or
    // after the playback position, or the one above it).
    void selectPrevious();
    void selectNext();
    // Alt+Up/Alt+Down (10 ms) and Shift+Alt (1 ms): moves the selected
    // syllable within its neighbours as a drag would.
    TimelineChange nudgeSelected(int64_t deltaMs);
    // Ctrl+Space: where playback starts, 1 s before the selected syllable.
    std::optional<int64_t> playFromSelected() const;
    // Ctrl+L: [start, end) of the line that holds the selected syllable: from
    // its first syllable to the next line's first syllable (or the last end).
    std::optional<std::pair<int64_t, int64_t>> selectedLineRange() const;

private:
    TimelineChange setEndTime(int k, int64_t t);
    // d limited so that first..last stay between their neighbours (a drag's rule).
    int64_t limitStep(int first, int last, int64_t d) const;
    int64_t dragFree_ = 0;  // where the grabbed syllable would be without snapping
    // add/edit need 1 <= popupIndex <= countLyric; a stale larger index (the
    // timeline shrank since the right-click) is taken again from clickTime.
    int checkedPopupIndex();
    void begin(TimelineEditKind kind, int first, int removed);
    TimelineChange end(TimelineEditKind kind, TimelineChange change);
    void repaint();
    void changed();

    EditorState& state_;
    SongClock& clock_;
};
