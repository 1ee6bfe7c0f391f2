#pragma once
// Synthetic pages and frames for the scrolling tests.

#include "main/scrolling/LumaPlane.h"

#include <QImage>

#include <cstdint>

namespace pemblo::test {

// A tall page of coloured boxes and bars on a light background, different everywhere along
// its height and never black. With `period` > 0 the rows repeat with that period.
QImage makePage(int width, int height, std::uint32_t seed, int period = 0);

// Rows top ... top + height - 1 of `page`, as a frame of the stream's format (RGB32, sRGB)
// that owns its pixels.
QImage frameAt(const QImage& page, int top, int height);

// A plane of random grey values between 20 and 200 (strong texture everywhere).
LumaPlane noisePlane(std::int64_t width, std::int64_t height, std::uint32_t seed);

// Rows top ... top + height - 1 of `plane`.
LumaPlane planeRows(const LumaPlane& plane, std::int64_t top, std::int64_t height);

// True when both images have the same size and the same opaque RGB pixels; `where` tells the
// first difference.
bool sameRgb(const QImage& a, const QImage& b, QString* where = nullptr);

}  // namespace pemblo::test
