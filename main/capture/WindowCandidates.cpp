#include "main/capture/WindowCandidates.h"

#include "platform/core/Geometry.h"

#include <unistd.h>

#include <cmath>
#include <limits>

namespace pemblo {

std::vector<QRectF> WindowCandidates::snapshot() {
    const auto windows = WindowList::current();
    if (!windows) return {};
    return accept(*windows, ::getpid());
}

std::vector<QRectF> WindowCandidates::accept(const std::vector<WindowInfo>& windows, std::int64_t ownPID,
                                             int topLayer) {
    std::vector<QRectF> result;
    for (const WindowInfo& w : windows) {
        if (!w.onScreen) continue;
        if (w.layer < 0 || w.layer > topLayer) continue;
        if (w.ownerPID < std::numeric_limits<std::int32_t>::min() ||
            w.ownerPID > std::numeric_limits<std::int32_t>::max() || w.ownerPID == ownPID)
            continue;
        if (!(w.alpha > 0)) continue;
        const QRectF& b = w.bounds;
        if (!std::isfinite(b.x()) || !std::isfinite(b.y()) || !std::isfinite(b.width()) || !std::isfinite(b.height()))
            continue;
        result.push_back(b);
    }
    return result;
}

std::vector<QRectF> WindowCandidates::localRects(const std::vector<QRectF>& rects, const QRectF& d) {
    std::vector<QRectF> result;
    for (const QRectF& r : rects) {
        const auto i = geo::intersection(geo::standardized(r), d);
        if (!i) continue;
        // The new y is the distance from the display's bottom edge: on a display spanning y 0 to
        // 1000, a window from 100 to 300 gets 1000 - 300 = 700.
        result.emplace_back(geo::minX(*i) - geo::minX(d), geo::maxY(d) - geo::maxY(*i), i->width(), i->height());
    }
    return result;
}

}  // namespace pemblo
