// Runs inside the X server of scripts/test: one 3840x1080 screen split into two monitors,
// LEFT (the primary, 1920x1080 at 0,0) and RIGHT (1920x1080 at 1920,0).

#include "main/capture/CaptureArea.h"
#include "platform/core/Screens.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "tests/SolidWindow.h"
#include <gtest/gtest.h>

using namespace pemblo;

namespace {

bool dualLayout() { return qEnvironmentVariable("PEMBLO_TEST_LAYOUT") == QStringLiteral("dual"); }

using test::SolidWindow;

}  // namespace

TEST(ScreensX11, ReportsBothMonitorsInDesktopCoordinates) {
    if (!dualLayout()) GTEST_SKIP() << "needs the two-monitor layout of scripts/test";
    const auto screens = Screens::shared().screens();
    ASSERT_EQ(screens.size(), 2u);
    const ScreenInfo& left = screens[0];
    const ScreenInfo& right = screens[1];
    EXPECT_TRUE(left.isMain);
    EXPECT_EQ(left.frame, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(right.frame, QRectF(1920, 0, 1920, 1080));
    EXPECT_DOUBLE_EQ(left.backingScale, 1.0);
    EXPECT_NE(left.displayID, 0u);
    EXPECT_NE(left.displayID, right.displayID);
    // The numbers stay the same when asked again.
    EXPECT_EQ(Screens::displayIDForName(right.name), right.displayID);

    for (const ScreenInfo& s : screens) {
        const CaptureArea area(s.displayID, s.frame, QRectF(s.frame.x() + 10, 10, 100, 100));
        const auto found = area.screen();
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->name, s.name);
        EXPECT_EQ(found->frame, s.frame);
        EXPECT_NE(Screens::shared().qscreen(s.displayID), nullptr);
    }

    // Conversions: the top-left pixel of the right monitor is desktop (1920, 1080) at the top.
    EXPECT_EQ(Screens::shared().desktopFromQt(QPointF(1920, 0)), QPointF(1920, 1080));
    EXPECT_EQ(Screens::shared().desktopFromQt(QRectF(2000, 100, 50, 20)), QRectF(2000, 960, 50, 20));
    EXPECT_EQ(Screens::shared().qtFromDesktop(QRectF(2000, 960, 50, 20)), QRectF(2000, 100, 50, 20));
    EXPECT_EQ(Screens::shared().windowListFromQt(QRectF(2000, 100, 50, 20)), QRectF(2000, 100, 50, 20));
}

TEST(ScreensX11, WindowOnTheRightMonitorAppearsOnARootGrab) {
    if (!dualLayout()) GTEST_SKIP() << "needs the two-monitor layout of scripts/test";
    SolidWindow window(QColor(250, 20, 30));
    window.setGeometry(1920 + 300, 200, 160, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(150);

    QScreen* right = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().x() == 1920) right = s;
    ASSERT_NE(right, nullptr);
    const QImage grab = right->grabWindow(0).toImage();
    ASSERT_EQ(grab.size(), QSize(1920, 1080));
    const QPoint inside = window.geometry().center() - right->geometry().topLeft();
    EXPECT_EQ(grab.pixelColor(inside), QColor(250, 20, 30));
    // And nothing of it on the left monitor at the same local place.
    const QImage leftGrab = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_NE(leftGrab.pixelColor(inside), QColor(250, 20, 30));
}
