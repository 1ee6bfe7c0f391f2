/*
 * Checks the geometry of the screenshot editor at three levels. The layout turns pixel size,
 * screen scale and available room into image, content and minimum sizes; the clip view's static
 * function decides where the visible rectangle lies over the canvas; and the scroll view is driven
 * as a live widget, with zoom set in code and by wheel events. The first two are plain
 * calculations that need no window.
 */
#include "main/editor/EditorClipView.h"
#include "main/editor/EditorScrollView.h"
#include "main/editor/ScreenshotEditorLayout.h"
#include "main/marks/DrawingSurface.h"
#include "main/marks/MarkDocument.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace pemblo;

TEST(ScreenshotEditorLayout, SizesForImagesScalesAndRooms) {
    struct Case {
        QSizeF pixels;
        double scale;
        QSizeF room;
        QSizeF image, content, minimum;
    };
    // In the first row 2880 x 1800 pixels at scale 2 are 1440 x 900 points. The width is reduced
    // to 1050 and the height by the same factor to 656.25; adding the 98 of chrome gives 754.25,
    // and the content height is the next whole number, 755. The third row shows that a tall image
    // keeps its 10000 points while the content height stops at the room's 850.
    const Case cases[] = {
        {{2880, 1800}, 2, {1400, 850}, {1050, 656.25}, {1050, 755}, {730, 186}},
        {{200, 100}, 2, {1400, 850}, {100, 50}, {730, 186}, {730, 186}},
        {{1000, 20000}, 2, {1400, 850}, {500, 10000}, {730, 850}, {730, 186}},
        {{3000, 1000}, 1, {600, 400}, {600, 200}, {600, 298}, {600, 186}},
        {{300, 300}, 1, {1400, 850}, {300, 300}, {730, 398}, {730, 186}},
        // A screen smaller than the minimum: the room wins.
        {{300, 300}, 1, {500, 150}, {300, 300}, {500, 150}, {500, 150}},
        // No room at all: limits of one point.
        {{10, 10}, 1, {0, -5}, {1, 1}, {1, 1}, {1, 1}},
        // A scale below one counts as one.
        {{1, 1}, 0.5, {1400, 850}, {1, 1}, {730, 186}, {730, 186}},
    };
    for (const Case& c : cases) {
        const ScreenshotEditorLayout layout(c.pixels, c.scale, c.room);
        SCOPED_TRACE(testing::Message() << c.pixels.width() << "x" << c.pixels.height() << " @" << c.scale);
        EXPECT_DOUBLE_EQ(layout.imageSize().width(), c.image.width());
        EXPECT_DOUBLE_EQ(layout.imageSize().height(), c.image.height());
        EXPECT_EQ(layout.contentSize(), c.content);
        EXPECT_EQ(layout.minimumContentSize(), c.minimum);
    }
    EXPECT_EQ(ScreenshotEditorLayout::chrome, 98);
}

// A centred axis gets a negative origin, half of canvas size minus view size: (100 - 400) / 2 =
// -150 and (50 - 300) / 2 = -125. The size of the rectangle stays that of the view.
TEST(EditorClipView, CentresEachAxisOnWhichTheCanvasIsSmaller) {
    const QRectF view(0, 0, 400, 300);
    // Smaller on both axes.
    EXPECT_EQ(EditorClipView::constrainBoundsRect(view, QRectF(0, 0, 100, 50)), QRectF(-150, -125, 400, 300));
    // Wider than the view: that axis keeps its scroll position.
    EXPECT_EQ(EditorClipView::constrainBoundsRect(QRectF(70, 0, 400, 300), QRectF(0, 0, 900, 50)),
              QRectF(70, -125, 400, 300));
    // Exactly as large: no change.
    EXPECT_EQ(EditorClipView::constrainBoundsRect(view, QRectF(0, 0, 400, 300)), view);
    // Without a canvas rectangle there is nothing to centre on, so the proposed bounds come back
    // as they are.
    EXPECT_EQ(EditorClipView::constrainBoundsRect(view, std::nullopt), view);
}

TEST(EditorScrollView, ZoomIsClampedKeepsTheCanvasCentredAndReachesTheSurface) {
    MarkDocument document(QSizeF(200, 100));
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto* surface = new DrawingSurface(document, image);
    EditorScrollView view(surface);
    view.resize(500, 400);
    view.show();
    const QSize port = view.viewport()->size();
    EXPECT_EQ(surface->geometry().center(), QRect(QPoint(), port).center());

    view.setMagnification(0.1);
    EXPECT_EQ(view.magnification(), 0.25);
    EXPECT_EQ(surface->zoom(), 0.25);
    EXPECT_EQ(surface->size(), QSize(50, 25));
    // Widget geometry is in whole pixels, so a surface 25 high cannot always sit exactly in the
    // middle; one pixel of slack allows for that.
    EXPECT_NEAR(surface->geometry().center().x(), port.width() / 2.0, 1);
    EXPECT_NEAR(surface->geometry().center().y(), port.height() / 2.0, 1);

    view.setMagnification(10);
    EXPECT_EQ(view.magnification(), 3);
    // The size follows the document's 200 x 100 points and not the image's 400 x 200 pixels: three
    // times that is 600 x 300, wider than the 500 of the view but lower than its 400.
    EXPECT_EQ(surface->size(), QSize(600, 300));
    // Larger than the view horizontally: it scrolls on that axis, and stays centred on the other.
    EXPECT_LE(surface->x(), 0);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
    EXPECT_NEAR(surface->geometry().center().y(), port.height() / 2.0, 1);

    // Ctrl + wheel zooms out around the pointer; a plain wheel does not zoom.
    const QPointF at(port.width() / 2.0, port.height() / 2.0);
    // Both events go straight to the viewport and differ in the modifier alone, so the zoom change
    // below can come from nothing but the Ctrl key.
    QWheelEvent plain(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &plain);
    EXPECT_EQ(view.magnification(), 3);
    QWheelEvent ctrl(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &ctrl);
    EXPECT_NEAR(view.magnification(), 2.5, 1e-9);
}
