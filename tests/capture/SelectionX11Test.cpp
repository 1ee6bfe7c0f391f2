// The selection overlay end to end, inside the X server of scripts/test: two monitors, LEFT
// (the primary, 1920x1080 at 0,0) and RIGHT (1920x1080 at 1920,0), openbox, and real client
// windows driven by xdotool.

#include "X11Support.h"

#include "main/capture/CapturePanel.h"
#include "main/capture/SelectionController.h"
#include "main/capture/SelectionSurface.h"
#include "platform/core/Screens.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pemblo;
using namespace pemblo::test;

namespace {

// Holds the last report from the controller. The calls counter is there because area and action
// alone could not show a second report. An empty area means the selection was cancelled, and
// action then says nothing about success.
struct Result {
    int calls = 0;
    std::optional<CaptureArea> area;
    RegionAction action = RegionAction::copy;
};

// Drops the fraction, so 960.5 becomes "960" and the pointer lands on a whole pixel.
QString num(double v) { return QString::number(static_cast<int>(v)); }

bool moveTo(double x, double y) { return xdotool({"mousemove", num(x), num(y)}); }

class SelectionX11 : public ::testing::Test {
protected:
    // Skipping or failing here keeps the test body from running, so the bodies may index screens 0
    // and 1 without checking. The pointer is parked low on LEFT so that each test starts from a
    // known position instead of wherever the last one left it.
    void SetUp() override {
        if (!dualLayout()) GTEST_SKIP() << "needs the two-monitor layout of scripts/test";
        screens_ = Screens::shared().screens();
        ASSERT_EQ(screens_.size(), 2u);
        moveTo(960, 1000);
    }

    // Returns once both overlays are on screen and the keyboard is held; input sent by xdotool
    // before that could reach another window. The callback captures the fixture, which outlives
    // every controller because those are locals of the test bodies. A failed ASSERT in here leaves
    // this helper, not the calling test.
    void begin(SelectionController& c, CaptureMode mode) {
        c.begin(mode, [this](std::optional<CaptureArea> area, RegionAction action) {
            ++result_.calls;
            result_.area = area;
            result_.action = action;
        });
        ASSERT_EQ(c.panels().size(), 2u);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& p : c.panels())
                    if (!p || !p->windowHandle() || !p->windowHandle()->isExposed()) return false;
                return true;
            },
            3000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.keyboardGrabbed(); }, 2000));
        settle();
    }

    // Runs the event loop until a report arrives. It looks at the call count, so result_ must be
    // reset before each round of a loop; a leftover count of 1 would end the wait at once.
    bool finished() {
        return QTest::qWaitFor([&] { return result_.calls > 0; }, 3000);
    }

    // Checks the end state shared by confirmed and cancelled selections: exactly one report, no
    // panels left, and the keyboard released. The last check does not rely on the controller's own
    // flag.
    void expectEndedAndKeyboardFree(SelectionController& c) {
        EXPECT_EQ(result_.calls, 1);
        EXPECT_TRUE(c.panels().empty());
        EXPECT_FALSE(c.keyboardGrabbed());
        EXPECT_TRUE(keyboardFree());
    }

    // Index 0 is LEFT and index 1 is RIGHT. The tests use the same index for c.surface(), and 1 -
    // index for the opposite monitor.
    std::vector<ScreenInfo> screens_;
    Result result_;
};

}  // namespace

TEST_F(SelectionX11, HoverThenClickReportsTheWindowFrameOnEitherMonitor) {
    ClientWindow term(QStringLiteral("xterm"), QStringLiteral("80x24+200+150"));
    ClientWindow clock(QStringLiteral("xclock"), QStringLiteral("220x200+2400+300"));
    ASSERT_TRUE(term.ok() && clock.ok());
    // The two rows swap roles: the window that is hovered in one row supplies the dimmed sample
    // pixel in the other, so both monitors are tried as target and as background.
    struct Row {
        const ClientWindow* window;
        const ClientWindow* other;  // its white background lies outside the hole
        std::size_t screen;
    };
    for (const Row& row : {Row{&term, &clock, 0}, Row{&clock, &term, 1}}) {
        result_ = {};
        const QRectF frame = row.window->frame();
        const QRectF& screenFrame = screens_[row.screen].frame;
        // In points of the window's screen (two with QT_SCALE_FACTOR=2), from its own corner.
        const double scale = screens_[row.screen].backingScale;
        const double nativeX = 1920.0 * static_cast<double>(row.screen);
        // X counts y downwards from the top, while the surface counts upwards from the bottom,
        // hence the flip. A frame at (2400, 300) sized 220x200 on RIGHT gives (480, 580, 220, 200)
        // at scale 1, since 1080 - 300 - 200 = 580, and half of each number at scale 2.
        const QRectF local((frame.x() - nativeX) / scale, (1080 - frame.y() - frame.height()) / scale,
                           frame.width() / scale, frame.height() / scale);
        const QPointF inside = frame.center();
        // Twelve pixels in from the bottom right corner, to get past the window's border and onto
        // its background.
        const QPoint sample = row.other->frame().bottomRight().toPoint() - QPoint(12, 12);
        // Read before the overlay goes up. Unless the pixel starts out white, the dimmed value
        // expected below means nothing.
        const std::uint32_t before = rootPixel(sample.x(), sample.y());
        ASSERT_EQ(before, 0xFFFFFFu) << "expected the white background of the other window";

        SelectionController c;
        begin(c, CaptureMode::screenshot);
        EXPECT_FALSE(keyboardFree());  // the overlay holds the keyboard
        SelectionSurface* s = c.surface(row.screen);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(moveTo(inside.x(), inside.y()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return s->preview() == local; }, 2000))
            << "preview " << (s->preview() ? s->preview()->x() : -1);

        // The pointer left the other screen: no highlight remains there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !c.surface(1 - row.screen)->preview(); }, 2000));
        // Outside the hole the screen is dimmed over its frozen picture.
        const auto dimmed = [&](std::uint32_t pixel) {
            // Compares blue, green and red in turn, with a tolerance of 2 for rounding. White at
            // 255 should drop to about 138, so 0x8A8A8A passes and an undimmed 0xFFFFFF fails.
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - 138) > 2) return false;
            return true;
        };
        std::uint32_t after = 0;
        // The lambda stores each pixel it reads, so a timeout prints the last one seen.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dimmed(after = rootPixel(sample.x(), sample.y())); }, 2000))
            << "pixel " << std::hex << after;

        // The click comes without a move, so it must select exactly the rectangle that was
        // previewed. Return then confirms it, which is reported below as the edit action.
        ASSERT_TRUE(xdotool({"click", "1"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return s->selection() == local; }, 2000));
        EXPECT_TRUE(s->toolbarShown());
        ASSERT_TRUE(xdotool({"key", "Return"}));
        ASSERT_TRUE(finished());
        ASSERT_TRUE(result_.area.has_value());
        EXPECT_EQ(result_.area->displayID(), screens_[row.screen].displayID);
        EXPECT_EQ(result_.area->screenFrame(), screenFrame);
        // Moving the local rectangle by the screen's origin gives desktop coordinates, so the same
        // window position on RIGHT differs from LEFT by that origin.
        EXPECT_EQ(result_.area->desktopRect(), local.translated(screenFrame.topLeft()));
        EXPECT_EQ(result_.action, RegionAction::edit);
        expectEndedAndKeyboardFree(c);
    }
}

TEST_F(SelectionX11, DragThenToolbarButtonReportsTheAlignedRectangleAndAction) {
    struct Row {
        const char* button;
        std::optional<RegionAction> action;  // absent: cancelled
    };
    const Row rows[] = {{"extract", RegionAction::text},
                        {"copyImage", RegionAction::copy},
                        {"edit", RegionAction::edit},
                        {"cancelPick", std::nullopt}};
    for (const Row& row : rows) {
        result_ = {};
        SelectionController c;
        begin(c, CaptureMode::screenshot);
        // On RIGHT, from root (2300, 400) to (2700, 700).
        ASSERT_TRUE(xdotool({"mousemove", "2300", "400", "mousedown", "1", "mousemove", "2500", "550", "mousemove",
                             "2700", "700", "mouseup", "1"}));
        SelectionSurface* s = c.surface(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s->selection().has_value() && s->toolbarShown(); }, 2000));
        // Screen-local and bottom-up: x is 2300 - 1920 = 380, y is 1080 - 700 = 380, and the size
        // is 400x300. These literal numbers hold at scale 1.
        EXPECT_EQ(*s->selection(), QRectF(380, 380, 400, 300));
        // Stays null when no button has the row's object name, which the assertion below turns
        // into a clear failure.
        QPushButton* button = nullptr;
        for (QPushButton* b : s->toolbarButtons())
            if (b->objectName() == QLatin1String(row.button)) button = b;
        ASSERT_NE(button, nullptr);
        settle();
        // Read after the pause above, because the click goes to this fixed point and would miss a
        // toolbar that moved later.
        const QPoint centre = button->mapToGlobal(button->rect().center());
        ASSERT_TRUE(xdotool({"mousemove", num(centre.x()), num(centre.y()), "click", "1"}));
        ASSERT_TRUE(finished()) << row.button;
        if (row.action) {
            ASSERT_TRUE(result_.area.has_value());
            EXPECT_EQ(result_.area->desktopRect(), QRectF(2300, 380, 400, 300));
            EXPECT_EQ(result_.action, *row.action) << row.button;
        } else {
            // A cancel still delivers an action, namely edit, so a receiver has to test the area
            // first.
            EXPECT_FALSE(result_.area.has_value());
            EXPECT_EQ(result_.action, RegionAction::edit);
        }
        expectEndedAndKeyboardFree(c);
    }
}

TEST_F(SelectionX11, EscapeAndRightClickCancel) {
    for (const QStringList& input : {QStringList{"key", "Escape"}, QStringList{"click", "3"}}) {
        result_ = {};
        SelectionController c;
        begin(c, CaptureMode::screenshot);
        ASSERT_TRUE(xdotool({"mousemove", "300", "300", "mousedown", "1", "mousemove", "500", "500", "mouseup", "1"}));
        // Waiting for the finished selection makes sure that the key or click cancels a completed
        // selection and does not arrive in the middle of the drag.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface(0)->selection().has_value(); }, 2000));
        ASSERT_TRUE(xdotool(input));
        ASSERT_TRUE(finished()) << input.join(' ').toStdString();
        EXPECT_FALSE(result_.area.has_value());
        EXPECT_EQ(result_.action, RegionAction::edit);
        expectEndedAndKeyboardFree(c);
    }
}

TEST_F(SelectionX11, StreamModesOfferNoHoverAndReportADragAtOnce) {
    ClientWindow term(QStringLiteral("xterm"), QStringLiteral("80x24+200+150"));
    ASSERT_TRUE(term.ok());
    // The terminal lies under the pointer in each of these modes, so a missing highlight is due to
    // the mode and not to an empty desktop.
    for (CaptureMode mode : {CaptureMode::scrolling, CaptureMode::recording, CaptureMode::markedRecording}) {
        result_ = {};
        SelectionController c;
        begin(c, mode);
        const QPointF inside = term.frame().center();
        ASSERT_TRUE(moveTo(inside.x(), inside.y()));
        // The absence of a preview cannot be waited for, so a fixed pause gives a wrong one time
        // to appear.
        settle(150);
        EXPECT_EQ(c.surface(0)->preview(), std::nullopt);
        EXPECT_TRUE(c.surface(0)->windowRects().empty());
        ASSERT_TRUE(xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "250", "250", "mousemove", "400",
                             "300", "mouseup", "1"}));
        // No button or Return is sent: releasing the mouse is enough to end the selection in these
        // modes.
        ASSERT_TRUE(finished());
        ASSERT_TRUE(result_.area.has_value());
        EXPECT_EQ(result_.area->displayID(), screens_[0].displayID);
        // The drag from (100, 100) to (400, 300) flips to y = 1080 - 300 = 780, with size 300x200.
        EXPECT_EQ(result_.area->desktopRect(), QRectF(100, 780, 300, 200));
        EXPECT_EQ(result_.action, RegionAction::edit);
        expectEndedAndKeyboardFree(c);
    }
}

TEST_F(SelectionX11, ControllerReleasedWithOverlaysUpGivesTheKeyboardBack) {
    {
        // The inner scope destroys the controller while its overlays are still up. Destruction
        // must release the keyboard without calling the callback, so the count stays 0.
        SelectionController c;
        begin(c, CaptureMode::screenshot);
        EXPECT_FALSE(keyboardFree());
    }
    settle();
    EXPECT_TRUE(keyboardFree());
    EXPECT_EQ(result_.calls, 0);
}
