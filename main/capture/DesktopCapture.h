#pragma once
// Turns a capture area into what the screen-capture service needs: a filter for the area's
// display that leaves out this application's windows, and a stream configuration cropped to
// the area; and takes still images of an area. No state; any number of calls may run at once.

#include "main/capture/CaptureArea.h"
#include "main/library/VideoQuality.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/Expected.h"

#include <QImage>

#include <optional>

namespace pemblo {

class DesktopCapture {
public:
    DesktopCapture() = delete;

    struct Input {
        ContentFilter filter;
        StreamConfiguration configuration;
    };

    // Blocking (it waits for the shareable content); run it in a task off the main thread.
    // Fails with CaptureFailure::unavailable when the area's display is not shareable, and
    // passes the service's errors on unchanged.
    static Expected<Input> input(const CaptureArea& area, std::optional<VideoQuality> quality = std::nullopt,
                                 bool audio = false);
    // One image of the area at the configuration's width x height. Blocking, like input.
    static Expected<QImage> still(const CaptureArea& area);
};

}  // namespace pemblo
