/*
 * Builds the test images and planes and compares results. makePage draws a page from a seed and
 * frameAt cuts frames out of it, while noisePlane and planeRows do the same for luminance planes.
 * The same seed gives the same content on each run, so a failure can be repeated.
 */
#include "ScrollingSupport.h"

#include <QColorSpace>
#include <QPainter>

#include <random>

namespace pemblo::test {

QImage makePage(int width, int height, std::uint32_t seed, int period) {
    const int drawnHeight = period > 0 ? period : height;
    QImage base(width, drawnHeight, QImage::Format_RGB32);
    base.fill(QColor(246, 244, 238));
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) {
        // Both ends are included: pick(4, 40) takes the remainder of 37 and adds 4. hi must not be
        // below lo.
        return lo + static_cast<int>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
    };
    QPainter p(&base);
    p.setPen(Qt::NoPen);
    // Enough shapes that every band of a few dozen rows holds several edges.
    const int boxes = width * drawnHeight / 900;
    for (int i = 0; i < boxes; ++i) {
        // The lower bound of 8 keeps the range valid on pages narrower than 40 pixels.
        const int w = pick(6, std::max(8, width / 5));
        const int h = pick(4, 40);
        p.setBrush(QColor(pick(60, 235), pick(60, 235), pick(60, 235)));
        // Boxes may hang over an edge by about half their size, so the borders get texture too.
        p.drawRect(pick(-w / 2, width - w / 2), pick(-h / 2, drawnHeight - h / 2), w, h);
    }
    p.end();
    QImage page(width, height, QImage::Format_RGB32);
    // RGB32 takes four bytes a pixel. With a period of 400, row 400 is a copy of row 0; without
    // one, each row is copied from its own position.
    for (int y = 0; y < height; ++y) std::copy_n(base.constScanLine(y % drawnHeight), width * 4, page.scanLine(y));
    page.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return page;
}

QImage frameAt(const QImage& page, int top, int height) {
    // The rows must lie inside the page, since QImage::copy fills whatever is outside with zeros,
    // which would appear as black.
    QImage frame = page.copy(0, top, page.width(), height).convertToFormat(QImage::Format_RGB32);
    frame.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return frame;
}

LumaPlane noisePlane(std::int64_t width, std::int64_t height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
    for (auto& v : pixels) v = static_cast<std::uint8_t>(20 + rng() % 181);
    return LumaPlane(width, height, std::move(pixels));
}

LumaPlane planeRows(const LumaPlane& plane, std::int64_t top, std::int64_t height) {
    // Pixels are stored row by row without padding, so row 3 of a plane 128 wide starts at index
    // 384. The requested rows must exist in the plane.
    const auto first = plane.pixels.begin() + top * plane.width;
    return LumaPlane(plane.width, height, std::vector<std::uint8_t>(first, first + height * plane.width));
}

bool sameRgb(const QImage& a, const QImage& b, QString* where) {
    if (a.size() != b.size()) {
        if (where)
            *where =
                QStringLiteral("size %1x%2 vs %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
        return false;
    }
    const QImage ra = a.convertToFormat(QImage::Format_RGB32);
    const QImage rb = b.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < ra.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(ra.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(rb.constScanLine(y));
        for (int x = 0; x < ra.width(); ++x)
            if (qRed(pa[x]) != qRed(pb[x]) || qGreen(pa[x]) != qGreen(pb[x]) || qBlue(pa[x]) != qBlue(pb[x])) {
                if (where) *where = QStringLiteral("pixel %1,%2").arg(x).arg(y);
                return false;
            }
    }
    return true;
}

}  // namespace pemblo::test
