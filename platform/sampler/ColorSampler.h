#pragma once
// A full-screen colour picker over a frozen grab of every screen, with a magnifier that shows
// the pixels around the pointer and the colour under it. A left click picks that pixel's
// colour; Escape or a right click cancels. Main thread.

#include <QColor>

#include <functional>
#include <optional>

namespace pemblo {

class ColorSampler {
public:
    using Handler = std::function<void(std::optional<QColor>)>;

    // Opens the picker on every screen. `handler` is called once on the main thread, with the
    // picked sRGB colour or nothing when the user cancels (or no screen can be grabbed),
    // after every picker window has closed. A second call while a picker is open cancels the
    // first one.
    static void show(Handler handler);
    // Whether a picker is open.
    static bool isActive();
};

}  // namespace pemblo
