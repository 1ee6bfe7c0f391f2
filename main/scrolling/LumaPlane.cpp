#include "main/scrolling/LumaPlane.h"

#include "main/capture/PembloError.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pemblo {

namespace {

Error planeFailure() { return PembloError::message(QStringLiteral("无法分析这张截图。")); }

}  // namespace

Expected<LumaPlane> LumaPlane::make(const QImage& image, std::int64_t width, bool preserveRows) {
    if (image.isNull() || width <= 0) return planeFailure();
    const std::int64_t imageWidth = image.width();
    const std::int64_t imageHeight = image.height();
    const std::int64_t w = std::min(imageWidth, width);
    const std::int64_t h =
        preserveRows ? imageHeight
                     : std::max<std::int64_t>(
                           1, std::llround(static_cast<double>(w) *
                                           (static_cast<double>(imageHeight) / static_cast<double>(imageWidth))));
    if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return planeFailure();

    // Scale in colour with area averaging, then take the luminance: the grey value is the
    // linear-light luminance of the image's colour space, encoded with the sRGB curve. Pixels
    // with alpha are drawn over black, as into a cleared grey bitmap.
    QImage source = image;
    if (source.hasAlphaChannel() && source.format() != QImage::Format_ARGB32_Premultiplied)
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.width() != w || source.height() != h)
        source = source.scaled(static_cast<int>(w), static_cast<int>(h), Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation);
    if (source.isNull()) return planeFailure();
    if (source.hasAlphaChannel()) {
        QImage opaque(source.size(), QImage::Format_RGB32);
        if (opaque.isNull()) return planeFailure();
        opaque.setColorSpace(source.colorSpace());
        opaque.fill(Qt::black);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, source);
        painter.end();
        source = opaque;
    }
    const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull() || grey.width() != w || grey.height() != h) return planeFailure();

    LumaPlane plane;
    plane.width = w;
    plane.height = h;
    plane.pixels.resize(static_cast<std::size_t>(w * h));
    // The grey image pads its rows to four bytes; the plane does not.
    for (std::int64_t y = 0; y < h; ++y)
        std::memcpy(plane.pixels.data() + y * w, grey.constScanLine(static_cast<int>(y)),
                    static_cast<std::size_t>(w));
    return plane;
}

double LumaPlane::difference(const LumaPlane& other) const {
    if (width != other.width || height != other.height) return 255.0;
    if (other.pixels.empty()) return 0.0;
    const std::size_t count = std::min(pixels.size(), other.pixels.size());
    std::int64_t sum = 0;
    std::int64_t sampled = 0;
    for (std::size_t i = 0; i < count; i += 3) {
        sum += std::abs(static_cast<int>(pixels[i]) - static_cast<int>(other.pixels[i]));
        ++sampled;
    }
    return sampled > 0 ? static_cast<double>(sum) / static_cast<double>(sampled) : 0.0;
}

}  // namespace pemblo
