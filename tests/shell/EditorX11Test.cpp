// The editor as a user drives it: an image file opened through the open dialog, an arrow
// drawn on the canvas, Ctrl+S and Ctrl+Shift+C pressed, the file and the clipboard checked.

#include "main/editor/ScreenshotEditor.h"
#include "main/library/OutputLibrary.h"
#include "main/marks/AnnotateImage.h"
#include "main/marks/DrawingSurface.h"
#include "main/style/PopoverWindow.h"
#include "tests/QtPrinters.h"
#include "tests/TempHome.h"
#include "tests/WorkbookDialog.h"
#include "tests/shell/ShellSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

using namespace pemblo;
using pemblo::test::TempHome;
using pemblo::test::waitUntil;
using pemblo::test::xdotool;

namespace {

// Keeps only what the program printed. If xclip fails, that shows up as data that does not decode
// to the expected image.
QByteArray output(const QString& program, const QStringList& args) { return pemblo::test::run(program, args).out; }

// Red grows with x and green with y, from (0, 0, 120) at the top left to (239, 254, 120) at the
// bottom right, so a flipped, shifted or scaled copy does not compare equal.
QImage fixture() {
    QImage image(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x / 2, y * 255 / 320, 120));
    return image;
}

// QImage's == also compares the format, and a decoded PNG need not have the format of the image it
// was written from. Both sides go through this first.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

}  // namespace

TEST(EditorX11, OpenedImageAnnotatedSavedAndCopiedAsAUserDoes) {
    TempHome home;
    QTemporaryDir folder;
    // A folder apart from the home, where the fixture lies, so that the saved file is the only one
    // to be found in it.
    OutputLibrary::setImageFolder(folder.path());
    const QString file = QDir(home.path()).filePath("fixture.png");
    ASSERT_TRUE(fixture().save(file));

    Studio studio;
    // The open dialog runs its own loop: the path is typed into it from outside.
    pemblo::test::Program driver("bash", {"-c", pemblo::test::saveDialogDriver(file, "^打开图片$")});
    // Queued, so the dialog opens from the event processing of the wait below, when the driver is
    // already started.
    QTimer::singleShot(0, &studio, [&] { studio.openImage(); });
    const bool opened = waitUntil([&] { return studio.editorWindows().size() == 1; }, 20000);
    ASSERT_TRUE(opened);
    QWidget* window = studio.editorWindows().front().get();
    EXPECT_EQ(window->windowTitle(), "fixture · 标注");
    auto* editor = window->findChild<ScreenshotEditor*>();
    ASSERT_TRUE(editor);
    // Pointer and key input follows, so the window has to be the active one first.
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    DrawingSurface* surface = editor->surface();
    EXPECT_EQ(surface->document().visibleSize(), QSizeF(480, 320));

    // Drag an arrow across the canvas with the real pointer.
    const QString id = QString::number(window->winId());
    // xdotool gets positions relative to the window, so the canvas points are mapped to it.
    const QPoint from = surface->mapTo(window, QPoint(60, 50)), to = surface->mapTo(window, QPoint(300, 220));
    xdotool({"mousemove", "--window", id, QString::number(from.x()), QString::number(from.y())});
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 6; ++step) {
        // Multiplying before dividing makes the last step land exactly on `to`. The whole way is
        // (240, 170): step 1 is (40, 28) from the start, step 3 (120, 85) and step 6 (240, 170).
        const QPoint p = from + (to - from) * step / 6;
        xdotool({"mousemove", "--window", id, QString::number(p.x()), QString::number(p.y())});
    }
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] { return surface->document().marks().size() == 1; }));
    // Rendered from the marks the canvas really holds, so the test need not know the arrow's
    // pixels. The check that it differs from the bare fixture matters: without it, a save that
    // lost the arrow could still pass.
    const auto expected =
        annotateImage(fixture(), surface->document().marks(), surface->document().visibleSize(), false);
    ASSERT_TRUE(expected);
    EXPECT_NE(argb(*expected), argb(fixture()));

    xdotool({"key", "--window", id, "ctrl+s"});
    ASSERT_TRUE(waitUntil([&] { return editor->savedImage().has_value(); }, 10000)) << editor->message().toStdString();
    // Hidden files are listed too, so a leftover temporary file would raise the count above one.
    const QStringList saved = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.front().startsWith("fixture ")) << saved.front().toStdString();
    EXPECT_EQ(argb(QImage(QDir(folder.path()).filePath(saved.front()))), argb(*expected));

    xdotool({"key", "--window", id, "ctrl+shift+c"});
    // The message is awaited before the clipboard is read, as an earlier read could find the old
    // content.
    ASSERT_TRUE(waitUntil([&] { return editor->message() == "已复制 PNG 到剪贴板"; }, 10000));
    const QByteArray targets = output("xclip", {"-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    const QByteArray png = output("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
    EXPECT_EQ(argb(QImage::fromData(png, "PNG")), argb(*expected));

    // The clipboard keeps the image after the window has closed.
    window->close();
    // An X11 selection is handed over by its owner on request, so the image must not depend on the
    // closed window. The extra round of events lets work queued by the close run before xclip asks
    // again.
    ASSERT_TRUE(waitUntil([&] { return studio.editorWindows().empty(); }));
    QCoreApplication::processEvents();
    const QByteArray after = output("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
    EXPECT_EQ(argb(QImage::fromData(after, "PNG")), argb(*expected));
}

TEST(EditorX11, AnUnreadableFileChosenInTheOpenDialogIsReportedAndOpensNothing) {
    TempHome home;
    const QString file = QDir(home.path()).filePath("broken.png");
    {
        // The block closes the file, and so flushes it, before the dialog can pick it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("89504E470D0A1A0A0000000D49484452"));  // a PNG cut off in its header
    }
    Studio studio;
    pemblo::test::Program driver("bash", {"-c", pemblo::test::saveDialogDriver(file, "^打开图片$")});
    QStringList seen;
    // The order relies on the report coming up after openImage has returned; a box that blocked
    // inside it would find nobody to answer.
    QTimer::singleShot(0, &studio, [&] {
        studio.openImage();
        pemblo::test::answerNextMessageBox(seen);
    });
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }, 20000));
    EXPECT_EQ(seen.front(), "无法读取图片");
    EXPECT_TRUE(studio.editorWindows().empty());
}

TEST(EditorX11, ANewEditorShowsTheWholeFooterHint) {
    TempHome home;
    Studio studio;
    studio.edit(fixture(), QStringLiteral("区域截图"), nullptr);
    ASSERT_EQ(studio.editorWindows().size(), 1u);
    QWidget* window = studio.editorWindows().front().get();
    // There is no window handle until the native window exists, and the label's width below is
    // meaningful only once the window is laid out and shown.
    ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    auto* status = window->findChild<QLabel*>(QStringLiteral("editorStatus"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), "完成后可直接拖动标记或控制点");
    // The text's full advance must fit the label, or its end would be cut off.
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
    window->close();
}

TEST(EditorX11, TheSaveOptionsOpenBelowTheirChevronAndOnTheScreen) {
    TempHome home;
    Studio studio;
    studio.edit(fixture(), QStringLiteral("区域截图"), nullptr);
    QWidget* window = studio.editorWindows().front().get();
    ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    auto* editor = window->findChild<ScreenshotEditor*>();
    auto* chevron = window->findChild<QWidget*>(QStringLiteral("editorSaveOptions"));
    ASSERT_TRUE(editor && chevron);
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    const QPoint at = chevron->mapTo(window, chevron->rect().center());
    xdotool({"mousemove", "--window", QString::number(window->winId()), QString::number(at.x()),
             QString::number(at.y()), "click", "1"});
    PopoverWindow* popover = nullptr;
    // Looked up anew on each round: until the popover exists the cast gives null and the wait goes
    // on. It must also be exposed, because its geometry is read next.
    ASSERT_TRUE(waitUntil([&] {
        popover = qobject_cast<PopoverWindow*>(editor->saveOptions());
        QWindow* shown = popover ? popover->windowHandle() : nullptr;
        return shown && shown->isExposed();
    }));

    const QRect anchor(chevron->mapToGlobal(QPoint(0, 0)), chevron->size());
    // bubbleRect is relative to the popover, so it is moved to screen coordinates to be comparable
    // with the anchor.
    const QRect bubble = popover->bubbleRect().translated(popover->geometry().topLeft());
    EXPECT_TRUE(popover->opensBelow());
    EXPECT_GT(bubble.top(), anchor.bottom());
    // QRect::bottom() is the last row inside, hence the + 1. With an anchor on rows 100 to 119, a
    // bubble exactly arrowHeight below it starts at 120 + arrowHeight, a difference of arrowHeight
    // + 1.
    EXPECT_LE(bubble.top() - anchor.bottom(), PopoverWindow::arrowHeight + 1);
    // Centred under the chevron where the screen has room, else moved just far enough to stay.
    const QRect screen = chevron->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(popover->geometry()));
    // Tests whether the bubble, centred under the chevron, would fit with 6 to spare on either
    // side. On a screen 1920 wide, a 200 wide bubble centred at 1900 would not, so only the
    // containment check above applies; centred at 900 it would, and may be off by 1 at most, since
    // QRect centres are whole numbers.
    if (screen.contains(bubble.translated(anchor.center().x() - bubble.center().x(), 0).adjusted(-6, 0, 6, 0))) {
        EXPECT_LE(std::abs(bubble.center().x() - anchor.center().x()), 1);
    }
    popover->close();
    window->close();
}
