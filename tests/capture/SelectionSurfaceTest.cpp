/*
 * Exercises a single selection overlay by calling its gesture methods and reading back its state.
 * A press starts a window click, a new rectangle or an adjustment; drag updates a draft, and
 * release commits it or falls back to the selection before. In the interactive mode a commit is
 * held and offered with a toolbar, while the stream modes report a good drag at once and hold
 * nothing. The surface does not close itself: it tells its owner through the pick, cancel and
 * commit callbacks, which are recorded here. Surface coordinates grow upwards, widget coordinates
 * downwards.
 */
#include "main/capture/RegionGeometry.h"
#include "main/capture/SelectionSurface.h"
#include "main/common/Localization.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace pemblo;

namespace {

// The three callbacks are kept apart because a commit only holds a selection, whereas a pick hands
// it out and a cancel gives it up.
struct Picks {
    std::vector<std::pair<QRectF, RegionAction>> picks;
    int cancels = 0;
    int commits = 0;
};

// A surface on a screen of the given size with every report recorded.
std::unique_ptr<SelectionSurface> makeSurface(Picks& log, bool interactive = true, double scale = 1,
                                              QSize size = QSize(1440, 900)) {
    auto s = std::make_unique<SelectionSurface>();
    s->resize(size);
    s->setTitle(L("区域截图"));
    s->setInteractive(interactive);
    s->setPixelScale(scale);
    // The callbacks keep a reference to the log, so the log has to be declared before the surface
    // and thus destroyed after it.
    s->setPick([&log](QRectF r, RegionAction a) { log.picks.emplace_back(r, a); });
    s->setCancel([&log] { ++log.cancels; });
    s->setDidCommit([&log] { ++log.commits; });
    return s;
}

// Passes through the midpoint so that the surface sees a real movement before the release at b.
void dragFromTo(SelectionSurface& s, QPointF a, QPointF b) {
    s.press(a);
    s.drag((a + b) / 2);
    s.release(b);
}

// Goes from the corner with the smallest x and y to the one with the largest: for (100, 100, 200,
// 150) from (100, 100) to (300, 250). The rectangle must be on the pixel grid and large enough, or
// the selection will differ from it.
void commit(SelectionSurface& s, const QRectF& r) { dragFromTo(s, r.topLeft(), r.bottomRight()); }

}  // namespace

TEST(SelectionSurface, DragIsAlignedToPixelsOrPointsAndNeedsTheMinimumSize) {
    struct Row {
        const char* what;
        bool interactive;
        double scale;
        QPointF from, to;
        std::optional<QRectF> result;  // committed (screenshot) or reported (stream modes)
    };
    // Each edge is aligned first and the size is judged afterwards. At scale 2 the grid is half a
    // point: 10.3 becomes 10.5 and 110.6 becomes 110.5, so the width is 100. On whole points they
    // become 10 and 111, so 101. The least side is 32 for recordings and 8 for screenshots: 10.4
    // to 41.6 becomes 10 to 42 and just passes.
    const Row rows[] = {
        {"screenshot at scale 2", true, 2, {10.3, 20.2}, {110.6, 70.9}, QRectF(10.5, 20, 100, 51)},
        {"recording: whole points", false, 2, {10.3, 20.2}, {110.6, 70.9}, QRectF(10, 20, 101, 51)},
        {"recording: 31.2 wide aligns to 32", false, 1, {10.4, 10}, {41.6, 110}, QRectF(10, 10, 32, 100)},
        {"recording: 31 wide is dropped", false, 1, {10, 10}, {41, 210}, std::nullopt},
        {"screenshot: 8 x 8 is enough", true, 1, {10, 10}, {18, 18}, QRectF(10, 10, 8, 8)},
        {"screenshot: 7.4 aligns to 7 and is dropped", true, 1, {10, 10}, {17.4, 40}, std::nullopt},
        {"dragged past the screen: clipped", true, 1, {1400, 850}, {1500, 950}, QRectF(1400, 850, 40, 50)},
        {"dragged backwards", true, 1, {300, 300}, {200, 250}, QRectF(200, 250, 100, 50)},
    };
    for (const Row& row : rows) {
        Picks log;
        auto s = makeSurface(log, row.interactive, row.scale);
        dragFromTo(*s, row.from, row.to);
        if (row.interactive) {
            EXPECT_EQ(s->selection(), row.result) << row.what;
            EXPECT_TRUE(log.picks.empty()) << row.what;
            EXPECT_EQ(log.commits, row.result ? 1 : 0) << row.what;
            EXPECT_EQ(s->toolbarShown(), row.result.has_value()) << row.what;
        } else {
            // The stream modes hand the rectangle on and keep no selection, so no toolbar can
            // appear either.
            EXPECT_FALSE(s->selection().has_value()) << row.what;
            ASSERT_EQ(log.picks.size(), row.result ? 1u : 0u) << row.what;
            if (row.result) {
                EXPECT_EQ(log.picks[0].first, *row.result) << row.what;
                EXPECT_EQ(log.picks[0].second, RegionAction::edit) << row.what;
            }
            EXPECT_FALSE(s->toolbarShown()) << row.what;
        }
        // Whether accepted or dropped, a release must leave no trace of the gesture; a leftover
        // anchor would make the next one start from the wrong place.
        EXPECT_FALSE(s->anchor() || s->draft() || s->adjustment() || s->pressedCandidate()) << row.what;
    }
}

TEST(SelectionSurface, DroppedStreamDragLetsTheUserDragAgain) {
    Picks log;
    auto s = makeSurface(log, false);
    // 31 points wide, one short of the minimum. The drag ends without a pick or a cancel, so the
    // surface stays ready for the next one.
    dragFromTo(*s, {10, 10}, {41, 210});
    EXPECT_TRUE(log.picks.empty());
    dragFromTo(*s, {10, 10}, {60, 210});
    ASSERT_EQ(log.picks.size(), 1u);
    EXPECT_EQ(log.picks[0].first, QRectF(10, 10, 50, 200));
}

TEST(SelectionSurface, WindowCandidatesHoverAndClick) {
    Picks log;
    auto s = makeSurface(log, true, 2);
    // Front-most first: the small window lies over the big one.
    s->setWindowRects({{300.2, 300, 100, 100}, {200, 200, 400, 300}, {10, 10, 7.4, 100}});

    // Both windows contain this point; the earlier entry in the list wins. Its x of 300.2 is
    // aligned to 300.
    EXPECT_EQ(s->candidate({350, 350}), QRectF(300, 300, 100, 100));  // aligned to half points
    EXPECT_EQ(s->candidate({250, 250}), QRectF(200, 200, 400, 300));
    EXPECT_EQ(s->candidate({600, 250}), std::nullopt);                // right edge excluded
    EXPECT_EQ(s->candidate({200, 200}), QRectF(200, 200, 400, 300));  // left and bottom included
    EXPECT_EQ(s->candidate({12, 50}), std::nullopt);                  // 7.5 wide: too small
    EXPECT_EQ(s->candidate({-1, 250}), std::nullopt);                 // outside the surface

    s->pointerMoved({250, 250});
    EXPECT_EQ(s->preview(), QRectF(200, 200, 400, 300));
    s->pointerExited();
    EXPECT_EQ(s->preview(), std::nullopt);
    s->pointerMoved({250, 250});

    // A press on a window: its rectangle is the draft until the pointer moves 4 points.
    s->press({250, 250});
    EXPECT_EQ(s->preview(), std::nullopt);
    EXPECT_EQ(s->pressedCandidate(), QRectF(200, 200, 400, 300));
    // The pointer has moved 3.9 on each axis, more than 5 in a straight line, and still counts as
    // a click. The limit of 4 is therefore compared per axis.
    s->drag({253.9, 246.1});
    EXPECT_EQ(s->draft(), QRectF(200, 200, 400, 300));
    s->pointerMoved({350, 350});  // no hover while pressing
    EXPECT_EQ(s->preview(), std::nullopt);
    // A click that stays under the limit commits the whole window, not the few points covered by
    // the pointer.
    s->release({253.9, 250});
    EXPECT_EQ(s->selection(), QRectF(200, 200, 400, 300));
    EXPECT_TRUE(s->windowRects().empty());  // hover stops after a commit
    EXPECT_EQ(s->preview(), std::nullopt);
    EXPECT_EQ(log.commits, 1);
}

TEST(SelectionSurface, MovingFourPointsTurnsAWindowPressIntoADrag) {
    Picks log;
    auto s = makeSurface(log);
    s->setWindowRects({{200, 200, 400, 300}});
    s->press({250, 250});
    // Exactly 4 on one axis is enough. From here on the window is forgotten, and the rectangle
    // runs from the press point, not from the point where the limit was reached.
    s->drag({254, 250});
    EXPECT_EQ(s->pressedCandidate(), std::nullopt);
    EXPECT_EQ(s->draft(), QRectF(250, 250, 4, 0));
    s->release({300, 290});
    EXPECT_EQ(s->selection(), QRectF(250, 250, 50, 40));
}

// A window too small to be selected must not swallow the press. At scale 1 it spans 10 to 17.4,
// which aligns to 7 wide, under the minimum of 8; the press starts a free rectangle instead.
TEST(SelectionSurface, PressOnATooSmallWindowStartsARectangle) {
    Picks log;
    auto s = makeSurface(log);
    s->setWindowRects({{10, 10, 7.4, 100}});
    s->pointerMoved({12, 50});
    EXPECT_EQ(s->preview(), std::nullopt);
    s->press({12, 50});
    EXPECT_EQ(s->pressedCandidate(), std::nullopt);
    EXPECT_EQ(s->draft(), QRectF(12, 50, 0, 0));
    // The empty rectangle is dropped like any other that is too small.
    s->release({12, 50});
    EXPECT_EQ(s->selection(), std::nullopt);
}

TEST(SelectionSurface, EdgeZonesChooseTheCursorAndWhatAPressDoes) {
    using E = RegionEdges;
    struct Row {
        const char* what;
        QRectF selection;
        QPointF p;
        Qt::CursorShape cursor;
        std::optional<RegionEdges> edges;  // absent: a new rectangle starts
    };
    const QRectF s(100, 100, 200, 150);
    // The zone reaches a few points to both sides of an edge: 5 outside still grabs it, 7.5 does
    // not. On a side of 12 the reach shrinks to 12 / 3 = 4, so 3 outside grabs the edge and 6
    // outside starts a new rectangle. Empty edges mean that the whole selection is moved.
    const Row rows[] = {
        {"near the left edge", s, {103, 180}, Qt::SizeHorCursor, E::left},
        {"near the right edge", s, {297, 180}, Qt::SizeHorCursor, E::right},
        {"near the top edge", s, {200, 248}, Qt::SizeVerCursor, E::top},
        {"just below the bottom edge", s, {200, 95}, Qt::SizeVerCursor, E::bottom},
        {"bottom-left corner", s, {95, 96}, Qt::CrossCursor, E::left | E::bottom},
        {"top-right corner", s, {305, 255}, Qt::CrossCursor, E::right | E::top},
        {"inside", s, {200, 175}, Qt::OpenHandCursor, E()},
        {"outside the zone", s, {92.5, 175}, Qt::CrossCursor, std::nullopt},
        {"far away", s, {50, 50}, Qt::CrossCursor, std::nullopt},
        // A small selection: the tolerance is a third of a side, leaving an outer band.
        {"outer band of a small selection", {100, 100, 12, 12}, {94, 106}, Qt::CrossCursor, std::nullopt},
        {"small selection, near its left edge", {100, 100, 12, 12}, {97, 106}, Qt::SizeHorCursor, E::left},
    };
    for (const Row& row : rows) {
        Picks log;
        auto surface = makeSurface(log);
        commit(*surface, row.selection);
        // Checks that the starting selection was committed unchanged; the pointer positions below
        // only make sense around it.
        ASSERT_EQ(surface->selection(), row.selection) << row.what;
        surface->pointerMoved(row.p);
        // A corner shows the same cross as free space, so the cursor alone does not tell a corner
        // resize from a new rectangle; the edges checked below do.
        EXPECT_EQ(surface->cursor().shape(), row.cursor) << row.what;
        surface->press(row.p);
        // The toolbar is hidden from the press on, because the selection it belongs to may be
        // about to change.
        EXPECT_FALSE(surface->toolbarShown()) << row.what;
        if (row.edges) {
            ASSERT_TRUE(surface->adjustment().has_value()) << row.what;
            EXPECT_EQ(surface->adjustment()->edges, *row.edges) << row.what;
            // The adjustment keeps the rectangle from the time of the press, which gives the drag
            // a fixed starting point.
            EXPECT_EQ(surface->adjustment()->original, row.selection) << row.what;
            EXPECT_EQ(surface->draft(), row.selection) << row.what;
        } else {
            EXPECT_FALSE(surface->adjustment().has_value()) << row.what;
            EXPECT_EQ(surface->draft(), QRectF(row.p, QSizeF(0, 0))) << row.what;
        }
        // The hand closes at the press itself, before any movement.
        if (row.edges && row.edges->isEmpty()) {
            EXPECT_EQ(surface->cursor().shape(), Qt::ClosedHandCursor) << row.what;
        }
    }
}

TEST(SelectionSurface, MoveAndResizeStayOnTheScreen) {
    struct Row {
        const char* what;
        QRectF selection;
        QPointF press, release;
        QRectF result;
    };
    // Press points are inside the selection for a move and near an edge for a resize. Moving down
    // by 175 from y = 100 stops at 0 with the size kept; pulling the top edge past the screen
    // stops at 900, so the height becomes 900 - 100 = 800.
    const Row rows[] = {
        {"left edge by +500 stops 8 before the right",
         {100, 100, 200, 150},
         {103, 180},
         {603, 180},
         {292, 100, 8, 150}},
        {"move by +200 stops at the right edge",
         {1000, 100, 400, 300},
         {1200, 250},
         {1400, 250},
         {1040, 100, 400, 300}},
        {"move down past the bottom", {100, 100, 200, 150}, {200, 175}, {200, 0}, {100, 0, 200, 150}},
        {"top edge up past the screen", {100, 100, 200, 150}, {200, 248}, {200, 2000}, {100, 100, 200, 800}},
    };
    for (const Row& row : rows) {
        Picks log;
        auto s = makeSurface(log);
        commit(*s, row.selection);
        dragFromTo(*s, row.press, row.release);
        EXPECT_EQ(s->selection(), row.result) << row.what;
        // One commit from setting up the selection and one from the adjustment. The owner is told
        // again after a change, not only the first time.
        EXPECT_EQ(log.commits, 2) << row.what;
        EXPECT_TRUE(s->toolbarShown()) << row.what;
    }
}

TEST(SelectionSurface, ReleaseWithoutDragKeepsOrRecommitsTheSelection) {
    Picks log;
    auto s = makeSurface(log);
    commit(*s, {100, 100, 200, 150});
    ASSERT_EQ(log.commits, 1);

    // Outside: a zero-sized rectangle is not accepted; the old selection and toolbar return.
    s->press({600, 600});
    // The old selection is only set aside during the press; whether it comes back is decided at
    // the release.
    EXPECT_FALSE(s->toolbarShown());
    s->release({600, 600});
    EXPECT_EQ(s->selection(), QRectF(100, 100, 200, 150));
    EXPECT_TRUE(s->toolbarShown());
    // Falling back to the old selection is not a commit, so the owner hears nothing.
    EXPECT_EQ(log.commits, 1);

    // A small new drag elsewhere is dropped too.
    dragFromTo(*s, {600, 600}, {605, 640});
    EXPECT_EQ(s->selection(), QRectF(100, 100, 200, 150));

    // Inside without moving: the same rectangle is committed again.
    s->press({200, 175});
    // A press inside is a move by nothing. It ends as a commit of the same rectangle, unlike the
    // press outside, and the count goes up.
    s->release({200, 175});
    EXPECT_EQ(s->selection(), QRectF(100, 100, 200, 150));
    EXPECT_EQ(log.commits, 2);
    EXPECT_EQ(s->cursor().shape(), Qt::OpenHandCursor);

    // A new drag outside replaces the selection.
    dragFromTo(*s, {600, 600}, {700, 650});
    EXPECT_EQ(s->selection(), QRectF(600, 600, 100, 50));
}

TEST(SelectionSurface, KeysAndRightClick) {
    {
        Picks log;
        auto s = makeSurface(log);
        // False means the key was not used, so whoever passed it on may handle it.
        EXPECT_FALSE(s->key(Qt::Key_Return));  // nothing selected: passed on
        EXPECT_TRUE(log.picks.empty());
        EXPECT_FALSE(s->key(Qt::Key_A));
        commit(*s, {100, 100, 200, 150});
        // Return does the same as the toolbar's edit action and reports the held selection.
        EXPECT_TRUE(s->key(Qt::Key_Return));
        ASSERT_EQ(log.picks.size(), 1u);
        EXPECT_EQ(log.picks[0].first, QRectF(100, 100, 200, 150));
        EXPECT_EQ(log.picks[0].second, RegionAction::edit);
        EXPECT_EQ(log.cancels, 0);
    }
    {
        Picks log;
        auto s = makeSurface(log);
        s->press({10, 10});
        s->drag({200, 200});
        // The unfinished rectangle is given up, not reported.
        EXPECT_TRUE(s->key(Qt::Key_Escape));  // also during a drag
        EXPECT_EQ(log.cancels, 1);
        EXPECT_TRUE(log.picks.empty());
    }
    {
        // A right click cancels in every state: free, pressing, committed.
        Picks log;
        auto s = makeSurface(log);
        s->rightPress();
        s->press({10, 10});
        s->rightPress();
        s->release({100, 100});
        s->rightPress();
        // The surface only reports and does not shut itself down after a cancel, so it can take
        // three in a row here. Ending the selection is the owner's part.
        EXPECT_EQ(log.cancels, 3);
    }
    {
        Picks log;
        auto s = makeSurface(log, false);
        EXPECT_FALSE(s->key(Qt::Key_Return));  // the stream modes never hold a selection
        s->rightPress();
        EXPECT_EQ(log.cancels, 1);
        EXPECT_TRUE(log.picks.empty());
    }
}

TEST(SelectionSurface, ToolbarButtonsReportTheirActions) {
    Picks log;
    auto s = makeSurface(log);
    // There are no buttons before the first selection is committed.
    EXPECT_TRUE(s->toolbarButtons().empty());
    commit(*s, {100, 300, 400, 200});
    const auto buttons = s->toolbarButtons();
    ASSERT_EQ(buttons.size(), 4u);
    // The order matters to the test: the clicks below are matched to the actions by position.
    const char* titles[] = {"提取文字", "复制图片", "标注和保存", "取消"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->text(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(buttons[i]->accessibleName(), QString::fromUtf8(titles[i]));
        EXPECT_FALSE(buttons[i]->icon().isNull());
        EXPECT_EQ(buttons[i]->focusPolicy(), Qt::NoFocus);  // Escape and Return stay with the surface
    }
    // Placed by the toolbar rule around the selection, at the stack's own size.
    const QSize z = buttons[0]->parentWidget()->sizeHint();
    EXPECT_EQ(s->toolbarFrame(), RegionGeometry::toolbar({100, 300, 400, 200}, {0, 0, 1440, 900}, QSizeF(z)));
    const QRect onWidget = buttons[0]->parentWidget()->parentWidget()->geometry();
    // The toolbar's y is its bottom edge counted upwards, while the widget counts down from the
    // top of a surface 900 high, hence 900 - y. QRect::bottom() is the last row inside the
    // rectangle, so 1 is added.
    EXPECT_EQ(onWidget.bottom() + 1, 900 - static_cast<int>(s->toolbarFrame().y()));

    // Clicks the buttons in turn on one surface. A pick leaves the selection in place, which is
    // why the three actions report the same rectangle; the fourth button goes to the cancel
    // callback.
    for (QPushButton* b : buttons) b->click();
    ASSERT_EQ(log.picks.size(), 3u);
    EXPECT_EQ(log.picks[0].second, RegionAction::text);
    EXPECT_EQ(log.picks[1].second, RegionAction::copy);
    EXPECT_EQ(log.picks[2].second, RegionAction::edit);
    for (const auto& p : log.picks) EXPECT_EQ(p.first, QRectF(100, 300, 400, 200));
    EXPECT_EQ(log.cancels, 1);

    // Without a selection the three actions report nothing.
    s->clearSelection();
    EXPECT_FALSE(s->toolbarShown());
    s->extract();
    s->copyImage();
    s->edit();
    EXPECT_EQ(log.picks.size(), 3u);
}

TEST(SelectionSurface, ClearSelectionStopsHoverButKeepsAPress) {
    Picks log;
    auto s = makeSurface(log);
    s->setWindowRects({{200, 200, 400, 300}});
    s->pointerMoved({250, 250});
    ASSERT_TRUE(s->preview().has_value());
    // Outside the window, so this press starts a free rectangle.
    s->press({700, 700});
    s->drag({800, 800});
    // This can arrive from outside while the user is dragging, for example when another screen
    // commits. It drops the held selection and the window candidates, but the running drag must go
    // on and be able to commit.
    s->clearSelection();
    EXPECT_TRUE(s->windowRects().empty());
    EXPECT_EQ(s->preview(), std::nullopt);
    EXPECT_EQ(s->draft(), QRectF(700, 700, 100, 100));
    s->release({800, 800});
    EXPECT_EQ(s->selection(), QRectF(700, 700, 100, 100));
    // Now that no press is running, the committed selection goes.
    s->clearSelection();
    EXPECT_EQ(s->selection(), std::nullopt);
    s->pointerMoved({250, 250});
    EXPECT_EQ(s->preview(), std::nullopt);  // no hover for the rest of the selection
}

TEST(SelectionSurface, LabelTextAndPlacement) {
    Picks log;
    auto s = makeSurface(log, true, 2);
    // Nothing in play: the hint, centred, 65 below the top.
    auto l = s->label();
    EXPECT_EQ(l.text, QString::fromUtf8("区域截图   ·   拖动框选，Esc 取消"));
    // Half of 1440 and 900 - 65.
    EXPECT_EQ(l.centreX, 720);
    EXPECT_EQ(l.baseY, 835);
    // Once there are windows to pick, the hint also mentions the click. The odd width of 100.5 is
    // on the half-point grid and gives 201 pixels at scale 2.
    s->setWindowRects({{200, 200, 100.5, 51}, {0, 800, 300, 100}});
    EXPECT_EQ(s->label().text, QString::fromUtf8("区域截图   ·   单击选窗口，拖动框选，Esc 取消"));

    // A hovered window replaces the hint with its size in pixels.
    s->pointerMoved({250, 220});
    l = s->label();
    EXPECT_EQ(l.text, QString::fromUtf8("201 × 102 px"));
    // The middle of the window is 200 + 100.5 / 2 = 250.25, but the centre is kept at least 52
    // right of the left edge, so 252.
    EXPECT_EQ(l.centreX, 252);
    // Seven above the window's top edge: 200 + 51 + 7.
    EXPECT_EQ(l.baseY, 258);
    // Less than 33 below the top: inside, 29 below its top edge.
    s->pointerMoved({50, 850});
    l = s->label();
    EXPECT_EQ(l.text, QString::fromUtf8("600 × 200 px"));
    // This window touches the top of the screen at 900, so there is no room above it: 900 - 29 =
    // 871.
    EXPECT_EQ(l.baseY, 871);

    // The stream modes align to points but label in pixels.
    Picks other;
    auto r = makeSurface(other, false, 2);
    r->press({10.3, 20.2});
    r->drag({110.6, 70.9});
    // The edges align to 10, 111, 20 and 71, so 101 x 51 points, and the label doubles them.
    // Aligning to half points as in a screenshot would give 200 instead of 202.
    EXPECT_EQ(r->label().text, QString::fromUtf8("202 × 102 px"));
    // A press that has not moved yet has nothing in play: the hint stays.
    Picks third;
    auto t = makeSurface(third);
    t->press({10, 10});
    // A draft exists from the press on, but while it has no size it does not count as being in
    // play.
    EXPECT_EQ(t->rectInPlay(), std::nullopt);
    EXPECT_TRUE(t->label().text.startsWith(QString::fromUtf8("区域截图")));
}

TEST(SelectionSurface, DrawsDimmingHoleOutlineAndHandles) {
    Picks log;
    auto s = makeSurface(log, true, 1, QSize(400, 300));
    // A plain white backdrop makes each drawn colour depend only on what the surface lays over it.
    QImage white(400, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    s->setBackdrop(white);
    commit(*s, {100, 100, 200, 100});  // surface y 100..200 is widget rows 100..199

    // Surface pixel (x, y) is widget pixel (x, 299 - y).
    const auto at = [](const QImage& img, int x, int y) { return img.pixelColor(x, 299 - y); };
    // Renders the widget into an image, so it need not be shown on a screen.
    auto drawn = s->grab().toImage();
    const QColor dimmed = at(drawn, 20, 20);
    // White under the dimming layer; the few units of tolerance allow for rounding when colours
    // are blended. Equal red and blue show that the layer has no tint.
    EXPECT_NEAR(dimmed.red(), 138, 2);
    EXPECT_EQ(dimmed.red(), dimmed.blue());
    const QColor inside = at(drawn, 200, 150);
    // The selection is a hole in the dimming, so white stays almost white.
    EXPECT_NEAR(inside.red(), 249, 2);
    const QColor outline = at(drawn, 150, 100);  // on the bottom edge
    EXPECT_NEAR(outline.red(), 138, 3);
    EXPECT_NEAR(outline.green(), 209, 3);
    EXPECT_NEAR(outline.blue(), 82, 3);
    // A handle reaches 3 points outside the left edge at its middle; the outline only 1.
    EXPECT_NEAR(at(drawn, 97, 150).green(), 209, 3);
    // Ten points above the handle, the same column is plain dimmed backdrop, which proves that the
    // green beside the middle belongs to a handle and not to a thick outline.
    EXPECT_NEAR(at(drawn, 97, 160).red(), 138, 2);

    // While moving, the handles are gone.
    s->press({200, 150});
    drawn = s->grab().toImage();
    EXPECT_NEAR(at(drawn, 97, 150).red(), 138, 2);
    EXPECT_NEAR(at(drawn, 97, 150).green(), 138, 2);

    // A hovered window gets the hole and the outline, but no handles.
    Picks other;
    // A fresh surface, because the first one dropped its window candidates at the commit and shows
    // no hover any more.
    auto h = makeSurface(other, true, 1, QSize(400, 300));
    h->setBackdrop(white);
    h->setWindowRects({{100, 100, 200, 100}});
    h->pointerMoved({150, 150});
    drawn = h->grab().toImage();
    EXPECT_NEAR(at(drawn, 200, 150).red(), 249, 2);
    EXPECT_NEAR(at(drawn, 150, 100).green(), 209, 3);
    // Handles would promise a resize, which only a committed selection offers.
    EXPECT_NEAR(at(drawn, 97, 150).green(), 138, 2);
}
