#pragma once
// What a screen stream delivers to its outputs: screen frames and system-audio buffers.

#include "platform/sound/AudioBuffer.h"

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pemblo {

// Status attached to a screen frame (the numbers are the stored meaning).
enum class FrameStatus : int {
    complete = 0,  // the content changed: a new picture
    idle = 1,      // nothing changed since the last frame
    blank = 2,
    suspended = 3,
    started = 4,
    stopped = 5,
};

enum class StreamOutputType { screen, audio };

struct StreamSample {
    bool valid = true;
    // Presentation time on the HostClock time line (CLOCK_MONOTONIC nanoseconds).
    std::int64_t presentationTimeNanos = 0;
    std::int64_t durationNanos = 0;

    // Screen samples. `frameStatus` is absent when the sample carries no attachments.
    std::optional<FrameStatus> frameStatus;
    // The frame, owning its pixels: QImage::Format_RGB32 (bytes B, G, R, 0xFF: 32-bit BGRA),
    // tagged sRGB, at the configuration's width x height. Null when the sample has no image.
    QImage image;
    // Where the captured content lies inside `image`, in pixels, and the points-to-pixels
    // scale of the content.
    QRectF contentRect;
    double scaleFactor = 1.0;

    // Audio samples.
    std::shared_ptr<const AudioBuffer> audio;
};

}  // namespace pemblo
