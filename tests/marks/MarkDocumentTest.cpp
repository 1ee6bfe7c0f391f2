/*
 * Drives a MarkDocument through direct calls, with no widget or pointer events, and checks its
 * state and what it announces. New marks go through begin, extend and end; existing ones are
 * changed through beginAdjustment, adjust and finishAdjustment, and undo then works back through
 * what those calls recorded. Two channels are counted separately: the Qt signals, through spies,
 * and the onChange callback, because a call may fire one without the other. Setup calls fire both
 * as well, so counts are taken after a reset. The last test passes the document to annotateImage
 * to check which marks reach a rendered image.
 */
#include "main/marks/AnnotateImage.h"
#include "main/marks/MarkDocument.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace pemblo;

namespace {

// A document of 200 x 100 points that counts its change callbacks and published writes.
struct Observed {
    // Must stay the first member: members are built in declaration order, and each spy below
    // connects to this document while it is being constructed.
    MarkDocument doc{QSizeF(200, 100)};
    int changes = 0;
    QSignalSpy marks{&doc, &MarkDocument::marksChanged};
    QSignalSpy selection{&doc, &MarkDocument::selectionChanged};
    QSignalSpy tool{&doc, &MarkDocument::toolChanged};
    QSignalSpy color{&doc, &MarkDocument::colorChanged};

    Observed() {
        // The callback holds a pointer to this object, so an Observed has to stay where it was
        // built.
        doc.onChange = [this] { ++changes; };
    }

    // Draws one mark with the given tool from a to b (a click when they are equal).
    void draw(MarkTool with, QPointF a, QPointF b) {
        // Choosing a different tool clears the selection, and the tool stays chosen after the
        // call. The finished mark is the selected one, unless end drops it, as it does with an
        // empty mosaic.
        doc.setTool(with);
        doc.begin(a);
        if (a != b) doc.extend(b);
        doc.end();
    }
    // Zeroes the counts only. The document keeps its marks, selection and undo history, so a test
    // can prepare a state and then measure a single call.
    void reset() {
        changes = 0;
        marks.clear();
        selection.clear();
        tool.clear();
        color.clear();
    }
};

}  // namespace

TEST(MarkDocument, StartsEmptyWithItsDefaults) {
    MarkDocument doc(QSizeF(320, 240));
    EXPECT_EQ(doc.tool(), MarkTool::arrow);
    EXPECT_EQ(doc.color(), MarkColor(0xF74557, 1));
    EXPECT_EQ(doc.thickness(), 4);
    EXPECT_EQ(doc.blockSize(), 16);
    EXPECT_TRUE(doc.marks().empty());
    EXPECT_FALSE(doc.draft().has_value());
    EXPECT_FALSE(doc.selection().has_value());
    EXPECT_EQ(doc.undoDepth(), 0u);
    EXPECT_FALSE(doc.samplingColor());
    EXPECT_FALSE(doc.canSampleCanvas());
    EXPECT_EQ(doc.sampleOpacity(), 1);
    EXPECT_EQ(doc.visibleSize(), QSizeF(320, 240));
    // With nothing selected, the active colour and block size are expected to match the document's
    // own values checked above.
    EXPECT_EQ(doc.activeColor(), MarkColor::coral);
    EXPECT_EQ(doc.activeBlockSize(), 16);
}

// The steps share one document and run in order, so each expected count depends on the state left
// by the steps before it. Inserting or moving a step changes what the later ones should see.
TEST(MarkDocument, OperationsAnnounceAndCallOnChange) {
    Observed o;
    struct Step {
        const char* what;
        std::function<void(MarkDocument&)> action;
        int changes, marks, selection;
    };
    // The three numbers are onChange calls, marksChanged and selectionChanged. They differ by
    // design: begin announces a selection although none existed, applying a block size to an arrow
    // calls onChange but leaves the marks alone, and clear announces both lists even when they are
    // already empty. The three undo steps match the three records made earlier: the add, the
    // colour and the adjustment.
    const Step steps[] = {
        {"extend without draft",
         [](MarkDocument& d) {
             d.extend({1, 1});
         },
         0, 0, 0},
        {"end without draft", [](MarkDocument& d) { d.end(); }, 0, 0, 0},
        {"begin",
         [](MarkDocument& d) {
             d.begin({10, 10});
         },
         1, 0, 1},
        {"extend",
         [](MarkDocument& d) {
             d.extend({50, 40});
         },
         1, 0, 0},
        {"end commits", [](MarkDocument& d) { d.end(); }, 1, 1, 1},
        {"same tool again", [](MarkDocument& d) { d.setTool(MarkTool::arrow); }, 0, 0, 0},
        {"thickness", [](MarkDocument& d) { d.setThickness(7); }, 0, 0, 0},
        {"colour write", [](MarkDocument& d) { d.setColor(MarkColor::blue); }, 0, 0, 0},
        {"apply colour to selection", [](MarkDocument& d) { d.applyColor(MarkColor::green); }, 1, 1, 0},
        {"apply block size to an arrow", [](MarkDocument& d) { d.applyBlockSize(8); }, 1, 0, 0},
        {"grab the selected arrow",
         [](MarkDocument& d) {
             // The press lands on the end of the arrow that is already selected, so the selection
             // is not written and nothing is announced.
             EXPECT_TRUE(d.beginAdjustment({50, 40}, 8));
         },
         0, 0, 0},
        {"adjust",
         [](MarkDocument& d) {
             d.adjust({60, 45});
         },
         1, 1, 0},
        {"finish adjustment", [](MarkDocument& d) { d.finishAdjustment(); }, 0, 0, 0},
        {"adjust without adjustment",
         [](MarkDocument& d) {
             d.adjust({1, 1});
         },
         0, 0, 0},
        {"press on empty canvas",
         [](MarkDocument& d) {
             // The miss clears the selection, which is why the undo steps that follow announce
             // marks but no selection change.
             EXPECT_FALSE(d.beginAdjustment({190, 90}, 8));
         },
         1, 0, 1},
        {"change tool", [](MarkDocument& d) { d.setTool(MarkTool::pen); }, 1, 0, 1},
        {"undo adjustment", [](MarkDocument& d) { d.undo(); }, 1, 1, 0},
        {"undo colour", [](MarkDocument& d) { d.undo(); }, 1, 1, 0},
        {"undo add", [](MarkDocument& d) { d.undo(); }, 1, 1, 0},
        {"undo empty history", [](MarkDocument& d) { d.undo(); }, 0, 0, 0},
        {"clear", [](MarkDocument& d) { d.clear(); }, 1, 1, 1},
    };
    for (const auto& s : steps) {
        o.reset();
        s.action(o.doc);
        EXPECT_EQ(o.changes, s.changes) << s.what;
        EXPECT_EQ(o.marks.count(), s.marks) << s.what;
        EXPECT_EQ(o.selection.count(), s.selection) << s.what;
    }
    // Writes are announced even when the value does not change.
    o.reset();
    // Here the tool signal is expected once, whereas the table's "same tool again" step expects no
    // onChange: rewriting an equal value is announced but asks for no redraw.
    o.doc.setTool(o.doc.tool());
    o.doc.setColor(o.doc.color());
    EXPECT_EQ(o.tool.count(), 1);
    EXPECT_EQ(o.color.count(), 1);
}

TEST(MarkDocument, DraftsByTool) {
    struct Row {
        MarkTool tool;
        int extends;
        std::size_t points;  // committed points, 0 when dropped
    };
    // Freehand tools keep every position: one from begin plus five extends makes 6 points.
    // Two-point tools replace their second point on each extend, so they end with 2. A pen click
    // survives as a single point, while a mosaic click has no area and is dropped.
    const Row rows[] = {
        {MarkTool::pen, 5, 6},    {MarkTool::highlight, 5, 6}, {MarkTool::arrow, 5, 2},  {MarkTool::box, 5, 2},
        {MarkTool::mosaic, 5, 2}, {MarkTool::pen, 0, 1},       {MarkTool::mosaic, 0, 0},
    };
    for (const auto& r : rows) {
        Observed o;
        o.doc.setTool(r.tool);
        o.doc.begin({10, 10});
        // Five extends end at (45, 35), the position the last committed point is compared with
        // below.
        for (int i = 1; i <= r.extends; ++i) o.doc.extend({10.0 + 7 * i, 10.0 + 5 * i});
        o.reset();
        o.doc.end();
        // One call is expected even when the mark is dropped, since the draft disappears in that
        // case too.
        EXPECT_EQ(o.changes, 1) << r.tool.rawValue().toStdString();
        if (r.points == 0) {
            EXPECT_TRUE(o.doc.marks().empty());
            EXPECT_EQ(o.doc.undoDepth(), 0u);
            EXPECT_FALSE(o.doc.selection().has_value());
            continue;
        }
        ASSERT_EQ(o.doc.marks().size(), 1u) << r.tool.rawValue().toStdString();
        const Mark& m = o.doc.marks()[0];
        EXPECT_EQ(m.points.size(), r.points) << r.tool.rawValue().toStdString();
        EXPECT_EQ(m.points.back(), r.extends ? QPointF(10 + 7 * r.extends, 10 + 5 * r.extends) : QPointF(10, 10));
        EXPECT_EQ(o.doc.selection(), 0);
        EXPECT_EQ(o.doc.undoDepth(), 1u);
    }

    // A horizontal mosaic drag is dropped; a draft takes the document's options; a text and
    // a tool can be given; a new begin replaces the draft.
    Observed o;
    // Width 70 but height 0, so there is no area to pixelate.
    o.draw(MarkTool::mosaic, {10, 10}, {80, 10});
    EXPECT_TRUE(o.doc.marks().empty());
    o.doc.setColor(MarkColor(0x123456, 0.5));
    o.doc.setThickness(7);
    o.doc.setBlockSize(32);
    o.doc.begin({1, 1});
    // The tool given here applies to this draft only and overrides the chosen one, which is still
    // mosaic. The draft begun at (1, 1) vanishes without being committed, hence the single mark
    // below.
    o.doc.begin({5, 6}, QStringLiteral("hi"), MarkTool::text);
    o.doc.end();
    ASSERT_EQ(o.doc.marks().size(), 1u);
    const Mark& text = o.doc.marks()[0];
    EXPECT_EQ(text.tool(), MarkTool::text);
    EXPECT_EQ(text.text, QStringLiteral("hi"));
    EXPECT_EQ(text.points, std::vector<QPointF>{QPointF(5, 6)});
    EXPECT_EQ(text.color, MarkColor(0x123456, 0.5));
    EXPECT_EQ(text.thickness(), 7);
    EXPECT_EQ(text.blockSize, 32);
}

// Follows the undo depth through a chain of edits: 1 after the add, 2 after the first colour,
// still 2 for the same colour again, then 3 when only the opacity differs.
TEST(MarkDocument, ColourAndBlockSizeEditsUndo) {
    Observed o;
    o.draw(MarkTool::box, {10, 10}, {60, 60});
    o.doc.applyColor(MarkColor::blue);
    EXPECT_EQ(o.doc.marks()[0].color, MarkColor::blue);
    EXPECT_EQ(o.doc.undoDepth(), 2u);
    o.doc.applyColor(MarkColor::blue);  // same colour: recorded nothing
    EXPECT_EQ(o.doc.undoDepth(), 2u);
    o.doc.applyColor(MarkColor(MarkColor::blue.rgb(), 0.5));  // opacity counts
    EXPECT_EQ(o.doc.undoDepth(), 3u);
    // Setting the thickness affects marks drawn later; the selected box keeps the 4 it was drawn
    // with.
    o.doc.setThickness(9);
    EXPECT_EQ(o.doc.marks()[0].thickness(), 4);
    // The value still becomes the document's block size, but with no mark changed there is nothing
    // to record. The active block size therefore reads 8 from the document, although a box is
    // selected.
    o.doc.applyBlockSize(8);  // a box keeps no block size
    EXPECT_EQ(o.doc.blockSize(), 8);
    EXPECT_EQ(o.doc.undoDepth(), 3u);
    EXPECT_EQ(o.doc.activeBlockSize(), 8);
    EXPECT_EQ(o.doc.activeColor(), MarkColor(MarkColor::blue.rgb(), 0.5));

    o.doc.undo();
    EXPECT_EQ(o.doc.marks()[0].color, MarkColor::blue);
    o.doc.undo();
    EXPECT_EQ(o.doc.marks()[0].color, MarkColor::coral);
    EXPECT_EQ(o.doc.selection(), 0);  // undoing an edit keeps the selection
    // The third undo takes back the add itself. The selected mark is gone, so the selection has to
    // go with it.
    o.doc.undo();
    EXPECT_TRUE(o.doc.marks().empty());
    EXPECT_FALSE(o.doc.selection().has_value());

    // A selected mosaic takes block sizes, not colours.
    o.doc.setBlockSize(16);
    o.draw(MarkTool::mosaic, {10, 10}, {60, 60});
    // The mirror image of the box case: the colour is stored in the document but neither changes
    // the mosaic nor adds a record.
    o.doc.applyColor(MarkColor::white);
    // Undo reverts marks, not the document colour: the mosaic was drawn in the last one applied.
    EXPECT_EQ(o.doc.marks()[0].color, MarkColor(MarkColor::blue.rgb(), 0.5));
    EXPECT_EQ(o.doc.color(), MarkColor::white);
    EXPECT_EQ(o.doc.undoDepth(), 1u);
    EXPECT_NE(o.doc.activeColor(), MarkColor::white);  // the mosaic's own colour
    o.doc.applyBlockSize(32);
    EXPECT_EQ(o.doc.marks()[0].blockSize, 32);
    EXPECT_EQ(o.doc.activeBlockSize(), 32);
    EXPECT_EQ(o.doc.undoDepth(), 2u);
    o.doc.undo();
    EXPECT_EQ(o.doc.marks()[0].blockSize, 16);
}

// A selected mark is tried first, by its handles and body; otherwise the chosen tool decides what
// can be picked. Select picks any kind, mosaic picks only mosaics, and the arrow tool picks
// nothing.
TEST(MarkDocument, PressesPickAndGrab) {
    // Shapes: b box (20,20)-(120,80), m mosaic (100,10)-(160,60), a arrow (30,90)-(90,90),
    // added in the row's order while the row's tool is chosen; the last one added is selected
    // unless the row deselects it.
    struct Row {
        const char* what;
        MarkTool tool;
        const char* order;
        bool deselect;
        QPointF press;
        bool grabbed;
        std::optional<std::int64_t> selection;
        int changes;
        QPointF dragTo;
        std::vector<QPointF> after;  // the grabbed mark's points after the drag
    };
    // Selections are positions in the order string: in "bma" the box is 0, the mosaic 1 and the
    // arrow 2. A drag applies the pointer's displacement, not its position: pressing at (93, 91)
    // and dragging to (103, 91) moves the arrow's end from (90, 90) to (100, 90). Reshaping a
    // mosaic by its corner at (160, 10) rewrites both points, the fixed opposite corner (100, 60)
    // first and the dragged one second. A press that keeps the selection makes no onChange call;
    // one that picks another mark or misses makes one.
    const Row rows[] = {
        {"pen: end handle of the selected arrow",
         MarkTool::pen,
         "bma",
         false,
         {93, 91},
         true,
         2,
         0,
         {103, 91},
         {{30, 90}, {100, 90}}},
        {"pen: shaft of the selected arrow moves it",
         MarkTool::pen,
         "bma",
         false,
         {45, 91},
         true,
         2,
         0,
         {55, 86},
         {{40, 85}, {100, 85}}},
        {"pen: inside the selected box moves it",
         MarkTool::pen,
         "mab",
         false,
         {50, 50},
         true,
         2,
         0,
         {55, 50},
         {{25, 20}, {125, 80}}},
        {"pen: elsewhere deselects", MarkTool::pen, "mab", false, {180, 90}, false, std::nullopt, 1, {}, {}},
        {"mosaic tool passes over the selected box's border",
         MarkTool::mosaic,
         "mab",
         false,
         {110, 20},
         true,
         0,
         1,
         {115, 25},
         {{105, 15}, {165, 65}}},
        {"mosaic tool: a box border alone clears",
         MarkTool::mosaic,
         "mab",
         false,
         {50, 20},
         false,
         std::nullopt,
         1,
         {},
         {}},
        {"select: inside a box with no other hit",
         MarkTool::select,
         "bma",
         true,
         {50, 50},
         true,
         0,
         1,
         {50, 50},
         {{20, 20}, {120, 80}}},
        {"select: the topmost hit wins over the box",
         MarkTool::select,
         "bma",
         true,
         {110, 50},
         true,
         1,
         1,
         {110, 50},
         {{100, 10}, {160, 60}}},
        {"select: an unselected box on its corner moves whole",
         MarkTool::select,
         "bma",
         true,
         {20, 80},
         true,
         0,
         1,
         {25, 85},
         {{25, 25}, {125, 85}}},
        {"select: an unselected mosaic on its corner is reshaped",
         MarkTool::select,
         "bma",
         true,
         {160, 10},
         true,
         1,
         1,
         {170, 0},
         {{100, 60}, {170, 0}}},
        {"select: nothing there", MarkTool::select, "bma", false, {190, 95}, false, std::nullopt, 1, {}, {}},
        {"arrow tool never picks", MarkTool::arrow, "bma", true, {60, 90}, false, std::nullopt, 1, {}, {}},
    };
    for (const auto& r : rows) {
        Observed o;
        // Has to come before the marks are added, because a tool change would clear the selection
        // the row relies on.
        o.doc.setTool(r.tool);
        for (const char* c = r.order; *c; ++c) {
            const MarkTool tool = *c == 'b' ? MarkTool::box : *c == 'm' ? MarkTool::mosaic : MarkTool::arrow;
            const QPointF a = *c == 'b' ? QPointF(20, 20) : *c == 'm' ? QPointF(100, 10) : QPointF(30, 90);
            const QPointF b = *c == 'b' ? QPointF(120, 80) : *c == 'm' ? QPointF(160, 60) : QPointF(90, 90);
            // Passing the tool explicitly adds each shape without touching the row's chosen tool.
            o.doc.begin(a, {}, tool);
            o.doc.extend(b);
            o.doc.end();
        }
        if (r.deselect) {
            // A press in the empty top right corner, with a tolerance too small to reach any
            // shape, clears the selection while leaving the tool as it is.
            EXPECT_FALSE(o.doc.beginAdjustment({199, 1}, 0.5)) << r.what;
        }
        o.reset();
        EXPECT_EQ(o.doc.beginAdjustment(r.press, 8), r.grabbed) << r.what;
        EXPECT_EQ(o.doc.selection(), r.selection) << r.what;
        EXPECT_EQ(o.changes, r.changes) << r.what;
        // A miss leaves nothing grabbed, so there is no drag to check.
        if (!r.selection) continue;
        o.doc.adjust(r.dragTo);
        o.doc.finishAdjustment();
        EXPECT_EQ(o.doc.marks()[static_cast<std::size_t>(*r.selection)].points, r.after) << r.what;
    }
}

TEST(MarkDocument, AdjustmentsAreRecordedOnlyWhenTheyChangeSomething) {
    Observed o;
    o.draw(MarkTool::box, {20, 20}, {80, 80});
    // A copy, since the marks in the document change during the adjustments below.
    const Mark drawn = o.doc.marks()[0];
    const std::size_t depth = o.doc.undoDepth();

    // Press and release without movement.
    ASSERT_TRUE(o.doc.beginAdjustment({20, 50}, 8));
    o.doc.adjust({20, 50});
    o.doc.finishAdjustment();
    EXPECT_EQ(o.doc.undoDepth(), depth);

    // Out and back to exactly the start point: the mark as grabbed, nothing recorded.
    ASSERT_TRUE(o.doc.beginAdjustment({20, 50}, 8));
    o.doc.adjust({33, 61});
    o.doc.adjust({20, 50});
    EXPECT_EQ(o.doc.marks()[0].points, drawn.points);
    o.doc.finishAdjustment();
    EXPECT_EQ(o.doc.undoDepth(), depth);

    // Every step is computed from the grabbed mark: a move is the total displacement.
    ASSERT_TRUE(o.doc.beginAdjustment({20, 50}, 8));
    o.doc.adjust({25, 50});
    o.doc.adjust({30, 50});
    // Undo during an adjustment records it first and then reverts it.
    o.doc.undo();
    EXPECT_EQ(o.doc.marks()[0].points, drawn.points);
    EXPECT_EQ(o.doc.undoDepth(), depth);

    // A new press ends and records the previous adjustment.
    ASSERT_TRUE(o.doc.beginAdjustment({80, 80}, 4));  // corner handle 2
    o.doc.adjust({90, 95});
    // The corner is now at (90, 95), so the second press grabs it there. No finishAdjustment was
    // called in between; the extra record comes from this press alone.
    ASSERT_TRUE(o.doc.beginAdjustment({90, 95}, 4));
    EXPECT_EQ(o.doc.undoDepth(), depth + 1);
    EXPECT_EQ(o.doc.marks()[0].points, (std::vector<QPointF>{{20, 20}, {90, 95}}));

    // A mosaic corner dragged onto the opposite edge keeps the last non-empty shape.
    Observed m;
    m.draw(MarkTool::mosaic, {20, 20}, {60, 60});
    ASSERT_TRUE(m.doc.beginAdjustment({60, 60}, 4));
    m.doc.adjust({50, 50});
    // Limits the counts below to the rejected step, which calls onChange once but announces no
    // change of marks.
    m.reset();
    m.doc.adjust({50, 20});  // height 0
    EXPECT_EQ(m.doc.marks()[0].points, (std::vector<QPointF>{{20, 20}, {50, 50}}));
    EXPECT_EQ(m.changes, 1);
    EXPECT_EQ(m.marks.count(), 0);
}

TEST(MarkDocument, UndoAndClearEdges) {
    Observed o;
    o.reset();
    o.doc.undo();
    EXPECT_EQ(o.changes, 0);

    o.draw(MarkTool::pen, {10, 10}, {20, 20});
    o.draw(MarkTool::pen, {30, 30}, {40, 40});
    // Undoing the add of a mark that is not selected keeps the selection.
    ASSERT_EQ(o.doc.selection(), 1);
    o.doc.setTool(MarkTool::select);
    // Changing the tool cleared the selection, and this press picks the first line. Finishing
    // without a move records nothing, so the newest record is still the add of the second line.
    ASSERT_TRUE(o.doc.beginAdjustment({15, 15}, 2));
    o.doc.finishAdjustment();
    ASSERT_EQ(o.doc.selection(), 0);
    o.doc.undo();
    EXPECT_EQ(o.doc.marks().size(), 1u);
    EXPECT_EQ(o.doc.selection(), 0);

    o.doc.setColor(MarkColor::green);
    o.doc.setSamplingColor(true);
    // begin starts a draft even with the select tool chosen, which gives clear a draft to discard.
    o.doc.begin({1, 1});
    ASSERT_TRUE(o.doc.draft().has_value());
    o.reset();
    // Marks, draft, selection and history go in one step with a single onChange call. The tool,
    // the colour and the sampling state stay, and the undo further down shows that clearing cannot
    // be taken back.
    o.doc.clear();
    EXPECT_EQ(o.changes, 1);
    EXPECT_TRUE(o.doc.marks().empty());
    EXPECT_FALSE(o.doc.draft().has_value());
    EXPECT_FALSE(o.doc.selection().has_value());
    EXPECT_EQ(o.doc.undoDepth(), 0u);
    EXPECT_EQ(o.doc.tool(), MarkTool::select);
    EXPECT_EQ(o.doc.color(), MarkColor::green);
    EXPECT_TRUE(o.doc.samplingColor());
    o.reset();
    o.doc.undo();
    EXPECT_EQ(o.changes, 0);

    // Clear during an adjustment discards it unrecorded.
    o.draw(MarkTool::box, {20, 20}, {60, 60});
    o.doc.setTool(MarkTool::select);
    ASSERT_TRUE(o.doc.beginAdjustment({20, 40}, 4));
    o.doc.adjust({30, 40});
    o.doc.clear();
    // Must do nothing: the grabbed box no longer exists, and a record made here would refer to a
    // missing mark.
    o.doc.finishAdjustment();
    EXPECT_EQ(o.doc.undoDepth(), 0u);
}

TEST(MarkDocument, ColourSamplingFromTheCanvasOrTheScreen) {
    Observed canvas;
    // With a canvas image available, the document only enters sampling mode and remembers the
    // opacity; the screen sampler must stay closed.
    canvas.doc.setCanSampleCanvas(true);
    bool screenOpened = false;
    canvas.doc.screenSampler = [&](const MarkDocument::ColorHandler&) { screenOpened = true; };
    canvas.doc.beginColorSample(0.5);
    EXPECT_TRUE(canvas.doc.samplingColor());
    EXPECT_EQ(canvas.doc.sampleOpacity(), 0.5);
    EXPECT_EQ(canvas.changes, 1);
    EXPECT_FALSE(screenOpened);

    // Without a canvas image the screen sampler opens; its pick arrives through applyColor.
    Observed screen;
    MarkDocument::ColorHandler deliver;
    // Keeps the handler so that the test can choose when, and with what, the pick arrives.
    screen.doc.screenSampler = [&](MarkDocument::ColorHandler handler) { deliver = std::move(handler); };
    screen.draw(MarkTool::pen, {10, 10}, {20, 20});
    screen.reset();
    screen.doc.beginColorSample(0.5);
    EXPECT_FALSE(screen.doc.samplingColor());
    EXPECT_EQ(screen.changes, 0);
    // Stops the test if no handler was handed over, because calling an empty std::function throws.
    ASSERT_TRUE(deliver);
    deliver(std::nullopt);  // cancelled
    EXPECT_EQ(screen.doc.color(), MarkColor::coral);
    EXPECT_EQ(screen.changes, 0);
    // The picked colour carries no opacity of its own for the mark; the 0.5 given to
    // beginColorSample is used. The pen mark is still selected, so it is recoloured along with the
    // document.
    deliver(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(screen.doc.color(), MarkColor(0x123456, 0.5));
    EXPECT_EQ(screen.doc.marks()[0].color, MarkColor(0x123456, 0.5));
    EXPECT_EQ(screen.changes, 1);

    // A pick that arrives after the document has gone changes nothing and does not crash.
    auto gone = std::make_unique<MarkDocument>(QSizeF(10, 10));
    // Lives outside the document, so the handler outlasts it and can be called after the document
    // is destroyed.
    MarkDocument::ColorHandler late;
    gone->screenSampler = [&](MarkDocument::ColorHandler handler) { late = std::move(handler); };
    gone->beginColorSample(1);
    gone.reset();
    late(QColor(Qt::red));
}

TEST(MarkDocument, AnnotateImageReadsMarksAndDraft) {
    QImage image(40, 40, QImage::Format_RGB32);
    // The factor 6 gives each pixel its own colour without overflowing a channel: the largest
    // value is 39 * 6 = 234.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) image.setPixel(x, y, qRgb(x * 6, y * 6, 0));
    // The canvas has the same size as the image, so one point is one pixel.
    MarkDocument doc(QSizeF(40, 40));
    doc.setTool(MarkTool::mosaic);
    doc.setBlockSize(8);
    doc.begin({0, 0});
    doc.extend({16, 16});
    // The draft mosaic shows in the preview only.
    const auto preview = annotateImage(image, doc, true);
    ASSERT_TRUE(preview.has_value());
    // With blocks of 8, pixel (1, 1) lies in the block covering 0 to 7 on each axis, and the whole
    // block takes the colour of the pixel at (4, 4).
    EXPECT_EQ(preview->pixel(1, 1), image.pixel(4, 4));
    const auto full = annotateImage(image, doc);
    ASSERT_TRUE(full.has_value());
    // Equal cache keys mean that the result still shares the input's pixel data: with only a draft
    // present, nothing was painted.
    EXPECT_EQ(full->cacheKey(), image.cacheKey());
    // Committing turns the draft into a mark, so the full render now pixelates the same block.
    doc.end();
    const auto committed = annotateImage(image, doc);
    ASSERT_TRUE(committed.has_value());
    EXPECT_EQ(committed->pixel(1, 1), image.pixel(4, 4));
}
