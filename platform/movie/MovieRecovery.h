#pragma once
// Finishing a movie that a run left behind while writing it: a fragmented MP4, perhaps cut
// short where the run ended.

#include "platform/core/Expected.h"

#include <QString>

namespace pemblo {

class MovieRecovery {
public:
    // Rewrites the file at `path` in place as an ordinary MP4 with its index in front, keeping
    // every whole frame and its sound. Fails when the file holds no video frame or cannot be
    // read or written; the file is left as it was then.
    static Expected<void> recover(const QString& path);
};

}  // namespace pemblo
