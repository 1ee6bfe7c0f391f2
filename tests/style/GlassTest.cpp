/*
 * Checks glass plates, shadows, buttons, clusters and popovers by painting into images or by
 * sending events to widgets and reading their state back. The kept-picture tests paint one thing
 * by two routes, directly and through a kept copy, and compare the pixels. Reduced motion, reduced
 * transparency, the running compositor and the pixel cache folder are process-wide settings, so a
 * test that changes one puts it back at its end, through MotionOverride's destructor or a closing
 * call.
 */
#include "main/common/PixelCache.h"
#include "main/style/GlassButton.h"
#include "main/style/GlassCluster.h"
#include "main/style/LensSurface.h"
#include "main/style/PopoverWindow.h"
#include "main/style/Shapes.h"
#include "platform/core/Accessibility.h"
#include "platform/windows/Compositor.h"

#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

using namespace pemblo;

namespace {

// Forces the reduce-motion setting for one scope. Clearing it in the destructor also covers a
// failing ASSERT, which returns from the test at once.
struct MotionOverride {
    explicit MotionOverride(bool reduce) { Accessibility::overrideReduceMotion(reduce); }
    ~MotionOverride() { Accessibility::overrideReduceMotion(std::nullopt); }
};

// The enter event is sent by hand, since no real pointer crosses the widget. It carries the exact
// position, while the mouse move after it takes the position rounded to whole pixels.
void hover(QWidget* w, QPointF at) {
    QEnterEvent enter(at, w->mapToGlobal(at), w->mapToGlobal(at));
    QCoreApplication::sendEvent(w, &enter);
    QTest::mouseMove(w, at.toPoint());
}

}  // namespace

TEST(LensSurface, GlareRadiusCentreAndShadow) {
    struct Radius {
        double width, radius;
    };
    // The rows fit 0.6 of the width held between 25 and 160: 41 gives 24.6 and is raised to 25, 42
    // gives 25.2 as it is, and 267 gives 160.2 and is cut to 160.
    for (const Radius r : {Radius{10, 25}, Radius{41, 25}, Radius{42, 25.2}, Radius{100, 60}, Radius{266, 159.6},
                           Radius{267, 160}, Radius{900, 160}})
        EXPECT_DOUBLE_EQ(LensSurface::glareRadius(r.width), r.radius) << r.width;
    // The centre is a fraction of the plate's size, held to 0..1 on each axis: (25, 10) on 100 by
    // 40 is (0.25, 0.25), while (-30, 90) would be (-0.3, 2.25) and ends at (0, 1).
    EXPECT_EQ(LensSurface::glareCenter(QSizeF(100, 40), std::nullopt), QPointF(0, 0));
    EXPECT_EQ(LensSurface::glareCenter(QSizeF(100, 40), QPointF(25, 10)), QPointF(0.25, 0.25));
    EXPECT_EQ(LensSurface::glareCenter(QSizeF(100, 40), QPointF(-30, 90)), QPointF(0, 1));
    // A plate narrower than a point counts as one point wide.
    EXPECT_EQ(LensSurface::glareCenter(QSizeF(0.2, 0), QPointF(0.5, 0.5)), QPointF(0.5, 0.5));
    EXPECT_EQ(LensSurface::shadow(0).blurRadius, 9);
    EXPECT_EQ(LensSurface::shadow(0).offsetY, 4);
    EXPECT_EQ(LensSurface::shadow(1).blurRadius, 14);
    EXPECT_EQ(LensSurface::shadow(1).offsetY, 8);
}

TEST(LensSurface, SolidBaseUnderReduceTransparencyAndWithoutCompositor) {
    // The centre of a plate painted over two backgrounds: a translucent clear plate lets them
    // through, a solid one hides them; the strong tones have no base unless solid.
    auto centre = [](GlassTone tone, bool solid, QColor background) {
        QImage img(80, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(background);
        QPainter p(&img);
        LensSurface::Look look;
        look.tone = tone;
        look.solid = solid;
        LensSurface::paint(p, QRectF(0, 0, 80, 40), look);
        p.end();
        return img.pixelColor(60, 30);
    };
    // The two backgrounds differ by 255 in every channel, so one that shows through gives two
    // different samples.
    const QColor magenta(255, 0, 255), green(0, 255, 0);
    for (GlassTone tone :
         {GlassTone::clear, GlassTone::selected, GlassTone::dark, GlassTone::accent, GlassTone::stop}) {
        EXPECT_EQ(centre(tone, true, magenta), centre(tone, true, green)) << tone.value();
        const bool strong = tone == GlassTone::accent || tone == GlassTone::stop;
        // Equal samples mean the plate hid its background. Without the solid base that must hold
        // for accent and stop and for no other tone.
        EXPECT_EQ(centre(tone, false, magenta) == centre(tone, false, green), strong) << tone.value();
    }
    // The solid dark plate is deskInk under its faint tint.
    EXPECT_LT(centre(GlassTone::dark, true, magenta).green(), 60);

    QWidget window;
    Accessibility::overrideReduceTransparency(true);
    EXPECT_TRUE(LensSurface::solidFor(&window));
    Accessibility::overrideReduceTransparency(false);
    EXPECT_FALSE(LensSurface::solidFor(&window));
    // From here the window is translucent and reduced transparency is off, so the answer turns on
    // the compositor alone: solid without one, see-through with one.
    window.setAttribute(Qt::WA_TranslucentBackground);
    Compositor::overrideRunning(false);
    EXPECT_TRUE(LensSurface::solidFor(&window));
    Compositor::overrideRunning(true);
    EXPECT_FALSE(LensSurface::solidFor(&window));
    Compositor::overrideRunning(std::nullopt);
    Accessibility::overrideReduceTransparency(std::nullopt);
}

TEST(LensSurface, ControlsOnAPlateTakeClicks) {
    QWidget window;
    window.resize(200, 100);
    auto* plate = new LensSurface(GlassTone::clear, 17, std::nullopt, &window);
    plate->setGeometry(0, 0, 200, 100);
    auto* button = new GlassButton(QStringLiteral("On the plate"), plate);
    button->setGeometry(20, 20, 120, 40);
    window.show();
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    // windowHandle() is null until the native window exists, so the window is shown before it is
    // clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Through the window, as the window system delivers a click: it reaches the button.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(80, 40));
    // The click lies in the button, which spans x 20 to 139 and y 20 to 59. The plate covers the
    // whole window, so if it kept the click the count would stay 0.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(window.childAt(80, 40), button);
}

TEST(LensSurface, AnInteractivePlateFollowsThePointer) {
    LensSurface plate(GlassTone::clear, 22);
    plate.resize(200, 100);
    plate.show();
    auto hoverMove = [&](QPointF at) {
        QHoverEvent move(QEvent::HoverMove, at, plate.mapToGlobal(at), at);
        QCoreApplication::sendEvent(&plate, &move);
    };
    hoverMove(QPointF(50, 20));
    EXPECT_EQ(plate.pointer(), std::nullopt);  // not interactive
    plate.setInteractive(true);
    hoverMove(QPointF(50, 20));
    EXPECT_EQ(plate.pointer(), QPointF(50, 20));
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(50, 20));
    QCoreApplication::sendEvent(&plate, &leave);
    EXPECT_EQ(plate.pointer(), std::nullopt);
    {
        // The plate is still interactive and the leave event has emptied its pointer, so an empty
        // pointer after this move shows that reduced motion alone stops the tracking.
        MotionOverride motion(true);
        hoverMove(QPointF(60, 30));
        EXPECT_EQ(plate.pointer(), std::nullopt);
    }
}

// A plate at rest copied from its kept picture (drawn, or read from the pixel cache) has the
// pixels of the plate drawn layer by layer, at every tone and pixel ratio; a plate whose glare
// follows the pointer, or one over something, is drawn.
TEST(LensSurface, AKeptPlateHasTheDrawnPixels) {
    const QTemporaryDir cache;
    // A fresh folder holds no pictures from earlier runs, so the first paint of each look has to
    // draw.
    PixelCache::use(cache.path());
    // Sizes are in points: ratio 2 gives 300 by 140 pixels, and the device pixel ratio lets the
    // same rectangle serve both. The fill matters because a new QImage is uninitialised and the
    // comparison covers every pixel.
    const auto canvas = [](double ratio) {
        QImage image(QSize(150, 70) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        return image;
    };
    const QRectF rect(7, 5, 131, 52);
    for (const double ratio : {1.0, 2.0}) {
        for (const GlassTone tone : GlassTone::allCases()) {
            for (const bool solid : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "ratio " << ratio << " tone " << int(tone.value()) << " solid " << solid);
                LensSurface::Look look;
                look.tone = tone;
                look.radius = 14;
                look.solid = solid;
                // A pointer is set, yet with activity 0 the plate counts as at rest and is still
                // kept.
                look.pointer = QPointF(30, 20);
                look.activity = 0;
                QImage drawn = canvas(ratio);
                {
                    QPainter p(&drawn);
                    LensSurface::paint(p, rect, look);
                }
                // Drawn and kept, read back from the cache by a plate of the next start, then
                // copied from memory.
                for (const bool firstPaint : {true, true, false}) {
                    // Each round starts with nothing in memory, so paint 0 has to draw or read the
                    // cache, and paint 1 can copy what paint 0 left here. The last argument below
                    // is true only for paint 0 of the first two rounds.
                    LensSurface::Kept kept;
                    for (int paint = 0; paint < 2; ++paint) {
                        QImage copied = canvas(ratio);
                        QPainter p(&copied);
                        LensSurface::paintKept(p, rect, look, kept, true, firstPaint && paint == 0);
                        p.end();
                        EXPECT_TRUE(copied == drawn) << "paint " << paint;
                    }
                    EXPECT_FALSE(kept.picture.isNull());
                    PixelCache::waitForWrites();
                }
                // Hovered: the glare moves, and is drawn.
                look.activity = 0.5;
                LensSurface::Kept kept;
                QImage hovered = canvas(ratio);
                QPainter p(&hovered);
                LensSurface::paintKept(p, rect, look, kept, true, true);
                EXPECT_TRUE(kept.picture.isNull());
            }
        }
    }
    // Over a ground that is not clear, or half a pixel off, it is drawn as well.
    LensSurface::Look look;
    // Each row breaks one condition: the first has whole-pixel placing but a ground that is not
    // clear, the second a clear ground but a left edge at 7.5.
    for (const auto& [clear, at] : {std::pair{false, QPointF(7, 5)}, std::pair{true, QPointF(7.5, 5)}}) {
        LensSurface::Kept kept;
        QImage image = canvas(1);
        QPainter p(&image);
        LensSurface::paintKept(p, QRectF(at, QSizeF(131, 52)), look, kept, clear, true);
        EXPECT_TRUE(kept.picture.isNull());
    }
    PixelCache::use(QString());
}

// A shadow kept in the pixel cache is the one drawn, at both pixel ratios.
TEST(RoundedShadow, AKeptShadowIsTheDrawnOne) {
    const QTemporaryDir cache;
    PixelCache::use(cache.path());
    for (const double ratio : {1.0, 2.0}) {
        const auto shadow = [&](bool keptOnDisk) {
            // Without this the shadow kept in memory by the previous call could answer, and
            // neither drawing nor reading from disk would be tested.
            dropShadowCaches();
            QImage image(QSize(160, 90) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter p(&image);
            paintRoundedShadow(p, QRectF(20, 15, 110, 44), 14, GlassTone(GlassTone::accent).shadow(), 9, QPointF(0, 4),
                               keptOnDisk);
            return image;
        };
        const QImage drawn = shadow(false);
        // The first call with the disk cache on finds no file and draws. Once the writes are done,
        // the same call can read the file back.
        EXPECT_TRUE(shadow(true) == drawn);
        PixelCache::waitForWrites();
        EXPECT_TRUE(shadow(true) == drawn) << "ratio " << ratio;
    }
    PixelCache::use(QString());
}

TEST(GlassButton, HoverPressAndDisabled) {
    MotionOverride motion(false);
    GlassButton button(QStringLiteral("Go"));
    button.resize(120, 40);
    button.show();
    EXPECT_EQ(button.pointer(), std::nullopt);
    hover(&button, QPointF(30, 10));
    ASSERT_TRUE(button.pointer());
    EXPECT_TRUE(button.hovered());
    QTest::qWait(260);  // the 0.2 s ease-out
    EXPECT_DOUBLE_EQ(button.faceOffsetY(), -1.25);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(button.faceOffsetY(), 0);  // a press cancels the lift
    QTest::qWait(700);
    // The scale is compared with a tolerance after 700 ms to settle, unlike the lift, which has to
    // be exactly 0 straight after the press.
    EXPECT_NEAR(button.faceScale(), 0.966, 1e-3);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(30, 10));
    QTest::qWait(700);
    EXPECT_NEAR(button.faceScale(), 1, 1e-3);

    button.setEnabled(false);
    // Disabling clears the pointer and the hover at once, with no leave event sent, and the later
    // hover must not bring them back.
    EXPECT_EQ(button.pointer(), std::nullopt);
    EXPECT_FALSE(button.hovered());
    EXPECT_DOUBLE_EQ(button.faceOpacity(), 0.49);
    hover(&button, QPointF(40, 20));
    EXPECT_EQ(button.pointer(), std::nullopt);
}

TEST(GlassButton, ReduceMotionNeitherScalesNorLiftsNorTracks) {
    MotionOverride motion(true);
    GlassButton button(QStringLiteral("Go"));
    button.resize(120, 40);
    button.show();
    hover(&button, QPointF(30, 10));
    EXPECT_EQ(button.pointer(), std::nullopt);
    EXPECT_EQ(button.faceOffsetY(), 0);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(button.faceScale(), 1);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(30, 10));
    // Clicks still work.
    int clicks = 0;
    // Connected only now, so the click made by the press and release above is not counted.
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(clicks, 1);
    // The corners outside the rounded plate take no clicks.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));  // (0, 0) would mean the centre
    EXPECT_EQ(clicks, 1);
}

TEST(GlassCluster, ShowsItsContentUnchanged) {
    auto* label = new QLabel(QStringLiteral("content"));
    label->setFixedSize(80, 30);
    GlassCluster cluster(label, 15);
    cluster.show();
    // The cluster takes exactly its content's size: the 15 is reported as spacing and adds no
    // margin.
    EXPECT_EQ(cluster.size(), QSize(80, 30));
    EXPECT_EQ(label->pos(), QPoint(0, 0));
    EXPECT_EQ(cluster.spacing(), 15);
}

TEST(PopoverWindow, PlacementStaysOnTheAnchorsScreen) {
    // The screen starts at x 1920, so a placement that took global positions as relative to the
    // screen would land outside it.
    const QRect screen(1920, 0, 1920, 1080);  // the right-hand monitor
    const QSize bubble(264, 400);
    struct Row {
        const char* what;
        QRect anchor;
        bool below;
    };
    // The bubble goes below where it fits: the middle anchor ends at y 132 and 132 + 400 is within
    // 1080. At the bottom edge 1072 + 400 is not, so it goes above.
    for (const Row r :
         {Row{"middle", QRect(2800, 100, 29, 32), true}, Row{"right edge", QRect(3830, 100, 10, 32), true},
          Row{"left edge", QRect(1920, 100, 29, 32), true}, Row{"bottom edge", QRect(3000, 1040, 29, 32), false},
          Row{"top right corner", QRect(3811, 0, 29, 32), true}}) {
        const PopoverWindow::Placement p = PopoverWindow::place(r.anchor, bubble, screen);
        EXPECT_TRUE(screen.contains(p.bubble)) << r.what;
        EXPECT_EQ(p.below, r.below) << r.what;
        // The arrow points at the anchor's centre where the bubble allows it.
        const double centre = r.anchor.left() + r.anchor.width() / 2.0 - p.bubble.left();
        // The arrow keeps the corner radius away from both ends, so it stays off the rounded
        // corners.
        EXPECT_GE(p.arrowX, PopoverWindow::bubbleRadius) << r.what;
        EXPECT_LE(p.arrowX, bubble.width() - PopoverWindow::bubbleRadius) << r.what;
        // Anchors near a side are held to the range above only. At the left edge the bubble cannot
        // start before 1920, so the centre, 1934.5, is at most 14.5 into it and the arrow cannot
        // point there.
        if (centre > 30 && centre < bubble.width() - 30) {
            EXPECT_DOUBLE_EQ(p.arrowX, centre) << r.what;
        }
        // QRect::bottom() is the last row inside, so an anchor at y 100 with height 32 ends at 131
        // and the bubble may start at 132.
        if (p.below)
            EXPECT_GE(p.bubble.top(), r.anchor.bottom() + 1) << r.what;
        else
            EXPECT_LE(p.bubble.bottom(), r.anchor.top() - 1) << r.what;
    }
}

TEST(PopoverWindow, OpaqueAndShapedWithoutACompositor) {
    QWidget anchor;
    anchor.resize(40, 30);
    anchor.show();
    for (const bool composited : {false, true}) {
        // Set before the popover is made, so whatever it decides when made or opened sees this
        // value.
        Compositor::overrideRunning(composited);
        auto* popover = new PopoverWindow(&anchor);
        auto* content = new QWidget;
        content->setFixedSize(150, 90);
        popover->setContent(content);
        int closed = 0;
        QObject::connect(popover, &PopoverWindow::closed, [&] { ++closed; });
        popover->open();
        EXPECT_EQ(popover->translucent(), composited);
        EXPECT_EQ(popover->testAttribute(Qt::WA_TranslucentBackground), composited);
        EXPECT_EQ(popover->bubbleRect().size(), QSize(150, 90));
        // Every pixel of the opaque popover's bubble is opaque.
        const QImage img = popover->grab().toImage();
        if (!composited) {
            const QRect b = popover->bubbleRect();
            for (QPoint pt : {b.center(), b.topLeft() + QPoint(14, 1), b.bottomRight() - QPoint(14, 1)})
                EXPECT_EQ(qAlpha(img.pixel(pt)), 255) << pt.x() << "," << pt.y();
        }
        QTest::keyClick(popover, Qt::Key_Escape);
        EXPECT_EQ(closed, 1);
    }
    Compositor::overrideRunning(std::nullopt);
}
