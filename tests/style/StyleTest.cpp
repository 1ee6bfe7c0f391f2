/*
 * Checks the style constants as exact doubles and the painted backgrounds by sampling pixels of
 * rendered images. For the kept backdrop, render gives the reference and renderKept has to match
 * it when it draws, when it reads its file back and when that file was cut short. That test points
 * the process-wide pixel cache at a temporary folder and waits for the writes before it looks at
 * the files.
 */
#include "main/common/PixelCache.h"
#include "main/style/GlassTone.h"
#include "main/style/OrvaneBackdrop.h"
#include "main/style/Palette.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace pemblo;

namespace {

// n/255 exactly, for an integer n.
bool isByteFraction(double v) {
    // The first test allows for rounding in the product, the second asks that dividing the whole
    // number by 255 gives v back bit for bit. 0.56 fails the first, as 0.56 * 255 is 142.8.
    const double n = v * 255.0;
    return std::abs(n - std::round(n)) < 1e-9 && v == std::round(n) / 255.0;
}

void expectByteColour(const Rgba& c, int r, int g, int b, double opacity, const char* what) {
    // Compared without tolerance, so a channel written as a rounded decimal fails: 57/255 is not
    // 0.2235.
    EXPECT_EQ(c.red, r / 255.0) << what;
    EXPECT_EQ(c.green, g / 255.0) << what;
    EXPECT_EQ(c.blue, b / 255.0) << what;
    EXPECT_EQ(c.opacity, opacity) << what;
}

}  // namespace

TEST(Palette, ColoursAreExactByteFractions) {
    expectByteColour(palette::deskInk, 23, 38, 27, 1, "deskInk");
    expectByteColour(palette::deskAccent, 57, 117, 39, 1, "deskAccent");
    expectByteColour(palette::deskSprout, 176, 222, 137, 1, "deskSprout");
    expectByteColour(palette::deskPaper, 242, 246, 236, 1, "deskPaper");
    expectByteColour(palette::deskMuted, 81, 103, 77, 1, "deskMuted");
    EXPECT_EQ(QColor(palette::deskInk).rgb(), qRgb(23, 38, 27));
}

TEST(GlassTone, ColoursInkShadowAndGlare) {
    struct Row {
        GlassTone tone;
        Rgba upper, lower, ink, shadow;
        double glareActive, glareIdle;
    };
    using namespace palette;
    const Row rows[] = {
        {GlassTone::clear, white.withOpacity(0.88), Rgba::bytes(225, 240, 216).withOpacity(0.53), deskInk,
         deskInk.withOpacity(0.14), 0.46, 0.16},
        {GlassTone::selected, deskSprout.withOpacity(0.72), Rgba::bytes(217, 237, 202).withOpacity(0.81), deskInk,
         deskInk.withOpacity(0.14), 0.46, 0.16},
        {GlassTone::accent, Rgba::bytes(67, 122, 38), Rgba::bytes(30, 76, 21), white, deskAccent.withOpacity(0.30),
         0.17, 0.06},
        {GlassTone::stop, Rgba::bytes(173, 46, 59), Rgba::bytes(122, 25, 39), white, Rgba{0.56, 0.11, 0.17, 0.24}, 0.17,
         0.06},
        {GlassTone::dark, deskSprout.withOpacity(0.18), deskSprout.withOpacity(0.045), white, black.withOpacity(0.27),
         0.17, 0.06},
    };
    // A tone added to allCases() fails here until the table has a row for it.
    ASSERT_EQ(std::size(rows), GlassTone::allCases().size());
    for (const Row& r : rows) {
        const int i = static_cast<int>(r.tone.value());
        EXPECT_EQ(r.tone.upper(), r.upper) << i;
        EXPECT_EQ(r.tone.lower(), r.lower) << i;
        EXPECT_EQ(r.tone.ink(), r.ink) << i;
        EXPECT_EQ(r.tone.shadow(), r.shadow) << i;
        EXPECT_EQ(r.tone.glare(true), r.glareActive) << i;
        EXPECT_EQ(r.tone.glare(false), r.glareIdle) << i;
        // The shadow is left out, because stop's shadow is not made of byte fractions.
        for (const Rgba& c : {r.tone.upper(), r.tone.lower(), r.tone.ink()})
            EXPECT_TRUE(isByteFraction(c.red) && isByteFraction(c.green) && isByteFraction(c.blue)) << i;
    }
    // The one colour given in decimals stays in decimals.
    EXPECT_FALSE(isByteFraction(GlassTone(GlassTone::stop).shadow().red));
}

TEST(OrvaneBackdrop, GlowsReachPastTheEdgesAtAnySize) {
    for (const QSizeF size : {QSizeF(910, 670), QSizeF(100, 400), QSizeF(1, 1)}) {
        const auto glows = OrvaneBackdrop::glows(size, false);
        const double w = size.width(), h = size.height();
        // The glow's box before its rotation, from its centre and size.
        auto span = [](const OrvaneBackdrop::Glow& g) {
            return QRectF(g.center.x() - g.size.width() / 2, g.center.y() - g.size.height() / 2, g.size.width(),
                          g.size.height());
        };
        const QRectF upper = span(glows[0]);
        // Edges are fractions of the backdrop's size. At 910 by 670 the upper glow runs from x
        // 318.5 to 1283.1, about 373 past the right edge, and starts 87.1 above the top.
        EXPECT_NEAR(upper.left(), 0.35 * w, 1e-9);
        EXPECT_NEAR(upper.right(), 1.41 * w, 1e-9);
        EXPECT_NEAR(upper.top(), -0.13 * h, 1e-9);
        EXPECT_NEAR(upper.bottom(), 0.41 * h, 1e-9);
        const QRectF lower = span(glows[1]);
        EXPECT_NEAR(lower.left(), -0.15 * w, 1e-9);
        EXPECT_NEAR(lower.right(), 0.55 * w, 1e-9);
        EXPECT_NEAR(lower.top(), 0.54 * h, 1e-9);
        EXPECT_NEAR(lower.bottom(), 1.04 * h, 1e-9);
        EXPECT_EQ(glows[0].degrees, -28);
        EXPECT_EQ(glows[1].degrees, -40);
    }
    const auto dark = OrvaneBackdrop::glows(QSizeF(10, 10), true);
    EXPECT_EQ(dark[0].fill, palette::deskAccent.withOpacity(0.56));
    EXPECT_EQ(dark[1].fill, palette::deskSprout.withOpacity(0.14));
    // The blur radii are not scaled down for a small backdrop: here they exceed its 10 by 10 size.
    EXPECT_EQ(dark[0].blurRadius, 49);
    EXPECT_EQ(dark[1].blurRadius, 35);
}

TEST(OrvaneBackdrop, RendersTheGradientUnderSoftGlows) {
    // Corners far from both glows show the gradient's ends; the glows add light without
    // hard edges.
    const QImage dark = OrvaneBackdrop::render(QSize(400, 300), true);
    ASSERT_EQ(dark.size(), QSize(400, 300));
    const QColor topLeft = dark.pixelColor(0, 0);
    EXPECT_NEAR(topLeft.red(), 0x11, 3);
    EXPECT_NEAR(topLeft.green(), 0x2B, 3);
    EXPECT_NEAR(topLeft.blue(), 0x1D, 3);
    const QColor bottomRight = dark.pixelColor(399, 299);
    EXPECT_NEAR(bottomRight.red(), 0x08, 3);
    EXPECT_NEAR(bottomRight.green(), 0x17, 3);
    // The upper glow (accent green) brightens the top right.
    const QColor glow = dark.pixelColor(352, 42);
    // The sample is the upper glow's centre, 0.88 * 400 and 0.14 * 300. The gradient's own green
    // falls from 0x2B to 0x17, so a value above 63 has to come from the glow.
    EXPECT_GT(glow.green(), 0x2B + 20);
    // Soft: neighbouring pixels across the glow's edge differ little.
    int biggestStep = 0;
    for (int x = 1; x < 400; ++x)
        biggestStep =
            std::max(biggestStep, std::abs(dark.pixelColor(x, 42).green() - dark.pixelColor(x - 1, 42).green()));
    EXPECT_LE(biggestStep, 3);

    const QImage hiDpi = OrvaneBackdrop::render(QSize(40, 30), false, 2.0);
    EXPECT_EQ(hiDpi.size(), QSize(80, 60));
    EXPECT_EQ(hiDpi.devicePixelRatio(), 2.0);
}

TEST(OrvaneBackdrop, AKeptBackdropIsTheDrawnOneAndADamagedOneIsDrawnAgain) {
    const QTemporaryDir dir;
    PixelCache::use(dir.path());
    const auto entries = [&] { return QDir(dir.path()).entryInfoList({QStringLiteral("*.px")}, QDir::Files); };
    for (const double ratio : {1.0, 2.0}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << (dark ? " dark" : " light"));
            // Files of the previous round are removed, so the first renderKept has to draw and
            // exactly one file is there afterwards.
            for (const QFileInfo& f : entries()) QFile::remove(f.filePath());
            QImage drawn = OrvaneBackdrop::render(QSize(161, 97), dark, ratio);
            // QImage's == needs equal formats, and the kept picture is RGB32. Reinterpreting
            // changes the label and leaves the pixel data as it is.
            drawn.reinterpretAsFormat(QImage::Format_RGB32);
            EXPECT_TRUE(OrvaneBackdrop::renderKept(QSize(161, 97), dark, ratio) == drawn);
            PixelCache::waitForWrites();
            const QFileInfoList kept = entries();
            ASSERT_EQ(kept.size(), 1);
            const QImage read = OrvaneBackdrop::renderKept(QSize(161, 97), dark, ratio);
            EXPECT_TRUE(read == drawn);
            // Checked apart, because == on images does not compare the device pixel ratio.
            EXPECT_EQ(read.devicePixelRatio(), ratio);
            // Cut short: drawn again, never shown, and kept whole again.
            ASSERT_TRUE(QFile::resize(kept[0].filePath(), kept[0].size() / 2));
            EXPECT_TRUE(OrvaneBackdrop::renderKept(QSize(161, 97), dark, ratio) == drawn);
            PixelCache::waitForWrites();
            // kept[0] still holds the full size it read before the cut, as QFileInfo caches it, so
            // a new QFileInfo is needed to see the rewritten file.
            EXPECT_EQ(QFileInfo(kept[0].filePath()).size(), kept[0].size());
        }
    }
    PixelCache::use(QString());
}

TEST(OrvaneBackdrop, ClicksGoToWhatIsBehindIt) {
    class Counting : public QWidget {
    public:
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } parent;
    parent.resize(200, 100);
    auto* backdrop = new OrvaneBackdrop(true, &parent);
    backdrop->setGeometry(parent.rect());
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // childAt skips widgets that are transparent for mouse events, so null means the backdrop is
    // passed over although it covers the parent. The click below is sent to the parent itself.
    EXPECT_EQ(parent.childAt(50, 50), nullptr);
    QTest::mouseClick(&parent, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(parent.presses, 1);
    EXPECT_TRUE(backdrop->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(MarkOptionsBackground, DiagonalLightGradient) {
    const auto ends = MarkOptionsBackground::gradient();
    EXPECT_EQ(ends[0], Rgba::hex(0xF8FBF3));
    EXPECT_EQ(ends[1], Rgba::hex(0xE5F1DB));
    QImage img(300, 100, QImage::Format_ARGB32);
    QPainter p(&img);
    MarkOptionsBackground::paint(p, QRectF(0, 0, 300, 100));
    p.end();
    // The corner pixels' centres lie half a pixel inside, about 0.003 along the gradient, too
    // little to move a channel off its end value.
    EXPECT_EQ(img.pixelColor(0, 0).rgb(), qRgb(0xF8, 0xFB, 0xF3));
    EXPECT_EQ(img.pixelColor(299, 99).rgb(), qRgb(0xE5, 0xF1, 0xDB));
    // Laid out in the rectangle's unit space: the top-right and bottom-left corners meet
    // halfway.
    const QColor a = img.pixelColor(299, 0), b = img.pixelColor(0, 99);
    // Both corners lie halfway only because the gradient is stretched with the rectangle. Along
    // the true diagonal of 300 by 100 they would be at 0.9 and 0.1.
    EXPECT_NEAR(a.red(), b.red(), 1);
    EXPECT_NEAR(a.green(), b.green(), 1);
    EXPECT_NEAR(a.blue(), b.blue(), 1);
    EXPECT_NEAR(a.green(), (0xFB + 0xF1) / 2.0, 1);
}
