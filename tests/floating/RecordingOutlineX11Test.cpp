// The recording outline on the screen of scripts/test (openbox; the x11 run without and the
// composited run with a compositing manager): exactly over the region, clicks pass through
// to the window below, which keeps the focus; inside the region nothing changes; the frame is
// on the screen but never in a capture.

#include "main/floating/RecordingOutline.h"
#include "platform/capture/X11ScreenCapture.h"
#include "platform/core/Screens.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <unistd.h>

#include <cstdlib>

using namespace pemblo;

namespace {

void sync(xcb_connection_t* c) { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

QImage grab(xcb_connection_t* c, xcb_window_t root, const QRect& r) {
    QImage image(r.size(), QImage::Format_RGB32);
    if (auto* reply =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(r.x()),
                                              static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
                                              static_cast<std::uint16_t>(r.height()), ~0u),
                                nullptr)) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                reinterpret_cast<std::uint32_t*>(image.scanLine(y))[x] = src[y * r.width() + x] | 0xFF000000u;
        free(reply);
    }
    return image;
}

std::uint32_t activeWindow(xcb_connection_t* c, xcb_window_t root) {
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    std::uint32_t id = 0;
    if (auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_WINDOW, 0, 1), nullptr)) {
        if (xcb_get_property_value_length(r) >= 4) id = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
        free(r);
    }
    free(a);
    return id;
}

bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

bool xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }

}  // namespace

TEST(RecordingOutlineX11, FramesTheRegionLetsClicksThroughAndStaysOutOfCaptures) {
    if (qEnvironmentVariable("PEMBLO_TEST_LAYOUT") != QStringLiteral("dual"))
        GTEST_SKIP() << "needs the screen of scripts/test";
    Screens::shared();
    // Another application's managed window with the focus, listening for clicks.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t below = xcb_generate_id(c);
    const std::uint32_t values[] = {0x3060c0u, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, below, screen->root, 400, 300, 500, 400, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, 400, 300);  // placed where asked, not by the window manager
    xcb_icccm_set_wm_normal_hints(c, below, &hints);
    xcb_map_window(c, below);
    sync(c);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("900")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow(c, screen->root) == below; }, 3000));
    QTest::qWait(200);

    // The region: root pixels (500, 400) to (800, 600) on LEFT; desktop y up from 1080.
    const QRect region(500, 400, 300, 200);
    const QImage before = grab(c, screen->root, region);
    auto outline = RecordingOutline::makePanel(QRectF(500, 1080 - 600, 300, 200));
    outline->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(outline.get()));
    QTest::qWait(400);
    EXPECT_EQ(outline->geometry(), region);
    EXPECT_EQ(activeWindow(c, screen->root), below) << "the outline took the focus";
    // On every desktop.
    auto* desktopAtom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 15, "_NET_WM_DESKTOP"), nullptr);
    auto* desktop = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, static_cast<xcb_window_t>(outline->winId()), desktopAtom->atom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    ASSERT_TRUE(desktop && xcb_get_property_value_length(desktop) == 4);
    EXPECT_EQ(*static_cast<std::uint32_t*>(xcb_get_property_value(desktop)), 0xFFFFFFFFu);
    free(desktop);
    free(desktopAtom);

    const QImage shown = grab(c, screen->root, region);
    // The light green line at the middle of the top edge (2 points in), the dark halo outside.
    const QColor line = shown.pixelColor(150, 2);
    EXPECT_GT(line.green(), 160) << line.name().toStdString();
    EXPECT_GT(line.green(), line.blue() + 60) << line.name().toStdString();
    EXPECT_LT(shown.pixelColor(150, 0).lightness(), before.pixelColor(150, 0).lightness());
    // Inside the frame nothing changed, nor outside its few pixels.
    EXPECT_TRUE(samePixels(shown.copy(QRect(6, 6, 288, 188)), before.copy(QRect(6, 6, 288, 188))));

    // A still of the region leaves our window out.
    X11ScreenCapture service;
    auto content = service.shareableContent(false, false);
    ASSERT_TRUE(content.hasValue());
    const ContentFilter filter(content->displays.front(), {RunningApplication{getpid(), {}}});
    StreamConfiguration config;
    config.setSourceRect(QRectF(region));
    config.setWidth(region.width());
    config.setHeight(region.height());
    config.setShowsCursor(false);
    auto still = service.captureImage(filter, config);
    ASSERT_TRUE(still.hasValue());
    EXPECT_TRUE(samePixels(*still, before));

    // Clicks on the frame and inside it reach the window below.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) free(e);
    int presses = 0;
    const auto count = [&] {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS) ++presses;
            free(e);
        }
    };
    for (const QPoint p : {QPoint(650, 402), QPoint(650, 500)}) {
        const int expected = presses + 1;
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                count();
                return presses >= expected;
            },
            2000))
            << "click at " << p.x() << ", " << p.y();
    }
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(activeWindow(c, screen->root), below);
    // Windows clicked through, raised, or opened later over the region stay below the frame.
    const xcb_window_t later = xcb_generate_id(c);
    const std::uint32_t laterValues[] = {0xc03020u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, later, screen->root, 450, 350, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, laterValues);
    xcb_icccm_size_hints_set_position(&hints, 1, 450, 350);
    xcb_icccm_set_wm_normal_hints(c, later, &hints);
    xcb_map_window(c, later);
    sync(c);
    ASSERT_TRUE(xdotool({QStringLiteral("windowraise"), QString::number(below)}));
    QTest::qWait(400);
    const QColor after = grab(c, screen->root, region).pixelColor(150, 2);
    EXPECT_EQ(after, line) << after.name().toStdString();
    xcb_destroy_window(c, later);

    outline.reset();
    xcb_destroy_window(c, below);
    sync(c);
    xcb_disconnect(c);
}
