// Each control drawn offscreen in the states that look different, compared with reference
// pictures (references/*.png; PEMBLO_UPDATE_REFERENCES=1 writes them anew).

#include "EditorSupport.h"

#include "main/editor/MarkButtonStyle.h"
#include "main/editor/MarkChoiceControl.h"
#include "main/editor/MarkColorControls.h"
#include "main/editor/MarkToolbar.h"
#include "main/marks/MarkDocument.h"
#include "main/style/PopoverWindow.h"
#include "platform/windows/Compositor.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace pemblo;
using namespace pemblo::test;

TEST(ControlsRender, MarkToolbar) {
    MarkDocument document(QSizeF(400, 300));
    document.setCanSampleCanvas(true);
    MarkToolbar toolbar(document);
    toolbar.show();
    EXPECT_TRUE(matchesReference(render(toolbar), QStringLiteral("toolbar-empty")));
    drawMark(document, MarkTool::box, {10, 10}, {80, 60});
    document.applyColor(MarkColor::blue);
    document.setThickness(7);
    EXPECT_TRUE(matchesReference(render(toolbar), QStringLiteral("toolbar-box-blue-thick")));
    document.setTool(MarkTool::mosaic);
    EXPECT_TRUE(matchesReference(render(toolbar), QStringLiteral("toolbar-mosaic")));

    MarkDocument screen(QSizeF(400, 300));
    MarkToolbar noCanvas(screen);
    noCanvas.show();
    screen.applyColor(MarkColor(0x123456, 1));
    EXPECT_TRUE(matchesReference(render(noCanvas), QStringLiteral("toolbar-no-canvas-custom-colour")));
}

TEST(ControlsRender, OptionListAndColourPanel) {
    Compositor::overrideRunning(false);
    MarkDocument document(QSizeF(400, 300));
    document.setCanSampleCanvas(true);
    MarkToolbar toolbar(document);
    toolbar.show();
    toolbar.weightPicker()->open();
    ASSERT_NE(toolbar.weightPicker()->popover(), nullptr);
    QTest::keyClick(toolbar.weightPicker()->list(), Qt::Key_Down);
    EXPECT_TRUE(matchesReference(render(*toolbar.weightPicker()->popover()), QStringLiteral("weight-list-opaque")));
    toolbar.weightPicker()->closeList();

    toolbar.setShowColors(true);
    ASSERT_NE(toolbar.colorPopover(), nullptr);
    EXPECT_TRUE(matchesReference(render(*toolbar.colorPopover()), QStringLiteral("colour-panel-opaque")));
    toolbar.setShowColors(false);
    Compositor::overrideRunning(std::nullopt);
}
