#include "main/marks/AnnotateImage.h"
#include "main/marks/DrawingSurface.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pemblo;

namespace {

// Records the keys that reach it, so a test can tell whether the surface passed one on.
class Host : public QWidget {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

// A surface in a shown host window over an optional image, redrawn on every change.
struct Canvas {
    Host host;
    MarkDocument doc;
    std::unique_ptr<DrawingSurface> surface;
    int changes = 0;

    explicit Canvas(QSizeF size, std::optional<QImage> image = std::nullopt) : doc(size) {
        surface = std::make_unique<DrawingSurface>(doc, std::move(image), &host);
        doc.onChange = [this] {
            ++changes;
            surface->update();
        };
        host.resize(surface->size().expandedTo(QSize(10, 10)));
        host.show();
    }

    // Pointer positions are given in canvas points and converted with the surface's zoom.
    QPoint at(QPointF canvas) const { return (canvas * surface->zoom()).toPoint(); }
    void press(QPointF p) { QTest::mousePress(surface.get(), Qt::LeftButton, {}, at(p)); }
    void move(QPointF p) { QTest::mouseMove(surface.get(), at(p)); }
    void release(QPointF p) { QTest::mouseRelease(surface.get(), Qt::LeftButton, {}, at(p)); }
    void drag(std::initializer_list<QPointF> path) {
        auto it = path.begin();
        press(*it);
        for (++it; it != path.end(); ++it) move(*it);
        release(*(path.end() - 1));
    }
};

// Unique colour per pixel: r = x % 256, g = y % 256, b = x / 256.
QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, x / 256));
    return image;
}

}  // namespace

TEST(DrawingSurface, SizeAndCanvasSampling) {
    Canvas withImage(QSizeF(300, 200), gradient(600, 400));
    EXPECT_TRUE(withImage.doc.canSampleCanvas());
    EXPECT_EQ(withImage.surface->size(), QSize(300, 200));
    withImage.surface->setZoom(2);
    EXPECT_EQ(withImage.surface->size(), QSize(600, 400));

    Canvas live(QSizeF(300, 200));
    EXPECT_FALSE(live.doc.canSampleCanvas());
    EXPECT_FALSE(live.surface->backgroundImage().has_value());
}

TEST(DrawingSurface, DrawsEveryTool) {
    struct Row {
        MarkTool tool;
        std::size_t points;
    };
    const Row rows[] = {
        {MarkTool::pen, 4}, {MarkTool::highlight, 4}, {MarkTool::arrow, 2}, {MarkTool::box, 2}, {MarkTool::mosaic, 2}};
    for (const auto& r : rows) {
        Canvas c(QSizeF(200, 100), gradient(200, 100));
        c.doc.setTool(r.tool);
        c.press({10, 10});
        c.move({30, 20});
        ASSERT_TRUE(c.doc.draft().has_value()) << r.tool.rawValue().toStdString();
        c.move({40, 30});
        c.release({50, 40});
        ASSERT_EQ(c.doc.marks().size(), 1u) << r.tool.rawValue().toStdString();
        const Mark& m = c.doc.marks()[0];
        EXPECT_EQ(m.tool(), r.tool);
        EXPECT_EQ(m.points.size(), r.points) << r.tool.rawValue().toStdString();
        EXPECT_EQ(m.points.front(), QPointF(10, 10));
        EXPECT_EQ(m.points.back(), QPointF(50, 40));  // the release position counts
        EXPECT_EQ(c.doc.selection(), 0);
    }

    // The select tool on empty canvas deselects and starts nothing.
    Canvas c(QSizeF(200, 100));
    c.drag({{10, 10}, {60, 60}});
    ASSERT_EQ(c.doc.selection(), 0);
    c.doc.setTool(MarkTool::select);
    c.drag({{150, 20}, {170, 40}});
    EXPECT_EQ(c.doc.marks().size(), 1u);
    EXPECT_FALSE(c.doc.selection().has_value());
    EXPECT_FALSE(c.doc.draft().has_value());
}

TEST(DrawingSurface, DragsOutsideTheViewStopAtItsEdges) {
    Canvas c(QSizeF(200, 100));
    c.doc.setTool(MarkTool::pen);
    c.drag({{10, 10}, {-40, 50}, {80, 500}, {500, -20}});
    ASSERT_EQ(c.doc.marks().size(), 1u);
    const auto& p = c.doc.marks()[0].points;
    EXPECT_EQ(p[1], QPointF(0, 50));
    EXPECT_EQ(p[2], QPointF(80, 100));
    EXPECT_EQ(p[3], QPointF(200, 0));
}

TEST(DrawingSurface, MovesAndReshapesMarks) {
    Canvas c(QSizeF(200, 100));
    c.doc.setTool(MarkTool::box);
    c.drag({{20, 20}, {80, 60}});
    // Its bottom-right handle reshapes it.
    c.drag({{81, 61}, {100, 90}});
    EXPECT_EQ(c.doc.marks()[0].points, (std::vector<QPointF>{{20, 20}, {99, 89}}));
    // Its inside moves it (a selected box is grabbed anywhere inside).
    c.drag({{50, 50}, {60, 45}});
    EXPECT_EQ(c.doc.marks()[0].points, (std::vector<QPointF>{{30, 15}, {109, 84}}));
    EXPECT_EQ(c.doc.marks().size(), 1u);
    c.doc.undo();
    c.doc.undo();
    EXPECT_EQ(c.doc.marks()[0].points, (std::vector<QPointF>{{20, 20}, {80, 60}}));

    // With the text tool a press on the selected mark adjusts it instead of opening a field.
    c.doc.setTool(MarkTool::select);
    c.press({20, 40});
    c.release({20, 40});
    ASSERT_EQ(c.doc.selection(), 0);
    c.doc.setTool(MarkTool::text);
    EXPECT_FALSE(c.doc.selection().has_value());  // changing tool clears it
    c.doc.begin({150, 50}, QStringLiteral("note"), MarkTool::text);
    c.doc.end();
    ASSERT_EQ(c.doc.selection(), 1);
    c.drag({{155, 55}, {145, 45}});
    EXPECT_EQ(c.surface->textField(), nullptr);
    EXPECT_EQ(c.doc.marks()[1].points.front(), QPointF(140, 40));
}

TEST(DrawingSurface, TextFieldPlacement) {
    struct Row {
        QSizeF canvas;
        QPointF press;
        QRectF field;
    };
    const Row rows[] = {
        {{1000, 600}, {995, 10}, {720, 10, 280, 30}},
        {{1000, 600}, {10, 590}, {10, 568, 280, 30}},
        {{60, 600}, {30, 30}, {0, 30, 90, 30}},
        {{200, 100}, {50, 20}, {12, 20, 188, 30}},
    };
    for (const auto& r : rows) {
        Canvas c(r.canvas);
        c.doc.setTool(MarkTool::text);
        c.press(r.press);
        c.release(r.press);
        ASSERT_NE(c.surface->textField(), nullptr);
        EXPECT_EQ(c.surface->textField()->geometry(), r.field.toRect()) << r.press.x() << "," << r.press.y();
        EXPECT_EQ(c.surface->textField()->placeholderText(), QString::fromUtf8("输入文字，按回车"));
    }

    // The field follows the zoom.
    Canvas z(QSizeF(1000, 600));
    z.doc.setTool(MarkTool::text);
    z.press({995, 10});
    z.surface->setZoom(2);
    EXPECT_EQ(z.surface->textField()->geometry(), QRect(1440, 20, 560, 60));
    EXPECT_EQ(z.surface->textField()->font().pixelSize(), 30);
}

TEST(DrawingSurface, TextEntryCommits) {
    Canvas c(QSizeF(400, 300));
    c.doc.setTool(MarkTool::text);
    c.press({40, 50});
    c.release({40, 50});
    QLineEdit* field = c.surface->textField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(c.host.focusWidget(), field);  // typing goes into it once the window is active
    QTest::keyClicks(field, QStringLiteral("  hello  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(c.surface->textField(), nullptr);
    ASSERT_EQ(c.doc.marks().size(), 1u);
    EXPECT_EQ(c.doc.marks()[0].text, QStringLiteral("hello"));
    EXPECT_EQ(c.doc.marks()[0].points.front(), QPointF(40, 50));
    EXPECT_EQ(c.doc.selection(), 0);
    EXPECT_EQ(c.doc.undoDepth(), 1u);

    // A blank field leaves no mark.
    c.press({100, 100});
    ASSERT_NE(c.surface->textField(), nullptr);
    QTest::keyClicks(c.surface->textField(), QStringLiteral("   "));
    c.surface->commitText();
    EXPECT_EQ(c.doc.marks().size(), 1u);
    c.surface->commitText();  // nothing open: nothing happens

    // Text from the input method goes into the field.
    c.press({100, 100});
    QInputMethodEvent preedit(QString::fromUtf8("nihao"), {});
    QCoreApplication::sendEvent(c.surface->textField(), &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("你好"));
    QCoreApplication::sendEvent(c.surface->textField(), &commit);
    EXPECT_EQ(c.surface->textField()->text(), QString::fromUtf8("你好"));
    // A press while a field is open commits it first; with the text tool a new field opens.
    c.press({200, 150});
    ASSERT_EQ(c.doc.marks().size(), 2u);
    EXPECT_EQ(c.doc.marks()[1].text, QString::fromUtf8("你好"));
    EXPECT_EQ(c.doc.marks()[1].points.front(), QPointF(100, 100));
    ASSERT_NE(c.surface->textField(), nullptr);
    EXPECT_EQ(c.surface->textField()->geometry().topLeft(), QPoint(120, 150));
}

TEST(DrawingSurface, TextIsCutAt240UserPerceivedCharacters) {
    const QString accented = QString::fromUtf8("e\xCC\x81");  // e + combining acute: one character
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9");  // ZWJ sequence
    struct Row {
        QString unit;
        const char* what;
    };
    const Row rows[] = {{QStringLiteral("a"), "plain"},
                        {accented, "combining"},
                        {family, "emoji sequence"},
                        {QString::fromUtf8("字"), "CJK"}};
    for (const auto& r : rows) {
        Canvas c(QSizeF(400, 300));
        c.doc.setTool(MarkTool::text);
        c.press({10, 10});
        ASSERT_NE(c.surface->textField(), nullptr);
        c.surface->textField()->setMaxLength(100000);
        c.surface->textField()->setText(r.unit.repeated(300));
        c.surface->commitText();
        ASSERT_EQ(c.doc.marks().size(), 1u) << r.what;
        EXPECT_EQ(c.doc.marks()[0].text, r.unit.repeated(240)) << r.what;
    }
}

TEST(DrawingSurface, SamplesTheUnpixelatedImage) {
    // 2000 x 1200 pixels on a 1000 x 600 point canvas.
    const QImage image = gradient(2000, 1200);
    Canvas c(QSizeF(1000, 600), image);
    struct Row {
        QPointF at;
        QPoint pixel;
        double zoom;
    };
    const Row rows[] = {
        {{999.9, 0}, {1999, 0}, 1},
        {{1000, 0}, {1999, 0}, 1},
        {{10.2, 300.7}, {20, 601}, 1},
        {{499.9, 599}, {999, 1198}, 2},
    };
    for (const auto& r : rows) {
        c.surface->setZoom(r.zoom);
        c.doc.beginColorSample(0.5);
        ASSERT_TRUE(c.doc.samplingColor());
        EXPECT_EQ(c.surface->cursor().shape(), Qt::CrossCursor);
        // Press straight at the precise canvas point (QTest positions are whole pixels).
        QMouseEvent press(QEvent::MouseButtonPress, r.at * r.zoom, c.surface->mapToGlobal(r.at * r.zoom),
                          Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(c.surface.get(), &press);
        EXPECT_FALSE(c.doc.samplingColor());
        const QRgb expected = image.pixel(r.pixel);
        EXPECT_EQ(c.doc.color(), MarkColor(expected & 0xFFFFFF, 0.5)) << r.at.x() << "," << r.at.y();
        EXPECT_FALSE(c.doc.draft().has_value());  // the press was a sample, nothing else
    }

    // Over a mosaic the sample reads the image underneath.
    c.surface->setZoom(1);
    c.doc.setTool(MarkTool::mosaic);
    c.drag({{100, 100}, {200, 200}});
    ASSERT_EQ(c.doc.marks().size(), 1u);
    c.doc.beginColorSample(1);
    c.press({101, 103});
    EXPECT_EQ(c.doc.color(), MarkColor(image.pixel(202, 206) & 0xFFFFFF, 1));
}

TEST(DrawingSurface, EscapeCancelsSamplingOtherwisePassesOn) {
    Canvas c(QSizeF(200, 100), gradient(200, 100));
    c.doc.setTool(MarkTool::select);
    EXPECT_EQ(c.surface->cursor().shape(), Qt::ArrowCursor);
    c.doc.beginColorSample(1);
    EXPECT_EQ(c.surface->cursor().shape(), Qt::CrossCursor);
    QTest::keyClick(c.surface.get(), Qt::Key_Escape);
    EXPECT_FALSE(c.doc.samplingColor());
    EXPECT_EQ(c.doc.color(), MarkColor::coral);
    EXPECT_EQ(c.surface->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(c.host.keys, 0);
    QTest::keyClick(c.surface.get(), Qt::Key_Escape);
    EXPECT_EQ(c.host.keys, 1);
    c.doc.setTool(MarkTool::pen);
    EXPECT_EQ(c.surface->cursor().shape(), Qt::CrossCursor);
}

TEST(DrawingSurface, ZoomMapsPointsAndPickTolerance) {
    // A pen line along y = 50 of thickness 2 (pad 1); the pick distance is 8 screen points.
    struct Row {
        double zoom;
        double offset;  // canvas points below the line
        bool picked;
    };
    const Row rows[] = {{1, 8.5, true},  {1, 9.5, false},   {2, 4.5, true},
                        {2, 5.5, false}, {0.5, 16.5, true}, {0.5, 17.5, false}};
    for (const auto& r : rows) {
        Canvas c(QSizeF(200, 100));
        c.doc.setThickness(2);
        c.doc.setTool(MarkTool::pen);
        c.drag({{20, 50}, {180, 50}});
        c.doc.setTool(MarkTool::select);
        c.surface->setZoom(r.zoom);
        const QPointF p(100, 50 + r.offset);
        QMouseEvent press(QEvent::MouseButtonPress, p * r.zoom, c.surface->mapToGlobal(p * r.zoom), Qt::LeftButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(c.surface.get(), &press);
        EXPECT_EQ(c.doc.selection().has_value(), r.picked) << r.zoom << " " << r.offset;
    }

    // Drawing at zoom 2 stores canvas points.
    Canvas c(QSizeF(200, 100));
    c.surface->setZoom(2);
    c.doc.setTool(MarkTool::box);
    QTest::mousePress(c.surface.get(), Qt::LeftButton, {}, QPoint(100, 60));
    QTest::mouseMove(c.surface.get(), QPoint(300, 150));
    QTest::mouseRelease(c.surface.get(), Qt::LeftButton, {}, QPoint(300, 150));
    ASSERT_EQ(c.doc.marks().size(), 1u);
    EXPECT_EQ(c.doc.marks()[0].points, (std::vector<QPointF>{{50, 30}, {150, 75}}));
}

TEST(DrawingSurface, DrawingDisabled) {
    Canvas c(QSizeF(200, 100));
    c.doc.setTool(MarkTool::pen);
    // Switching off mid-stroke commits the stroke.
    c.press({10, 10});
    c.move({40, 40});
    c.surface->setDrawingEnabled(false);
    ASSERT_EQ(c.doc.marks().size(), 1u);
    EXPECT_FALSE(c.doc.draft().has_value());
    EXPECT_FALSE(c.surface->testAttribute(Qt::WA_SetCursor));
    c.release({50, 50});
    EXPECT_EQ(c.doc.marks()[0].points.size(), 2u);
    // Presses do nothing.
    c.drag({{100, 50}, {150, 80}});
    EXPECT_EQ(c.doc.marks().size(), 1u);

    // Switching off mid-adjustment records it.
    c.surface->setDrawingEnabled(true);
    EXPECT_EQ(c.surface->cursor().shape(), Qt::CrossCursor);
    const std::size_t depth = c.doc.undoDepth();
    c.press({25, 25});
    c.move({35, 25});
    c.surface->setDrawingEnabled(false);
    EXPECT_EQ(c.doc.undoDepth(), depth + 1);
    c.doc.undo();
    EXPECT_EQ(c.doc.marks()[0].points.front(), QPointF(10, 10));
}

TEST(DrawingSurface, PaintsMosaicPreviewMarksAndChrome) {
    const QImage image = gradient(400, 200);  // two pixels per point
    Canvas c(QSizeF(200, 100), image);
    c.doc.setTool(MarkTool::mosaic);
    c.drag({{10, 10}, {50, 50}});
    c.doc.setTool(MarkTool::pen);
    c.drag({{150, 50}, {190, 50}});
    const QImage shown = c.surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(200, 100));
    // Reference: the preview render scaled to the canvas, block for block.
    const auto preview = annotateImage(image, c.doc, true);
    ASSERT_TRUE(preview.has_value());
    const QImage reference = preview->convertToFormat(QImage::Format_RGB32);
    for (const QPoint p : {QPoint(12, 12), QPoint(30, 30), QPoint(45, 20)}) {
        const QRgb block = reference.pixel(2 * p.x(), 2 * p.y());
        EXPECT_EQ(shown.pixel(p), block) << p.x() << "," << p.y();
    }
    EXPECT_NE(shown.pixel(12, 12), image.pixel(24, 24));  // pixelated, not the image itself
    // The pen mark is live and the selected one has its chrome (the move handle at the top
    // centre of its extent is white).
    EXPECT_EQ(shown.pixel(155, 50), MarkColor::coral.qColor().rgb());
    EXPECT_EQ(shown.pixel(170, 47), qRgb(255, 255, 255));
    c.surface->setDrawingEnabled(false);
    const QImage hidden = c.surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(hidden.pixel(170, 47), qRgb(255, 255, 255));
    EXPECT_EQ(hidden.pixel(170, 40), image.pixel(340, 80));
}
