// The shell's editor windows and folder actions: sizes and title of a new editor window,
// forgetting exactly the window that closes, the recent works after a save, and the image
// folder setting.

#include "main/editor/ScreenshotEditor.h"
#include "main/library/OutputLibrary.h"
#include "main/marks/DrawingSurface.h"
#include "main/marks/MarkDocument.h"
#include "main/shell/Studio.h"
#include "platform/core/WorkPool.h"
#include "tests/QtPrinters.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pemblo;
using pemblo::test::TempHome;
using pemblo::test::waitUntil;

namespace {

// The tests here look at an image's size or at its file, not at its content, so one flat colour
// will do. The fill is still needed, since a new QImage starts with uninitialised pixels.
QImage solid(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    return image;
}

// Searches the window's whole child tree. The result is null if there is no editor inside, and
// callers use it unchecked.
ScreenshotEditor* editorOf(QWidget* window) { return window->findChild<ScreenshotEditor*>(); }

}  // namespace

TEST(EditorWindows, OpenWithTheLayoutsSizesAndCloseOneAtATime) {
    TempHome home;
    Studio studio;
    studio.edit(solid(400, 300), QStringLiteral("区域截图"), nullptr);
    studio.edit(solid(3000, 200), QStringLiteral("滚动长截图"), nullptr);
    ASSERT_EQ(studio.editorWindows().size(), 2u);
    QWidget* first = studio.editorWindows()[0].get();
    QWidget* second = studio.editorWindows()[1].get();
    EXPECT_EQ(first->windowTitle(), "区域截图 · 标注");
    EXPECT_EQ(second->windowTitle(), "滚动长截图 · 标注");

    // A small image is shown at one point per pixel; a wide one is fitted to at most 1050.
    EXPECT_EQ(editorOf(first)->surface()->document().visibleSize(), QSizeF(400, 300));
    // Fitting keeps the proportions: at the full 1050 wide, 3000 x 200 would become 1050 x 70. The
    // width is only bounded, so the height is checked against whatever width was chosen.
    const QSizeF wide = editorOf(second)->surface()->document().visibleSize();
    EXPECT_LE(wide.width(), 1050);
    EXPECT_DOUBLE_EQ(wide.height(), 200 * wide.width() / 3000);
    EXPECT_GE(first->minimumWidth(), 730);
    EXPECT_EQ(first->minimumHeight(), 186);
    // The window is 98 taller than the image it shows, 398 here, which is above the 186 minimum
    // and so not set by it.
    EXPECT_EQ(first->height(), 300 + 98);

    // The window may leave the list later than close() returns, hence the wait. The pointer check
    // matters because dropping the wrong window would also leave one entry; `first` is not used
    // again.
    first->close();
    ASSERT_TRUE(waitUntil([&] { return studio.editorWindows().size() == 1u; }));
    EXPECT_EQ(studio.editorWindows()[0].get(), second);
    second->close();
    ASSERT_TRUE(waitUntil([&] { return studio.editorWindows().empty(); }));
}

TEST(EditorWindows, ASaveReachesTheRecentWorksEvenAfterTheWindowClosed) {
    TempHome home;
    Studio studio;
    studio.setImageFolder(home.desktop());
    studio.edit(solid(120, 80), QStringLiteral("区域截图"), nullptr);
    QWidget* window = studio.editorWindows().front().get();
    // The close follows at once, with no wait for the save, so the work has to reach the outputs
    // without its window.
    editorOf(window)->quickSave();
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !studio.outputs().isEmpty(); }));
    const QString saved = studio.outputs().front().path();
    EXPECT_EQ(QFileInfo(saved).absolutePath(), home.desktop());
    EXPECT_TRUE(QFileInfo(saved).fileName().startsWith("区域截图 "));
    // Locals are destroyed in reverse order, the studio and then the home, so pooled work has to
    // end before either goes.
    workPool()->waitForDone();
}

TEST(EditorWindows, TheImageFolderIsStoredOnlyWhenItCanBeUsed) {
    TempHome home;
    Studio studio;
    const QString before = studio.imageSaveLocation();

    QStringList seen;
    // Set up before the call, because the texts are checked as soon as setImageFolder returns.
    test::answerNextMessageBox(seen);
    studio.setImageFolder(home.path() + "/no such folder");
    EXPECT_FALSE(QSettings().contains(OutputLibrary::imageSaveDirectoryKey()));
    EXPECT_EQ(studio.imageSaveLocation(), before);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.front(), "所选位置不是一个现有的文件夹。");

    // An existing folder is stored with its full path, while the location shown is only its last
    // part.
    QDir(home.path()).mkdir("shots");
    studio.setImageFolder(home.path() + "/shots");
    EXPECT_EQ(QSettings().value(OutputLibrary::imageSaveDirectoryKey()).toString(), home.path() + "/shots");
    EXPECT_EQ(studio.imageSaveLocation(), "shots");

    // The word itself is stored, not a path, and it stands for the works folder.
    studio.setImageFolder(QStringLiteral("library"));
    EXPECT_EQ(QSettings().value(OutputLibrary::imageSaveDirectoryKey()).toString(), "library");
    EXPECT_EQ(studio.imageSaveLocation(), QFileInfo(home.works()).fileName());

    // No value removes the key instead of storing an empty one, and the desktop is the location
    // again.
    studio.setImageFolder(std::nullopt);
    EXPECT_FALSE(QSettings().contains(OutputLibrary::imageSaveDirectoryKey()));
    EXPECT_EQ(studio.imageSaveLocation(), "桌面");
}

TEST(EditorWindows, RevealRecentOutputFallsBackToTheImageFolder) {
    TempHome home;
    test::RecordingStudio studio;
    // A fresh home has no work to reveal. Comparing the whole list also shows that no other
    // recorded call was made.
    studio.revealRecentOutput();
    EXPECT_EQ(studio.calls, QStringList{"revealOutputs"});
}

// With nothing on the desktop to open files or folders with, each way of opening a work or
// the image folder tells the user so, naming the path.
TEST(EditorWindows, WhatTheDesktopCannotOpenIsToldWithItsPath) {
    TempHome home;
    // With an empty folder as the PATH, a lookup by program name finds nothing.
    QTemporaryDir noPrograms;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", noPrograms.path().toLocal8Bit());
    ASSERT_TRUE(QDir().mkpath(home.works()));
    // The work is on disk before the studio is made, as the last case expects it to be found as
    // the newest one.
    const QString work = home.works() + QStringLiteral("/Orvane 2026-12-26 10.00.00 ABCD.png");
    ASSERT_TRUE(solid(8, 8).save(work));
    Studio studio;
    const struct {
        const char* what;
        std::function<void()> open;
        QString path;
    } cases[] = {
        {"recent work", [&] { studio.openOutput(QUrl::fromLocalFile(work)); }, work},
        {"image folder", [&] { studio.revealOutputs(); }, home.desktop()},
        {"newest work in the file manager", [&] { studio.revealRecentOutput(); }, work},
    };
    for (const auto& c : cases) {
        QStringList seen;
        test::answerNextMessageBox(seen);
        c.open();
        // The whole list is compared, so the path must come as a text of its own, after the
        // message and before the button.
        EXPECT_EQ(seen, QStringList({"没有可以打开它的应用。", c.path, "好"})) << c.what;
    }
    // The environment belongs to the whole process, so later tests would otherwise find no
    // programs either.
    qputenv("PATH", path);
}
