/*
 * Checks how LumaPlane::make reduces a QImage to one grey byte per pixel and how difference scores
 * two such planes. The image tests draw known pixels, call make, and read the result at y * width
 * + x, so they depend on the size rule and tight packing that are tested first. Expected values
 * are worked out by hand or by an independent formula, with a tolerance only where colour
 * conversion or alpha blending rounds. The difference tests build planes directly from bytes,
 * which keeps their scores exact.
 */
#include "main/common/PembloError.h"
#include "main/scrolling/LumaPlane.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <cmath>

using namespace pemblo;

// The requested width is first capped at the image width. The height is then imageHeight * width /
// imageWidth, rounded and at least 1, unless the rows are preserved. So 1280 x 720 at 128 gives 72
// rows, while 50 x 100 at 128 stays 50 wide, has scale 1 and keeps its 100 rows.
TEST(LumaPlane, SizeFollowsWidthAndRowRule) {
    struct Row {
        int imageWidth, imageHeight;
        std::int64_t width;
        bool preserveRows;
        std::int64_t expectedWidth, expectedHeight;
    };
    const Row rows[] = {
        {1280, 720, 128, false, 128, 72}, {1000, 3, 128, false, 128, 1},   // 0.384 rounds to 0; at least one row
        {1000, 3, 128, true, 128, 3},     {50, 100, 128, false, 50, 100},  // never wider than the image
        {1920, 1080, 72, true, 72, 1080}, {300, 101, 24, false, 24, 8},    // 8.08
        {200, 125, 128, false, 128, 80},  {256, 2, 128, false, 128, 1},    // exactly 1.0
        {400, 3, 100, false, 100, 1},                                      // 0.75 rounds up
        {256, 3, 128, false, 128, 2},                                      // exactly 1.5 rounds away from zero
    };
    for (const auto& r : rows) {
        QImage image(r.imageWidth, r.imageHeight, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const auto plane = LumaPlane::make(image, r.width, r.preserveRows);
        ASSERT_TRUE(plane) << r.imageWidth << "x" << r.imageHeight;
        EXPECT_EQ(plane->width, r.expectedWidth) << r.imageWidth << "x" << r.imageHeight << " w " << r.width;
        EXPECT_EQ(plane->height, r.expectedHeight) << r.imageWidth << "x" << r.imageHeight << " w " << r.width;
        EXPECT_EQ(plane->pixels.size(), static_cast<std::size_t>(r.expectedWidth * r.expectedHeight));
    }
}

TEST(LumaPlane, RowsAreTightlyPackedTopFirst) {
    // 30 columns: a grey image pads each row to 32 bytes, the plane must not.
    QImage image(30, 7, QImage::Format_RGB32);
    // The seven rows get distinct greys from 0 to 240, all within a byte, so a flipped or shifted
    // plane would show. With 32-byte rows, index 30 would hit padding of row 0 instead of the
    // first pixel of row 1.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 30; ++x) image.setPixel(x, y, qRgb(y * 40, y * 40, y * 40));
    const auto plane = LumaPlane::make(image, 128, true);
    ASSERT_TRUE(plane);
    ASSERT_EQ(plane->width, 30);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(plane->pixels[static_cast<std::size_t>(y * 30 + x)], y * 40) << x << "," << y;
}

TEST(LumaPlane, GreyIsLuminanceWithAlphaOverBlack) {
    // Luminance in linear light, encoded again: within a level or two of a gamma-2.2 grey.
    auto gamma22 = [](QRgb c) {
        auto lin = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white stays at 255. Pure red gives y = 0.2225, which encodes
        // to about 129. Grey 128 comes out near 127 because the sRGB curve is not exactly a 2.2
        // power, hence the tolerance of 2 below.
        const double y = 0.2225 * lin(qRed(c)) + 0.7169 * lin(qGreen(c)) + 0.0606 * lin(qBlue(c));
        return 255.0 * std::pow(y, 1 / 2.2);
    };
    const QRgb colours[] = {qRgb(0, 0, 0),   qRgb(255, 255, 255), qRgb(255, 0, 0),    qRgb(0, 255, 0),
                            qRgb(0, 0, 255), qRgb(128, 128, 128), qRgb(50, 100, 150), qRgb(200, 30, 90)};
    QImage image(8, 1, QImage::Format_RGB32);
    // The tag states the encoding that lin() undoes, so the plane and the expected values start
    // from the same colours.
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    for (int i = 0; i < 8; ++i) image.setPixel(i, 0, colours[i]);
    const auto plane = LumaPlane::make(image, 128, true);
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->pixels[0], 0);
    EXPECT_EQ(plane->pixels[1], 255);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(plane->pixels[static_cast<std::size_t>(i)], gamma22(colours[i]), 2.0) << i;

    // ARGB32 stores colour apart from alpha, so these pixels show whether alpha is applied.
    // Ignoring it would turn the fully transparent white into 255, and blending over white would
    // lift the half-transparent black above 0.
    QImage translucent(4, 1, QImage::Format_ARGB32);
    translucent.setPixel(0, 0, qRgba(255, 255, 255, 0));
    translucent.setPixel(1, 0, qRgba(255, 255, 255, 255));
    translucent.setPixel(2, 0, qRgba(255, 255, 255, 128));
    translucent.setPixel(3, 0, qRgba(0, 0, 0, 128));
    const auto over = LumaPlane::make(translucent, 128, true);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->pixels[0], 0);
    EXPECT_EQ(over->pixels[1], 255);
    // Blending in linear light would instead encode to about 186, far outside the tolerance.
    EXPECT_NEAR(over->pixels[2], 128, 2);  // half white over black, as stored
    EXPECT_EQ(over->pixels[3], 0);
}

TEST(LumaPlane, ScalingSpreadsEdgesOverNeighbouringRowsOnlyAlongReducedAxes) {
    // A white band of two plane rows (35 and 36) across a black 1280 x 720 frame: each plane
    // row averages ten frame rows, then spreads a quarter to each neighbour.
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 350; y < 370; ++y)
        for (int x = 0; x < 1280; ++x) image.setPixel(x, y, qRgb(255, 255, 255));
    const auto plane = LumaPlane::make(image);
    ASSERT_TRUE(plane);
    ASSERT_EQ(plane->height, 72);
    // Reads a column in the middle of the plane, away from the side edges. The stride of 128 is
    // the width make uses when none is given.
    auto at = [&](int y) { return static_cast<int>(plane->pixels[static_cast<std::size_t>(y * 128 + 64)]); };
    EXPECT_EQ(at(10), 0);
    EXPECT_EQ(at(33), 0);
    EXPECT_EQ(at(34), 64);   // (0 + 0 + 255 + 2) / 4
    // Both band rows have one white and one black neighbour, so neither reaches 255: 767 / 4
    // truncates to 191. Rows 33 and 38 lie two rows from the band, beyond the reach of the spread.
    EXPECT_EQ(at(35), 191);  // (0 + 2 * 255 + 255 + 2) / 4
    EXPECT_EQ(at(36), 191);
    EXPECT_EQ(at(37), 64);
    EXPECT_EQ(at(38), 0);

    // Rows kept: a one-row line stays one row, exactly; columns are still averaged.
    QImage lined(720, 9, QImage::Format_RGB32);
    lined.fill(Qt::black);
    for (int x = 0; x < 720; ++x) lined.setPixel(x, 4, qRgb(255, 255, 255));
    const auto kept = LumaPlane::make(lined, 72, true);
    ASSERT_TRUE(kept);
    // Ten columns go into one, but the row axis is not reduced and so gets no smoothing. Were it
    // smoothed, row 4 would drop to 128 and rows 3 and 5 would rise to 64.
    for (int y = 0; y < 9; ++y) EXPECT_EQ(kept->pixels[static_cast<std::size_t>(y * 72 + 30)], y == 4 ? 255 : 0) << y;
}

// A null image yields an error rather than an empty plane. The same message must be reachable both
// through the recovered PembloError and through the general error's description.
TEST(LumaPlane, EmptyImageFailsWithTheAnalysisMessage) {
    const auto plane = LumaPlane::make(QImage());
    ASSERT_FALSE(plane);
    const auto error = PembloError::from(plane.error());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text(), QStringLiteral("无法分析这张截图。"));
    EXPECT_EQ(plane.error().description(), QStringLiteral("无法分析这张截图。"));
}

// The score is the mean absolute difference over bytes 0, 3, 6 and so on, divided by the number of
// bytes sampled. Planes of different width or height score 255 whatever they contain, and two
// empty planes of equal size score 0 rather than dividing by zero.
TEST(LumaPlane, DifferenceSamplesEveryThirdByte) {
    auto plane = [](std::int64_t w, std::int64_t h, std::vector<std::uint8_t> p) {
        return LumaPlane(w, h, std::move(p));
    };
    const LumaPlane base = plane(3, 3, {10, 10, 10, 10, 10, 10, 10, 10, 10});
    struct Row {
        const char* name;
        LumaPlane a, b;
        double expected;
    };
    // The other-width plane also holds nine bytes of 10, so it is the shape that counts, not the
    // byte count. One sampled byte off by 30 gives 30 / 3 = 10. The absolute case gives (10 + 10 +
    // 1) / 3 = 7, where signed terms would nearly cancel. Four bytes are sampled at 0 and 3,
    // giving (6 + 9) / 2 = 7.5.
    const Row rows[] = {
        {"other width", base, plane(1, 9, std::vector<std::uint8_t>(9, 10)), 255.0},
        {"other height", base, plane(3, 2, std::vector<std::uint8_t>(6, 10)), 255.0},
        {"empty other", plane(0, 4, {}), plane(0, 4, {}), 0.0},
        {"same", base, base, 0.0},
        {"only unsampled bytes differ", base, plane(3, 3, {10, 99, 99, 10, 99, 99, 10, 99, 99}), 0.0},
        {"one sampled byte", base, plane(3, 3, {10, 10, 10, 40, 10, 10, 10, 10, 10}), 10.0},
        {"absolute values", base, plane(3, 3, {0, 10, 10, 20, 10, 10, 11, 10, 10}), 7.0},
        {"partial last step", plane(2, 2, {0, 0, 0, 0}), plane(2, 2, {6, 0, 0, 9}), 7.5},
    };
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(r.a.difference(r.b), r.expected) << r.name;
}
