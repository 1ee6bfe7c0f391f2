// The capture set-up and still capture against the real X11 service, in the two-monitor
// layout of scripts/test (LEFT 1920x1080 at 0,0, RIGHT 1920x1080 at 1920,0).

#include "main/capture/DesktopCapture.h"
#include "main/common/CaptureFailure.h"
#include "platform/core/Screens.h"

#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace pemblo;

namespace {

bool dualLayout() { return qEnvironmentVariable("PEMBLO_TEST_LAYOUT") == QStringLiteral("dual"); }

void sync(xcb_connection_t* c) { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// One pixel of the screen as shown (the bare desktop is black, or a compositing manager's).
QColor screenPixel(xcb_connection_t* c, xcb_window_t root, int x, int y) {
    QColor color;
    if (auto* r = xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                                                    static_cast<std::int16_t>(y), 1, 1, ~0u),
                                      nullptr)) {
        const std::uint8_t* p = xcb_get_image_data(r);
        color = QColor(p[2], p[1], p[0]);
        free(r);
    }
    return color;
}

}  // namespace

TEST(DesktopCaptureX11, StillOfARegionOnTheRightMonitorHasThosePixels) {
    if (!dualLayout()) GTEST_SKIP() << "needs the two-monitor layout of scripts/test";
    const auto screens = Screens::shared().screens();
    ASSERT_EQ(screens.size(), 2u);
    const ScreenInfo& right = screens[1];

    // Another client's blue square at root (2020, 130), 50x40.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {0x0000ff, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 2020, 130, 50, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, w);
    sync(c);
    QTest::qWait(100);

    // Desktop rectangle: 100 points from the right monitor's left edge, 120 from its top.
    const CaptureArea area(right.displayID, right.frame,
                           QRectF(right.frame.x() + 90, right.frame.height() - 120 - 60, 80, 60));
    auto still = DesktopCapture::still(area);
    const QColor desktop = screenPixel(c, screen->root, 2019, 129);
    xcb_destroy_window(c, w);
    sync(c);
    xcb_disconnect(c);
    ASSERT_TRUE(still.hasValue());
    EXPECT_EQ(still->size(), QSize(80, 60));
    // The square starts 10 pixels right and 10 down of the region's corner.
    EXPECT_EQ(still->pixelColor(9, 9), desktop);
    EXPECT_EQ(still->pixelColor(10, 10), QColor(0, 0, 255));
    EXPECT_EQ(still->pixelColor(59, 49), QColor(0, 0, 255));
    EXPECT_EQ(still->pixelColor(60, 50), desktop);
}

TEST(DesktopCaptureX11, UnknownDisplayIsUnavailable) {
    const CaptureArea area(0xfffffff0u, QRectF(0, 0, 1920, 1080), QRectF(10, 10, 100, 100));
    auto in = DesktopCapture::input(area);
    ASSERT_FALSE(in.hasValue());
    EXPECT_EQ(CaptureFailure::from(in.error()), CaptureFailure::unavailable());
    auto still = DesktopCapture::still(area);
    ASSERT_FALSE(still.hasValue());
    EXPECT_EQ(CaptureFailure::from(still.error()), CaptureFailure::unavailable());
}
