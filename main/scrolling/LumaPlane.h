#pragma once
// A small 8-bit grey copy of a frame, on which scrolling capture compares frames.

#include "platform/core/Expected.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace pemblo {

struct LumaPlane {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // width x height grey values, row-major, top row first, rows tightly packed:
    // pixel (x, y) is at y * width + x. 0 is black, 255 white.
    std::vector<std::uint8_t> pixels;

    LumaPlane() = default;
    // The caller guarantees that `pixels` holds width x height values.
    LumaPlane(std::int64_t w, std::int64_t h, std::vector<std::uint8_t> p)
        : width(w), height(h), pixels(std::move(p)) {}

    // The image scaled to min(image width, `width`) columns and, unless `preserveRows`, to a
    // height in proportion (at least one row, and at least min(image height, `leastRows`)),
    // as grey luminance. Fails with the PembloError "无法分析这张截图。" when the image is
    // empty or the grey bitmap cannot be made.
    static Expected<LumaPlane> make(const QImage& image, std::int64_t width = 128, bool preserveRows = false,
                                    std::int64_t leastRows = 1);

    // Mean absolute difference over every third byte, 0 to 255; 255 for planes of different
    // sizes, 0 when `other` has no pixels.
    double difference(const LumaPlane& other) const;

    friend bool operator==(const LumaPlane&, const LumaPlane&) = default;
};

}  // namespace pemblo
