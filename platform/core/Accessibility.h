#pragma once
// The desktop's Reduce Motion and Reduce Transparency settings. Off unless the desktop says
// otherwise (GNOME's enable-animations switched off means Reduce Motion); tests override.

#include <optional>

namespace pemblo {

class Accessibility {
public:
    static bool reduceMotion();
    static bool reduceTransparency();

    // Overrides for tests; std::nullopt returns to the desktop's setting.
    static void overrideReduceMotion(std::optional<bool> value);
    static void overrideReduceTransparency(std::optional<bool> value);
};

}  // namespace pemblo
