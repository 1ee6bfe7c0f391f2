// The one-request picture of the whole screen that the selection overlay freezes.

#include "platform/windows/RootPicture.h"
#include "tests/SolidWindow.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace pemblo;

namespace {

// A window of one colour at a given place, shown and painted.
struct Patch {
    test::SolidWindow window;
    explicit Patch(QColor color, QRect where) : window(color) {
        window.setWindowFlags(window.windowFlags() | Qt::X11BypassWindowManagerHint);
        window.setGeometry(where);
        window.show();
    }
    bool shown() {
        return QTest::qWaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 3000);
    }
};

}  // namespace

TEST(RootPictureX11, WholeScreenOnceAndPartsThatStayWhileANewPictureIsTaken) {
    const QRect where(1700, 500, 400, 200);  // across the two monitors of scripts/test
    QImage first;
    {
        Patch red(QColor(200, 10, 30), where);
        ASSERT_TRUE(red.shown());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                first = RootPicture::grab();
                return !first.isNull() && first.pixel(where.center()) == qRgb(200, 10, 30);
            },
            3000));
    }
    const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(first.size(), screen.size());

    const QImage part = RootPicture::part(first, QRect(1900, 550, 100, 50));
    ASSERT_EQ(part.size(), QSize(100, 50));
    EXPECT_EQ(part.constBits(), first.constBits() + 550 * first.bytesPerLine() + 1900 * 4);  // shared, not copied
    EXPECT_EQ(part.pixel(0, 0), qRgb(200, 10, 30));
    EXPECT_TRUE(RootPicture::part(first, QRect(screen.width() - 10, 0, 20, 20)).isNull());

    // A later picture never writes into one that is still in use.
    Patch green(QColor(20, 180, 40), where);
    ASSERT_TRUE(green.shown());
    QImage second;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            second = RootPicture::grab();
            return second.pixel(where.center()) == qRgb(20, 180, 40);
        },
        3000));
    EXPECT_EQ(first.pixel(where.center()), qRgb(200, 10, 30));
    EXPECT_EQ(part.pixel(0, 0), qRgb(200, 10, 30));
}
