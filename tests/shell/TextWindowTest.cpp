// The editor's extract-text button opens a text window that shows and reads the image with
// only its non-empty mosaics burnt in.

#include "main/marks/AnnotateImage.h"
#include "main/marks/DrawingSurface.h"
#include "main/marks/MarkDocument.h"
#include "main/shell/Studio.h"
#include "main/text/TextRecognitionView.h"
#include "main/text/TextWindowParts.h"
#include "platform/core/WorkPool.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPainter>

using namespace pemblo;
using pemblo::test::waitUntil;

namespace {

// A picture with fine detail everywhere, so pixelation shows.
QImage stripes(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, ((x / 2 + y / 3) % 2) ? qRgb(250, 250, 250) : qRgb(20, 40, 60));
    return image;
}

void draw(MarkDocument& doc, MarkTool tool, QPointF a, QPointF b) {
    doc.setTool(tool);
    doc.begin(a);
    if (a != b) doc.extend(b);
    doc.end();
}

}  // namespace

TEST(TextWindowFromEditor, ShowsAndReadsOnlyTheImageWithItsMosaicsBurntIn) {
    test::TempHome home;
    Studio studio;
    const QImage original = stripes(240, 160);
    studio.edit(original, QStringLiteral("区域截图"), nullptr);
    ASSERT_EQ(studio.editorWindows().size(), 1u);
    QWidget* editor = studio.editorWindows().front().get();
    auto* surface = editor->findChild<DrawingSurface*>();
    ASSERT_TRUE(surface);
    MarkDocument& doc = surface->document();
    const QSizeF canvas = doc.visibleSize();
    // A pen stroke, a mosaic and a zero-width mosaic (which the document may drop).
    draw(doc, MarkTool::pen, {10, 10}, {canvas.width() - 10, 20});
    draw(doc, MarkTool::mosaic, {canvas.width() * 0.5, canvas.height() * 0.5},
         {canvas.width() * 0.9, canvas.height() * 0.9});
    draw(doc, MarkTool::mosaic, {20, 40}, {20, 90});
    ASSERT_GE(doc.marks().size(), 2u);

    auto* extract = editor->findChild<QAbstractButton*>(QStringLiteral("editorExtractText"));
    ASSERT_TRUE(extract);
    extract->click();
    ASSERT_EQ(studio.editorWindows().size(), 2u);
    auto* view = studio.editorWindows().back()->findChild<TextRecognitionView*>();
    ASSERT_TRUE(view);
    // The unmarked image never reaches the window: its pane waits for the prepared image.
    EXPECT_TRUE(view->preview()->image().isNull());
    ASSERT_TRUE(waitUntil([&] { return view->preparedImage().has_value(); }, 10000));

    const std::vector<Mark> mosaics = nonEmptyMosaics(doc.marks());
    ASSERT_EQ(mosaics.size(), 1u);
    const std::optional<QImage> expected = annotateImage(original, mosaics, canvas, true);
    ASSERT_TRUE(expected);
    EXPECT_EQ(view->preparedImage()->convertToFormat(QImage::Format_RGB32),
              expected->convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(view->preview()->image(), *view->preparedImage());
    // The pen is not drawn: the top rows are the original's.
    const QImage shown = view->preparedImage()->convertToFormat(QImage::Format_RGB32);
    for (int x = 0; x < original.width(); ++x) ASSERT_EQ(shown.pixel(x, 15), original.pixel(x, 15));
    // The mosaic's area is pixelated.
    int changed = 0;
    for (int y = original.height() * 6 / 10; y < original.height() * 8 / 10; ++y)
        for (int x = original.width() * 6 / 10; x < original.width() * 8 / 10; ++x)
            changed += shown.pixel(x, y) != original.pixel(x, y);
    EXPECT_GT(changed, 200);

    // The text window is independent of its editor.
    editor->close();
    ASSERT_TRUE(waitUntil([&] { return studio.editorWindows().size() == 1u; }));
    ASSERT_TRUE(waitUntil([&] { return !view->running(); }, 30000));
    workPool()->waitForDone(30000);
}
