// The focus ring as a keyboard user and a mouse user meet it: Tab puts it round the focused
// control, a click (also one that moves the focus) takes it away, controls that show focus
// themselves never get it.

#include "main/style/FocusRing.h"
#include "main/style/GlassButton.h"
#include "main/style/Palette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pemblo;

namespace {

// Pixels of the accent colour in the band just outside `control`, in a grab of its window.
int ringPixels(QWidget& window, const QWidget& control) {
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inner(control.mapTo(&window, QPoint(0, 0)), control.size());
    const QRect outer = inner.adjusted(-3, -3, 3, 3);
    const QColor accent = palette::deskAccent;
    int count = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inner.contains(x, y) || !shot.rect().contains(x, y)) continue;
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                    std::abs(c.blue() - accent.blue()) <
                60)
                ++count;
        }
    return count;
}

struct Window {
    QWidget window;
    GlassButton* first = new GlassButton(QStringLiteral("一"));
    GlassButton* second = new GlassButton(QStringLiteral("二"));
    QLineEdit* field = new QLineEdit;
    QPushButton* own = new QPushButton(QStringLiteral("三"));

    Window() {
        FocusRing::install();
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(20);
        for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(second), static_cast<QWidget*>(field),
                           static_cast<QWidget*>(own)}) {
            w->setFixedSize(90, 40);
            row->addWidget(w);
        }
        FocusRing::setDrawsOwnFocus(own);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Qt::white);
        window.setPalette(pal);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        first->setFocus(Qt::ActiveWindowFocusReason);
    }
};

}  // namespace

TEST(FocusRing, TabShowsItRoundTheFocusedControlAndAClickTakesItAway) {
    Window w;
    ASSERT_TRUE(w.first->hasFocus());
    EXPECT_EQ(FocusRing::shown(), nullptr);  // focus given by the window, not by the user's keys
    EXPECT_EQ(ringPixels(w.window, *w.first), 0);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(w.second->hasFocus());
    ASSERT_NE(FocusRing::shown(), nullptr);
    EXPECT_EQ(FocusRing::shown()->target(), w.second);
    EXPECT_GT(ringPixels(w.window, *w.second), 2 * (90 + 40));
    EXPECT_EQ(ringPixels(w.window, *w.first), 0);

    // A click that moves the focus: no ring anywhere.
    QTest::mouseClick(w.first, Qt::LeftButton);
    ASSERT_TRUE(w.first->hasFocus());
    EXPECT_EQ(FocusRing::shown(), nullptr);
    EXPECT_EQ(ringPixels(w.window, *w.first), 0);
    EXPECT_EQ(ringPixels(w.window, *w.second), 0);

    // The keyboard brings it back; a click elsewhere takes it away again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(FocusRing::shown(), nullptr);
    QTest::mouseClick(&w.window, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(FocusRing::shown(), nullptr);
}

TEST(FocusRing, FieldsAndControlsThatDrawTheirOwnFocusGetNone) {
    Window w;
    w.field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.field, Qt::Key_Tab);
    ASSERT_TRUE(w.own->hasFocus());
    EXPECT_EQ(FocusRing::shown(), nullptr);
    QTest::keyClick(w.own, Qt::Key_Backtab);
    ASSERT_TRUE(w.field->hasFocus());
    EXPECT_EQ(FocusRing::shown(), nullptr);
    QTest::keyClick(w.field, Qt::Key_Backtab);
    ASSERT_TRUE(w.second->hasFocus());
    EXPECT_NE(FocusRing::shown(), nullptr);

    // A control that goes away takes its ring with it.
    w.second->hide();
    EXPECT_EQ(FocusRing::shown(), nullptr);
}
