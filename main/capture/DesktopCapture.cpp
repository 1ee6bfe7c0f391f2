/*
 * Builds the filter and stream configuration for an area and takes stills with them. Both still
 * methods go through input() without a recording or audio and differ only in the service call that
 * follows. An error at any step is returned at once, so no image is asked for with an incomplete
 * configuration.
 */
#include "main/capture/DesktopCapture.h"

#include "main/common/CaptureFailure.h"
#include "platform/capture/CaptureErrors.h"
#include "platform/core/Geometry.h"

#include <unistd.h>

#include <algorithm>

namespace pemblo {

namespace {

constexpr int framesPerSecondWithoutRecording = 8;

}  // namespace

Expected<DesktopCapture::Input> DesktopCapture::input(const CaptureArea& area,
                                                      const std::optional<Recording>& recording, bool audio) {
    ScreenCapture& service = ScreenCapture::shared();
    auto content = service.shareableContent(false, false);
    if (!content) return content.error();

    const auto display = std::find_if(content->displays.begin(), content->displays.end(),
                                      [&](const ShareableDisplay& d) { return d.displayID == area.displayID(); });
    // The display may have gone since the area was chosen, so it is looked up in fresh content on
    // each call.
    if (display == content->displays.end()) return Error(CaptureFailure::unavailable());

    // This process is matched by its process id, which keeps its own panels and windows out of the
    // picture.
    std::vector<RunningApplication> own;
    const pid_t self = getpid();
    for (const RunningApplication& app : content->applications)
        if (app.processID == self) own.push_back(app);
    ContentFilter filter(*display, std::move(own), {});

    const QRectF source = area.sourceRect();
    // The source rectangle stays in points while the output size is in pixels: 300 x 200 points at
    // scale 2 give 600 x 400.
    const double scale = static_cast<double>(filter.pointPixelScale());
    const auto width = geo::roundedInt64(source.width() * scale);
    const auto height = geo::roundedInt64(source.height() * scale);
    if (!width || !height) return captureError(CaptureErrorCode::invalidConfiguration);

    StreamConfiguration configuration;
    configuration.setSourceRect(source);
    // Tiny regions are raised to 2 pixels a side: 0.4 points at scale 2 is 0.8, rounds to 1 and
    // becomes 2.
    configuration.setWidth(std::max<std::int64_t>(2, *width));
    configuration.setHeight(std::max<std::int64_t>(2, *height));
    // A recording may choose its own output size, worked out from the pixel size after the minimum
    // above; without the function that size stays. The source rectangle is unchanged, so only the
    // output dimensions differ.
    if (recording && recording->outputSize) {
        const auto [w, h] = recording->outputSize(configuration.width(), configuration.height());
        configuration.setWidth(w);
        configuration.setHeight(h);
    }
    configuration.setPixelFormat(pixelFormatBGRA);
    configuration.setColorSpaceName(srgbColorSpaceName());
    configuration.setShowsCursor(recording.has_value());
    configuration.setCapturesAudio(audio);
    configuration.setExcludesCurrentProcessAudio(true);
    configuration.setSampleRate(48000);
    configuration.setChannelCount(2);
    configuration.setQueueDepth(3);
    // The interval is one over the frame rate: a recording at 30 fps allows a frame every 1/30 s,
    // and without a recording it is 1/8 s, or 125 ms.
    configuration.setMinimumFrameInterval(MediaTime{1, recording ? recording->fps : framesPerSecondWithoutRecording});
    return Input{std::move(filter), std::move(configuration)};
}

Expected<QImage> DesktopCapture::still(const CaptureArea& area) {
    auto in = input(area, std::nullopt, false);
    if (!in) return in.error();
    return ScreenCapture::shared().captureImage(in->filter, in->configuration);
}

Expected<QImage> DesktopCapture::stillForDisplay(const CaptureArea& area) {
    auto in = input(area, std::nullopt, false);
    if (!in) return in.error();
    return ScreenCapture::shared().captureImageForDisplay(in->filter, in->configuration);
}

}  // namespace pemblo
