#pragma once
// Builds the long image of a scrolling capture from the frames of one stream, as a list of
// full-width horizontal strips, growing downwards or upwards.

#include "main/scrolling/LumaPlane.h"
#include "main/scrolling/StitchUpdate.h"
#include "platform/core/Expected.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace pemblo {

// One band of the long image, full width.
struct LongStrip {
    QImage image;
};

// A plain value: use it from one thread at a time. Frames must own their pixels (the
// stitcher keeps the first frame as its first strip and the last joined frame as anchor).
class ScrollStitcher {
public:
    static constexpr std::int64_t defaultPixelLimit = 42'000'000;
    static constexpr std::int64_t defaultHeightLimit = 30'000;
    // Planes of earlier anchors kept to refuse frames that show content captured before.
    static constexpr std::size_t recentLimit = 24;

    explicit ScrollStitcher(std::int64_t pixelLimit = defaultPixelLimit, std::int64_t heightLimit = defaultHeightLimit)
        : pixelLimit_(pixelLimit), heightLimit_(heightLimit) {}

    // Offers one frame. Fails with CaptureFailure::tooLarge when the very first frame alone
    // exceeds the pixel limit, and with the grey-plane error when a plane cannot be made;
    // a failure changes nothing.
    Expected<StitchUpdate> add(const QImage& frame);

    // The whole long image, scaled down to at most `maxWidth` pixels wide (never up), as an
    // opaque sRGB image; absent before the first frame or when the image cannot be made.
    std::optional<QImage> render(std::optional<std::int64_t> maxWidth = std::nullopt) const;

    // The exact overlap in rows between the bottom of `upper` and the top of `lower`, searched
    // near `approximate` on full-resolution rows; `approximate` (clamped to 0 ... lower
    // height) when no nearby candidate has enough texture.
    static Expected<std::int64_t> refine(const QImage& upper, const QImage& lower, std::int64_t approximate);

    const std::vector<LongStrip>& strips() const { return strips_; }
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    bool reachedLimit() const { return reachedLimit_; }
    const std::optional<QImage>& anchor() const { return anchor_; }
    const std::optional<LumaPlane>& luminance() const { return luminance_; }
    // +1 once the capture grows downwards, -1 upwards; fixed by the first join.
    std::optional<int> direction() const { return direction_; }
    const std::vector<LumaPlane>& recent() const { return recent_; }
    std::int64_t pixelLimit() const { return pixelLimit_; }
    std::int64_t heightLimit() const { return heightLimit_; }

private:
    std::vector<LongStrip> strips_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    bool reachedLimit_ = false;
    std::optional<QImage> anchor_;
    std::optional<LumaPlane> luminance_;
    std::optional<int> direction_;
    std::vector<LumaPlane> recent_;
    std::int64_t pixelLimit_;
    std::int64_t heightLimit_;
};

}  // namespace pemblo
