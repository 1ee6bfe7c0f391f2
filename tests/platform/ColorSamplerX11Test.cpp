// Drives the screen colour picker with real pointer and key input (xdotool) inside the X
// server of scripts/test.

#include "platform/sampler/ColorSampler.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include "tests/SolidWindow.h"

using namespace pemblo;

namespace {

using test::SolidWindow;

void xdotool(const QStringList& args) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
}

// Opens the picker and waits until its windows are on the screen.
struct Picking {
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
    bool finish() { return QTest::qWaitFor([this] { return done; }, 5000); }
};

}  // namespace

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
        left.show();
        right.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&left));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&right));
        QTest::qWait(150);
    }
}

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
