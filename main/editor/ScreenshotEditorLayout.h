#pragma once
// The sizes of an editor window for one image: the canvas in points, and the window's
// initial and minimum content size. Pure values, computed once when the window opens.

#include <QSizeF>

namespace pemblo {

class ScreenshotEditorLayout {
public:
    // The window's fixed rows, in points.
    static constexpr double toolbarHeight = 68;
    static constexpr double footerHeight = 29;
    static constexpr double dividerHeight = 1;
    // The rows around the canvas.
    static constexpr double chrome = toolbarHeight + footerHeight + dividerHeight;
    // The widest content a window starts with.
    static constexpr double maximumWidth = 1050;

    // `pixelSize`: the image's width and height in pixels; `backingScale`: device pixels per
    // point of the target screen; `availableContent`: the largest content size the window
    // may take. The canvas fits the width of the room only (a tall image scrolls) and never
    // shows an image pixel larger than one device pixel.
    ScreenshotEditorLayout(const QSizeF& pixelSize, double backingScale, const QSizeF& availableContent);

    // The canvas size, not rounded.
    QSizeF imageSize() const { return imageSize_; }
    QSizeF contentSize() const { return contentSize_; }
    QSizeF minimumContentSize() const { return minimumContentSize_; }

private:
    QSizeF imageSize_;
    QSizeF contentSize_;
    QSizeF minimumContentSize_;
};

}  // namespace pemblo
