#include "main/common/DrawingHelpers.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pemblo {

QRectF enclosingRect(const QPointF& a, const QPointF& b) {
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

std::optional<QImage> imageContext(std::int64_t width, std::int64_t height, bool opaque) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // QImage keeps sides and the bytes of one row in an int.
    constexpr std::int64_t maxInt = std::numeric_limits<int>::max();
    if (width > maxInt / 4 || height > maxInt) return std::nullopt;
    if (width * height > std::numeric_limits<std::int64_t>::max() / 4) return std::nullopt;
    QImage image(static_cast<int>(width), static_cast<int>(height),
                 opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(opaque ? QColor(0, 0, 0) : QColor(0, 0, 0, 0));
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

}  // namespace pemblo
