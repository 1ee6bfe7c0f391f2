/*
 * Places the selection, its toolbar and its label by clamping each coordinate in turn. Where two
 * limits conflict, the clamp applied last wins, so the nesting of min and max matters.
 */
#include "main/capture/RegionGeometry.h"

#include "platform/core/Geometry.h"

#include <algorithm>

namespace pemblo {

QRectF RegionGeometry::adjusted(const QRectF& r, QPointF d, RegionEdges e, const QRectF& b, double m) {
    using namespace geo;
    if (e.isEmpty()) {
        // The size never changes in a move; a rectangle wider than the bounds ends up aligned with
        // their right edge.
        const double x = std::min(maxX(b) - r.width(), std::max(minX(r) + d.x(), minX(b)));
        const double y = std::min(maxY(b) - r.height(), std::max(minY(r) + d.y(), minY(b)));
        return QRectF(x, y, r.width(), r.height());
    }
    // The minimum size is applied last here: with edges at 100 and 200 and a minimum of 8,
    // dragging left by +150 stops at 192.
    const double x0 =
        e.contains(RegionEdges::left) ? std::min(std::max(minX(r) + d.x(), minX(b)), maxX(r) - m) : minX(r);
    const double y0 =
        e.contains(RegionEdges::bottom) ? std::min(std::max(minY(r) + d.y(), minY(b)), maxY(r) - m) : minY(r);
    const double x1 =
        e.contains(RegionEdges::right) ? std::min(std::max(maxX(r) + d.x(), minX(r) + m), maxX(b)) : maxX(r);
    const double y1 =
        e.contains(RegionEdges::top) ? std::min(std::max(maxY(r) + d.y(), minY(r) + m), maxY(b)) : maxY(r);
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRectF RegionGeometry::toolbar(const QRectF& s, const QRectF& b, QSizeF z) {
    using namespace geo;
    double x = std::min(std::max(maxX(s) - z.width(), 8.0), maxX(b) - z.width() - 8);
    double y = minY(s) - z.height() - 8;
    // The first place that fits wins. A toolbar 40 high under a selection starting at y 30 would
    // sit at -18, so the space above is tried next.
    if (y >= 8) return QRectF(QPointF(x, y), z);
    y = maxY(s) + 8;
    if (maxY(b) >= y + z.height() + 8) return QRectF(QPointF(x, y), z);
    y = std::max(std::min(maxY(b) - z.height() - 8, minY(s)), 8.0);
    // The 16 is a gap of 8 on either side of the toolbar.
    if (maxX(b) >= maxX(s) + z.width() + 16) {
        x = maxX(s) + 8;
    } else if (minX(s) - z.width() - 8 >= 8) {
        x = minX(s) - z.width() - 8;
    } else {
        // No side has room, so the toolbar goes to the bottom, over the selection if need be, with
        // the x from the first step.
        y = 8;
    }
    return QRectF(QPointF(x, y), z);
}

QRectF RegionGeometry::labelPill(QSizeF t, double centreX, double baseY, const QRectF& b) {
    double x = std::max(centreX - t.width() / 2 - 10, 8.0);
    // The 22 is the pill's 20 points of padding plus the 2 point margin on the right.
    x = std::min(x, geo::maxX(b) - t.width() - 22);
    const double y = std::max(baseY, 3.0);
    return QRectF(x, y, t.width() + 20, t.height() + 10);
}

}  // namespace pemblo
