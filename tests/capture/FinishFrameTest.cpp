/*
 * Checks how finishFrame brings a grabbed picture to the requested output size. A grab up to one
 * pixel larger per side must keep its own pixels, while other sizes need only come out in the
 * right size, format and colour space.
 */
#include "platform/capture/CapturePlan.h"

#include <QColorSpace>
#include <QImage>

#include <gtest/gtest.h>

using namespace pemblo;

namespace {

// Neighbouring pixels differ in colour, so a shifted or blended result cannot pass as a plain cut.
QImage numbered(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x * 2, y * 3, (x + y) % 256));
    return image;
}

}  // namespace

TEST(FinishFrame, AnOutputOnePixelSmallerIsCutNotResampled) {
    struct Case {
        QSize grab, output;
        bool exact;  // the output is the grab's own top-left pixels
    };
    const Case cases[] = {
        {{101, 61}, {100, 60}, true}, {{101, 60}, {100, 60}, true},  {{100, 61}, {100, 60}, true},
        {{100, 60}, {100, 60}, true}, {{103, 61}, {100, 60}, false}, {{99, 60}, {100, 60}, false},
    };
    for (const Case& c : cases) {
        // The source is kept for comparison; finishFrame gets a separate copy.
        const QImage source = numbered(c.grab);
        const QImage out = finishFrame(source.copy(), c.output);
        // Asserted, since the pixel loop below reads up to this size.
        ASSERT_EQ(out.size(), c.output) << c.grab.width() << "x" << c.grab.height();
        EXPECT_EQ(out.format(), QImage::Format_RGB32);
        EXPECT_EQ(out.colorSpace(), QColorSpace(QColorSpace::SRgb));
        if (!c.exact) continue;
        for (int y = 0; y < c.output.height(); ++y)
            for (int x = 0; x < c.output.width(); ++x) ASSERT_EQ(out.pixel(x, y), source.pixel(x, y)) << x << "," << y;
    }
}
