/*
 * Finds the area's screen by display id and turns its region into top-left coordinates.
 */
#include "main/capture/CaptureArea.h"

#include "platform/core/Geometry.h"

namespace pemblo {

std::optional<ScreenInfo> CaptureArea::screen() const {
    for (const ScreenInfo& s : Screens::shared().screens())
        if (s.displayID == displayID_) return s;
    return std::nullopt;
}

QRectF CaptureArea::sourceRect() const {
    // The y axis flips: on a screen from y 0 to 800, a region whose top is at 700 gets y 100.
    return QRectF(geo::minX(desktopRect_) - geo::minX(screenFrame_), geo::maxY(screenFrame_) - geo::maxY(desktopRect_),
                  desktopRect_.width(), desktopRect_.height());
}

}  // namespace pemblo
