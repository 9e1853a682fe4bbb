#pragma once
// The main window's sizing rules, kept apart from the widgets.

namespace layoutrules {

constexpr int kMinWidth = 351;   // a new size is accepted only when wider than 350
constexpr int kMinHeight = 201;  // and higher than 200
constexpr int kSplitterFloor = 200;

inline bool formCanResize(int width, int height) { return width > 350 && height > 200; }

// A splitter move is accepted only while the timeline panel (before the move)
// is wider than 200 pixels; otherwise the panel is set to 201 pixels.
inline bool splitterMoveAccepted(int currentPanelWidth) { return currentPanelWidth > kSplitterFloor; }

// One wheel notch scrolls a third of the visible height.
inline int wheelStep(int viewHeight) { return viewHeight / 3; }

}  // namespace layoutrules
