/*
 * Paints the glyph and the density sample into small transparent images and reads back the alpha
 * of single pixels. Black on a cleared image makes that alpha equal the opacity of the square.
 * Board geometry is also checked by itself, without painting.
 */
#include "main/editor/MosaicGlyph.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace pemblo;

TEST(MosaicGlyph, SquaresInUnitsOfATwentyFourth) {
    QImage img(22, 22, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    MosaicGlyph::paint(p, QRectF(0, 0, 22, 22), Qt::black);
    p.end();
    // u = 22 / 24: the first square spans 2.75 to 10.08 on both axes.
    const double u = 22.0 / 24;
    EXPECT_NEAR(MosaicGlyph::squares[0].x * u, 2.75, 1e-9);
    EXPECT_NEAR((MosaicGlyph::squares[0].x + MosaicGlyph::squares[0].side) * u, 10.0833, 1e-4);
    EXPECT_EQ(qAlpha(img.pixel(6, 6)), 255);                // the large square, opaque
    EXPECT_NEAR(qAlpha(img.pixel(6, 15)), 0.62 * 255, 3);   // below it
    EXPECT_NEAR(qAlpha(img.pixel(15, 15)), 0.86 * 255, 3);  // below right
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);
    // The limit is not 0 because pixel row 11 spans 11 to 12 and the lower square starts at 11.92:
    // about 0.08 * 0.62 * 255 = 13 may show.
    EXPECT_LT(qAlpha(img.pixel(6, 11)), 20);  // the gap between the squares (10.08 to 11.92)
}

TEST(MosaicDensitySample, BoardsByBlockSize) {
    struct Row {
        std::int64_t blockSize;
        int columns, rows;
        double cell, top;
    };
    // A cell is 3/8 of the block size, and the valid boards fill 24 x 12, centred in the height of
    // 16. For 16: cell 6, 24 / 6 = 4 columns, 12 / 6 = 2 rows, top (16 - 12) / 2 = 2. At 64 a cell
    // would be 24, taller than the sample, so the board is empty.
    for (const Row r : {Row{8, 8, 4, 3, 2}, Row{16, 4, 2, 6, 2}, Row{32, 2, 1, 12, 2}, Row{64, 0, 0, 0, 0},
                        Row{0, 0, 0, 0, 0}, Row{-8, 0, 0, 0, 0}}) {
        const auto board = MosaicDensitySample{r.blockSize}.board(QSizeF(24, 16));
        EXPECT_EQ(board.columns, r.columns) << r.blockSize;
        EXPECT_EQ(board.rows, r.rows) << r.blockSize;
        EXPECT_DOUBLE_EQ(board.cell, r.cell) << r.blockSize;  // squares of side cell - 1: 2, 5 and 11
        EXPECT_DOUBLE_EQ(board.top, r.top) << r.blockSize;
    }
    // Nothing drawn out of range; alternate squares at 0.55 otherwise.
    for (std::int64_t size : {64, 0, -8, 16}) {
        QImage img(24, 16, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        MosaicDensitySample{size}.paint(p, QRectF(0, 0, 24, 16), Qt::black);
        p.end();
        bool any = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) any = any || qAlpha(img.pixel(x, y)) != 0;
        EXPECT_EQ(any, size == 16) << size;
        if (size == 16) {
            EXPECT_EQ(qAlpha(img.pixel(2, 4)), 255);
            EXPECT_NEAR(qAlpha(img.pixel(8, 4)), 0.55 * 255, 3);
        }
    }
}
