/*
 * Drives a real editor through quick save, save as and copy, with its folder, file names and,
 * where needed, its encoder, writer or pasteboard replaced. Saves and copies finish
 * asynchronously, so each test starts one, pumps the event loop until the editor is idle, and then
 * looks at the message, the reported paths and the files in a temporary folder. Failures are
 * injected through the same replaceable outputs. Tests that must act during a save hold the
 * encoder at a semaphore.
 */
#include "main/editor/ScreenshotEditor.h"
#include "main/library/OutputLibrary.h"
#include "main/marks/AnnotateImage.h"
#include "main/marks/DrawingSurface.h"
#include "main/marks/MarkDocument.h"
#include "platform/core/WorkPool.h"
#include "platform/desktop/Pasteboard.h"
#include "tests/QtPrinters.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <semaphore>

using namespace pemblo;

namespace {

// Results arrive through the event loop, so it has to run here; merely sleeping would never let a
// save finish. The condition is tested before the deadline, so one that already holds returns true
// without handling an event.
bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Returns the same pixels on each call, so a test can compute the expected result from a fresh
// picture instead of keeping the editor's.
QImage picture() {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return image;
}

class FakePasteboard final : public Pasteboard {
public:
    QString type;
    QByteArray bytes;
    // When set, setData fails and leaves the earlier type and bytes as they were.
    bool refuse = false;
    void clear() override { bytes.clear(); }
    bool setData(const QString& t, const QByteArray& data) override {
        if (refuse) return false;
        type = t;
        bytes = data;
        return true;
    }
    QByteArray data(const QString& t) const override { return t == type ? bytes : QByteArray(); }
};

// An editor over a 200 x 100 image shown at 100 x 50 points, saving into a temporary folder.
struct Editor {
    // Declared first and so destroyed last: the folder goes only after the other members.
    QTemporaryDir dir;
    MarkDocument document{QSizeF(100, 50)};
    DrawingSurface* surface = new DrawingSurface(document, picture());
    QStringList saved;
    // Starts from the real outputs; what a test doesn't replace, such as encoding and writing,
    // runs as in the application.
    EditorOutputs outputs = EditorOutputs::library();
    std::unique_ptr<ScreenshotEditor> editor;
    int names = 0;

    explicit Editor(const std::function<void(EditorOutputs&)>& change = {}) {
        outputs.imageFolder = [this]() -> Expected<QString> { return dir.path(); };
        // Counts up per call, so names are predictable: the first is "区域截图 1.png", the next "区域截图
        // 2.png".
        outputs.filename = [this](const QString& prefix, const QString& ext) {
            return prefix + QStringLiteral(" %1.").arg(++names) + ext;
        };
        // Runs after the defaults are set and before the editor is built, so a test can wrap or
        // replace them in time for the first save.
        if (change) change(outputs);
        editor = std::make_unique<ScreenshotEditor>(
            picture(), surface, QStringLiteral("区域截图"), ScreenshotExportPreset::original, [] {},
            [this](const QString& path) { saved << path; }, outputs);
    }
    // The editor goes first, then the pool is drained, so no job is still writing when the folder
    // is removed. A job held at a gate must be released before this, or the wait does not end.
    ~Editor() {
        editor.reset();
        workPool()->waitForDone();
    }
    // One complete drag, in points. The image has two pixels per point, so the arrow runs from
    // pixel (20, 20) to (160, 80).
    void arrow() {
        document.setTool(MarkTool::arrow);
        document.begin(QPointF(10, 10));
        document.extend(QPointF(80, 40));
        document.end();
    }
    // Hidden files are listed too, so a temporary file left behind under a dot name would fail the
    // comparisons.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
    bool idle() const { return !editor->saving(); }
};

// Encoding waits until the test opens the gate.
void holdEncoding(EditorOutputs& outputs, std::binary_semaphore& gate) {
    // The current encoder is copied into the closure before the assignment replaces it; calling
    // outputs.encode from inside would recurse. The gate is held by reference and must outlive the
    // save. Each release lets one encode through.
    outputs.encode = [&gate, encode = outputs.encode](const QImage& image, StillFormat format, StillScale scale) {
        gate.acquire();
        return encode(image, format, scale);
    };
}

}  // namespace

TEST(ScreenshotEditor, QuickSaveWritesTheAnnotatedImageAndReportsIt) {
    Editor e;
    e.arrow();
    e.editor->quickSave();
    // Saving state and message are set before quickSave returns, without a turn of the event loop.
    EXPECT_TRUE(e.editor->saving());
    EXPECT_EQ(e.editor->message(), "正在保存图片…");
    ASSERT_TRUE(waitUntil([&] { return e.idle(); }));
    const QString path = QDir(e.dir.path()).filePath("区域截图 1.png");
    EXPECT_EQ(e.saved, QStringList{path});
    EXPECT_EQ(e.editor->savedImage(), path);
    EXPECT_EQ(e.editor->message(), "已保存 · " + QFileInfo(e.dir.path()).fileName());
    const auto expected = annotateImage(picture(), e.document.marks(), e.document.visibleSize(), false);
    ASSERT_TRUE(expected);
    // QImage's comparison also looks at the pixel format, and a loaded PNG may have another one
    // than the rendered image, so both are converted first.
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_ARGB32), expected->convertToFormat(QImage::Format_ARGB32));

    // A second save writes a second file; nothing else lies in the folder.
    e.editor->quickSave();
    ASSERT_TRUE(waitUntil([&] { return e.idle(); }));
    EXPECT_EQ(e.files(), (QStringList{"区域截图 1.png", "区域截图 2.png"}));
    EXPECT_EQ(e.saved.size(), 2);
}

TEST(ScreenshotEditor, ASecondSaveWhileOneRunsIsIgnored) {
    // Starts closed, so the first save cannot finish before the two further requests are made.
    std::binary_semaphore gate(0);
    Editor e([&](EditorOutputs& o) { holdEncoding(o, gate); });
    e.editor->quickSave();
    e.editor->quickSave();
    e.editor->openSaveAs();
    EXPECT_EQ(e.editor->saveSheet(), nullptr);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return e.idle(); }));
    EXPECT_EQ(e.files().size(), 1);
}

TEST(ScreenshotEditor, ClosingTheWindowDuringASaveStillWritesAndReports) {
    std::binary_semaphore gate(0);
    Editor e([&](EditorOutputs& o) { holdEncoding(o, gate); });
    e.editor->quickSave();
    e.editor.reset();
    gate.release();
    // The editor is gone, so idle() can't be asked; the callback's entry in saved is the sign that
    // the save ended.
    ASSERT_TRUE(waitUntil([&] { return e.saved.size() == 1; }));
    EXPECT_EQ(e.files(), QStringList{"区域截图 1.png"});
}

TEST(ScreenshotEditor, FailedSavesShowTheErrorAndLeaveNoFile) {
    struct Case {
        const char* what;
        std::function<void(EditorOutputs&, const QString& dir)> change;
        QString message;
    };
    const Case cases[] = {
        {"folder unknown",
         [](EditorOutputs& o, const QString&) {
             o.imageFolder = []() -> Expected<QString> { return Error::platform("找不到桌面文件夹。"); };
         },
         "找不到桌面文件夹。"},
        {"full disk",
         [](EditorOutputs& o, const QString&) {
             o.writeImage = [](const QByteArray&, const QString&, bool) -> Expected<void> {
                 return Error::platform("No space left on device");
             };
         },
         "No space left on device"},
        {"encoder",
         [](EditorOutputs& o, const QString&) {
             o.encode = [](const QImage&, StillFormat, StillScale) -> Expected<QByteArray> {
                 return Error::platform("无法导出图片。");
             };
         },
         "无法导出图片。"},
        {"name taken",
         [](EditorOutputs& o, const QString& dir) {
             o.filename = [](const QString&, const QString&) { return QStringLiteral("taken.png"); };
             QFile f(QDir(dir).filePath("taken.png"));
             if (f.open(QIODevice::WriteOnly)) f.write("mine");
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir* folder = nullptr;
        // Built with the default outputs first, because the change needs the path of the folder
        // that Editor creates. The editor is then built anew with the changed outputs.
        Editor e([&](EditorOutputs&) {});
        folder = &e.dir;
        c.change(e.outputs, folder->path());
        e.editor = std::make_unique<ScreenshotEditor>(
            picture(), new DrawingSurface(e.document, picture()), QStringLiteral("区域截图"),
            ScreenshotExportPreset::original, [] {}, [&](const QString& p) { e.saved << p; }, e.outputs);
        // Taken after the change, so in the "name taken" case it already contains taken.png.
        const QStringList before = e.files();
        e.editor->quickSave();
        ASSERT_TRUE(waitUntil([&] { return e.idle(); }));
        // Waited for separately: the end of saving does not by itself show that the alert is
        // there.
        ASSERT_TRUE(waitUntil([&] { return e.editor->errorAlert() != nullptr; }));
        // Empty for "name taken", where the wording is left open; the alert must still repeat the
        // editor's message.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(e.editor->message(), c.message);
        }
        EXPECT_EQ(e.editor->errorAlert()->text(), e.editor->message());
        EXPECT_EQ(e.editor->errorAlert()->windowTitle(), "无法导出");
        EXPECT_FALSE(e.editor->savedImage());
        EXPECT_TRUE(e.saved.isEmpty());
        EXPECT_EQ(e.files(), before);
        // Opens only in the "name taken" case, where the user's file must keep its content.
        QFile taken(QDir(folder->path()).filePath("taken.png"));
        if (taken.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(taken.readAll(), "mine");
        }
        e.editor->errorAlert()->close();
    }
}

TEST(ScreenshotEditor, AnUnwritableFolderFailsWithTheFileSystemsMessage) {
    // A folder that is really a file cannot be written into, not even by root.
    Editor e([](EditorOutputs&) {});
    QFile blocker(QDir(e.dir.path()).filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    e.outputs.imageFolder = [&]() -> Expected<QString> { return blocker.fileName(); };
    e.editor = std::make_unique<ScreenshotEditor>(
        picture(), new DrawingSurface(e.document, picture()), QStringLiteral("区域截图"),
        ScreenshotExportPreset::original, [] {}, [&](const QString& p) { e.saved << p; }, e.outputs);
    e.editor->quickSave();
    ASSERT_TRUE(waitUntil([&] { return e.idle(); }));
    ASSERT_TRUE(e.editor->errorAlert());
    EXPECT_TRUE(e.editor->message().contains("区域截图 1.png")) << e.editor->message().toStdString();
    EXPECT_TRUE(e.saved.isEmpty());
    EXPECT_EQ(e.files(), QStringList{"blocker"});
}

TEST(ScreenshotEditor, SaveAsSheetSavesWhereTheUserSaysAndReplacesOnlyWhenConfirmed) {
    Editor e;
    e.editor->openSaveAs();
    ImageSavePanel* sheet = e.editor->saveSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->name(), "区域截图 1");
    EXPECT_EQ(sheet->folder(), e.dir.path());
    // While the sheet is open, quick save and a second sheet do nothing.
    e.editor->quickSave();
    e.editor->openSaveAs();
    EXPECT_FALSE(e.editor->saving());
    EXPECT_EQ(e.editor->saveSheet(), sheet);

    sheet->setName("mine");
    sheet->setFormat(StillFormat::jpeg);
    sheet->setScale(StillScale::half);
    sheet->confirm();
    // The sheet is gone as soon as confirm returns, while the save itself still runs.
    EXPECT_EQ(e.editor->saveSheet(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return e.idle(); }));
    const QString path = QDir(e.dir.path()).filePath("mine.jpg");
    // Half of 200 x 100; the extension came from the chosen format, not from the typed name.
    EXPECT_EQ(QImage(path).size(), QSize(100, 50));
    EXPECT_EQ(e.saved, QStringList{path});

    // The same name again: asked, then replaced.
    e.arrow();
    e.editor->openSaveAs();
    sheet = e.editor->saveSheet();
    ASSERT_TRUE(sheet);
    sheet->setName("mine");
    sheet->setFormat(StillFormat::jpeg);
    sheet->confirm();
    // The first confirm finds mine.jpg and keeps the same sheet open as the question; only the
    // second one writes.
    ASSERT_EQ(e.editor->saveSheet(), sheet);
    EXPECT_TRUE(sheet->existing());
    sheet->confirm();
    ASSERT_TRUE(waitUntil([&] { return e.idle(); }));
    // No scale was set this time, so the full size proves that the half-size file was replaced.
    EXPECT_EQ(QImage(path).size(), QSize(200, 100));
    EXPECT_EQ(e.files(), QStringList{"mine.jpg"});

    // Cancel closes the sheet and saves nothing.
    e.editor->openSaveAs();
    ASSERT_TRUE(e.editor->saveSheet());
    e.editor->saveSheet()->reject();
    EXPECT_EQ(e.editor->saveSheet(), nullptr);
    EXPECT_FALSE(e.editor->saving());
}

TEST(ScreenshotEditor, TheSaveAsRowClosesThePopoverFirstEscapeOpensNothing) {
    Editor e;
    e.editor->show();
    e.editor->toggleSaveOptions();
    ASSERT_TRUE(e.editor->saveOptions());
    e.editor->saveOptions()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(e.editor->saveOptions(), nullptr);
    EXPECT_EQ(e.editor->saveSheet(), nullptr);

    e.editor->toggleSaveOptions();
    e.editor->chooseSaveAs();
    // The sheet must not open within the call: the popover closes first, and the sheet follows
    // from the event loop.
    EXPECT_EQ(e.editor->saveSheet(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return e.editor->saveSheet() != nullptr; }));
    EXPECT_EQ(e.editor->saveOptions(), nullptr);
    e.editor->saveSheet()->reject();
}

TEST(ScreenshotEditor, CopyPutsTheAnnotatedPngOnThePasteboard) {
    FakePasteboard board;
    Pasteboard::replaceGeneralForTesting(&board);
    Editor e;
    e.arrow();
    // Saved first so that savedImage() has a value, which the copy then has to clear.
    e.editor->quickSave();
    ASSERT_TRUE(waitUntil([&] { return e.idle(); }));
    ASSERT_TRUE(e.editor->savedImage());
    e.editor->copyImage();
    ASSERT_TRUE(waitUntil([&] { return !e.editor->copying(); }));
    EXPECT_EQ(e.editor->message(), "已复制 PNG 到剪贴板");
    EXPECT_FALSE(e.editor->savedImage());
    EXPECT_EQ(board.type, "image/png");
    const auto expected = annotateImage(picture(), e.document.marks(), e.document.visibleSize(), false);
    EXPECT_EQ(QImage::fromData(board.bytes).convertToFormat(QImage::Format_ARGB32),
              expected->convertToFormat(QImage::Format_ARGB32));

    // The second copy fails at the pasteboard, after a successful one, so the message must change
    // from success to error.
    board.refuse = true;
    e.editor->copyImage();
    ASSERT_TRUE(waitUntil([&] { return !e.editor->copying(); }));
    EXPECT_EQ(e.editor->message(), "无法复制到剪贴板。");
    EXPECT_TRUE(e.editor->errorAlert());
    Pasteboard::replaceGeneralForTesting(nullptr);
}
