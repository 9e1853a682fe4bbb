/*
 * Picks the preview window's top-left corner by trying fixed candidate spots in turn. The `inside`
 * lambda pulls a spot into the available area, and `clear` tests it against the menu bar and
 * timeline rects.
 */
#include "previewplacement.h"

#include <algorithm>

namespace previewplacement {

QPoint place(const QRect& mainFrame, const QSize& frameSize, const QRect& available, const QRect& menus,
             const QRect& timeline, int gap) {
    // An empty `available` leaves the point as it is. The far edges are computed as left + width
    // (not QRect::right(), which is one less), so a window exactly as wide as the area fits.
    auto inside = [&](QPoint p) {
        if (available.isEmpty()) return p;
        // Right and bottom edges first, so that a window larger than the area keeps its top-left corner in view.
        p.setX(std::min(p.x(), available.left() + available.width() - frameSize.width()));
        p.setY(std::min(p.y(), available.top() + available.height() - frameSize.height()));
        p.setX(std::max(p.x(), available.left()));
        p.setY(std::max(p.y(), available.top()));
        return p;
    };
    // Qt's intersects is false for an empty rect, so an empty `menus` or `timeline` never blocks a
    // spot.
    auto clear = [&](QPoint p) {
        const QRect r(p, frameSize);
        return !r.intersects(menus) && !r.intersects(timeline);
    };
    // Example: mainFrame.left 100, frame width 400, gap 8 gives x = -308, which is clamped up to
    // available.left.
    const QPoint left = inside(QPoint(mainFrame.left() - frameSize.width() - gap, mainFrame.top()));
    if (clear(left)) return left;
    const QPoint right(mainFrame.left() + mainFrame.width() + gap, mainFrame.top());
    // The right spot is never moved; it is taken only when it lies wholly inside `available` (or
    // there is no area).
    if ((available.isEmpty() || available.contains(QRect(right, frameSize))) && clear(right)) return right;
    const int top = (menus.isEmpty() ? mainFrame.top() : menus.top() + menus.height()) + gap;
    if (!available.isEmpty()) {
        const QPoint edge = inside(QPoint(available.left() + available.width() - frameSize.width(), top));
        if (clear(edge)) return edge;
    }
    const QPoint below = inside(QPoint(left.x(), top));
    // The result of `inside` is still checked against the menus, because clamping can push it back
    // up over them.
    return QRect(below, frameSize).intersects(menus) ? left : below;
}

}  // namespace previewplacement
