#pragma once
// Turns a capture area into what the screen-capture service needs: a filter for the area's
// display that leaves out this application's windows, and a stream configuration cropped to
// the area; and takes still images of an area. No state; any number of calls may run at once.

#include "main/capture/CaptureArea.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/Expected.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace pemblo {

class DesktopCapture {
public:
    DesktopCapture() = delete;

    // What a recording asks of the stream beyond the area: its frame rate and its output size
    // for a region of a given pixel size. A recording's stream also shows the cursor.
    struct Recording {
        int fps = 30;
        std::function<std::pair<std::int64_t, std::int64_t>(std::int64_t width, std::int64_t height)> outputSize;
    };

    struct Input {
        ContentFilter filter;
        StreamConfiguration configuration;
    };

    // Blocking (it waits for the shareable content); run it in a task off the main thread.
    // Fails with CaptureFailure::unavailable when the area's display is not shareable, and
    // passes the service's errors on unchanged.
    static Expected<Input> input(const CaptureArea& area, const std::optional<Recording>& recording = std::nullopt,
                                 bool audio = false);
    // One image of the area at the configuration's width x height. Blocking, like input.
    static Expected<QImage> still(const CaptureArea& area);
    // The same to be shown for a moment (ScreenCapture::captureImageForDisplay).
    static Expected<QImage> stillForDisplay(const CaptureArea& area);
};

}  // namespace pemblo
