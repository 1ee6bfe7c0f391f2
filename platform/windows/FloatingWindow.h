#pragma once
// Our floating windows on X11 (outlines and panels over other applications' windows):
// frameless, above the other windows, on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF), never
// activated; optionally letting every click and scroll through to the windows below (an
// empty input shape; such a window goes without the window manager, whose frame would take
// the clicks) and shaped to what they draw (a bounding shape), where no compositing manager
// makes them translucent.

#include <QRegion>

#include <functional>

class QPainter;
class QWidget;

namespace pemblo {

class FloatingWindow {
public:
    FloatingWindow() = delete;

    // Before the window is first shown: sets its flags and creates its native window with
    // the properties that make it float on every desktop without taking the focus.
    static void prepare(QWidget* window, bool clickThrough);
    // After it is shown: asks the window manager again for every desktop (a mapped window's
    // desktop is changed through the root) and empties the input shape of a click-through one.
    static void shown(QWidget* window, bool clickThrough);
    // The window's visible shape in its own device pixels; an empty region shows all of it.
    static void setShape(QWidget* window, const QRegion& devicePixels);
    // Shows nothing of the window (an empty bounding shape) while it stays mapped.
    static void setShapeEmpty(QWidget* window);
    // Shows exactly the pixels `paint` paints over the clear window (nothing, if it paints
    // none), in device pixels.
    static void setShapeToPainting(QWidget* window, const std::function<void(QPainter&)>& paint);
    // Lets a window prepared without click-through take the keyboard when the user clicks
    // it (and only then), without activating any other window: the window manager never
    // gives it the focus, the click does. `focused` runs after each such click.
    static void takeKeyboardOnClick(QWidget* window, std::function<void()> focused);
    // Switches a window prepared as click-through between letting every click through (an
    // empty input shape) and taking the pointer wherever it shows.
    static void setClickThrough(QWidget* window, bool clickThrough);
};

}  // namespace pemblo
