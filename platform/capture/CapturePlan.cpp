#include "platform/capture/CapturePlan.h"

#include "platform/capture/CaptureErrors.h"

#include <QColorSpace>

#include <cmath>

namespace pemblo {

Expected<CapturePlan> CapturePlan::make(const std::vector<XcbMonitor>& monitors, const ContentFilter& filter,
                                        const StreamConfiguration& configuration) {
    const XcbMonitor* monitor = nullptr;
    for (const XcbMonitor& m : monitors)
        if (m.nameAtom == filter.display().displayID) {
            monitor = &m;
            break;
        }
    if (!monitor) return captureError(CaptureErrorCode::displayGone);

    const double s = filter.display().pointPixelScale > 0 ? filter.display().pointPixelScale : 1.0;
    QRectF source = configuration.sourceRect();
    if (!(source.width() > 0) || !(source.height() > 0))
        source = QRectF(0, 0, monitor->pixelRect.width() / s, monitor->pixelRect.height() / s);
    const double x0 = monitor->pixelRect.x() + source.x() * s;
    const double y0 = monitor->pixelRect.y() + source.y() * s;
    const double x1 = x0 + source.width() * s;
    const double y1 = y0 + source.height() * s;
    constexpr double limit = 32767;
    for (double v : {x0, y0, x1, y1})
        if (!std::isfinite(v) || std::fabs(v) > limit) return captureError(CaptureErrorCode::invalidConfiguration);

    CapturePlan plan;
    const int left = static_cast<int>(std::lround(x0)), top = static_cast<int>(std::lround(y0));
    plan.rootRect = QRect(left, top, std::max(1, static_cast<int>(std::lround(x1)) - left),
                          std::max(1, static_cast<int>(std::lround(y1)) - top));
    plan.displayBounds = monitor->pixelRect;
    const std::int64_t w = configuration.width() > 0 ? configuration.width() : plan.rootRect.width();
    const std::int64_t h = configuration.height() > 0 ? configuration.height() : plan.rootRect.height();
    if (w > limit || h > limit) return captureError(CaptureErrorCode::invalidConfiguration);
    plan.outputSize = QSize(static_cast<int>(w), static_cast<int>(h));
    plan.scaleFactor = static_cast<double>(w) / source.width();
    for (const RunningApplication& app : filter.excludedApplications())
        plan.exclusion.processIDs.push_back(app.processID);
    plan.exclusion.exceptions = filter.exceptingWindows();
    return plan;
}

QImage finishFrame(QImage grab, QSize size) {
    if (grab.size() != size)
        grab = grab.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB32);
    grab.setColorSpace(QColorSpace::SRgb);
    return grab;
}

}  // namespace pemblo
