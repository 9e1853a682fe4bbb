#pragma once
// Where the karaoke preview window opens: beside the main window, clear of its
// menu bar and of its timeline, inside the screen.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace previewplacement {

// The top-left corner of the preview's frame (frameSize), all rects global.
// In this order, the first place that lies inside `available` and covers
// neither `menus` nor `timeline` (empty rects cover nothing):
//  1. `gap` pixels left of mainFrame, level with its top (moved the least
//     needed to lie inside `available`; its top-left corner kept in view when
//     it is larger than that area);
//  2. `gap` pixels right of mainFrame, level with its top, when it fits;
//  3. `gap` pixels below the menu bar at the right edge of `available` (over
//     the text pane of a main window in the middle of a small screen).
// When none is clear: below the menu bar at place 1's left, if that clears
// the menus, else place 1.
QPoint place(const QRect& mainFrame, const QSize& frameSize, const QRect& available, const QRect& menus,
             const QRect& timeline, int gap);

}  // namespace previewplacement
