#pragma once
// A chosen screen region: the display it was chosen on, that screen's frame and the region,
// both in desktop coordinates (points, origin bottom-left of the main screen, y up).

#include "platform/core/Screens.h"

#include <QRectF>

#include <cstdint>
#include <optional>

namespace pemblo {

class CaptureArea {
public:
    CaptureArea(std::uint32_t displayID, QRectF screenFrame, QRectF desktopRect)
        : displayID_(displayID), screenFrame_(screenFrame), desktopRect_(desktopRect) {}

    std::uint32_t displayID() const { return displayID_; }
    const QRectF& screenFrame() const { return screenFrame_; }
    const QRectF& desktopRect() const { return desktopRect_; }

    // The connected screen with this display id, looked up anew on every call; absent once
    // the display is gone.
    std::optional<ScreenInfo> screen() const;

    // The region in source coordinates of its display (origin top-left, y down). Not clamped.
    QRectF sourceRect() const;

private:
    std::uint32_t displayID_;
    QRectF screenFrame_;
    QRectF desktopRect_;
};

}  // namespace pemblo
