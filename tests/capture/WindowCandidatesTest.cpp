/*
 * Checks the two steps that turn a raw window list into rectangles for one display. The first
 * drops windows by owner, layer, opacity, visibility and bounds; the second cuts the remaining
 * rectangles to a display and flips them to its own coordinates. Both keep the order of the list,
 * so stacking order carries through.
 */
#include "main/capture/WindowCandidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pemblo;

TEST(WindowCandidates, AcceptsOnlyOtherProcessesVisibleWindowsUpToModalPanels) {
    struct Row {
        const char* what;
        WindowInfo window;
        bool accepted;
    };
    // The defaults describe an acceptable window, so a rejected row differs in just the property
    // it names. Process 200 stands for another program; 100 is passed to accept as our own.
    const auto win = [](std::int64_t pid, int layer, double alpha = 1, bool onScreen = true,
                        QRectF bounds = QRectF(10, 20, 300, 200)) {
        WindowInfo w;
        w.bounds = bounds;
        w.ownerPID = pid;
        w.layer = layer;
        w.alpha = alpha;
        w.onScreen = onScreen;
        return w;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"ordinary window", win(200, WindowLayer::normal), true},
        {"window that names no process", win(0, WindowLayer::normal), true},
        {"kept above", win(200, WindowLayer::floating), true},
        {"modal panel", win(200, WindowLayer::modalPanel), true},
        {"zero-sized window: no minimum here", win(200, 0, 1, true, QRectF(5, 5, 0, 0)), true},
        {"our own window", win(100, WindowLayer::normal), false},
        {"dock", win(200, WindowLayer::dock), false},
        {"notification", win(200, WindowLayer::status), false},
        {"menu", win(200, WindowLayer::popUpMenu), false},
        {"tooltip", win(200, WindowLayer::help), false},
        {"desktop", win(200, WindowLayer::desktop), false},
        {"fully transparent", win(200, 0, 0), false},
        {"minimised, unmapped or on another desktop", win(200, 0, 1, false), false},
        {"owner beyond 32 bits", win(std::int64_t{1} << 40, 0), false},
        {"unusable bounds", win(200, 0, 1, true, QRectF(nan, 0, 10, 10)), false},
    };
    for (const Row& row : rows) {
        // Each window is filtered alone, so a failure points to its row.
        const auto accepted = WindowCandidates::accept({row.window}, 100);
        EXPECT_EQ(accepted.size(), row.accepted ? 1u : 0u) << row.what;
        if (row.accepted && !accepted.empty()) {
            EXPECT_EQ(accepted[0], row.window.bounds) << row.what;
        }
    }
    // List order is kept, duplicates too.
    std::vector<WindowInfo> list(3, win(200, 0));
    list[1].bounds = QRectF(1, 2, 3, 4);
    list[2] = list[0];
    const auto accepted = WindowCandidates::accept(list, 100);
    ASSERT_EQ(accepted.size(), 3u);
    EXPECT_EQ(accepted[1], QRectF(1, 2, 3, 4));
    EXPECT_EQ(accepted[2], accepted[0]);
}

TEST(WindowCandidates, LocalRectsClipToTheDisplayAndFlipToSurfaceCoordinates) {
    const QRectF main(0, 0, 1512, 982);
    const QRectF secondary(1512, -200, 1920, 1080);
    const std::vector<QRectF> windows = {
        {1600, -100, 400, 300},  // on the secondary display only
        {1400, 100, 300, 200},   // spanning both
        {100, 82, 200, 100},     // on the main display only
    };
    // The second window spans both displays. Here it keeps 1700 - 1512 = 188 points of width from
    // x 0, and y is the display's bottom edge minus the window's: 880 - 300 = 580. On the main
    // display the same window keeps 1512 - 1400 = 112, with y at 982 - 300 = 682.
    const auto onSecondary = WindowCandidates::localRects(windows, secondary);
    ASSERT_EQ(onSecondary.size(), 2u);
    EXPECT_EQ(onSecondary[0], QRectF(88, 680, 400, 300));
    EXPECT_EQ(onSecondary[1], QRectF(0, 580, 188, 200));
    const auto onMain = WindowCandidates::localRects(windows, main);
    ASSERT_EQ(onMain.size(), 2u);
    EXPECT_EQ(onMain[0], QRectF(1400, 682, 112, 200));
    EXPECT_EQ(onMain[1], QRectF(100, 800, 200, 100));
    // A window wholly off the display is left out, not returned as an empty rectangle.
    EXPECT_TRUE(WindowCandidates::localRects({{5000, 0, 10, 10}}, main).empty());
}
