/*
 * Fits one image to the room and derives the window's content size from it, with a minimum that
 * shrinks along with the room.
 */
#include "main/editor/ScreenshotEditorLayout.h"

#include <algorithm>
#include <cmath>

namespace pemblo {

ScreenshotEditorLayout::ScreenshotEditorLayout(const QSizeF& pixelSize, double backingScale,
                                               const QSizeF& availableContent) {
    const double w = pixelSize.width(), h = pixelSize.height();
    const double lw = std::max(std::min(availableContent.width(), maximumWidth), 1.0);
    const double lh = std::max(availableContent.height(), 1.0);
    // 2000 x 1000 pixels at backing scale 2 in a room 1200 wide: min(1050 / 2000, 1 / 2) = 0.5, so
    // the canvas is 1000 x 500.
    const double s = std::min(lw / w, 1 / std::max(backingScale, 1.0));
    imageSize_ = QSizeF(w * s, h * s);
    // Capped by the room, so the clamp below never has a minimum above its maximum.
    minimumContentSize_ = QSizeF(std::min(lw, 730.0), std::min(lh, 88 + chrome));
    const double wantedWidth = std::ceil(imageSize_.width());
    const double wantedHeight = std::ceil(imageSize_.height()) + chrome;
    contentSize_ = QSizeF(std::min(std::max(wantedWidth, minimumContentSize_.width()), lw),
                          std::min(std::max(wantedHeight, minimumContentSize_.height()), lh));
}

}  // namespace pemblo
