#pragma once

namespace pemblo {

// What the user asked for when confirming a region.
enum class RegionAction {
    edit,  // annotate and save; also Return, a confirmed drag in stream modes, and a cancel
    copy,  // copy the region's image to the clipboard
    text,  // recognise the text in the region
};

}  // namespace pemblo
