#pragma once
// Finishing a movie whose writing stopped short: a fragmented MP4 left by a crash, or by a
// write that failed (a full disk), perhaps cut in the middle of a fragment.

#include "platform/core/Expected.h"

#include <QString>

#include <cstdint>

namespace pemblo {

class MovieRecovery {
public:
    // Cuts the file at `path` after its last complete fragment, then rewrites it in place as an
    // ordinary MP4 with its index in front; without room for the rewrite it stays a fragmented
    // MP4, which plays as it is. Every whole frame and its sound is kept. Returns how long the
    // kept movie is, in nanoseconds. Fails when the file holds no complete video frame or
    // cannot be read or written; the caller decides whether to remove it then.
    static Expected<std::int64_t> recover(const QString& path);

    // Where the file at `path` ends after its last complete top-level box (a fragment's
    // header counts only with its data); 0 when not even the file's header is complete.
    static std::int64_t completeLength(const QString& path);
};

}  // namespace pemblo
