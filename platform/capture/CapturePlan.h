#pragma once
// Where on the root window a filter and a configuration read, and at what size they deliver.

#include "platform/capture/DesktopComposer.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/capture/XcbConnection.h"

#include <QRect>
#include <QSize>

namespace pemblo {

struct CapturePlan {
    QRect rootRect;            // the region in root pixels, possibly reaching past the display
    QRect displayBounds;       // the display in root pixels; nothing outside it is read
    QSize outputSize;          // the configuration's width x height
    double scaleFactor = 1.0;  // output pixels per point of the source
    WindowExclusion exclusion;

    // Fails with displayGone when the filter's display is not among `monitors`, and with
    // invalidConfiguration when the sizes do not make a picture.
    static Expected<CapturePlan> make(const std::vector<XcbMonitor>& monitors, const ContentFilter& filter,
                                      const StreamConfiguration& configuration);
};

// Scales `grab` to `size` when they differ and tags it sRGB; Format_RGB32 either way.
QImage finishFrame(QImage grab, QSize size);

}  // namespace pemblo
