/*
 * Joins overlapping frames of scrolling content into one tall picture, held as full-width strips
 * ordered from top to bottom. For each frame, add makes a small grey plane and compares it with
 * that of the last joined frame, the anchor, to learn the direction and a rough overlap. It then
 * has refine settle the overlap to the row and stores just the rows that are new. The strips,
 * total height, anchor and anchor plane describe the same last join, so they must change together.
 * render draws the strips into one image and leaves them as they are.
 */
#include "main/scrolling/ScrollStitcher.h"

#include "main/common/CaptureFailure.h"
#include "main/common/DrawingHelpers.h"
#include "main/scrolling/OverlapMatcher.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace pemblo {

namespace {

// A frame is unchanged when its plane differs from the anchor's by less than this on average.
constexpr double stillDifference = 0.45;
constexpr std::int64_t refinePlaneWidth = 72;
// Sample columns of a refinement row, padded (1, 4, ... 70 of 72 columns are 24).
constexpr std::size_t refineLanes = 32;

// Rows y ... y + rows - 1 of `image`, full width, sharing its pixels; null when out of range.
QImage rowBand(const QImage& image, std::int64_t y, std::int64_t rows) {
    if (image.isNull() || y < 0 || rows <= 0 || y + rows > image.height()) return {};
    // The band reads the pixels in place, so it must not outlive `image`.
    QImage band(image.constBits() + y * image.bytesPerLine(), image.width(), static_cast<int>(rows),
                image.bytesPerLine(), image.format());
    if (band.isNull()) return {};
    // An image built over raw bits starts without a colour table or colour space; without these
    // two calls an indexed frame would lose its colours.
    if (!image.colorTable().isEmpty()) band.setColorTable(image.colorTable());
    band.setColorSpace(image.colorSpace());
    return band;
}

// Aims at a plane about 500 rows tall in the frame's proportions: 200 x 1000 gives 100 columns. A
// frame of 1600 x 1000 would want 800, is held to 128 columns, and so comes to about 80 rows. The
// height must not be 0.
std::int64_t planeWidthFor(const QImage& frame) {
    const double wanted = static_cast<double>(frame.width()) * 500.0 / static_cast<double>(frame.height());
    const double clamped = std::clamp(wanted, 24.0, 128.0);
    return static_cast<std::int64_t>(clamped);
}

// A region lower than about 0.19 of its width would give a plane under the 24 rows the
// matcher needs (and at 24 rows, only shifts of 4 rows). Such a plane keeps its at most 128
// columns and gets more rows instead: rows in proportion when that is 24 or more, else 48.
constexpr std::int64_t matcherRows = 24;
constexpr std::int64_t lowRegionRows = 48;

// At 128 columns a frame of 1280 x 200 comes to 20 rows, so 48 are asked for; 1280 x 240 reaches
// 24 and gives 1. add also reads any answer above 1 as the sign that the plane is out of
// proportion.
std::int64_t leastPlaneRows(const QImage& frame, std::int64_t planeWidth) {
    const double proportional = static_cast<double>(std::min<std::int64_t>(frame.width(), planeWidth)) *
                                (static_cast<double>(frame.height()) / static_cast<double>(frame.width()));
    return std::llround(proportional) < matcherRows ? lowRegionRows : 1;
}

}  // namespace

Expected<StitchUpdate> ScrollStitcher::add(const QImage& frame) {
    if (reachedLimit_) return StitchUpdate::full;
    // Strips share one width, while heights may differ between frames. A null frame offered after
    // the first join has width 0 and also ends here.
    if (width_ != 0 && width_ != frame.width()) return StitchUpdate::recovery;

    // Must come before planeWidthFor, which divides by the height.
    if (frame.isNull()) return LumaPlane::make(frame).error();
    const std::int64_t planeWidth = planeWidthFor(frame);
    const std::int64_t leastRows = leastPlaneRows(frame, planeWidth);
    auto made = LumaPlane::make(frame, planeWidth, false, leastRows);
    if (!made) return made.error();
    LumaPlane plane = std::move(made).value();

    const std::int64_t frameWidth = frame.width();
    const std::int64_t frameHeight = frame.height();
    if (!anchor_ || !luminance_) {
        if (frameWidth * frameHeight > pixelLimit_) return Error(CaptureFailure::tooLarge());
        width_ = frameWidth;
        height_ = frameHeight;
        strips_.push_back({frame});
        anchor_ = frame;
        luminance_ = std::move(plane);
        return StitchUpdate::appended;
    }

    if (luminance_->difference(plane) < stillDifference) return StitchUpdate::unchanged;

    std::int64_t overlap = 0;
    int frameDirection = 0;
    const ScrollMatch match = OverlapMatcher::match(*luminance_, plane);
    switch (match.kind()) {
        case ScrollMatch::Kind::duplicate: return StitchUpdate::unchanged;
        case ScrollMatch::Kind::uncertain: return StitchUpdate::recovery;
        case ScrollMatch::Kind::backward: {
            // A backward match carries no overlap. With the arguments swapped the new frame is the
            // upper one, so the same movement reads as forward and yields its overlap.
            const ScrollMatch swapped = OverlapMatcher::match(plane, *luminance_);
            if (swapped.kind() != ScrollMatch::Kind::forward) return StitchUpdate::recovery;
            overlap = swapped.overlap();
            frameDirection = -1;
            break;
        }
        case ScrollMatch::Kind::forward:
            overlap = match.overlap();
            frameDirection = 1;
            break;
    }

    if (direction_ && *direction_ != frameDirection) return StitchUpdate::recovery;
    // These are planes of anchors already replaced; the current anchor was compared above. A match
    // means the content is in the long image already, and joining it would repeat rows.
    for (const LumaPlane& earlier : recent_)
        if (earlier.difference(plane) < stillDifference) return StitchUpdate::recovery;

    // Plane rows to frame rows: the column scale for a plane in proportion, the row scale
    // for one that was given more rows.
    const std::int64_t approximate =
        leastRows > 1 ? std::llround(static_cast<double>(frameHeight) * static_cast<double>(overlap) /
                                     static_cast<double>(plane.height))
                      : std::llround(static_cast<double>(frameWidth) * static_cast<double>(overlap) /
                                     static_cast<double>(plane.width));
    // The upper frame goes first: the anchor when growing downwards, the new frame when growing
    // upwards.
    auto refined = frameDirection > 0 ? refine(*anchor_, frame, approximate) : refine(frame, *anchor_, approximate);
    if (!refined) return refined.error();

    const std::int64_t newRows = frameHeight - *refined;
    // The anchor stays in place here, so very slow scrolling adds up against it until at least two
    // rows are new.
    if (newRows < 2) return StitchUpdate::unchanged;

    const std::int64_t newHeight = height_ + newRows;
    // With the default limits, images wider than 1400 pixels meet the pixel limit first: at 2000
    // wide it allows 21,000 rows. The band is refused whole, and the flag makes later calls return
    // at once.
    if (width_ * newHeight > pixelLimit_ || newHeight > heightLimit_) {
        reachedLimit_ = true;
        return StitchUpdate::full;
    }

    // For a 900-row frame with an overlap of 700, the new rows are 700 to 899 downwards, or 0 to
    // 199 upwards.
    const QImage band = rowBand(frame, frameDirection > 0 ? *refined : 0, newRows);
    if (band.isNull()) return StitchUpdate::recovery;
    std::optional<QImage> context = imageContext(width_, newRows, true);
    if (!context) return StitchUpdate::recovery;
    {
        // Drawing copies the band, so the strip no longer depends on the frame's pixels. The inner
        // scope ends the painter before the image is converted.
        QPainter painter(&*context);
        if (!painter.isActive()) return StitchUpdate::recovery;
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, band);
    }

    // Kept as 32-bit RGB like the stream's frames: the painter scales that fastest in render.
    QImage strip = context->convertToFormat(QImage::Format_RGB32);
    if (strip.isNull()) return StitchUpdate::recovery;

    // Every step that can fail is behind us, so an earlier error or recovery has left the strips
    // and anchor untouched.
    if (frameDirection > 0)
        strips_.push_back({std::move(strip)});
    else
        strips_.insert(strips_.begin(), LongStrip{std::move(strip)});
    height_ = newHeight;
    // The old plane has to move out before luminance_ is overwritten below.
    recent_.push_back(std::move(*luminance_));
    if (recent_.size() > recentLimit) recent_.erase(recent_.begin());
    anchor_ = frame;
    luminance_ = std::move(plane);
    direction_ = frameDirection;
    return StitchUpdate::appended;
}

Expected<std::int64_t> ScrollStitcher::refine(const QImage& upper, const QImage& lower, std::int64_t approximate) {
    const std::int64_t lowerHeight = lower.height();
    const std::int64_t fallback = std::clamp<std::int64_t>(approximate, 0, lowerHeight);
    // For a width of 1280 the margin is 15 + 4 = 19, so a rough overlap of 700 is searched from
    // 681 to 719. One row of a 128-column plane stands for 10 frame rows there.
    const std::int64_t margin = std::max<std::int64_t>(4, upper.width() / 85) + 4;
    const std::int64_t lo = std::max<std::int64_t>(4, approximate - margin);
    const std::int64_t hi = std::min({static_cast<std::int64_t>(upper.height()), lowerHeight, approximate + margin});
    if (hi < lo) return fallback;

    // Both bands have hi rows, enough for the largest candidate, so trying another overlap only
    // shifts the row index.
    const QImage upperBand = rowBand(upper, upper.height() - hi, hi);
    const QImage lowerBand = rowBand(lower, 0, hi);
    if (upperBand.isNull() || lowerBand.isNull()) return fallback;
    auto madeA = LumaPlane::make(upperBand, refinePlaneWidth, true);
    if (!madeA) return madeA.error();
    auto madeB = LumaPlane::make(lowerBand, refinePlaneWidth, true);
    if (!madeB) return madeB.error();
    const std::int64_t w = madeA->width;

    // The sample columns 1, 4, 7, ... of every row side by side, with a mask of the textured
    // ones (vertical gradient of at least 8) and zero padding up to a fixed lane count (rows 0
    // and hi - 1 have no gradient and are never sampled).
    std::vector<std::int64_t> columns;
    for (std::int64_t x = 1; x < w - 1; x += 3) columns.push_back(x);
    // A plane of 72 columns gives 24 samples, so writes in gather stay within their row's lanes.
    static_assert(refineLanes * 3 >= refinePlaneWidth);
    const std::size_t rows = static_cast<std::size_t>(hi);
    std::vector<std::uint8_t> valueA(rows * refineLanes), texturedA(valueA.size());
    std::vector<std::uint8_t> valueB(valueA.size()), texturedB(valueA.size());
    auto gather = [&](const LumaPlane& plane, std::vector<std::uint8_t>& values, std::vector<std::uint8_t>& textured) {
        const std::uint8_t* p = plane.pixels.data();
        for (std::int64_t y = 1; y + 1 < hi; ++y)
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const std::int64_t i = y * w + columns[c];
                const std::size_t at = static_cast<std::size_t>(y) * refineLanes + c;
                values[at] = p[i];
                textured[at] = std::abs(p[i - w] - p[i + w]) >= 8 ? 1 : 0;
            }
    };
    gather(*madeA, valueA, texturedA);
    gather(*madeB, valueB, texturedB);

    double best = std::numeric_limits<double>::infinity();
    std::int64_t result = approximate;
    for (std::int64_t o = lo; o <= hi; ++o) {
        std::int64_t sum = 0;
        std::int64_t count = 0;
        // Row j of the lower band meets row hi - o + j of the upper one.
        for (std::int64_t j = 1; j <= o - 2; ++j) {
            // With hi = 719 and o = 700, lower row 1 meets upper row 20 and lower row 698 meets
            // upper row 717. The first and last overlap rows are left out because they would touch
            // the unsampled edge rows.
            const std::uint8_t* va = valueA.data() + static_cast<std::size_t>(hi - o + j) * refineLanes;
            const std::uint8_t* ta = texturedA.data() + static_cast<std::size_t>(hi - o + j) * refineLanes;
            const std::uint8_t* vb = valueB.data() + static_cast<std::size_t>(j) * refineLanes;
            const std::uint8_t* tb = texturedB.data() + static_cast<std::size_t>(j) * refineLanes;
            unsigned rowSum = 0;
            unsigned rowCount = 0;
            for (std::size_t c = 0; c < refineLanes; ++c) {
                // Texture on either side counts, so an edge facing a flat area raises the
                // difference. Padding lanes are 0 in both masks and add nothing.
                const unsigned textured = ta[c] | tb[c];
                const unsigned difference = va[c] > vb[c] ? va[c] - vb[c] : vb[c] - va[c];
                rowSum += textured * difference;
                rowCount += textured;
            }
            sum += rowSum;
            count += rowCount;
        }
        // Too few textured samples say little, so such a candidate is passed over; if all are, the
        // approximate value stands. The mean makes overlaps of different size comparable, and on a
        // tie the smaller overlap wins.
        if (count >= 11) {
            const double mean = static_cast<double>(sum) / static_cast<double>(count);
            if (mean < best) {
                best = mean;
                result = o;
            }
        }
    }
    return std::clamp<std::int64_t>(result, 0, lowerHeight);
}

std::optional<QImage> ScrollStitcher::render(std::optional<std::int64_t> maxWidth) const {
    if (width_ <= 0 || height_ <= 0) return std::nullopt;
    const double g = std::min(1.0, static_cast<double>(maxWidth.value_or(width_)) / static_cast<double>(width_));
    const std::int64_t outWidth = std::max<std::int64_t>(1, std::llround(static_cast<double>(width_) * g));
    const std::int64_t outHeight = std::max<std::int64_t>(1, std::llround(static_cast<double>(height_) * g));
    std::optional<QImage> context = imageContext(outWidth, outHeight, true);
    if (!context) return std::nullopt;

    QPainter painter(&*context);
    if (!painter.isActive()) return std::nullopt;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, g < 1.0);
    std::int64_t t = 0;
    for (const LongStrip& strip : strips_) {
        const std::int64_t u = t + strip.image.height();
        // Edges are rounded from running totals, so strips meet without gaps. At g = 0.25, heights
        // 901, 201 and 201 end at 225, 276 and 326; rounding each height alone would total 325. A
        // strip that shrinks to no rows is skipped.
        const std::int64_t top = std::llround(static_cast<double>(t) * g);
        const std::int64_t bottom = std::llround(static_cast<double>(u) * g);
        if (bottom > top)
            painter.drawImage(
                QRect(0, static_cast<int>(top), static_cast<int>(outWidth), static_cast<int>(bottom - top)),
                strip.image);
        t = u;
    }
    painter.end();
    return context;
}

}  // namespace pemblo
