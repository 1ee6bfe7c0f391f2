/*
 * Checks the mark toolbar and its drop-down pickers against a real document. Control runs both
 * ways: clicks on tools, swatches, pickers and history buttons edit the document, and changes made
 * to the document directly must show up in the toolbar at once. What is shown also depends on the
 * selected mark and on whether the document can sample its canvas. The drawing helpers leave the
 * new mark selected, and many steps rely on that.
 */
#include "EditorSupport.h"

#include "main/editor/MarkButtonStyle.h"
#include "main/editor/MarkChoiceControl.h"
#include "main/editor/MarkColorControls.h"
#include "main/editor/MarkToolbar.h"
#include "main/editor/MarkWeight.h"
#include "main/library/OptionList.h"
#include "main/marks/MarkDocument.h"
#include "main/style/PopoverWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pemblo;
using namespace pemblo::test;

namespace {

// Couples a document with a shown toolbar. Whether the canvas can be sampled is set before the
// toolbar is built, so the toolbar starts in the state under test.
struct Fixture {
    explicit Fixture(bool canvas) : document(QSizeF(400, 300)) {
        document.setCanSampleCanvas(canvas);
        toolbar = std::make_unique<MarkToolbar>(document);
        toolbar->show();
    }
    ~Fixture() {
        // Popovers belong to the toolbar's buttons.
        toolbar.reset();
    }
    // Counts the tool buttons not hidden within the toolbar. Visibility is asked relative to the
    // toolbar, so the answer does not depend on the window being on screen.
    int visibleTools() const {
        int n = 0;
        for (MarkTool t : MarkTool::allCases()) n += toolbar->toolButton(t)->isVisibleTo(toolbar.get());
        return n;
    }
    // Gives the index of the first checked swatch, or nothing when the current colour is none of
    // the presets.
    std::optional<std::size_t> ringedSwatch() const {
        for (std::size_t i = 0; i < MarkColor::allCases().size(); ++i)
            if (toolbar->swatch(i)->isChecked()) return i;
        return std::nullopt;
    }
    // Declared before the toolbar, so it is built first and destroyed last; the toolbar works on
    // this very object for its whole life.
    MarkDocument document;
    std::unique_ptr<MarkToolbar> toolbar;
};

}  // namespace

TEST(MarkWeight, RawValuesAndTheWeightOfAThickness) {
    EXPECT_EQ(MarkWeight(MarkWeight::thin).rawValue(), 2.5);
    EXPECT_EQ(MarkWeight(MarkWeight::medium).rawValue(), 4);
    EXPECT_EQ(MarkWeight(MarkWeight::thick).rawValue(), 7);
    // The raw value has to match exactly; there is no tolerance.
    EXPECT_EQ(MarkWeight::fromRawValue(4.0001), std::nullopt);
    struct Row {
        double thickness;
        MarkWeight::Value shown;
    };
    // A thickness other than exactly 2.5 or 7 is shown as medium. That includes 2.4, although thin
    // is nearer, so the weight picker can show a row for whatever thickness is set.
    for (const Row r : {Row{2.5, MarkWeight::thin}, Row{7, MarkWeight::thick}, Row{4, MarkWeight::medium},
                        Row{5, MarkWeight::medium}, Row{2.4, MarkWeight::medium}})
        EXPECT_EQ(MarkWeight::of(r.thickness).value(), r.shown) << r.thickness;
    EXPECT_EQ(MarkWeight(MarkWeight::thick).title(), QString::fromUtf8("粗"));
}

TEST(MarkToolbar, WhatShowsForEachDocumentState) {
    struct Row {
        const char* what;
        bool canvas;
        std::function<void(MarkDocument&)> setUp;
        int tools;
        MarkTool::Value selectedTool;
        bool blockSize;
        bool history;
    };
    // The block size is offered while the mosaic tool is active or a mosaic is selected, whatever
    // the tool. In the fifth row the select tool is active, but the point (40, 30) lies inside the
    // mosaic drawn from (10, 10) to (80, 60). In the sixth the new pen stroke has taken over the
    // selection, so the colours are back.
    const Row rows[] = {
        {"new, with canvas", true, [](MarkDocument&) {}, 7, MarkTool::arrow, false, false},
        {"new, without canvas", false, [](MarkDocument&) {}, 6, MarkTool::arrow, false, false},
        {"mosaic tool", true, [](MarkDocument& d) { d.setTool(MarkTool::mosaic); }, 7, MarkTool::mosaic, true, false},
        {"mosaic drawn (selected)", true,
         [](MarkDocument& d) {
             drawMark(d, MarkTool::mosaic, {10, 10}, {80, 60});
         },
         7, MarkTool::mosaic, true, true},
        {"mosaic selected with the select tool", true,
         [](MarkDocument& d) {
             drawMark(d, MarkTool::mosaic, {10, 10}, {80, 60});
             selectAt(d, {40, 30});
         },
         7, MarkTool::select, true, true},
        {"pen stroke after a mosaic", true,
         [](MarkDocument& d) {
             drawMark(d, MarkTool::mosaic, {10, 10}, {80, 60});
             drawMark(d, MarkTool::pen, {100, 100}, {150, 120});
         },
         7, MarkTool::pen, false, true},
        {"box without canvas", false,
         [](MarkDocument& d) {
             drawMark(d, MarkTool::box, {10, 10}, {80, 60});
         },
         6, MarkTool::box, false, true},
    };
    for (const Row& r : rows) {
        Fixture f(r.canvas);
        // The toolbar exists already when the set-up runs, so the checks below also prove that it
        // follows later changes of the document.
        r.setUp(f.document);
        EXPECT_EQ(f.visibleTools(), r.tools) << r.what;
        EXPECT_EQ(f.toolbar->toolButton(MarkTool::mosaic)->isVisibleTo(f.toolbar.get()), r.canvas) << r.what;
        for (MarkTool t : MarkTool::allCases())
            EXPECT_EQ(f.toolbar->toolButton(t)->selected(), t == r.selectedTool) << r.what << " " << t.value();
        EXPECT_EQ(f.toolbar->blockSizePicker()->isVisibleTo(f.toolbar.get()), r.blockSize) << r.what;
        // The colour button and the block size picker exclude each other: a mosaic has a block
        // size in place of a colour.
        EXPECT_EQ(f.toolbar->moreColorsButton()->isVisibleTo(f.toolbar.get()), !r.blockSize) << r.what;
        EXPECT_EQ(f.toolbar->undoButton()->isEnabled(), r.history) << r.what;
        EXPECT_EQ(f.toolbar->clearButton()->isEnabled(), r.history) << r.what;
    }
}

TEST(MarkToolbar, TitlesAndIdentifiers) {
    Fixture f(true);
    EXPECT_EQ(f.toolbar->toolButton(MarkTool::highlight)->toolTip(), QString::fromUtf8("高亮"));
    EXPECT_EQ(f.toolbar->toolButton(MarkTool::mosaic)->accessibleName(), QString::fromUtf8("马赛克"));
    EXPECT_EQ(f.toolbar->swatch(2)->accessibleName(), QString::fromUtf8("蓝色"));
    EXPECT_EQ(f.toolbar->moreColorsButton()->toolTip(), QString::fromUtf8("更多颜色"));
    EXPECT_EQ(f.toolbar->undoButton()->toolTip(), QString::fromUtf8("撤销"));
    EXPECT_EQ(f.toolbar->clearButton()->accessibleName(), QString::fromUtf8("清除标记"));
    EXPECT_EQ(f.toolbar->weightPicker()->objectName(), QStringLiteral("annotation-weight"));
    EXPECT_EQ(f.toolbar->weightPicker()->accessibleName(), QString::fromUtf8("线条粗细或文字大小"));
    EXPECT_EQ(f.toolbar->blockSizePicker()->objectName(), QStringLiteral("mosaic-block-size"));
    EXPECT_EQ(f.toolbar->blockSizePicker()->size(), QSize(64, 32));
    EXPECT_EQ(f.toolbar->weightPicker()->size(), QSize(35, 32));
    // A new document starts with a block size of 16, and the value is exposed as text with its
    // unit for accessibility.
    EXPECT_EQ(f.toolbar->blockSizePicker()->property("accessibilityValue").toString(), QStringLiteral("16 px"));
}

TEST(MarkToolbar, ToolsSwatchesAndHistoryEditTheDocument) {
    Fixture f(true);
    QTest::mouseClick(f.toolbar->toolButton(MarkTool::pen), Qt::LeftButton);
    EXPECT_EQ(f.document.tool(), MarkTool::pen);
    EXPECT_TRUE(f.toolbar->toolButton(MarkTool::pen)->isChecked());
    // Choosing the current tool again changes nothing.
    QTest::mouseClick(f.toolbar->toolButton(MarkTool::pen), Qt::LeftButton);
    EXPECT_EQ(f.document.tool(), MarkTool::pen);
    // A plain checkable button would be unchecked by its second click, which would leave the
    // toolbar without a marked tool.
    EXPECT_TRUE(f.toolbar->toolButton(MarkTool::pen)->isChecked());

    // With a box selected, the blue swatch recolours it; undo brings the old colour and ring back.
    drawMark(f.document, MarkTool::box, {10, 10}, {80, 60});
    // The box was drawn in the document's starting colour, the first preset.
    EXPECT_EQ(f.ringedSwatch(), 0u);
    QTest::mouseClick(f.toolbar->swatch(2), Qt::LeftButton);
    // With a mark selected the swatch changes that mark, and the ring follows. Undo below restores
    // the mark's colour and has to move the ring back as well, so the ring cannot simply remember
    // the last click.
    EXPECT_EQ(f.document.marks()[0].color, MarkColor::blue);
    EXPECT_EQ(f.ringedSwatch(), 2u);
    EXPECT_FALSE(f.toolbar->moreColorsButton()->selected());
    QTest::mouseClick(f.toolbar->undoButton(), Qt::LeftButton);
    EXPECT_EQ(f.document.marks()[0].color, MarkColor::coral);
    EXPECT_EQ(f.ringedSwatch(), 0u);

    // A preset at another opacity is no preset: no ring, the more-colours button lights up.
    f.document.applyColor(MarkColor(MarkColor::blue.rgb(), 0.5));
    EXPECT_EQ(f.ringedSwatch(), std::nullopt);
    EXPECT_TRUE(f.toolbar->moreColorsButton()->selected());

    QTest::mouseClick(f.toolbar->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(f.document.marks().empty());
    // Clearing empties the history along with the marks, so it cannot be undone from here.
    EXPECT_FALSE(f.toolbar->undoButton()->isEnabled());
    EXPECT_FALSE(f.toolbar->clearButton()->isEnabled());
}

TEST(MarkToolbar, BlockSizePickerChangesNewAndSelectedMosaics) {
    Fixture f(true);
    QTest::mouseClick(f.toolbar->toolButton(MarkTool::mosaic), Qt::LeftButton);
    MarkChoiceControl* picker = f.toolbar->blockSizePicker();
    EXPECT_EQ(picker->property("accessibilityValue").toString(), QStringLiteral("16 px"));
    picker->open();
    ASSERT_NE(picker->list(), nullptr);
    // The choices are 8, 16 and 32, so the starting value of 16 is row 1 and the call below picks
    // 32.
    EXPECT_EQ(picker->list()->focused(), 1);
    picker->list()->choose(2);
    EXPECT_FALSE(picker->expanded());
    EXPECT_EQ(f.document.blockSize(), 32);

    // A selected mosaic of block size 8 shows 8 px; choosing 32 changes it, undo brings 8 back.
    f.document.applyBlockSize(8);
    drawMark(f.document, MarkTool::mosaic, {10, 10}, {80, 60});
    // The pen stroke takes the selection away from the mosaic. Without it, selecting the mosaic
    // again below would prove nothing.
    drawMark(f.document, MarkTool::pen, {100, 100}, {150, 120});
    EXPECT_FALSE(f.toolbar->showsBlockSize());
    selectAt(f.document, {40, 30});
    ASSERT_TRUE(f.toolbar->showsBlockSize());
    // The picker shows the block size of the selected mark, and choosing a row writes to that mark
    // as one undoable step.
    EXPECT_EQ(picker->property("accessibilityValue").toString(), QStringLiteral("8 px"));
    picker->open();
    picker->list()->choose(2);
    EXPECT_EQ(f.document.marks()[0].blockSize, 32);
    f.document.undo();
    EXPECT_EQ(f.document.marks()[0].blockSize, 8);
    EXPECT_EQ(picker->property("accessibilityValue").toString(), QStringLiteral("8 px"));
}

TEST(MarkChoiceControl, KeyboardMovesFocusWithoutWrappingAndChooses) {
    Fixture f(true);
    f.document.setThickness(4);
    MarkChoiceControl* picker = f.toolbar->weightPicker();
    QTest::mouseClick(picker, Qt::LeftButton);
    ASSERT_TRUE(picker->expanded());
    EXPECT_TRUE(picker->selected());
    OptionList* list = picker->list();
    ASSERT_NE(list, nullptr);
    // Thickness 4 is medium, the second of three rows. Focus is the row the keys move, selection
    // the row that matches the document; both start at 1.
    EXPECT_EQ(list->focused(), 1);
    EXPECT_EQ(list->selected(), 1);
    EXPECT_GE(list->width(), 136);
    struct Step {
        Qt::Key key;
        int focused;
    };
    // From row 1 the focus goes 2, 2, 2, 1, 0, 0, 0: it stops at both ends, and Left and Right do
    // nothing. The selected row stays 1 throughout, since moving the focus writes nothing to the
    // document.
    for (const Step s : {Step{Qt::Key_Down, 2}, Step{Qt::Key_Down, 2}, Step{Qt::Key_Left, 2}, Step{Qt::Key_Up, 1},
                         Step{Qt::Key_Up, 0}, Step{Qt::Key_Up, 0}, Step{Qt::Key_Right, 0}}) {
        QTest::keyClick(list, s.key);
        EXPECT_EQ(list->focused(), s.focused) << s.key;
        EXPECT_EQ(list->selected(), 1);
        EXPECT_TRUE(list->row(1)->selectedRow());
    }
    EXPECT_EQ(f.document.thickness(), 4);
    // Escape closes without a change; the button loses its accent look.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(picker->expanded());
    EXPECT_FALSE(picker->selected());
    EXPECT_EQ(f.document.thickness(), 4);

    // Reopening starts at the current value; Return chooses the focused row.
    f.document.setThickness(5);
    picker->open();
    // A thickness of 5 is no option of its own but counts as medium, so the focus starts on row 1.
    // One step up is thin, and Return writes its 2.5.
    EXPECT_EQ(picker->list()->focused(), 1);
    QTest::keyClick(picker->list(), Qt::Key_Up);
    QTest::keyClick(picker->list(), Qt::Key_Return);
    EXPECT_FALSE(picker->expanded());
    EXPECT_EQ(f.document.thickness(), 2.5);
    // Choosing the current value again writes it and closes the list.
    picker->open();
    // The list opens on the thin row this time, so Space confirms the value already set.
    QTest::keyClick(picker->list(), Qt::Key_Space);
    EXPECT_FALSE(picker->expanded());
    EXPECT_EQ(f.document.thickness(), 2.5);
    // Medium sets exactly 4.
    picker->open();
    picker->list()->choose(1);
    // The row writes its own raw value, never a thickness such as the 5 that was shown as medium
    // before.
    EXPECT_EQ(f.document.thickness(), 4);
}

// Builds a picker outside the toolbar, on a local value that its callbacks read and write by
// reference; the value is declared first so that it outlives the picker. Since 12 is not among 8,
// 16 and 32, no row is selected or focused and the Down key has no row to start from. Choosing a
// row directly still works and writes 8.
TEST(MarkChoiceControl, ValueOutsideTheOptionsHasNoRowAndNoFocus) {
    std::int64_t value = 12;
    std::unique_ptr<MarkChoiceControl> picker(MarkChoiceControl::make<std::int64_t>(
        QStringLiteral("Size"), QStringLiteral("size"), {8, 16, 32}, [&] { return value; },
        [&](std::int64_t v) { value = v; }, [](std::int64_t v) { return QString::number(v); }, true,
        [](QPainter&, const QRectF&, const std::int64_t&, double, const QColor&) {}));
    picker->show();
    picker->open();
    OptionList* list = picker->list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selected(), std::nullopt);
    EXPECT_EQ(list->focused(), std::nullopt);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->focused(), std::nullopt);
    list->choose(0);
    EXPECT_EQ(value, 8);
}

TEST(MarkToolbar, MoreColoursAppliesAndSamples) {
    Fixture f(true);
    f.toolbar->setShowColors(true);
    ASSERT_TRUE(f.toolbar->showColors());
    EXPECT_TRUE(f.toolbar->moreColorsButton()->selected());
    auto* panel = f.toolbar->colorPopover()->findChild<MarkColorControls*>();
    ASSERT_NE(panel, nullptr);
    // The panel opens with the document's current colour, the coral preset. The same holds further
    // down, where it opens with the colour and opacity applied before.
    EXPECT_EQ(panel->hex(), QStringLiteral("#F74557"));
    panel->typeHex(QStringLiteral("123456"));
    panel->setOpacity(0.5);
    panel->pressApply();
    EXPECT_FALSE(f.toolbar->showColors());
    EXPECT_EQ(f.document.color(), MarkColor(0x123456, 0.5));
    // The new colour matches no preset, so no swatch is ringed and the button stays lit after the
    // popover has closed.
    EXPECT_EQ(f.ringedSwatch(), std::nullopt);
    EXPECT_TRUE(f.toolbar->moreColorsButton()->selected());

    // The eyedropper with a canvas closes the popover and arms canvas sampling.
    f.toolbar->setShowColors(true);
    // The panel is looked up again after each opening, because the pointer from the last one may
    // not outlive its popover.
    panel = f.toolbar->colorPopover()->findChild<MarkColorControls*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->hex(), QStringLiteral("#123456"));
    EXPECT_DOUBLE_EQ(panel->opacity(), 0.5);
    panel->setOpacity(0.75);
    panel->pressSample();
    EXPECT_FALSE(f.toolbar->showColors());
    EXPECT_TRUE(f.document.samplingColor());
    EXPECT_EQ(f.toolbar->moreColorsButton()->symbol(), QStringLiteral("eyedropper"));
    // While sampling is armed the tooltip turns into an instruction, but the accessible name stays
    // the same, so assistive tools still find the button.
    EXPECT_EQ(f.toolbar->moreColorsButton()->toolTip(), QString::fromUtf8("点击截图吸取颜色，按 Esc 取消"));
    EXPECT_EQ(f.toolbar->moreColorsButton()->accessibleName(), QString::fromUtf8("更多颜色"));
    // The opacity is kept in the document until a pixel is clicked, because the panel it was set
    // on has closed by then.
    EXPECT_DOUBLE_EQ(f.document.sampleOpacity(), 0.75);
    f.document.setSamplingColor(false);
    EXPECT_EQ(f.toolbar->moreColorsButton()->symbol(), QStringLiteral("paintpalette"));

    // Dismissing without a choice changes nothing.
    f.toolbar->setShowColors(true);
    f.toolbar->colorPopover()->close();
    // The popover was closed directly and not through the toolbar, yet the toolbar's own flag has
    // to follow, or the next opening would be taken for no change.
    EXPECT_FALSE(f.toolbar->showColors());
    EXPECT_EQ(f.document.color(), MarkColor(0x123456, 0.5));
}

TEST(MarkToolbar, WithoutACanvasTheEyedropperSamplesTheScreen) {
    Fixture f(false);
    MarkDocument::ColorHandler pending;
    // Stands in for the screen picker: it keeps the handler instead of calling it, so the test can
    // deliver a colour later, as a user would.
    f.document.screenSampler = [&](MarkDocument::ColorHandler h) { pending = std::move(h); };
    f.toolbar->setShowColors(true);
    auto* panel = f.toolbar->colorPopover()->findChild<MarkColorControls*>();
    ASSERT_NE(panel, nullptr);
    panel->setOpacity(0.4);
    panel->pressSample();
    EXPECT_FALSE(f.toolbar->showColors());
    EXPECT_FALSE(f.document.samplingColor());
    EXPECT_EQ(f.toolbar->moreColorsButton()->symbol(), QStringLiteral("paintpalette"));
    ASSERT_TRUE(pending);
    pending(QColor(0x10, 0x20, 0x30));
    // The sampler supplies a bare colour, and the handler adds the 0.4 set on the panel before it
    // closed.
    EXPECT_EQ(f.document.color(), MarkColor(0x102030, 0.4));
}
