/*
 * Finds a scale by its percentage and applies that percentage to the two sides of a pixel size
 * independently, in integer arithmetic.
 */
#include "main/library/StillScale.h"

#include <limits>

namespace pemblo {

std::optional<StillScale> StillScale::fromRawValue(std::int64_t raw) {
    for (StillScale s : allCases())
        if (s.rawValue() == raw) return s;
    return std::nullopt;
}

std::pair<std::int64_t, std::int64_t> StillScale::dimensions(std::int64_t width, std::int64_t height) const {
    const std::int64_t p = rawValue();
    const auto side = [p](std::int64_t v) {
        // Saturate instead of overflowing for sizes no image has.
        constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 100;
        std::int64_t scaled;
        // Above the limit v * p could overflow; dividing first stays in range because p is at most
        // 100.
        if (v > limit)
            scaled = (v / 100) * p;
        else if (v < -limit)
            scaled = 1;
        else
            scaled = v * p / 100;
        // One pixel at 50 % truncates to 0 and is raised to 1; 1081 at 75 % gives 810.
        return scaled < 1 ? std::int64_t{1} : scaled;
    };
    return {side(width), side(height)};
}

}  // namespace pemblo
