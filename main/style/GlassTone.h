#pragma once
// The five colourings of glass plates and glass buttons.

#include "main/style/Palette.h"

#include <array>

namespace pemblo {

class GlassTone {
public:
    enum Value { clear, selected, accent, stop, dark };

    constexpr GlassTone(Value v) : value_(v) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    static constexpr std::array<GlassTone, 5> allCases() { return {clear, selected, accent, stop, dark}; }

    // The two ends of the plate's diagonal gradient.
    Rgba upper() const;
    Rgba lower() const;
    // Label colour of a glass button.
    Rgba ink() const;
    // The plate's drop shadow.
    Rgba shadow() const;
    // Opacity of the white glare spot, with the pointer over the plate or not.
    double glare(bool active) const;

private:
    Value value_;
};

}  // namespace pemblo
