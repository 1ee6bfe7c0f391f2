// The outline's drawing: a light green line with a dark halo along the view inset by 2
// points, rounded corners of radius 4, and nothing else.

#include "main/floating/RecordingOutline.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace pemblo;

TEST(RecordingOutline, DrawsOnlyTheFrameInsetByTwoPoints) {
    EXPECT_EQ(RecordingOutline::framePathRect(QSizeF(100, 60)), QRectF(2, 2, 96, 56));
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        RecordingOutline view;
        view.resize(100, 60);
        QImage image(QSize(100, 60) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const auto at = [&](double x, double y) {
            return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
        };
        // On the line, in the middle of each edge: light green, (nearly) opaque.
        for (const QPointF p : {QPointF(50, 2), QPointF(50, 57.9), QPointF(2, 30), QPointF(97.9, 30)}) {
            const QColor c = at(p.x(), p.y());
            EXPECT_GT(c.alpha(), 200) << p.x() << "," << p.y();
            EXPECT_GT(c.green(), c.red());
            EXPECT_GT(c.green(), c.blue() + 60);
        }
        // Inside the frame and beyond the halo at a rounded corner: nothing.
        EXPECT_EQ(at(50, 30).alpha(), 0);
        EXPECT_EQ(at(10, 10).alpha(), 0);
        EXPECT_EQ(at(0, 0).alpha(), 0);
        // The dark halo just outside the line.
        EXPECT_GT(at(50, 0.5).alpha(), 0);
        EXPECT_LT(at(50, 0.5).lightness(), 100);
    }
}
