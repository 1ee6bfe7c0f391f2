#pragma once
// Puts pixels of a widget straight into its place on its window, past Qt's backing store. For
// small areas that change many times a second: Qt waits for the server's answer before each
// new paint into its shared-memory backing store and runs its whole repaint of the window,
// both costing far more than such a frame itself.
//
// The widget must paint the same pixels itself whenever Qt paints it, and have Qt paint it
// again when its window is exposed: Qt then shows what its backing store holds, which these
// pixels never reach.

#include <QImage>
#include <QRect>

#include <vector>

class QWidget;

namespace pemblo {

class WindowPixels {
public:
    WindowPixels() = delete;

    // `picture` holds the whole widget, opaque (Format_RGB32 or Format_ARGB32_Premultiplied,
    // its size at its device pixel ratio);
    // `parts` are the rectangles to put there, in the widget's coordinates, one request or more
    // each. Only what is visible of the widget is put. False when it cannot be done (not Qt's xcb platform, a window
    // that is not a 24-bit one, a ratio that is no whole number, the window not shown): the caller then repaints the
    // ordinary way.
    static bool put(QWidget& widget, const QImage& picture, const std::vector<QRect>& parts);
};

}  // namespace pemblo
