/*
 * Checks the rectangle spanned by two points and the images handed out for drawing, down to their
 * byte order and the sizes that are refused.
 */
#include "main/common/DrawingHelpers.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <limits>

using namespace pemblo;

TEST(EnclosingRect, NormalisesAnyTwoPoints) {
    struct Row {
        QPointF a, b;
        QRectF expected;
    };
    // The first two rows are the same corners in opposite order. In the third, the left edge is -3
    // and the top -1, which gives a width of 2 + 3 = 5 and a height of 5 + 1 = 6.
    const Row rows[] = {
        {{10, 20}, {4, 2}, {4, 2, 6, 18}},
        {{4, 2}, {10, 20}, {4, 2, 6, 18}},
        {{-3, 5}, {2, -1}, {-3, -1, 5, 6}},
        {{7.5, 7.5}, {7.5, 7.5}, {7.5, 7.5, 0, 0}},
    };
    for (const auto& r : rows) EXPECT_EQ(enclosingRect(r.a, r.b), r.expected);
    EXPECT_TRUE(enclosingRect({3, 3}, {3, 3}).isEmpty());
}

TEST(ImageContext, FormatAlphaColourSpaceAndClearedPixels) {
    const auto alpha = imageContext(3, 2);
    ASSERT_TRUE(alpha.has_value());
    EXPECT_EQ(alpha->format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_TRUE(alpha->hasAlphaChannel());
    EXPECT_EQ(alpha->size(), QSize(3, 2));
    EXPECT_EQ(alpha->colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Goes row by row through constScanLine, since rows may be padded; 3 pixels of 4 bytes are 12
    // bytes to check.
    for (int y = 0; y < 2; ++y) {
        const uchar* row = alpha->constScanLine(y);
        for (int i = 0; i < 3 * 4; ++i) EXPECT_EQ(row[i], 0) << "byte " << i << " of row " << y;
    }

    const auto opaque = imageContext(2, 2, true);
    ASSERT_TRUE(opaque.has_value());
    EXPECT_EQ(opaque->format(), QImage::Format_RGBX8888);
    EXPECT_FALSE(opaque->hasAlphaChannel());
    EXPECT_EQ(opaque->pixelColor(1, 1), QColor(0, 0, 0));

    // Bytes of a pixel are red, green, blue, alpha.
    QImage img = *alpha;
    // At alpha 255 premultiplying changes nothing, so the bytes show the colour as it was set.
    img.setPixelColor(0, 0, QColor(10, 20, 30, 255));
    const uchar* p = img.constScanLine(0);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 30);
    EXPECT_EQ(p[3], 255);
}

TEST(ImageContext, ZeroNegativeOrUnrepresentableSizeIsAbsent) {
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    // 2^31 is one more than an int holds, and QImage takes int sizes.
    const std::pair<std::int64_t, std::int64_t> sizes[] = {
        {0, 10}, {10, 0}, {0, 0}, {-1, 5}, {5, -1}, {huge, 1}, {1, huge}, {huge, huge}, {std::int64_t{1} << 31, 1},
    };
    for (const auto& [w, h] : sizes) EXPECT_FALSE(imageContext(w, h).has_value()) << w << "x" << h;
}
