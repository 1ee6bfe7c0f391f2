#include "main/style/Shapes.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

using namespace pemblo;

namespace {

// The shadow as the plain recipe makes it: the whole rounded rectangle filled black, blurred
// as one image and drawn where the shadow goes.
QImage wholeBlurShadow(const QSize& canvas, double dpr, const QRectF& rect, double radius, double blur) {
    const double margin = std::ceil(blur) + 1;
    QImage mask(static_cast<int>(std::ceil((rect.width() + 2 * margin) * dpr)),
                static_cast<int>(std::ceil((rect.height() + 2 * margin) * dpr)), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.fillPath(continuousRoundedRect(QRectF(margin, margin, rect.width(), rect.height()), radius), Qt::black);
    }
    gaussianBlur(mask, blur * dpr / 2);
    mask.setDevicePixelRatio(dpr);
    QImage out(canvas, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(rect.topLeft() - QPointF(margin, margin), mask);
    return out;
}

// Three passes of the running box of half-width r: each channel of each pixel the rounded
// mean of the 2r + 1 pixels around it on its row (edges repeated), then the same on its
// column.
QImage boxBlurredThrice(QImage img, int r) {
    const int w = img.width(), h = img.height(), n = 2 * r + 1;
    const auto pass = [&](auto&& get, auto&& set, int length, int lines) {
        std::vector<std::uint32_t> line(static_cast<std::size_t>(length));
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = get(l, i);
            for (int i = 0; i < length; ++i) {
                std::uint32_t out = 0;
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int k = i - r; k <= i + r; ++k)
                        sum += (line[static_cast<std::size_t>(std::clamp(k, 0, length - 1))] >> (8 * c)) & 0xFF;
                    out |= static_cast<std::uint32_t>((sum + n / 2) / n) << (8 * c);
                }
                set(l, i, out);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass([&](int y, int x) { return img.pixel(x, y); },
             [&](int y, int x, std::uint32_t v) { img.setPixel(x, y, v); }, w, h);
        pass([&](int x, int y) { return img.pixel(x, y); },
             [&](int x, int y, std::uint32_t v) { img.setPixel(x, y, v); }, h, w);
    }
    return img;
}

}  // namespace

TEST(GaussianBlur, ThreeRunningBoxesOverEveryChannel) {
    // Coloured noise, so that a channel or an edge mixed up shows; blurs narrower and wider
    // than the picture (the backdrop's glows are blurred at 6 to 12 pixels).
    std::mt19937 random(7);
    for (const QSize size : {QSize(37, 23), QSize(5, 61), QSize(1, 9)}) {
        QImage noise(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const int a = static_cast<int>(random() % 256);
                noise.setPixel(x, y,
                               qRgba(static_cast<int>(random() % (a + 1)), static_cast<int>(random() % (a + 1)),
                                     static_cast<int>(random() % (a + 1)), a));
            }
        // Each sigma with the half-width of its boxes.
        // The widest boxes the multiply-and-shift mean takes (255 pixels) and wider ones.
        for (const auto& [sigma, r] :
             {std::pair{0.4, 0}, {1.0, 1}, {6.0, 6}, {12.0, 12}, {40.0, 40}, {127.5, 127}, {128.5, 128}}) {
            QImage blurred = noise;
            gaussianBlur(blurred, sigma);
            EXPECT_TRUE(blurred == (r == 0 ? noise : boxBlurredThrice(noise, r)))
                << size.width() << "x" << size.height() << " sigma " << sigma;
        }
    }
}

TEST(RoundedShadow, SameAsBlurringTheWholeShape) {
    struct Case {
        QSizeF size;
        double radius, blur, dpr;
    };
    // Plates of the home window and the popovers, long and thin ones, ones too small to be
    // cut short, at the scale factors a desktop uses.
    for (const Case& c : {Case{{277, 126}, 24, 9, 1}, Case{{277, 126}, 24, 14, 2}, Case{{156, 42}, 14, 9, 1},
                          Case{{620, 30}, 13, 9, 1.5}, Case{{12, 300}, 5, 7, 1}, Case{{36, 36}, 18, 12, 1},
                          Case{{400, 200}, 0, 14, 1.25}, Case{{300, 90}, 17, 0.5, 1}}) {
        dropShadowCaches();
        const QRectF rect(QPointF(21, 17), c.size);
        const QSize canvas(static_cast<int>(std::ceil((c.size.width() + 60) * c.dpr)),
                           static_cast<int>(std::ceil((c.size.height() + 60) * c.dpr)));
        QImage drawn(canvas, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(c.dpr);
        drawn.fill(Qt::white);
        {
            QPainter p(&drawn);
            paintRoundedShadow(p, rect, c.radius, palette::black, c.blur, QPointF(0, 0));
        }
        const QImage expected = wholeBlurShadow(canvas, c.dpr, rect, c.radius, c.blur);
        EXPECT_NE(expected.pixel(QPoint(canvas.width() / 2, canvas.height() / 2)), qRgb(255, 255, 255));
        EXPECT_TRUE(drawn == expected) << c.size.width() << "x" << c.size.height() << " radius " << c.radius << " blur "
                                       << c.blur << " at " << c.dpr;
    }
}
