#pragma once
// The look of a glass button: tone, corner radius and the alignment of its label.

#include "main/style/GlassTone.h"

namespace pemblo {

struct OrvaneGlassStyle {
    GlassTone tone = GlassTone::clear;
    double radius = 18;
    // The label centred in the button, or at its leading edge.
    bool centered = true;

    // A pressed face shrinks to this scale; a hovered one rises by `lift` points.
    static constexpr double pressedScale = 0.966;
    static constexpr double lift = 1.25;
    static constexpr double disabledOpacity = 0.49;
};

}  // namespace pemblo
