#pragma once
// The desktop's Reduce Motion and Reduce Transparency settings. Off unless the desktop says
// otherwise (GNOME's enable-animations switched off means Reduce Motion); tests override.

#include <optional>

namespace pemblo {

class Accessibility {
public:
    static bool reduceMotion();
    // Starts reading the desktop's setting on a worker thread, so that the first question
    // (when the first window shows) does not wait for the desktop's settings tool.
    static void readAhead();
    static bool reduceTransparency();

    // Overrides for tests; std::nullopt returns to the desktop's setting.
    static void overrideReduceMotion(std::optional<bool> value);
    static void overrideReduceTransparency(std::optional<bool> value);
};

}  // namespace pemblo
