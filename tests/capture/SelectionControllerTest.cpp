/*
 * Drives SelectionController on a made-up desk of two screens, without a real display service. A
 * call to begin opens an overlay per usable screen, gestures are then fed straight into the
 * overlays' surfaces, and the outcome arrives at a recorded completion. The controller ties the
 * surfaces together: a commit on one clears the others, and the first report closes the panels.
 * Closed panels are destroyed later by Qt, so the tests flush those deletions themselves.
 */
#include "main/capture/CapturePanel.h"
#include "main/capture/SelectionController.h"
#include "main/capture/SelectionSurface.h"
#include "main/common/Localization.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace pemblo;

namespace {

// The visible frame equals the full frame, so no panel or dock takes away space in these tests.
ScreenInfo screen(std::uint32_t id, QRectF frame, bool isMain, double scale = 1) {
    ScreenInfo s;
    s.displayID = id;
    s.name = QStringLiteral("screen-%1").arg(id);
    s.frame = frame;
    s.visibleFrame = frame;
    s.backingScale = scale;
    s.isMain = isMain;
    return s;
}

// Two 400 x 300 screens side by side, A (the main one, id 11) and B (id 22), with the windows,
// pointer and pictures that a test sets.
struct Desk {
    // B has twice the pixel density and starts at x = 400, so a mixed-up scale or a forgotten
    // screen offset shows in the results.
    std::vector<ScreenInfo> screens = {screen(11, {0, 0, 400, 300}, true), screen(22, {400, 0, 400, 300}, false, 2)};
    std::vector<QRectF> windows;
    // Far from both screens, so no window is hovered unless a test places the pointer.
    QPointF pointer{-1000, -1000};
    int windowReads = 0;
    int pictures = 0;

    // The callbacks hold a pointer to this Desk, so it must outlive the controller and stay where
    // it is. They read the members at call time, which lets a test move a screen after begin.
    SelectionController::Environment environment() {
        SelectionController::Environment e;
        e.screens = [this] { return screens; };
        e.windows = [this] {
            ++windowReads;
            return windows;
        };
        e.backdrop = [this](const ScreenInfo& s) {
            ++pictures;
            QImage img(static_cast<int>(s.frame.width()), static_cast<int>(s.frame.height()), QImage::Format_RGB32);
            img.fill(Qt::white);
            return img;
        };
        e.pointer = [this] { return pointer; };
        e.overlayAboveEverything = false;
        return e;
    }
};

// Calls are collected, not overwritten, so a second report or a missing one shows in the count.
// The completion points to this object, which must outlive the controller.
struct Reports {
    std::vector<std::pair<std::optional<CaptureArea>, RegionAction>> calls;
    SelectionController::Completion completion() {
        return [this](std::optional<CaptureArea> area, RegionAction action) { calls.emplace_back(area, action); };
    }
};

// Calls the surface's own gesture methods in the order a mouse would, in surface coordinates, with
// no Qt events involved.
void drag(SelectionSurface& s, QPointF a, QPointF b) {
    s.press(a);
    s.drag(b);
    s.release(b);
}

// A panel that is already destroyed counts as not shown; the QPointer is null by then.
bool shown(const QPointer<CapturePanel>& panel) {
    const CapturePanel* p = panel.data();
    return p != nullptr && p->isVisible();
}

// No event loop runs in these tests, so panels marked for later deletion stay in memory until this
// call. Only after it do the QPointers to them become null.
void dropClosedPanels() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

TEST(SelectionController, OneOverlayPerScreenConfiguredForTheMode) {
    for (CaptureMode mode : CaptureMode::allCases()) {
        Desk desk;
        desk.windows = {{50, 50, 100, 100}, {450, 20, 100, 100}};
        SelectionController c(desk.environment());
        Reports r;
        c.begin(mode, r.completion());
        ASSERT_EQ(c.panels().size(), 2u);
        const bool screenshot = mode == CaptureMode::screenshot;
        // Windows can only be picked in screenshot mode, so the other modes must not even ask for
        // the list. Backdrops are taken once per screen in each mode.
        EXPECT_EQ(desk.windowReads, screenshot ? 1 : 0);
        EXPECT_EQ(desk.pictures, 2);
        for (std::size_t i = 0; i < 2; ++i) {
            SelectionSurface* s = c.surface(i);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->title(), mode.title());
            EXPECT_EQ(s->interactive(), screenshot);
            EXPECT_EQ(s->pixelScale(), i == 0 ? 1.0 : 2.0);
            EXPECT_EQ(s->size(), QSize(400, 300));
            EXPECT_TRUE(shown(c.panels()[i]));
            // One window on each screen, flipped into that screen's surface coordinates.
            if (screenshot) {
                ASSERT_EQ(s->windowRects().size(), 1u);
                // The window list counts y from the top, a surface from the bottom: 300 - 50 - 100
                // = 150 on A, 300 - 20 - 100 = 180 on B. On B the screen's offset goes too: 450 -
                // 400 = 50.
                EXPECT_EQ(s->windowRects()[0], i == 0 ? QRectF(50, 150, 100, 100) : QRectF(50, 180, 100, 100));
            } else {
                EXPECT_TRUE(s->windowRects().empty());
                EXPECT_TRUE(s->label().text.endsWith(L("   ·   拖动框选，Esc 取消")));
            }
        }
        // Opening the overlays alone reports nothing; the completion waits for the user or for
        // cancel.
        EXPECT_TRUE(r.calls.empty());
        c.cancel();
    }
    dropClosedPanels();
}

TEST(SelectionController, ReportsTheAreaInDesktopCoordinatesOnceAndClosesEverything) {
    Desk desk;
    SelectionController c(desk.environment());
    Reports r;
    c.begin(CaptureMode::screenshot, r.completion());
    // Copied now, because the controller's own list is empty after the report.
    const std::vector<QPointer<CapturePanel>> panels = c.panels();
    SelectionSurface* b = c.surface(1);
    drag(*b, {10, 20}, {60, 60});
    // The screen moved meanwhile: the frame at the moment of the report is used.
    desk.screens[1].frame = QRectF(400, 100, 400, 300);
    // The surface rectangle (10, 20, 50, 40) is added to the screen's origin as it is now, (400,
    // 100), which gives (410, 120). With the frame from begin, y would be 20.
    ASSERT_TRUE(b->key(Qt::Key_Return));
    ASSERT_EQ(r.calls.size(), 1u);
    ASSERT_TRUE(r.calls[0].first.has_value());
    const CaptureArea& area = *r.calls[0].first;
    EXPECT_EQ(area.displayID(), 22u);
    EXPECT_EQ(area.screenFrame(), QRectF(400, 100, 400, 300));
    EXPECT_EQ(area.desktopRect(), QRectF(410, 120, 50, 40));
    EXPECT_EQ(r.calls[0].second, RegionAction::edit);
    EXPECT_TRUE(c.panels().empty());
    for (const auto& p : panels) EXPECT_FALSE(shown(p));

    // A selection that has ended must ignore later calls; the completion runs once.
    c.finish(std::nullopt, RegionAction::copy);
    c.cancel();
    EXPECT_EQ(r.calls.size(), 1u);
    dropClosedPanels();
    for (const auto& p : panels) EXPECT_TRUE(p.isNull());
}

TEST(SelectionController, CancelEscapeAndRightClickReportNoArea) {
    for (int way = 0; way < 3; ++way) {
        Desk desk;
        SelectionController c(desk.environment());
        Reports r;
        c.begin(CaptureMode::screenshot, r.completion());
        // The selection sits on A while two of the ways cancel from B, so the report must drop an
        // area held by another overlay too.
        drag(*c.surface(0), {10, 10}, {100, 100});  // screen A holds a selection
        ASSERT_TRUE(c.surface(0)->selection().has_value());
        if (way == 0) c.cancel();
        if (way == 1) c.surface(1)->key(Qt::Key_Escape);
        if (way == 2) c.surface(1)->rightPress();
        ASSERT_EQ(r.calls.size(), 1u) << way;
        EXPECT_FALSE(r.calls[0].first.has_value()) << way;
        EXPECT_EQ(r.calls[0].second, RegionAction::edit) << way;
        EXPECT_TRUE(c.panels().empty()) << way;
    }
    dropClosedPanels();
}

TEST(SelectionController, OnlyTheLastCommitHoldsASelection) {
    Desk desk;
    desk.windows = {{50, 50, 100, 100}, {450, 20, 100, 100}};
    // The pointer is given in desktop coordinates, upwards from the bottom. B's window spans y 180
    // to 280 there, so 270 lies on it.
    desk.pointer = {460, 270};  // over the window on B
    SelectionController c(desk.environment());
    Reports r;
    c.begin(CaptureMode::screenshot, r.completion());
    SelectionSurface* a = c.surface(0);
    SelectionSurface* b = c.surface(1);
    // The window under the pointer is highlighted at once, on B only.
    EXPECT_EQ(b->preview(), QRectF(50, 180, 100, 100));
    EXPECT_EQ(a->preview(), std::nullopt);

    // A window click on A clears B's hover and stops window hover there.
    a->pointerMoved({60, 160});
    a->press({60, 160});
    a->release({60, 160});
    EXPECT_EQ(a->selection(), QRectF(50, 150, 100, 100));
    EXPECT_EQ(b->preview(), std::nullopt);
    // B's candidates are gone, not just its highlight, so a later pointer move cannot bring the
    // hover back.
    EXPECT_TRUE(b->windowRects().empty());
    b->pointerMoved({60, 190});
    EXPECT_EQ(b->preview(), std::nullopt);

    // A drag on B works and, once committed, clears A's selection and toolbar.
    drag(*b, {200, 100}, {300, 200});
    EXPECT_EQ(b->selection(), QRectF(200, 100, 100, 100));
    // At most one overlay holds a selection. Were A's kept, two toolbars would offer different
    // areas for the single report.
    EXPECT_EQ(a->selection(), std::nullopt);
    EXPECT_FALSE(a->toolbarShown());
    EXPECT_TRUE(b->toolbarShown());
    EXPECT_TRUE(r.calls.empty());

    b->copyImage();
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].second, RegionAction::copy);
    // B's surface x of 200 plus the screen's 400.
    EXPECT_EQ(r.calls[0].first->desktopRect(), QRectF(600, 100, 100, 100));
    dropClosedPanels();
}

TEST(SelectionController, PointerOnNoOverlayShowsNoHover) {
    Desk desk;
    // The window covers both screens, so only the pointer's place at x = 2000, past the last
    // screen, explains the missing hover.
    desk.windows = {{0, 0, 800, 300}};
    desk.pointer = {2000, 50};
    SelectionController c(desk.environment());
    Reports r;
    c.begin(CaptureMode::screenshot, r.completion());
    EXPECT_EQ(c.surface(0)->preview(), std::nullopt);
    EXPECT_EQ(c.surface(1)->preview(), std::nullopt);
    c.cancel();
    dropClosedPanels();
}

TEST(SelectionController, ScreensWithoutANumberGetNoOverlay) {
    {
        Desk desk;
        desk.screens[0].displayID = 0;
        SelectionController c(desk.environment());
        Reports r;
        c.begin(CaptureMode::recording, r.completion());
        // A screen with id 0 is skipped, so the list has no gap: surface 0 now belongs to B, and
        // its areas are shifted by 400.
        ASSERT_EQ(c.panels().size(), 1u);
        EXPECT_EQ(c.surface(0)->size(), QSize(400, 300));
        // The stream modes report a drag at once, on the screen that has a number.
        drag(*c.surface(0), {10, 10}, {110, 60});
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_EQ(r.calls[0].first->displayID(), 22u);
        EXPECT_EQ(r.calls[0].first->desktopRect(), QRectF(410, 10, 100, 50));
        EXPECT_EQ(r.calls[0].second, RegionAction::edit);
    }
    for (bool noneAtAll : {true, false}) {
        Desk desk;
        if (noneAtAll)
            desk.screens.clear();
        else
            for (auto& s : desk.screens) s.displayID = 0;
        SelectionController c(desk.environment());
        Reports r;
        c.begin(CaptureMode::screenshot, r.completion());
        EXPECT_TRUE(c.panels().empty());
        // With no overlay to act on, begin itself must report "no area"; otherwise the caller
        // would wait for an answer that nobody can give.
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_FALSE(r.calls[0].first.has_value());
        EXPECT_EQ(r.calls[0].second, RegionAction::edit);
    }
    dropClosedPanels();
}

TEST(SelectionController, ReplacedCompletionAndReleasedControllerReportNothing) {
    Desk desk;
    Reports first, second;
    std::vector<QPointer<CapturePanel>> panels;
    {
        auto c = std::make_unique<SelectionController>(desk.environment());
        c->begin(CaptureMode::screenshot, first.completion());
        // A second begin takes over without calling the first completion, not even to say it was
        // cancelled.
        c->begin(CaptureMode::screenshot, second.completion());
        EXPECT_EQ(c->panels().size(), 2u);  // the first overlays were closed
        panels = c->panels();
        drag(*c->surface(0), {10, 10}, {100, 100});
        // The surfaces hold the controller weakly: a report after it is gone is dropped.
        SelectionSurface* s = c->surface(0);
        // The surface can still be used through the plain pointer after this, because its panel is
        // only marked for deletion until dropClosedPanels runs.
        c.reset();
        // What key returns is left open here; only a report reaching the completion would fail.
        EXPECT_FALSE(s->key(Qt::Key_Return) && !second.calls.empty());
    }
    EXPECT_TRUE(first.calls.empty());
    EXPECT_TRUE(second.calls.empty());
    dropClosedPanels();
    for (const auto& p : panels) EXPECT_TRUE(p.isNull());  // no overlay outlives its controller
}
