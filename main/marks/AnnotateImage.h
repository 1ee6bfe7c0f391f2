#pragma once
// Burning marks into an image: mosaics pixelated from the image's own pixels first, then
// every other mark on top at the image's pixel scale. Any thread.

#include "main/marks/Mark.h"

#include <QImage>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace pemblo {

class MarkDocument;

// Asked once per row of mosaic blocks in preview; true ends the render with no result.
using CancelCheck = std::function<bool()>;

// `marks` in drawing order, drawn on a canvas of `visibleSize` points. Without marks the very
// same image comes back; in preview only the mosaics are rendered, and without a non-empty
// mosaic the very same image comes back as well. Absent when no bitmap can be made, when
// `visibleSize` is empty, or when a preview is cancelled.
std::optional<QImage> annotateImage(const QImage& image, const std::vector<Mark>& marks, const QSizeF& visibleSize,
                                    bool preview, const CancelCheck& cancelled = {});

// The document's committed marks; in preview also its draft. Main thread (reads the document).
std::optional<QImage> annotateImage(const QImage& image, const MarkDocument& document, bool preview = false);

// The mosaic marks of `marks` whose extent is not empty, in order.
std::vector<Mark> nonEmptyMosaics(const std::vector<Mark>& marks);

// Fills the blocks of `mosaics` into a painter whose user space is the pixels of `image`
// (y down), each block in the colour of the image's own pixel at the block's centre
// composited over black, so overlapping mosaics never compound. `sx`, `sy` are image pixels
// per canvas point. Antialiasing is off while blocks are filled. False when cancelled.
// With `within` (image pixels), only the blocks that touch it are filled: the same blocks,
// in the same colours, as a full pass would paint there.
bool paintMosaics(QPainter& painter, const QImage& image, const std::vector<Mark>& mosaics, double sx, double sy,
                  const CancelCheck& cancelled = {}, const std::optional<QRectF>& within = std::nullopt);

}  // namespace pemblo
