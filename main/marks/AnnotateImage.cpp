#include "main/marks/AnnotateImage.h"

#include "main/marks/MarkDocument.h"
#include "platform/core/Geometry.h"

#include <QColorSpace>
#include <QPainter>

#include <cmath>

#include <algorithm>

namespace pemblo {

namespace {

// The pixel at (x, y) as if the image had been drawn over opaque black: premultiplied red,
// green and blue.
QRgb opaqueSample(const QImage& image, int x, int y) {
    const uchar* row = image.constScanLine(y);
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32_Premultiplied: return reinterpret_cast<const QRgb*>(row)[x] | 0xFF000000u;
        case QImage::Format_ARGB32: return qPremultiply(reinterpret_cast<const QRgb*>(row)[x]) | 0xFF000000u;
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888_Premultiplied: {
            const uchar* p = row + 4 * x;
            return qRgb(p[0], p[1], p[2]);
        }
        case QImage::Format_RGBA8888: {
            const uchar* p = row + 4 * x;
            return qPremultiply(qRgba(p[0], p[1], p[2], p[3])) | 0xFF000000u;
        }
        default: return qPremultiply(image.pixel(x, y)) | 0xFF000000u;
    }
}

}  // namespace

std::vector<Mark> nonEmptyMosaics(const std::vector<Mark>& marks) {
    std::vector<Mark> mosaics;
    for (const Mark& mark : marks)
        if (mark.tool() == MarkTool::mosaic && !geo::isEmpty(mark.extent())) mosaics.push_back(mark);
    return mosaics;
}

bool paintMosaics(QPainter& painter, const QImage& image, const std::vector<Mark>& mosaics, double sx, double sy,
                  const CancelCheck& cancelled, const std::optional<QRectF>& within) {
    const std::int64_t width = image.width(), height = image.height();
    const QRectF bounds(0, 0, static_cast<double>(width), static_cast<double>(height));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    bool finished = true;
    for (const Mark& mosaic : mosaics) {
        const QRectF e = mosaic.extent();
        const QRectF scaled(e.x() * sx, e.y() * sy, e.width() * sx, e.height() * sy);
        const auto r = geo::intersection(geo::integral(scaled), bounds);
        if (!r) continue;
        // A block larger than the image is the same as one the size of the image; below 1
        // there are no blocks to speak of, so they become single pixels.
        const std::int64_t k = std::clamp<std::int64_t>(mosaic.blockSize, 1, std::max(width, height));
        const auto minX = static_cast<std::int64_t>(geo::minX(*r)), maxX = static_cast<std::int64_t>(geo::maxX(*r));
        const auto minY = static_cast<std::int64_t>(geo::minY(*r)), maxY = static_cast<std::int64_t>(geo::maxY(*r));
        // The blocks keep their grid from the mosaic's corner; only the range walked shrinks.
        std::int64_t fromX = minX, toX = maxX, fromY = minY, toY = maxY;
        if (within) {
            const auto left = static_cast<std::int64_t>(std::floor(within->left()));
            const auto top = static_cast<std::int64_t>(std::floor(within->top()));
            const auto right = static_cast<std::int64_t>(std::ceil(within->right()));
            const auto bottom = static_cast<std::int64_t>(std::ceil(within->bottom()));
            if (left > minX) fromX = minX + (left - minX) / k * k;
            if (top > minY) fromY = minY + (top - minY) / k * k;
            toX = std::min(maxX, right);
            toY = std::min(maxY, bottom);
        }
        for (std::int64_t y = fromY; y < toY; y += k) {
            if (cancelled && cancelled()) {
                finished = false;
                break;
            }
            const std::int64_t h = std::min(maxY - y, k);
            for (std::int64_t x = fromX; x < toX; x += k) {
                const std::int64_t w = std::min(maxX - x, k);
                const QRgb c = opaqueSample(image, static_cast<int>(x + w / 2), static_cast<int>(y + h / 2));
                painter.fillRect(
                    QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)),
                    QColor(c));
            }
        }
        if (!finished) break;
    }
    painter.restore();
    return finished;
}

std::optional<QImage> annotateImage(const QImage& image, const std::vector<Mark>& marks, const QSizeF& visibleSize,
                                    bool preview, const CancelCheck& cancelled) {
    if (marks.empty()) return image;
    const std::vector<Mark> mosaics = nonEmptyMosaics(marks);
    if (preview && mosaics.empty()) return image;
    if (!(visibleSize.width() > 0) || !(visibleSize.height() > 0)) return std::nullopt;

    // The output is the bitmap imageContext makes (premultiplied RGBA, sRGB) holding the
    // image; converting straight into it gives the same pixels as drawing the image into a
    // cleared one, without clearing and blending every pixel first.
    if (image.isNull()) return std::nullopt;
    QImage output = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (output.isNull()) return std::nullopt;
    output.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // Marks are placed in the image's own pixels, whatever scale the image was made for.
    output.setDevicePixelRatio(1);
    const double sx = image.width() / visibleSize.width();
    const double sy = image.height() / visibleSize.height();

    QPainter painter(&output);
    if (!mosaics.empty() && !paintMosaics(painter, image, mosaics, sx, sy, preview ? cancelled : CancelCheck{}))
        return std::nullopt;
    if (!preview)
        for (const Mark& mark : marks) mark.draw(painter, sx);
    painter.end();
    return output;
}

std::optional<QImage> annotateImage(const QImage& image, const MarkDocument& document, bool preview) {
    return annotateImage(image, preview ? document.renderedMarks() : document.marks(), document.visibleSize(), preview);
}

}  // namespace pemblo
