#pragma once

namespace pemblo {

// What one frame offered to the stitcher did.
enum class StitchUpdate {
    unchanged,  // nothing added: the same content, or fewer than two new rows
    appended,   // rows were added; the long image grew
    recovery,   // the frame cannot be joined; scroll back to content already captured
    full,       // the size limit is reached; nothing more is added
};

}  // namespace pemblo
