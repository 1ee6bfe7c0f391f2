#pragma once
// Pure geometry of the selection surface, in surface coordinates (points, origin bottom-left of
// one screen, y up).

#include "main/capture/RegionEdges.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace pemblo {

class RegionGeometry {
public:
    RegionGeometry() = delete;

    // `r` moved (no edges) or resized (the given edges) by the offset `d`, measured from the
    // press. A move slides along the bounds; a dragged edge stops at the bounds and never comes
    // closer than `minimum` to the opposite edge.
    static QRectF adjusted(const QRectF& r, QPointF d, RegionEdges edges, const QRectF& bounds, double minimum = 8);

    // Frame of a toolbar of size `size` beside the selection: below it, else above, else to
    // its right or left, else at the bottom of the screen; at least 8 points from the sides.
    // `bounds` has its origin at (0, 0).
    static QRectF toolbar(const QRectF& selection, const QRectF& bounds, QSizeF size);

    // The pill behind a label whose text measures `textSize`, centred on `centreX` with its
    // lower edge at `baseY`, kept 8 points from the left, 2 from the right and 3 from the
    // bottom of the bounds.
    static QRectF labelPill(QSizeF textSize, double centreX, double baseY, const QRectF& bounds);
};

}  // namespace pemblo
