#pragma once
// Two shared helpers: the rectangle spanned by two points, and the one way colour bitmaps
// are made.

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>

namespace pemblo {

// Origin (min x, min y), width |a.x - b.x|, height |a.y - b.y|, in the points' own space.
QRectF enclosingRect(const QPointF& a, const QPointF& b);

// A cleared bitmap of w x h pixels, 8 bits per component, sRGB: premultiplied RGBA, or RGBX
// (opaque black) when `opaque`. Bytes of a pixel are red, green, blue, alpha. Rows run top
// down. Absent for a zero, negative or unrepresentable size, or when memory runs out.
std::optional<QImage> imageContext(std::int64_t width, std::int64_t height, bool opaque = false);

}  // namespace pemblo
