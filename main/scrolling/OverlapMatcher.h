#pragma once
// Finds how far the content moved between two luma planes.

#include "main/scrolling/LumaPlane.h"
#include "main/scrolling/ScrollMatch.h"

namespace pemblo {

struct OverlapMatcher {
    // Tries every vertical shift of `next` against `previous` that leaves a sizeable overlap
    // and scores it by the mean difference of textured samples. The best shift must score
    // below 18 and beat every shift more than 4 rows away by at least 3.5, otherwise the
    // answer is uncertain. Never reads outside either plane.
    static ScrollMatch match(const LumaPlane& previous, const LumaPlane& next);
};

}  // namespace pemblo
