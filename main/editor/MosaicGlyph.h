#pragma once
// The mosaic tool's icon (seven squares of different opacities) and the block-size preview
// (a checkerboard as coarse as the block size). Both paint in the colour they are given and
// are hidden from accessibility.

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <cstdint>

class QPainter;

namespace pemblo {

struct MosaicGlyph {
    // Squares in units of min(width, height) / 24 from the top-left corner.
    struct Square {
        double x, y, side, opacity;
    };
    static constexpr Square squares[] = {
        {3, 3, 8, 1},         {3, 13, 8, 0.62},     {13, 13, 8, 0.86},      {13, 3, 3.5, 0.6},
        {17.5, 3, 3.5, 0.93}, {13, 7.5, 3.5, 0.93}, {17.5, 7.5, 3.5, 0.42},
    };
    static void paint(QPainter& painter, const QRectF& rect, const QColor& color);
};

struct MosaicDensitySample {
    std::int64_t blockSize = 16;

    struct Board {
        int columns = 0;
        int rows = 0;
        double cell = 0;
        double top = 0;
    };
    // The board in a canvas of `size`; no columns for block sizes below 1 or above 32.
    Board board(const QSizeF& size) const;
    void paint(QPainter& painter, const QRectF& rect, const QColor& color) const;
};

}  // namespace pemblo
