#pragma once
// The other applications' windows that the selection overlay offers for hover and click.

#include "platform/windows/WindowList.h"

#include <QRectF>

#include <cstdint>
#include <vector>

namespace pemblo {

class WindowCandidates {
public:
    WindowCandidates() = delete;

    // The frames of the candidate windows in window-list coordinates, front-most first;
    // empty when the window list cannot be read.
    static std::vector<QRectF> snapshot();

    // The frames of the windows that can be candidates, in list order: on screen, owned by
    // another process than `ownPID`, not transparent, in a layer from 0 up to `topLayer`.
    static std::vector<QRectF> accept(const std::vector<WindowInfo>& windows, std::int64_t ownPID,
                                      int topLayer = WindowLayer::modalPanel);

    // The parts of `rects` (window-list coordinates) that lie on the display with window-list
    // bounds `display`, in surface coordinates of that display, in the same order.
    static std::vector<QRectF> localRects(const std::vector<QRectF>& rects, const QRectF& display);
};

}  // namespace pemblo
