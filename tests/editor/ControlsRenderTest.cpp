// Each control drawn offscreen in the states that look different, compared with reference
// pictures (references/*.png; PEMBLO_UPDATE_REFERENCES=1 writes them anew).

#include "EditorSupport.h"

#include "main/editor/EditorButtonStyles.h"
#include "main/editor/MarkButtonStyle.h"
#include "main/editor/MarkChoiceControl.h"
#include "main/editor/MarkColorControls.h"
#include "main/editor/MarkToolbar.h"
#include "main/library/QualityControl.h"
#include "main/library/ScreenshotExportPreset.h"
#include "main/library/VideoQuality.h"
#include "main/marks/MarkDocument.h"
#include "main/style/GlassButton.h"
#include "main/style/PopoverWindow.h"
#include "platform/core/Accessibility.h"
#include "platform/windows/Compositor.h"

#include <QEnterEvent>
#include <QHBoxLayout>

#include <QTest>

#include <gtest/gtest.h>

using namespace pemblo;
using namespace pemblo::test;

// One toolbar is drawn three times while only its document changes, so the pictures also show that
// the toolbar follows the document. The document is declared first and thus outlives the toolbar
// that refers to it.
TEST(ControlsRender, MarkToolbar) {
    MarkDocument document(QSizeF(400, 300));
    document.setCanSampleCanvas(true);
    MarkToolbar toolbar(document);
    toolbar.show();
    EXPECT_TRUE(matchesReference(render(toolbar), QStringLiteral("toolbar-empty")));
    drawMark(document, MarkTool::box, {10, 10}, {80, 60});
    // Colour and thickness are set after the box is drawn, so the picture shows the toolbar's
    // state once a mark exists.
    document.applyColor(MarkColor::blue);
    document.setThickness(7);
    EXPECT_TRUE(matchesReference(render(toolbar), QStringLiteral("toolbar-box-blue-thick")));
    document.setTool(MarkTool::mosaic);
    EXPECT_TRUE(matchesReference(render(toolbar), QStringLiteral("toolbar-mosaic")));

    // This document is never told that it can sample a canvas, which is the difference from the
    // first one that the picture has to show.
    MarkDocument screen(QSizeF(400, 300));
    MarkToolbar noCanvas(screen);
    noCanvas.show();
    // A free RGB value instead of one of the named colours, so the toolbar has to show a custom
    // colour.
    screen.applyColor(MarkColor(0x123456, 1));
    EXPECT_TRUE(matchesReference(render(noCanvas), QStringLiteral("toolbar-no-canvas-custom-colour")));
}

TEST(ControlsRender, OptionListAndColourPanel) {
    // Pretends that no compositor runs, so the popovers are drawn opaque whatever the machine has.
    // The override holds for the whole process until it is cleared with nullopt at the end.
    Compositor::overrideRunning(false);
    MarkDocument document(QSizeF(400, 300));
    document.setCanSampleCanvas(true);
    MarkToolbar toolbar(document);
    toolbar.show();
    toolbar.weightPicker()->open();
    // The popover is dereferenced for the picture, so it must exist once the list is open.
    ASSERT_NE(toolbar.weightPicker()->popover(), nullptr);
    // The key goes to the list inside the popover, not to the picker, and the picture is taken
    // after the list has handled it.
    QTest::keyClick(toolbar.weightPicker()->list(), Qt::Key_Down);
    EXPECT_TRUE(matchesReference(render(*toolbar.weightPicker()->popover()), QStringLiteral("weight-list-opaque")));
    // The list is closed before the colour panel opens, so the two popovers are never up together.
    toolbar.weightPicker()->closeList();

    toolbar.setShowColors(true);
    ASSERT_NE(toolbar.colorPopover(), nullptr);
    EXPECT_TRUE(matchesReference(render(*toolbar.colorPopover()), QStringLiteral("colour-panel-opaque")));
    toolbar.setShowColors(false);
    Compositor::overrideRunning(std::nullopt);
}

namespace {

// Widgets laid out in a row with room around them for shadows.
struct Sheet {
    // The layout is built on the widget and belongs to it, so the plain pointer needs no delete.
    // The background gets a fixed colour and is filled by the widget itself, which keeps the
    // desktop's theme out of the pictures.
    Sheet() {
        layout = new QHBoxLayout(&widget);
        layout->setContentsMargins(18, 18, 18, 26);
        layout->setSpacing(18);
        QPalette pal = widget.palette();
        pal.setColor(QPalette::Window, QColor(0xF2, 0xF6, 0xEC));
        widget.setPalette(pal);
        widget.setAutoFillBackground(true);
    }
    // Hands back the pointer with its own type, so a control can be created, added and configured
    // in one go. Adding it to the layout makes it a child of the sheet's widget, which deletes it.
    template <class W>
    W* add(W* w) {
        layout->addWidget(w);
        return w;
    }
    QWidget widget;
    QHBoxLayout* layout;
};

// Sends the enter event directly, since no real pointer comes over the widget, then a move to the
// same place so that the widget also learns where the pointer is. The widget must be shown and
// laid out first, or its global position means nothing.
void hoverAt(QWidget* w, QPointF at) {
    QEnterEvent enter(at, w->mapToGlobal(at), w->mapToGlobal(at));
    QCoreApplication::sendEvent(w, &enter);
    QTest::mouseMove(w, at.toPoint());
}

}  // namespace

TEST(ControlsRender, GlassButtonStates) {
    // Motion is forced on so that the machine's own setting does not decide whether the buttons
    // animate.
    Accessibility::overrideReduceMotion(false);
    Sheet sheet;
    auto button = [&](const QString& text, GlassTone tone) {
        auto* b = sheet.add(new GlassButton(text));
        b->setGlassStyle({tone, 18, true});
        b->setFixedSize(96, 40);
        return b;
    };
    button(QStringLiteral("Normal"), GlassTone::clear);
    GlassButton* hovered = button(QStringLiteral("Hover"), GlassTone::clear);
    GlassButton* pressed = button(QStringLiteral("Pressed"), GlassTone::clear);
    button(QStringLiteral("Disabled"), GlassTone::clear)->setEnabled(false);
    button(QStringLiteral("Selected"), GlassTone::selected);
    button(QStringLiteral("Accent"), GlassTone::accent)->setSymbol(QStringLiteral("checkmark"), 14);
    button(QStringLiteral("Stop"), GlassTone::stop)->setSymbol(QStringLiteral("stop.circle"), 14);
    button(QStringLiteral("Dark"), GlassTone::dark);
    sheet.widget.show();
    // Off the centre of the 96 by 40 button, up and to the right, so anything drawn at the
    // pointer's place shows up as off-centre. The press on the next button is at its exact centre,
    // 48,20.
    hoverAt(hovered, QPointF(70, 10));
    // The button stays down while the picture is taken and is released only afterwards.
    QTest::mousePress(pressed, Qt::LeftButton, {}, QPoint(48, 20));
    // Lets the hover and press animations come to rest, because a picture taken halfway would
    // differ from run to run.
    QTest::qWait(700);
    EXPECT_TRUE(matchesReference(render(sheet.widget), QStringLiteral("glass-buttons")));
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, QPoint(48, 20));

    // Reduce Transparency: solid bases, no glare.
    Accessibility::overrideReduceTransparency(true);
    Sheet solid;
    // Goes through all the tones there are, so adding one widens the sheet and calls for a new
    // reference picture.
    for (GlassTone tone : GlassTone::allCases()) {
        auto* b = solid.add(new GlassButton(QStringLiteral("Solid")));
        b->setGlassStyle({tone, 18, true});
        b->setFixedSize(96, 40);
    }
    solid.widget.show();
    EXPECT_TRUE(matchesReference(render(solid.widget), QStringLiteral("glass-buttons-solid")));
    // Both overrides outlive this test unless they are cleared, and would change how later ones
    // draw.
    Accessibility::overrideReduceTransparency(std::nullopt);
    Accessibility::overrideReduceMotion(std::nullopt);
}

TEST(ControlsRender, QualityControlAndItsList) {
    // As for the option list above, the popover is drawn as if no compositor ran.
    Compositor::overrideRunning(false);
    Sheet sheet;
    QualityControl* picker = sheet.add(QualityControl::make<ScreenshotExportPreset>(
        QString::fromUtf8("截图导出画质"), QStringLiteral("screenshot-quality"), ScreenshotExportPreset::balanced,
        nullptr));
    picker->setFixedWidth(260);
    // A second kind of choice in the same control, so the picture covers both value types as well
    // as the disabled look.
    QualityControl* disabled = sheet.add(QualityControl::make<VideoQuality>(
        QString::fromUtf8("录屏画质"), QStringLiteral("recording-quality"), VideoQuality::original, nullptr));
    disabled->setFixedWidth(260);
    disabled->setEnabled(false);
    sheet.widget.show();
    EXPECT_TRUE(matchesReference(render(sheet.widget), QStringLiteral("quality-controls")));
    picker->open();
    ASSERT_NE(picker->popover(), nullptr);
    // Moves within the open list before the picture, starting from the balanced preset the control
    // was made with.
    QTest::keyClick(picker->list(), Qt::Key_Up);
    EXPECT_TRUE(matchesReference(render(*picker->popover()), QStringLiteral("quality-list-opaque")));
    picker->closeList();
    Compositor::overrideRunning(std::nullopt);
}

TEST(ControlsRender, EditorButtons) {
    Sheet sheet;
    // The four copy buttons share text and size, so what differs between them in the picture is
    // their state alone.
    auto* copy = sheet.add(new CopyImageButton(QString::fromUtf8("复制")));
    copy->setFixedSize(54, 34);
    auto* copyHover = sheet.add(new CopyImageButton(QString::fromUtf8("复制")));
    copyHover->setFixedSize(54, 34);
    auto* copyPressed = sheet.add(new CopyImageButton(QString::fromUtf8("复制")));
    copyPressed->setFixedSize(54, 34);
    auto* copyDisabled = sheet.add(new CopyImageButton(QString::fromUtf8("复制")));
    copyDisabled->setFixedSize(54, 34);
    copyDisabled->setEnabled(false);
    auto* extract = sheet.add(new ExtractTextButton(QString::fromUtf8("提取文字"), QStringLiteral("text.viewfinder")));
    auto* extractHover =
        sheet.add(new ExtractTextButton(QString::fromUtf8("提取文字"), QStringLiteral("text.viewfinder")));
    auto* extractDark =
        sheet.add(new ExtractTextButton(QString::fromUtf8("提取文字"), QStringLiteral("text.viewfinder")));
    // Only this button gets a dark window colour while the sheet stays light. It has to judge by
    // its own palette, which dark() confirms below.
    QPalette dark = extractDark->palette();
    dark.setColor(QPalette::Window, QColor(0x17, 0x26, 0x1B));
    extractDark->setPalette(dark);
    auto* mark = sheet.add(new MarkButton(QStringLiteral("pencil"), QSize(31, 32)));
    auto* markSelected = sheet.add(new MarkButton(QStringLiteral("pencil"), QSize(31, 32)));
    markSelected->setSelected(true);
    auto* markPressed = sheet.add(new MarkButton(QStringLiteral("pencil"), QSize(31, 32)));
    auto* markDisabled = sheet.add(new MarkButton(QStringLiteral("eraser"), QSize(31, 32)));
    markDisabled->setEnabled(false);
    // Shown before any event is sent, because hoverAt() maps positions to the screen and needs the
    // finished layout.
    sheet.widget.show();
    hoverAt(copyHover, QPointF(20, 10));
    // 27,17 is the centre of the 54 by 34 button, as 15,16 is of the 31 by 32 one further down.
    QTest::mousePress(copyPressed, Qt::LeftButton, {}, QPoint(27, 17));
    hoverAt(extractHover, QPointF(20, 10));
    QTest::mousePress(markPressed, Qt::LeftButton, {}, QPoint(15, 16));
    // Checked before the picture, so a hover event that never arrived shows up as such and not
    // only as a differing image.
    EXPECT_TRUE(copyHover->hovered());
    EXPECT_TRUE(extractDark->dark());
    EXPECT_EQ(ExtractTextButtonStyle::tint(true), (Rgba{0.74, 0.87, 0.65, 1}));
    // The style functions are asked directly for exact values, which a picture comparison would
    // not name when they change. The first argument says whether the button is enabled, the second
    // whether the pointer is over it.
    EXPECT_EQ(CopyImageButtonStyle::colors(true, true, false).fill, palette::deskSprout);
    // A disabled copy button under the pointer keeps the resting colours.
    EXPECT_EQ(CopyImageButtonStyle::colors(false, true, false).fill, palette::deskPaper);
    EXPECT_EQ(ExtractTextButtonStyle::fillOpacity(true, true), 0.25);
    EXPECT_EQ(ExtractTextButtonStyle::borderOpacity(true), 0.38);
    EXPECT_TRUE(matchesReference(render(sheet.widget), QStringLiteral("editor-buttons")));
    // Both presses are let go after the picture, so no button is destroyed while it is still held
    // down.
    QTest::mouseRelease(copyPressed, Qt::LeftButton, {}, QPoint(27, 17));
    QTest::mouseRelease(markPressed, Qt::LeftButton, {}, QPoint(15, 16));
    (void)copy;
    (void)extract;
    (void)mark;
}
