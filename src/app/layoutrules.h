#pragma once
#include <cstdint>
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

// Turns the angle deltas of wheel events into pixels: wheelStep per 120 units
// (one notch of a common wheel). Touchpads and fine wheels send many small
// deltas; the part of a pixel they leave is carried to the next event, so a
// notch's worth of them scrolls exactly as far as one notch.
class WheelScroller {
public:
    // Pixels to add to the scroll position (positive: down) for an event's
    // vertical angle delta (positive: turned away from the user, up).
    int scroll(int angleDeltaY, int viewHeight) {
        const int64_t step = wheelStep(viewHeight);
        if (angleDeltaY == 0 || step <= 0) return 0;
        if (remainder_ != 0 && (remainder_ > 0) != (angleDeltaY < 0)) remainder_ = 0;  // turned back
        remainder_ += -int64_t(angleDeltaY) * step;
        const int64_t pixels = remainder_ / kNotch;
        remainder_ -= pixels * kNotch;
        return int(pixels);
    }
    static constexpr int64_t kNotch = 120;

private:
    int64_t remainder_ = 0;  // pixels x 120 not scrolled yet
};

}  // namespace layoutrules
