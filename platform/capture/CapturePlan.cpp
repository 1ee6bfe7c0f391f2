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

namespace {

// The top-left `size` of `image`, sharing its pixels (kept alive as long as the view).
QImage croppedView(QImage image, QSize size) {
    auto* kept = new QImage(std::move(image));
    uchar* bits = kept->bits();
    if (!bits) {
        delete kept;
        return QImage();
    }
    return QImage(
        bits, size.width(), size.height(), kept->bytesPerLine(), kept->format(),
        [](void* p) { delete static_cast<QImage*>(p); }, kept);
}

}  // namespace

QImage finishFrame(QImage grab, QSize size) {
    if (grab.size() != size) {
        const QSize extra = grab.size() - size;
        // A region one pixel wider or taller than its output (a video's size is made even)
        // leaves out its last column or row: resampling the whole picture by a fraction of a
        // pixel would only blur it, at the cost of a pass over every pixel.
        if (extra.width() >= 0 && extra.height() >= 0 && extra.width() <= 1 && extra.height() <= 1 &&
            grab.format() == QImage::Format_RGB32)
            grab = croppedView(std::move(grab), size);
        else
            grab = grab.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    }
    grab.setColorSpace(QColorSpace::SRgb);
    return grab;
}

}  // namespace pemblo
