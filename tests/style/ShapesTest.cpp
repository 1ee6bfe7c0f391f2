#include "main/style/Shapes.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace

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
