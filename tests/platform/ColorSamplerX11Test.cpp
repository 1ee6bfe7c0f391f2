// Drives the screen colour picker with real pointer and key input (xdotool) inside the X
// server of scripts/test.

#include "platform/sampler/ColorSampler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include "tests/SolidWindow.h"
#include <gtest/gtest.h>

using namespace pemblo;

namespace {

using test::SolidWindow;

void xdotool(const QStringList& args) {
    // Blocks until xdotool exits. A failing ASSERT leaves only this helper, not the test that
    // called it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
}

// Opens the picker and waits until its windows are on the screen.
struct Picking {
    // Tells a cancelled pick, which calls back without a colour, from one that has not called back
    // yet. The callback holds this object's address, so the object must outlive the pick.
    bool done = false;
    std::optional<QColor> colour;

    void open() {
        ColorSampler::show([this](std::optional<QColor> c) {
            done = true;
            colour = c;
        });
        ASSERT_TRUE(ColorSampler::isActive());
        // The picker's windows are the visible top-level windows with a crosshair.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->cursor().shape() == Qt::CrossCursor) {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            }
        }
        QTest::qWait(100);
    }
    // Runs the event loop while waiting, so the picker can handle its input; false after five
    // seconds without a callback.
    bool finish() {
        return QTest::qWaitFor([this] { return done; }, 5000);
    }
};

}  // namespace

// Each round opens the picker, hides both windows and clicks where one of them was, so the
// expected colour has to come from the picture taken at opening. The right window starts at x =
// 2420, which takes a second monitor beginning at x = 1920.
TEST(ColorSamplerX11, ClickPicksTheFrozenPixelOnEitherMonitor) {
    SolidWindow left(QColor(0x12, 0xAB, 0x34));
    left.setGeometry(300, 300, 200, 150);
    left.show();
    SolidWindow right(QColor(0xC0, 0x10, 0x77));
    right.setGeometry(1920 + 500, 200, 200, 150);
    right.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&left));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&right));
    QTest::qWait(150);

    struct Row {
        QPoint at;
        QColor expected;
    };
    const Row rows[] = {{left.geometry().center(), QColor(0x12, 0xAB, 0x34)},
                        {right.geometry().center(), QColor(0xC0, 0x10, 0x77)}};
    for (const auto& r : rows) {
        // Starts 40 pixels left of the target, still inside the window (359 against a centre of
        // 399 for the left one), so the later move to the centre is a real motion.
        xdotool({"mousemove", QString::number(r.at.x() - 40), QString::number(r.at.y())});
        Picking pick;
        pick.open();
        // The grab is frozen: a window hidden after the picker opened still gives its colour.
        left.hide();
        right.hide();
        QTest::qWait(50);
        xdotool({"mousemove", QString::number(r.at.x()), QString::number(r.at.y()), "click", "1"});
        ASSERT_TRUE(pick.finish());
        ASSERT_TRUE(pick.colour.has_value());
        EXPECT_EQ(pick.colour->rgb(), r.expected.rgb()) << r.at.x() << "," << r.at.y();
        EXPECT_FALSE(ColorSampler::isActive());
        // The next round's picker must find both windows painted again before it takes its
        // picture.
        left.show();
        right.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&left));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&right));
        QTest::qWait(150);
    }
}

// A cancel still calls back, but without a colour; both ways must also leave the picker inactive.
TEST(ColorSamplerX11, EscapeOrRightClickCancels) {
    const QStringList cancels[] = {{"key", "Escape"}, {"click", "3"}};
    for (const auto& cancel : cancels) {
        xdotool({"mousemove", "700", "500"});
        Picking pick;
        pick.open();
        xdotool(cancel);
        ASSERT_TRUE(pick.finish()) << cancel.join(' ').toStdString();
        EXPECT_FALSE(pick.colour.has_value());
        EXPECT_FALSE(ColorSampler::isActive());
    }
}

TEST(ColorSamplerX11, InputQueuedBehindTheFinishingPickIsIgnored) {
    SolidWindow patch(QColor(0x22, 0x66, 0xAA));
    patch.setGeometry(400, 400, 200, 150);
    patch.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&patch));
    QTest::qWait(150);
    const QPoint at = patch.geometry().center();

    // A real double click.
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    // Counted rather than flagged, so that a second callback shows.
    int calls = 0;
    std::optional<QColor> colour;
    // Returns the picker window that covers the patch, or null, so events can be posted to it
    // directly. It uses EXPECT because ASSERT needs a function returning void.
    auto open = [&] {
        ColorSampler::show([&](std::optional<QColor> c) {
            ++calls;
            colour = c;
        });
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->cursor().shape() == Qt::CrossCursor && w->geometry().contains(at)) window = w;
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        QTest::qWait(100);
        return window;
    };
    ASSERT_TRUE(open());
    xdotool({"click", "--repeat", "2", "--delay", "1", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 5000));
    // Gives the second click time to arrive before the callbacks are counted.
    QTest::qWait(200);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(colour.has_value());
    EXPECT_EQ(colour->rgb(), QColor(0x22, 0x66, 0xAA).rgb());

    // A press, a second press and a key all queued before the first is handled.
    calls = 0;
    QWidget* window = open();
    ASSERT_TRUE(window);
    const QPoint local = window->mapFromGlobal(at);
    // postEvent only queues, and takes ownership of the events. Nothing is delivered until
    // qWaitFor runs the loop, so the second press and Escape are already waiting when the first
    // press picks. Were Escape to call back as well, calls would reach 2 and colour would be
    // emptied.
    for (int i = 0; i < 2; ++i)
        QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonPress, local, window->mapToGlobal(local),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(colour.has_value());
    EXPECT_EQ(colour->rgb(), QColor(0x22, 0x66, 0xAA).rgb());
    EXPECT_FALSE(ColorSampler::isActive());
}
