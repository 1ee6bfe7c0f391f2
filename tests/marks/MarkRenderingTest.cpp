#include "main/common/DrawingHelpers.h"
#include "main/marks/AnnotateImage.h"
#include "main/marks/Mark.h"

#include <QColorSpace>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace pemblo;

namespace {

// A transparent canvas of w x h pixels with `mark` drawn at `scale`.
QImage drawn(const Mark& mark, int w = 100, int h = 100, double scale = 1) {
    QImage image = *imageContext(w, h);
    QPainter painter(&image);
    mark.draw(painter, scale);
    painter.end();
    return image;
}

QImage chrome(const Mark& mark, double zoom, int w = 100, int h = 100) {
    QImage image = *imageContext(w, h);
    QPainter painter(&image);
    mark.drawSelection(painter, zoom);
    painter.end();
    return image;
}

int alphaAt(const QImage& image, double x, double y) {
    return qAlpha(image.pixel(static_cast<int>(x), static_cast<int>(y)));
}

// Unique red and green per pixel, opaque: r = x, g = y.
QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 77));
    return image;
}

Mark mosaic(QPointF a, QPointF b, std::int64_t block = 16) {
    return Mark(MarkTool::mosaic, MarkColor::coral, 4, {a, b}, {}, std::nullopt, block);
}

}  // namespace

TEST(MarkDraw, DotsAreFilledCircles) {
    struct Row {
        MarkTool tool;
        std::vector<QPointF> points;
        double diameter;
        int alpha;
    };
    const Row rows[] = {
        {MarkTool::pen, {{50, 50}}, 10, 255},
        {MarkTool::pen, {{50, 50}, {50, 50}}, 10, 255},
        {MarkTool::highlight, {{50, 50}}, 50, 82},  // 0.32 of full opacity
        // A stroke that never moved (a click held still): a dot however many points it has.
        {MarkTool::pen, {{50, 50}, {50, 50}, {50, 50}}, 10, 255},
        {MarkTool::pen, std::vector<QPointF>(6, QPointF(50, 50)), 10, 255},
        {MarkTool::highlight, {{50, 50}, {50, 50}, {50, 50}}, 50, 82},
    };
    for (const auto& r : rows) {
        const QImage image = drawn(Mark(r.tool, MarkColor::blue, 10, r.points));
        const double inner = r.diameter / 2 - 1.5, outer = r.diameter / 2 + 1.5;
        EXPECT_NEAR(alphaAt(image, 50 + inner, 50), r.alpha, 2) << r.tool.rawValue().toStdString();
        EXPECT_NEAR(alphaAt(image, 50, 50 - inner), r.alpha, 2);
        EXPECT_EQ(alphaAt(image, 50 + outer, 50), 0);
        EXPECT_EQ(alphaAt(image, 50 - inner / 1.41, 50 - outer / 1.41 - 1), 0);  // round, not square
        const QRgb centre = image.pixel(50, 50);
        EXPECT_NEAR(qBlue(centre), r.alpha, 2);  // premultiplied blue of 0x3B85FF
    }
}

TEST(MarkDraw, HighlightIsWideAndTranslucentWithoutCompounding) {
    // Back and forth over the same line: one stroke, so the overlap is not darker.
    const Mark highlight(MarkTool::highlight, MarkColor(0x000000, 0.5), 4, {{10, 50}, {90, 50}, {20, 50}});
    const QImage image = drawn(highlight);
    const int expected = static_cast<int>(std::lround(255 * 0.5 * 0.32));
    EXPECT_NEAR(alphaAt(image, 50, 50), expected, 2);
    EXPECT_NEAR(alphaAt(image, 50, 50 + 9), expected, 2);  // half of 5 x thickness is 10
    EXPECT_EQ(alphaAt(image, 50, 50 + 11), 0);

    const QImage pen = drawn(Mark(MarkTool::pen, MarkColor::black, 4, {{10, 50}, {90, 50}}));
    EXPECT_EQ(alphaAt(pen, 50, 50), 255);
    EXPECT_EQ(alphaAt(pen, 50, 53), 0);
}

TEST(MarkDraw, ArrowHeadIsAnOpenV) {
    // Drawn at scale 4 so that the gaps of the head are several pixels wide.
    const Mark arrow(MarkTool::arrow, MarkColor::black, 1, {{10, 50}, {90, 50}});
    const QImage image = drawn(arrow, 400, 400, 4);
    EXPECT_EQ(alphaAt(image, 200, 200), 255);  // shaft
    for (const QPointF& wing : arrow.arrowhead()) {
        const QPointF mid = 4 * (wing + QPointF(90, 50)) / 2;
        EXPECT_EQ(alphaAt(image, mid.x(), mid.y()), 255);
        EXPECT_GT(alphaAt(image, 4 * wing.x(), 4 * wing.y()), 0);
    }
    // Between the wings and the shaft the head is not filled.
    EXPECT_EQ(alphaAt(image, 328, 191), 0);
    EXPECT_EQ(alphaAt(image, 328, 209), 0);
    // Nothing beyond the tip but the round cap.
    EXPECT_EQ(alphaAt(image, 364, 200), 0);

    // A curved arrow passes through its bend.
    Mark curved(MarkTool::arrow, MarkColor::black, 2, {{10, 80}, {90, 80}});
    curved.bend = QPointF(50, 30);
    const QImage bent = drawn(curved);
    EXPECT_GT(alphaAt(bent, 50, 30), 200);
    EXPECT_EQ(alphaAt(bent, 50, 80), 0);
}

TEST(MarkDraw, BoxIsAnOutline) {
    const QImage image = drawn(Mark(MarkTool::box, MarkColor::green, 4, {{80, 70}, {20, 30}}));
    EXPECT_EQ(alphaAt(image, 50, 30), 255);
    EXPECT_EQ(alphaAt(image, 20, 50), 255);
    EXPECT_EQ(alphaAt(image, 80, 70), 255);
    EXPECT_EQ(alphaAt(image, 50, 50), 0);
    EXPECT_EQ(alphaAt(image, 50, 26), 0);
}

TEST(MarkDraw, ScaleAppliesToEveryLength) {
    const QImage image = drawn(Mark(MarkTool::pen, MarkColor::black, 4, {{25, 25}}), 100, 100, 2);
    EXPECT_EQ(alphaAt(image, 50, 50), 255);
    EXPECT_GT(alphaAt(image, 53, 50), 200);  // diameter 8 at scale 2
    EXPECT_EQ(alphaAt(image, 55, 50), 0);
}

TEST(MarkDraw, LeavesThePainterAsItFoundIt) {
    QImage image = *imageContext(60, 60);
    QPainter painter(&image);
    painter.translate(3, 4);
    painter.setOpacity(0.7);
    painter.setPen(QPen(Qt::red, 3));
    const QTransform before = painter.transform();
    for (const MarkTool tool : MarkTool::allCases()) {
        Mark m(tool, MarkColor::white, 4, {{10, 10}, {40, 40}}, QStringLiteral("T"));
        m.draw(painter, 1.5);
        m.drawSelection(painter, 2);
        EXPECT_EQ(painter.transform(), before) << tool.rawValue().toStdString();
        EXPECT_EQ(painter.opacity(), 0.7);
        EXPECT_EQ(painter.pen().color(), QColor(Qt::red));
    }
    // Select and mosaic draw nothing.
    QImage blank = *imageContext(60, 60);
    QPainter p2(&blank);
    Mark(MarkTool::select, MarkColor::black, 4, {{10, 10}, {40, 40}}).draw(p2, 1);
    Mark(MarkTool::mosaic, MarkColor::black, 4, {{10, 10}, {40, 40}}).draw(p2, 1);
    p2.end();
    EXPECT_EQ(blank, *imageContext(60, 60));
}

TEST(MarkDraw, TextHasItsLinesAndABlurredShadow) {
    // Three lines; the empty middle one keeps its place.
    Mark text(MarkTool::text, MarkColor::white, 4, {{10, 10}}, QStringLiteral("HH\n\nHH"));
    const QImage image = drawn(text, 120, 120);
    const double size = 20, pitch = 25;
    int glyphs = 0, shadow = 0;
    int lastGlyphRow = -1, firstGlyphRow = 1000;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 255 && qRed(px) == 255) {
                ++glyphs;
                firstGlyphRow = std::min(firstGlyphRow, y);
                lastGlyphRow = std::max(lastGlyphRow, y);
            }
            if (qAlpha(px) > 0 && qRed(px) == 0) {
                ++shadow;
                EXPECT_LE(qAlpha(px), 167) << x << "," << y;  // 0.65 black at most
            }
        }
    EXPECT_GT(glyphs, 20);
    EXPECT_GT(shadow, 20);
    // Glyphs sit on baselines 10 + 20 and 10 + 20 + 2 x 25; nothing in the empty line.
    EXPECT_GE(firstGlyphRow, 10);
    EXPECT_LE(lastGlyphRow, static_cast<int>(10 + size + 2 * pitch));
    // (the shadow reaches about 4 pixels beyond a glyph)
    for (int y = static_cast<int>(10 + size + 6); y < static_cast<int>(10 + 2 * pitch); ++y)
        for (int x = 0; x < image.width(); ++x) EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
    // The shadow falls below the glyphs: the row under the last glyph row is shadow only.
    bool shadowBelow = false;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb px = image.pixel(x, lastGlyphRow + 1);
        if (qAlpha(px) > 0 && qRed(px) < qAlpha(px) / 2) shadowBelow = true;
    }
    EXPECT_TRUE(shadowBelow);
}

TEST(MarkDrawSelection, ChromeByTool) {
    const QColor green = QColor::fromRgbF(0.52f, 0.83f, 0.32f);
    auto isWhite = [](QRgb px) {
        return qAlpha(px) == 255 && qRed(px) == 255 && qGreen(px) == 255 && qBlue(px) == 255;
    };
    auto isGreen = [&](QRgb px) {
        return qAlpha(px) == 255 && std::abs(qRed(px) - green.red()) <= 1 && std::abs(qGreen(px) - green.green()) <= 1;
    };

    // Pen (no handles): a dashed rectangle 3 / zoom outside the extent, a circle at the top
    // centre of the extent.
    const Mark pen(MarkTool::pen, MarkColor::black, 4, {{32, 52}, {68, 68}});  // extent (30, 50, 40, 20)
    const QImage penChrome = chrome(pen, 1);
    EXPECT_TRUE(isWhite(penChrome.pixel(50, 50)));
    int onEdge = 0, gaps = 0;
    for (int x = 30; x < 70; ++x) (alphaAt(penChrome, x, 71 + 2) > 128 ? onEdge : gaps)++;  // bottom edge y = 73
    EXPECT_GT(onEdge, 10);
    EXPECT_GT(gaps, 5);  // dashed
    // At zoom 2 the circle has radius 2.25 and the outline is 1.5 points outside.
    const QImage zoomed = chrome(pen, 2);
    EXPECT_TRUE(isWhite(zoomed.pixel(50, 50)));
    EXPECT_EQ(alphaAt(zoomed, 50, 46), 0);
    EXPECT_EQ(alphaAt(zoomed, 50, 73), 0);

    // Arrow: three circles, the bend handle filled green.
    const QImage arrowChrome = chrome(Mark(MarkTool::arrow, MarkColor::black, 4, {{20, 20}, {80, 20}}), 1);
    EXPECT_TRUE(isWhite(arrowChrome.pixel(20, 20)));
    EXPECT_TRUE(isWhite(arrowChrome.pixel(80, 20)));
    EXPECT_TRUE(isGreen(arrowChrome.pixel(50, 20)));

    // Mosaic: solid extent and white corners; a box: corners, no outline of its own.
    // (half-point corners put the 1.5-point line on whole pixels)
    const QImage mosaicChrome = chrome(Mark(MarkTool::mosaic, MarkColor::black, 4, {{20.5, 20.5}, {80.5, 60.5}}), 1);
    const QImage boxChrome = chrome(Mark(MarkTool::box, MarkColor::black, 4, {{20.5, 20.5}, {80.5, 60.5}}), 1);
    for (const QPoint& c : std::vector<QPoint>{{20, 20}, {80, 20}, {80, 60}, {20, 60}}) {
        EXPECT_TRUE(isWhite(mosaicChrome.pixel(c)));
        EXPECT_TRUE(isWhite(boxChrome.pixel(c)));
    }
    EXPECT_TRUE(isGreen(mosaicChrome.pixel(50, 20)));
    EXPECT_EQ(alphaAt(boxChrome, 50, 20), 0);
}

TEST(AnnotateImage, ReturnsTheSameImageWhenThereIsNothingToDo) {
    const QImage image = gradient(40, 30);
    const Mark pen(MarkTool::pen, MarkColor::black, 4, {{5, 5}, {20, 20}});
    struct Row {
        std::vector<Mark> marks;
        bool preview;
        const char* what;
    };
    const Row rows[] = {
        {{}, false, "no marks"},
        {{}, true, "no marks, preview"},
        {{pen}, true, "preview without mosaics"},
        {{pen, mosaic({5, 5}, {30, 5})}, true, "preview with only an empty mosaic"},
    };
    for (const auto& r : rows) {
        const auto result = annotateImage(image, r.marks, {40, 30}, r.preview);
        ASSERT_TRUE(result.has_value()) << r.what;
        EXPECT_EQ(result->cacheKey(), image.cacheKey()) << r.what;
    }
    const auto full = annotateImage(image, {pen}, {40, 30}, false);
    ASSERT_TRUE(full.has_value());
    EXPECT_NE(full->cacheKey(), image.cacheKey());
    EXPECT_EQ(full->format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(full->colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(annotateImage(QImage(), {pen}, {40, 30}, false), std::nullopt);
    EXPECT_EQ(annotateImage(image, {pen}, {0, 30}, false), std::nullopt);
}

TEST(AnnotateImage, MosaicBlocksSampleTheirCentres) {
    // 200 x 100 pixels for a 100 x 50 canvas: extent (10, 10, 20, 20) covers pixels 20...60.
    const QImage image = gradient(200, 100);
    const auto result = annotateImage(image, {mosaic({30, 30}, {10, 10})}, {100, 50}, true);
    ASSERT_TRUE(result.has_value());
    const QImage out = result->convertToFormat(QImage::Format_RGB32);
    const int starts[] = {20, 36, 52};
    const int centres[] = {28, 44, 56};  // full blocks at offset 8, the last 8-pixel block at 4
    for (int by = 0; by < 3; ++by)
        for (int bx = 0; bx < 3; ++bx) {
            const int w = bx == 2 ? 8 : 16, h = by == 2 ? 8 : 16;
            const QRgb expected = image.pixel(centres[bx], centres[by]);
            for (int y = starts[by]; y < starts[by] + h; ++y)
                for (int x = starts[bx]; x < starts[bx] + w; ++x) ASSERT_EQ(out.pixel(x, y), expected) << x << "," << y;
        }
    // Outside the extent the image is untouched.
    for (const QPoint p : {QPoint(19, 30), QPoint(60, 30), QPoint(30, 19), QPoint(30, 60), QPoint(150, 80)})
        EXPECT_EQ(out.pixel(p), image.pixel(p)) << p.x() << "," << p.y();
}

TEST(AnnotateImage, MosaicBlocksWithinAnAreaAreThoseOfTheFullPass) {
    // Two overlapping mosaics with blocks of 7 and 16 pixels; an area that cuts through
    // blocks on every side.
    const QImage image = gradient(300, 200).convertToFormat(QImage::Format_RGB32);
    const std::vector<Mark> mosaics{mosaic({5, 5}, {140, 90}, 7), mosaic({60, 20}, {120, 80}, 16)};
    const QRectF area(83.5, 47.2, 101, 63);
    QImage full = image, partial = image;
    {
        QPainter p(&full);
        ASSERT_TRUE(paintMosaics(p, image, mosaics, 2, 2));
    }
    {
        QPainter p(&partial);
        ASSERT_TRUE(paintMosaics(p, image, mosaics, 2, 2, {}, area));
    }
    const QRect inside = area.toAlignedRect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ASSERT_EQ(partial.pixel(x, y), full.pixel(x, y)) << x << "," << y;
    // Far from the area nothing was painted.
    EXPECT_EQ(partial.pixel(11, 11), image.pixel(11, 11));
    EXPECT_NE(full.pixel(11, 11), image.pixel(11, 11));
}

TEST(AnnotateImage, MosaicsClipToTheImageAndNeverCompound) {
    const QImage image = gradient(64, 64);
    // Crossing the right edge: pixelated only inside, blocks cut at the image edge.
    const auto crossing = annotateImage(image, {mosaic({40, 0}, {100, 16})}, {64, 64}, true);
    ASSERT_TRUE(crossing.has_value());
    const QImage a = crossing->convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(a.pixel(63, 0), image.pixel(56 + 4, 8));  // last block 56...64 sampled at its own centre
    EXPECT_EQ(a.pixel(39, 0), image.pixel(39, 0));
    // Entirely outside: skipped.
    const auto outside = annotateImage(image, {mosaic({70, 70}, {90, 90})}, {64, 64}, true);
    ASSERT_TRUE(outside.has_value());
    const QImage c = outside->convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(c.pixel(x, y), image.pixel(x, y)) << x << "," << y;

    // Overlapping: the second mosaic samples the original pixels, not the first's blocks.
    const auto both = annotateImage(image, {mosaic({0, 0}, {32, 32}), mosaic({8, 8}, {40, 40})}, {64, 64}, true);
    ASSERT_TRUE(both.has_value());
    const QImage b = both->convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(b.pixel(8, 8), image.pixel(16, 16));
    EXPECT_EQ(b.pixel(30, 30), image.pixel(32, 32));
    EXPECT_EQ(b.pixel(4, 4), image.pixel(8, 8));  // the first one's block outside the overlap

    // A transparent pixel is sampled as if over black; odd block sizes terminate.
    QImage clear(8, 8, QImage::Format_ARGB32);
    clear.fill(qRgba(255, 255, 255, 0));
    const auto dark = annotateImage(clear, {mosaic({0, 0}, {8, 8}, 3)}, {8, 8}, true);
    ASSERT_TRUE(dark.has_value());
    EXPECT_EQ(dark->pixel(1, 1), qRgb(0, 0, 0));
    const auto tiny = annotateImage(image, {mosaic({0, 0}, {8, 8}, 0)}, {64, 64}, true);
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->convertToFormat(QImage::Format_RGB32).pixel(3, 3), image.pixel(3, 3));
}

TEST(AnnotateImage, FullRenderDrawsMarksOverMosaicsAtPixelScale) {
    const QImage image = gradient(200, 100);
    const Mark dot(MarkTool::pen, MarkColor::black, 4, {{20, 20}});
    const std::vector<Mark> marks{mosaic({10, 10}, {30, 30}), dot};
    const auto preview = annotateImage(image, marks, {100, 50}, true);
    const auto full = annotateImage(image, marks, {100, 50}, false);
    ASSERT_TRUE(preview && full);
    const QImage p = preview->convertToFormat(QImage::Format_RGB32);
    const QImage f = full->convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(p.pixel(40, 40), qRgb(0, 0, 0));  // preview: mosaics only
    EXPECT_EQ(f.pixel(40, 40), qRgb(0, 0, 0));  // dot of diameter 8 pixels at (40, 40)
    EXPECT_EQ(f.pixel(42, 41), qRgb(0, 0, 0));
    EXPECT_EQ(f.pixel(46, 40), p.pixel(46, 40));  // beyond the dot, the mosaic

    // An image made for a 2x screen gets the same pixels.
    QImage hidpi = image;
    hidpi.setDevicePixelRatio(2);
    const auto scaled = annotateImage(hidpi, marks, {100, 50}, false);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(scaled->convertToFormat(QImage::Format_RGB32).pixel(40, 40), qRgb(0, 0, 0));
    EXPECT_EQ(scaled->convertToFormat(QImage::Format_RGB32).pixel(46, 40), p.pixel(46, 40));
}

TEST(AnnotateImage, PreviewStopsWhenCancelled) {
    const QImage image = gradient(64, 64);
    const std::vector<Mark> marks{mosaic({0, 0}, {64, 64}, 8)};
    int rows = 0;
    const auto uncancelled = annotateImage(image, marks, {64, 64}, true, [&] { return ++rows, false; });
    EXPECT_TRUE(uncancelled.has_value());
    EXPECT_EQ(rows, 8);  // asked once per row of blocks

    int asked = 0;
    EXPECT_EQ(annotateImage(image, marks, {64, 64}, true, [&] { return ++asked >= 3; }), std::nullopt);
    EXPECT_EQ(asked, 3);
    // A full render is never cancelled.
    EXPECT_TRUE(annotateImage(image, marks, {64, 64}, false, [] { return true; }).has_value());
}

TEST(AnnotateImage, RendersTheSameOffTheMainThread) {
    // Text measuring and drawing share one font helper that works on any thread.
    const QImage image = gradient(240, 120);
    const std::vector<Mark> marks{
        Mark(MarkTool::text, MarkColor::white, 4, {{10, 10}}, QString::fromUtf8("Off 线程\nsecond")),
        mosaic({60, 60}, {100, 100}),
        Mark(MarkTool::arrow, MarkColor::coral, 4, {{20, 100}, {200, 20}}),
    };
    const auto here = annotateImage(image, marks, {120, 60}, false);
    std::optional<QImage> there;
    std::thread worker([&] { there = annotateImage(image, marks, {120, 60}, false); });
    worker.join();
    ASSERT_TRUE(here && there);
    EXPECT_EQ(*here, *there);
}
