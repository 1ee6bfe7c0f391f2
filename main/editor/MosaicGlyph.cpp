/*
 * Paints the mosaic icon and the block-size checkerboard from plain squares, scaled to the
 * rectangle they are given.
 */
#include "main/editor/MosaicGlyph.h"

#include <QPainter>

#include <algorithm>

namespace pemblo {

void MosaicGlyph::paint(QPainter& p, const QRectF& rect, const QColor& color) {
    // The design grid is 24 units wide, so in a rectangle of 22 a square of 8 units comes out
    // about 7.3 wide.
    const double u = std::min(rect.width(), rect.height()) / 24;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const Square& s : squares) {
        QColor c = color;
        c.setAlphaF(static_cast<float>(color.alphaF() * s.opacity));
        p.fillRect(QRectF(rect.left() + s.x * u, rect.top() + s.y * u, s.side * u, s.side * u), c);
    }
    p.restore();
}

MosaicDensitySample::Board MosaicDensitySample::board(const QSizeF& size) const {
    if (blockSize < 1) return {};
    // Integer division gives the rows: 8 makes 8 columns by 4 rows, 32 makes 2 by 1, and anything
    // above 32 makes 0, which must return before the divisions below.
    const std::int64_t n = 32 / blockSize;
    if (n == 0) return {};
    Board b;
    b.columns = static_cast<int>(2 * n);
    b.rows = static_cast<int>(n);
    // The tighter direction decides. In 24 by 16 with block size 8, the cell is min(3, 4) = 3 and
    // the board starts at (16 - 12) / 2 = 2.
    b.cell = std::min(size.width() / static_cast<double>(2 * n), size.height() / static_cast<double>(n));
    b.top = (size.height() - static_cast<double>(n) * b.cell) / 2;
    return b;
}

void MosaicDensitySample::paint(QPainter& p, const QRectF& rect, const QColor& color) const {
    const Board b = board(rect.size());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.columns; ++c) {
            QColor fill = color;
            fill.setAlphaF(static_cast<float>(color.alphaF() * ((r + c) % 2 == 0 ? 1.0 : 0.55)));
            // Cells are drawn 1 smaller than their pitch, which leaves a thin gap between them.
            p.fillRect(QRectF(rect.left() + c * b.cell, rect.top() + b.top + r * b.cell, b.cell - 1, b.cell - 1), fill);
        }
    p.restore();
}

}  // namespace pemblo
