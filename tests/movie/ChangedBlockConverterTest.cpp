/*
 * Checks a converter from 32-bit RGB pictures to planar 4:2:0 YUV in two ways: its samples against
 * floating-point BT.709 formulas, and its block flags against known pixel edits. `convertWhole`
 * uses a fresh converter, so its planes serve as the reference for a converter that has already
 * seen another picture. The flags hold one byte per block: 0 for a block converted again, 1 for
 * one left as it was. The converter compares each picture with the one before, so the order of the
 * `convert` calls matters.
 */
#include "platform/movie/ChangedBlockConverter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace pemblo;

namespace {

// Planes are packed without padding and the chroma sides round up: 37 x 21 luma gives 19 x 11
// chroma samples. `u` must stay declared before `v`, which takes its size from it.
struct Yuv {
    int width, height;
    std::vector<std::uint8_t> y, u, v;
    Yuv(int w, int h)
        : width(w),
          height(h),
          y(static_cast<std::size_t>(w * h)),
          u(static_cast<std::size_t>((w + 1) / 2 * ((h + 1) / 2))),
          v(u.size()) {}
    // The pointers lead into the vectors, so they hold only while this object lives and the
    // vectors keep their size.
    ChangedBlockConverter::Planes planes() {
        ChangedBlockConverter::Planes p;
        p.data[0] = y.data();
        p.data[1] = u.data();
        p.data[2] = v.data();
        p.strides[0] = width;
        p.strides[1] = p.strides[2] = (width + 1) / 2;
        return p;
    }
};

// Gradients with a few shapes: every block differs from its neighbours.
QImage pattern(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5) % 256, (x * 3 + y * 11) % 256));
    return image;
}

std::vector<std::uint8_t> convertWhole(const QImage& image, Yuv& out) {
    ChangedBlockConverter c(image.width(), image.height());
    // 9 is neither of the two flag values, so a block whose flag was never written fails the
    // checks.
    std::vector<std::uint8_t> unchanged(static_cast<std::size_t>(c.blockColumns() * c.blockRows()), 9);
    c.convert(image.constBits(), static_cast<int>(image.bytesPerLine()), out.planes(), unchanged.data());
    return unchanged;
}

}  // namespace

TEST(ChangedBlockConverter, ConvertsToBT709LimitedRange) {
    // Odd sizes: the last block column and row are partial, the last chroma sample covers one pixel.
    const QImage image = pattern(37, 21);
    Yuv out(37, 21);
    const auto unchanged = convertWhole(image, out);
    for (std::uint8_t u : unchanged) EXPECT_EQ(u, 0);  // a first picture is all new
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Limited range puts black at 16 and white at 16 + 219 = 235. Rounding to the nearest
            // integer costs up to 0.5, which leaves 0.01 for arithmetic error.
            const double luma = 16 + 219 * (0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p)) / 255;
            ASSERT_LE(std::abs(out.y[static_cast<std::size_t>(y * 37 + x)] - luma), 0.51) << x << "," << y;
        }
    for (int cy = 0; cy < 11; ++cy)
        for (int cx = 0; cx < 19; ++cx) {
            double r = 0, g = 0, b = 0;
            int n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // Past the right or bottom edge the last pixel counts again: for cx = 18, x
                    // would be 36 and 37, and 37 is clamped to 36.
                    const int x = std::min(36, 2 * cx + dx), y = std::min(20, 2 * cy + dy);
                    const QRgb p = image.pixel(x, y);
                    r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
                }
            // The chroma formulas are linear, so averaging the RGB values first equals averaging
            // four converted values.
            r /= n, g /= n, b /= n;
            const double cb = 128 + 224 * (-0.1146 * r - 0.3854 * g + 0.5 * b) / 255;
            const double cr = 128 + 224 * (0.5 * r - 0.4542 * g - 0.0458 * b) / 255;
            ASSERT_LE(std::abs(out.u[static_cast<std::size_t>(cy * 19 + cx)] - cb), 0.6) << cx << "," << cy;
            ASSERT_LE(std::abs(out.v[static_cast<std::size_t>(cy * 19 + cx)] - cr), 0.6) << cx << "," << cy;
        }
    // Greys have no colour.
    QImage grey(16, 16, QImage::Format_RGB32);
    // The weights of each chroma formula sum to zero (0.5 - 0.4542 - 0.0458 = 0), so equal
    // channels must give exactly 128, without tolerance.
    for (int level : {0, 77, 128, 255}) {
        grey.fill(qRgb(level, level, level));
        Yuv g(16, 16);
        convertWhole(grey, g);
        EXPECT_EQ(g.u[0], 128) << level;
        EXPECT_EQ(g.v[0], 128) << level;
    }
}

TEST(ChangedBlockConverter, RedoesExactlyTheChangedBlocks) {
    // 50 x 40: blocks of 16 in 4 columns (the last 2 wide) and 3 rows (the last 8 high).
    struct Case {
        const char* name;
        std::vector<QPoint> pixels;  // changed pixels
        std::vector<int> blocks;     // blocks that must be redone (row * 4 + column)
    };
    // Block numbers follow from the pixel: (48, 20) is in column 48 / 16 = 3 and row 20 / 16 = 1,
    // so block 1 * 4 + 3 = 7.
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"one pixel", {{20, 5}}, {1}},
        {"a block's last pixel", {{15, 15}}, {0}},
        {"the next block's first", {{16, 16}}, {5}},
        {"the partial corner", {{49, 39}}, {11}},
        {"two apart", {{0, 0}, {48, 20}}, {0, 7}},
        {"a run", {{3, 33}, {20, 33}, {40, 33}}, {8, 9, 10}},
    };
    const QImage first = pattern(50, 40);
    for (const Case& c : cases) {
        ChangedBlockConverter converter(50, 40);
        Yuv out(50, 40);
        std::vector<std::uint8_t> unchanged(12);
        converter.convert(first.constBits(), static_cast<int>(first.bytesPerLine()), out.planes(), unchanged.data());
        QImage second = first.copy();
        // The XOR inverts each colour channel. No 8-bit value equals its own complement, so the
        // pixel is sure to change, which a fixed colour would not guarantee.
        for (const QPoint& p : c.pixels) second.setPixel(p, qRgb(255, 255, 255) ^ second.pixel(p));
        // `out` has to be the same planes as in the first call, because skipped blocks keep the
        // samples written then.
        converter.convert(second.constBits(), static_cast<int>(second.bytesPerLine()), out.planes(), unchanged.data());
        for (int b = 0; b < 12; ++b) {
            const bool redone = std::find(c.blocks.begin(), c.blocks.end(), b) != c.blocks.end();
            EXPECT_EQ(unchanged[static_cast<std::size_t>(b)] == 0, redone) << c.name << " block " << b;
        }
        // The planes are those of the new picture converted whole.
        Yuv whole(50, 40);
        convertWhole(second, whole);
        EXPECT_EQ(out.y, whole.y) << c.name;
        EXPECT_EQ(out.u, whole.u) << c.name;
        EXPECT_EQ(out.v, whole.v) << c.name;
        // And the next comparison is against the new picture, not the first.
        converter.convert(second.constBits(), static_cast<int>(second.bytesPerLine()), out.planes(), unchanged.data());
        for (std::uint8_t u : unchanged) EXPECT_EQ(u, 1) << c.name;
    }
    // After a reset everything is new again.
    ChangedBlockConverter converter(50, 40);
    Yuv out(50, 40);
    std::vector<std::uint8_t> unchanged(12);
    converter.convert(first.constBits(), static_cast<int>(first.bytesPerLine()), out.planes(), unchanged.data());
    // Without the reset, the same picture again would set every flag to 1, as at the end of the
    // loop above.
    converter.reset();
    converter.convert(first.constBits(), static_cast<int>(first.bytesPerLine()), out.planes(), unchanged.data());
    for (std::uint8_t u : unchanged) EXPECT_EQ(u, 0);
}
