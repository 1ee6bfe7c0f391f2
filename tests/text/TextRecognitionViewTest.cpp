/*
 * Drives the recognition view, its image preview and its table grid as real widgets, while reading
 * and saving run on the worker pool. Most tests set the answer of a stepped reader, show the view
 * to start a run, release the bands one at a time or all at once, and then check the status text
 * and the child widgets found by object name. The test thread and the worker meet at the reader's
 * mutex, so a test can hold a run at an exact band. The device tests go through the real reading
 * code instead and allow longer waits. Tests that leave work behind wait for the pool to be idle,
 * so that it cannot run on into the next test.
 */
#include "main/text/TextRecognitionView.h"

#include "TextWindowSupport.h"
#include "main/style/GlassButton.h"
#include "main/text/CancellationError.h"
#include "main/text/ScreenshotTableGrid.h"
#include "main/text/TextWindowParts.h"
#include "platform/core/WorkPool.h"
#include "platform/desktop/Pasteboard.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace pemblo;
namespace otr = pemblo::OfflineTextRecognition;

namespace {

// A recognizer of `bands` bands that reads a band only when the test lets it, and records
// what it saw. Shared with the worker thread, so it outlives the view that uses it.
struct SteppedReader {
    int bands = 3;
    // The worker reads this without the mutex when its last band ends, so set it before a run
    // starts.
    Expected<otr::Result> answer = otr::Result{};

    std::mutex mutex;
    std::condition_variable changed;
    int allowed = 0;  // bands the reader may finish
    int started = 0;  // bands it began (progress reported)
    int calls = 0;
    // Set when a stop is seen before a band begins. A stop during the last band is not seen, and
    // the answer is returned as usual.
    bool cancelledAtBand = false;
    std::vector<QImage> images;

    // Sets a limit counted from the first band, not a number of further bands: allow(2) lets bands
    // 1 and 2 end. The limit stays for later runs until it is set again.
    void allow(int n) {
        std::lock_guard lock(mutex);
        allowed = n;
        changed.notify_all();
    }
    // A limit far above the band counts used here, so the reader no longer waits.
    void allowAll() { allow(1 << 20); }
    int startedBands() {
        std::lock_guard lock(mutex);
        return started;
    }
    int callCount() {
        std::lock_guard lock(mutex);
        return calls;
    }

    // Builds the function that the view calls on the worker thread. Each band checks for a stop,
    // records its start, reports progress and then waits for its release, so a test that sees
    // "1/3" knows that band 1 is still held.
    static TextRecognitionView::Reader of(const std::shared_ptr<SteppedReader>& self) {
        return [self](const QImage& image, const otr::Progress& progress,
                      const std::stop_token& stop) -> Expected<otr::Result> {
            {
                std::lock_guard lock(self->mutex);
                ++self->calls;
                self->images.push_back(image);
            }
            for (int band = 1; band <= self->bands; ++band) {
                // Checked only between bands: a stop that comes while a band waits takes effect
                // once that band is released.
                if (stop.stop_requested()) {
                    std::lock_guard lock(self->mutex);
                    self->cancelledAtBand = true;
                    return CancellationError().toError();
                }
                {
                    std::lock_guard lock(self->mutex);
                    self->started = band;
                }
                // Called without the mutex, so a callback that asks for startedBands() or
                // callCount() does not deadlock.
                progress(band, self->bands);
                std::unique_lock lock(self->mutex);
                // A band released beforehand passes at once. The limit of 10 seconds keeps a
                // failed test from blocking the pool thread for good; when it runs out, the band
                // counts as finished.
                self->changed.wait_for(lock, std::chrono::seconds(10), [&] { return self->allowed >= band; });
            }
            return self->answer;
        };
    }
};

otr::Result result(const QString& text, ScreenshotTable::Table table = {}, int failed = 0) {
    otr::Result r;
    r.text = text;
    r.table = std::move(table);
    r.failedBands = failed;
    return r;
}

QImage solid(int w, int h, QColor color = Qt::white) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Searches the whole widget tree by object name and gives null when nothing matches, so a caller
// that uses the result directly depends on the name being right.
template <class T>
T* part(const QWidget& view, const char* name) {
    return view.findChild<T*>(QString::fromLatin1(name));
}

// isVisibleTo asks whether the widget would show along with the view, so this also works before
// the view itself is shown. A missing widget counts as not shown.
bool shown(const QWidget& view, const char* name) {
    auto* w = part<QWidget>(view, name);
    return w && w->isVisibleTo(const_cast<QWidget*>(&view));
}

// A view with a stepped reader, shown (which starts the run).
struct Harness {
    std::shared_ptr<SteppedReader> reader = std::make_shared<SteppedReader>();
    std::unique_ptr<TextRecognitionView> view;
    QStringList statuses;  // every status the view showed, in order, without repeats

    // The default close action does nothing but is present, which hides the view's own title row.
    // The lambda below keeps `this`, so a Harness must stay where it was built.
    explicit Harness(
        QImage image = solid(200, 100), TextRecognitionView::Prepare prepare = {},
        TextRecognitionView::Close close = [] {}) {
        view = std::make_unique<TextRecognitionView>(std::move(image), std::move(close), std::move(prepare));
        view->setReader(SteppedReader::of(reader));
        QObject::connect(view.get(), &TextRecognitionView::stateChanged, view.get(), [this] {
            // stateChanged can fire with the status unchanged, so equal neighbours are stored
            // once.
            if (statuses.isEmpty() || statuses.back() != view->status()) statuses << view->status();
        });
    }
    // The order matters. Releasing the bands first keeps a blocked worker from sitting out its 10
    // seconds, and the view goes while `statuses` still exists for its signal.
    ~Harness() {
        reader->allowAll();
        view.reset();
        // Let the worker see its stop and finish before the reader goes.
        waitUntil([] { return workPool()->activeThreadCount() == 0; });
    }
    void show() {
        view->resize(820, 520);
        view->show();
    }
    // False means that the run did not end in time. The reader is left fully open, so a test that
    // wants to hold a second run must call allow(0) first.
    bool finish() {
        reader->allowAll();
        return waitUntil([&] { return !view->running(); });
    }
};

// Keeps the last data written in memory and ignores the type asked for when reading. With `accept`
// off a write fails and `held` keeps what it had.
class FakePasteboard : public Pasteboard {
public:
    bool accept = true;
    QByteArray held;
    QString type;
    int clears = 0;
    void clear() override {
        ++clears;
        held.clear();
    }
    bool setData(const QString& t, const QByteArray& data) override {
        if (!accept) return false;
        type = t;
        held = data;
        return true;
    }
    QByteArray data(const QString&) const override { return held; }
};

}  // namespace

// Holds the run at band 1, then at band 2, then lets it finish, and compares the controls during
// and after the run.
TEST(TextRecognitionRun, ProgressPerBandThenTextTableAndStatus) {
    Harness h;
    h.reader->answer =
        result(QStringLiteral("名称 数量\n苹果 12"), {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                                      {QStringLiteral("d")},
                                                      {QStringLiteral("e"), QStringLiteral("f")}});
    // Running from the start, so the first frame shows the spinner and the cancel label.
    EXPECT_TRUE(h.view->running());
    EXPECT_EQ(part<QAbstractButton>(*h.view, "close")->text(), "取消");
    h.show();
    // Progress comes from the worker thread, so the status has to be waited for. Band 1 stays
    // blocked, which keeps the checks below from racing with the end of the run.
    ASSERT_TRUE(waitUntil([&] { return h.view->status() == "正在提取文字… 1/3"; }));
    EXPECT_TRUE(shown(*h.view, "spinner"));
    EXPECT_FALSE(part<QWidget>(*h.view, "textEditor")->isEnabled());
    EXPECT_FALSE(part<QWidget>(*h.view, "excel")->isEnabled());
    EXPECT_FALSE(part<QWidget>(*h.view, "copyAll")->isEnabled());
    EXPECT_FALSE(shown(*h.view, "rerun"));
    h.reader->allow(1);
    ASSERT_TRUE(waitUntil([&] { return h.view->status() == "正在提取文字… 2/3"; }));
    ASSERT_TRUE(h.finish());

    // The first status has no count because no band has been reported yet. "3/3" is expected
    // although nothing waited for it: a quick band must not be skipped.
    EXPECT_EQ(h.statuses,
              QStringList({"正在提取文字…", "正在提取文字… 1/3", "正在提取文字… 2/3", "正在提取文字… 3/3", ""}));
    EXPECT_EQ(h.view->text(), "名称 数量\n苹果 12");
    EXPECT_EQ(part<QTextEdit>(*h.view, "textEditor")->toPlainText(), "名称 数量\n苹果 12");
    // Rows padded to the longest.
    const ScreenshotTable::Table padded = {{"a", "b", "c"}, {"d", "", ""}, {"e", "f", ""}};
    EXPECT_EQ(h.view->table(), padded);
    EXPECT_FALSE(shown(*h.view, "spinner"));
    EXPECT_EQ(part<QAbstractButton>(*h.view, "close")->text(), "完成");
    EXPECT_TRUE(part<QWidget>(*h.view, "excel")->isEnabled());
    EXPECT_TRUE(part<QWidget>(*h.view, "copyAll")->isEnabled());
    EXPECT_FALSE(shown(*h.view, "rerun"));
}

// The editor takes in a long text over time and is read-only until it holds all of it, so
// isReadOnly() serves here as the sign that filling is still going on.
TEST(TextRecognitionRun, ALongTextReachesTheEditorWholeAndIsReplacedWhole) {
    QStringList lines;
    // arg() replaces both places marked %1, so each line carries its number twice.
    for (int i = 0; i < 3000; ++i) lines << QStringLiteral("第%1行 line %1").arg(i);
    Harness h;
    h.reader->answer = result(lines.join('\n'));
    h.show();
    ASSERT_TRUE(h.finish());
    EXPECT_EQ(h.view->text(), lines.join('\n'));  // the state holds all of it at once
    auto* editor = part<QTextEdit>(*h.view, "textEditor");
    // A second text while the first is still going in replaces it.
    h.view->setText(QStringLiteral("短"));
    ASSERT_TRUE(waitUntil([&] { return !editor->isReadOnly(); }));
    // The condition is never true, so this uses up its whole time on purpose: left-over pieces of
    // the first text would arrive now and spoil the comparison.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(editor->toPlainText(), "短");
    h.view->setText(lines.join('\n'));
    EXPECT_TRUE(editor->isReadOnly());
    ASSERT_TRUE(waitUntil([&] { return !editor->isReadOnly(); }));
    EXPECT_EQ(editor->toPlainText(), lines.join('\n'));
    // Filling must leave no undo step, or the user's first undo could take the loaded text out
    // again.
    EXPECT_FALSE(editor->document()->isUndoAvailable());
}

// Failed bands take precedence over the message for empty text: one failed band without text gives
// "1 个区段识别失败", not "未识别到文字". The re-run button depends on whether there is text, not on whether a
// band failed.
TEST(TextRecognitionRun, FinalStatusesAndTheRerunButton) {
    struct Case {
        const char* name;
        Expected<otr::Result> answer;
        QString status;
        bool rerun;
    } cases[] = {
        {"failed bands with text", result("一行字", {}, 2), "2 个区段识别失败", false},
        {"failed bands without text", result("", {}, 1), "1 个区段识别失败", true},
        {"nothing read", result(""), "未识别到文字", true},
        {"languages missing", otr::LanguagesUnavailable().toError(), "当前系统无法使用简体中文和英文文字识别。", true},
        {"other error", Error::platform("引擎出错了"), "引擎出错了", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so no status or text carries over from the one before.
        Harness h;
        h.reader->answer = c.answer;
        h.show();
        ASSERT_TRUE(h.finish());
        EXPECT_EQ(h.view->status(), c.status);
        EXPECT_EQ(shown(*h.view, "rerun"), c.rerun);
        EXPECT_EQ(h.view->rerunShown(), c.rerun);
    }
}

TEST(TextRecognitionRun, RerunOnlyWhileIdleAndItKeepsTheTextOnFailure) {
    Harness h;
    h.reader->answer = result("");
    h.show();
    // Once band 1 has begun and is held, the run is surely in progress when rerun() is called.
    ASSERT_TRUE(waitUntil([&] { return h.reader->startedBands() == 1; }));
    h.view->rerun();  // refused: a run is in progress
    EXPECT_EQ(h.view->attempt(), 0);
    ASSERT_TRUE(h.finish());
    EXPECT_EQ(h.reader->callCount(), 1);
    ASSERT_TRUE(shown(*h.view, "rerun"));

    h.reader->answer = result("第二次");
    // finish() left the reader open. Closing it again holds the second run at band 1 while its
    // state is checked.
    h.reader->allow(0);
    part<QAbstractButton>(*h.view, "rerun")->click();
    EXPECT_EQ(h.view->attempt(), 1);
    EXPECT_TRUE(h.view->running());
    ASSERT_TRUE(h.finish());
    EXPECT_EQ(h.reader->callCount(), 2);
    EXPECT_EQ(h.view->text(), "第二次");
    EXPECT_FALSE(shown(*h.view, "rerun"));  // text was recognised
}

TEST(TextRecognitionRun, ClosingStopsAtTheNextBandAndChangesNothingMore) {
    bool closed = false;
    // `closed` is declared before the harness because the view's close action refers to it.
    Harness h(solid(200, 100), {}, [&closed] { closed = true; });
    h.reader->answer = result("不应出现");
    h.show();
    h.reader->allow(1);
    ASSERT_TRUE(waitUntil([&] { return h.view->status() == "正在提取文字… 2/3"; }));
    // Band 2 is being read; the window's close button ends the run.
    part<QAbstractButton>(*h.view, "close")->click();
    EXPECT_TRUE(closed);
    // The worker is waiting inside band 2 and meets the stop only at the top of band 3, so it
    // needs this release to end.
    h.reader->allow(2);  // band 2 ends normally ...
    ASSERT_TRUE(waitUntil([&] { return !h.view->running(); }));
    // The fields are read directly under the lock, as startedBands() would lock the same mutex
    // again. The lock is declared after `h` and so is released before the harness's destructor
    // needs the mutex.
    std::lock_guard lock(h.reader->mutex);
    EXPECT_EQ(h.reader->started, 2);  // ... and band 3 is never begun
    EXPECT_TRUE(h.reader->cancelledAtBand);
    // A cancelled run leaves the last progress in place and shows no message of its own.
    EXPECT_EQ(h.view->status(), "正在提取文字… 2/3");
    EXPECT_EQ(h.view->text(), "");
}

TEST(TextRecognitionRun, AResultArrivingAfterTheViewIsGoneIsDropped) {
    auto reader = std::make_shared<SteppedReader>();
    // With a single band there is no later check for a stop, so the reader returns its real answer
    // although the view is gone. More bands would end in a cancellation instead.
    reader->bands = 1;
    reader->answer = result("晚到的结果");
    QPointer<TextRecognitionView> view = new TextRecognitionView(solid(50, 50), [] {});
    view->setReader(SteppedReader::of(reader));
    view->show();
    ASSERT_TRUE(waitUntil([&] { return reader->startedBands() == 1; }));
    // The worker is still held in band 1 while the view is deleted.
    delete view.data();
    reader->allowAll();  // the band ends and its result is posted to no one
    ASSERT_TRUE(waitUntil([] { return workPool()->activeThreadCount() == 0; }));
    // The pool is idle, so whatever the worker posted is already queued. Handling the queue now
    // brings out a late delivery that still touches the deleted view.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isNull());
}

TEST(TextRecognitionRun, ClosingTheWindowItselfCancels) {
    // Without a close action: the title row shows, and the window's own close stops the run.
    auto reader = std::make_shared<SteppedReader>();
    {
        TextRecognitionView view(solid(50, 50));
        view.setReader(SteppedReader::of(reader));
        EXPECT_TRUE(shown(view, "titleRow"));
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.status() == "正在提取文字… 1/3"; }));
        // Closing comes before the release, so the stop is already set when band 1 ends and band 2
        // is not begun.
        view.close();
        reader->allow(1);
        ASSERT_TRUE(waitUntil([&] { return !view.running(); }));
        EXPECT_EQ(reader->startedBands(), 1);
        EXPECT_EQ(view.status(), "正在提取文字… 1/3");
    }
    // Given a close action, the view leaves out its title row. This one is never shown; only its
    // layout is checked.
    TextRecognitionView hosted(solid(50, 50), [] {});
    EXPECT_FALSE(shown(hosted, "titleRow"));
    ASSERT_TRUE(waitUntil([] { return workPool()->activeThreadCount() == 0; }));
}

TEST(TextRecognitionRun, PrepareStepShowsAndReadsOnlyItsImageAndIsCached) {
    const QImage original = solid(80, 40, Qt::red);
    const QImage pixelated = solid(80, 40, Qt::blue);
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto fail = std::make_shared<std::atomic<bool>>(true);
    // The lambda copies the shared pointers, not the values, so the test can switch `fail` for the
    // step that the view already holds.
    Harness h(original, [=]() -> std::optional<QImage> {
        ++*calls;
        QThread::msleep(20);
        if (*fail) return std::nullopt;
        return pixelated;
    });
    // Nothing is shown until the prepared image exists, and the size toggle waits for it.
    EXPECT_TRUE(h.view->preview()->image().isNull());
    EXPECT_FALSE(part<QWidget>(*h.view, "sizeToggle")->isEnabled());
    h.show();
    ASSERT_TRUE(h.finish());
    EXPECT_EQ(h.view->status(), "无法生成标注图片。");
    EXPECT_FALSE(h.view->preparedImage());
    EXPECT_TRUE(h.view->preview()->image().isNull());
    // A failed preparation ends the run before the reader is called.
    EXPECT_EQ(h.reader->callCount(), 0);
    ASSERT_TRUE(shown(*h.view, "rerun"));

    *fail = false;
    h.view->rerun();  // calls the step again
    ASSERT_TRUE(h.finish());
    // One call failed and one succeeded. The same count is expected after the third attempt, which
    // uses the stored image.
    EXPECT_EQ(calls->load(), 2);
    ASSERT_TRUE(h.view->preparedImage());
    EXPECT_EQ(h.view->preview()->image(), pixelated);
    EXPECT_TRUE(part<QWidget>(*h.view, "sizeToggle")->isEnabled());

    h.view->setText("");
    h.view->excelAction();  // gives a status, so the re-run button shows
    ASSERT_TRUE(shown(*h.view, "rerun"));
    h.view->rerun();  // reads the cached image without preparing again
    ASSERT_TRUE(h.finish());
    EXPECT_EQ(calls->load(), 2);
    std::lock_guard lock(h.reader->mutex);
    // Three attempts but two images: the first attempt ended in the prepare step.
    ASSERT_EQ(h.reader->images.size(), 2u);
    for (const QImage& read : h.reader->images) EXPECT_EQ(read, pixelated);
}

TEST(TextRecognitionActions, CopyAllPutsTheEditedTextOnThePasteboard) {
    FakePasteboard board;
    // `board` is declared before the harness and so outlives the view that writes to it. The last
    // line withdraws the pointer before `board` goes.
    Pasteboard::replaceGeneralForTesting(&board);
    Harness h;
    h.reader->answer = result("识别的文字");
    h.show();
    ASSERT_TRUE(h.finish());
    // The user's edit, spaces and all.
    auto* editor = part<QTextEdit>(*h.view, "textEditor");
    editor->selectAll();
    // Typing replaces the selected text. The Chinese part goes in with insertPlainText because
    // simulated key clicks suit only Latin characters.
    QTest::keyClicks(editor, "  edited ");
    editor->insertPlainText("文字 \n");
    EXPECT_EQ(h.view->text(), "  edited 文字 \n");
    // The shortcut goes to the view, not to the button, and must have the same effect as a click
    // on copy.
    QTest::keyClick(h.view.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(board.clears, 1);
    EXPECT_EQ(board.type, "text/plain");
    EXPECT_EQ(QString::fromUtf8(board.held), "  edited 文字 \n");
    EXPECT_EQ(h.view->status(), "已复制文字");
    EXPECT_TRUE(shown(*h.view, "checkmark"));

    // From here the pasteboard refuses data. The earlier check mark must go, or it would stand
    // beside the failure message.
    board.accept = false;
    part<QAbstractButton>(*h.view, "copyAll")->click();
    EXPECT_EQ(h.view->status(), "无法写入剪贴板，请选中文字后手动复制。");
    EXPECT_FALSE(shown(*h.view, "checkmark"));

    // Blank text: copy is disabled, Excel is not.
    h.view->setText(" \n\t ");
    EXPECT_FALSE(h.view->copyEnabled());
    // Blanks still count as text for Excel. The empty string, with no table, switches it off in
    // ExcelWithoutATableAndTableLimits.
    EXPECT_TRUE(h.view->excelEnabled());
    Pasteboard::replaceGeneralForTesting(nullptr);
}

TEST(TextRecognitionActions, ExcelSwitchesToTheTableThenSavesTheEditedRows) {
    QTemporaryDir dir;
    Harness h;
    h.reader->answer = result("表", {{"名称", "数量"}, {"苹果", "12"}, {"两行\n文字", "\t制表"}});
    QStringList proposed;
    // What the save panel returns; empty means cancelled. The panel captures it by reference, so
    // each click below uses the value set just before it.
    std::optional<QString> answer;
    h.view->setSavePanel([&](QWidget*, const QString& name) {
        proposed << name;
        return answer;
    });
    h.show();
    ASSERT_TRUE(h.finish());
    auto* excel = part<GlassButton>(*h.view, "excel");
    EXPECT_EQ(excel->text(), "导出 Excel");
    EXPECT_EQ(excel->glassStyle().tone, GlassTone::clear);
    // The first click never reaches the save panel, which is why `proposed` is still empty.
    excel->click();  // only switches to the table
    EXPECT_TRUE(h.view->showTable());
    EXPECT_TRUE(proposed.isEmpty());
    EXPECT_EQ(excel->text(), "保存 Excel…");
    EXPECT_EQ(excel->glassStyle().tone, GlassTone::accent);
    EXPECT_FALSE(shown(*h.view, "copyAll"));
    EXPECT_TRUE(shown(*h.view, "grid"));
    EXPECT_TRUE(shown(*h.view, "resultToggle"));

    excel->click();  // cancelled panel: nothing changes
    ASSERT_EQ(proposed.size(), 1);
    // The proposed name carries the date, the time to the second and four hex digits. The time is
    // written with dots because colons are not allowed in file names on some systems.
    EXPECT_TRUE(QRegularExpression(R"(^Orvane-\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d-[0-9A-Fa-f]{4}\.xlsx$)")
                    .match(proposed.front())
                    .hasMatch())
        << proposed.front().toStdString();
    EXPECT_FALSE(h.view->saving());
    EXPECT_EQ(h.view->status(), "");

    // Edit a cell through the grid, then save.
    ScreenshotTableGrid* grid = h.view->grid();
    grid->editCell(1, 1);
    grid->editor()->selectAll();
    // Picked to break a careless writer: "007" loses its zeros if stored as a number, and <, & and
    // > must be escaped in the sheet's XML. Typing changes the table at once, so no Return is
    // needed before saving.
    QTest::keyClicks(grid->editor(), "007 <a&b>");
    answer = dir.filePath("表格.xlsx");
    excel->click();
    // The click returns while the workbook is still being written, so the end has to be waited
    // for.
    EXPECT_TRUE(h.view->saving());
    EXPECT_FALSE(excel->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !h.view->saving(); }));
    EXPECT_EQ(h.view->status(), "已保存 Excel");
    // In this raw string \n and \t are JSON escapes: the real line feed and tab came back from the
    // sheet unchanged.
    EXPECT_EQ(workbookCells(*answer), R"([["名称", "数量"], ["苹果", "007 <a&b>"], ["两行\n文字", "\t制表"]])");
    // Hidden files are listed too, so a temporary file left beside the workbook would fail this.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"表格.xlsx"});

    // A folder that is not there: the reason in the status line, nothing written.
    answer = dir.filePath("missing/表格.xlsx");
    excel->click();
    ASSERT_TRUE(waitUntil([&] { return !h.view->saving(); }));
    EXPECT_TRUE(h.view->status().startsWith("无法保存 Excel。 无法写入文件")) << h.view->status().toStdString();
    EXPECT_TRUE(excel->isEnabled());

    part<QAbstractButton>(*h.view, "resultToggle")->click();
    EXPECT_FALSE(h.view->showTable());
    EXPECT_EQ(h.view->table()[1][1], "007 <a&b>");  // edits survive switching
}

TEST(TextRecognitionActions, ExcelWithoutATableAndTableLimits) {
    Harness h;
    h.reader->answer = result("只有文字");
    h.show();
    ASSERT_TRUE(h.finish());
    // Text alone cannot be exported: the view stays on the text and tells the user what to do.
    h.view->excelAction();
    EXPECT_FALSE(h.view->showTable());
    EXPECT_EQ(h.view->status(), "未识别到表格，请只框选表格区域后重试。");
    EXPECT_TRUE(shown(*h.view, "excel"));

    // Both empty: Excel is disabled.
    h.view->setText("");
    EXPECT_FALSE(h.view->excelEnabled());

    // A row of more cells than a sheet holds is refused with the workbook's reason.
    QTemporaryDir dir;
    Harness wide;
    // One cell more than the 16384 columns of an Excel sheet.
    wide.reader->answer = result("x", {ScreenshotTable::Row(16385, QStringLiteral("x"))});
    wide.view->setSavePanel([&](QWidget*, const QString&) { return std::optional<QString>(dir.filePath("w.xlsx")); });
    wide.show();
    ASSERT_TRUE(wide.finish());
    // Two calls, as with two clicks: the first switches to the table, the second saves.
    wide.view->excelAction();
    wide.view->excelAction();
    ASSERT_TRUE(waitUntil([&] { return !wide.view->saving(); }));
    EXPECT_TRUE(wide.view->status().startsWith("无法保存 Excel。 表格为空或超出了 Excel 工作表的限制"));
    EXPECT_FALSE(QFile::exists(dir.filePath("w.xlsx")));
}

TEST(TextRecognitionActions, AnExportRunsToItsEndAfterTheWindowCloses) {
    QTemporaryDir dir;
    const QString path = dir.filePath("late.xlsx");
    {
        Harness h;
        h.reader->answer = result("t", {{"a", "b"}, {"c", "d"}});
        // `path` belongs to the outer scope because the panel holds a reference to it.
        h.view->setSavePanel([&](QWidget*, const QString&) { return std::optional<QString>(path); });
        h.show();
        ASSERT_TRUE(h.finish());
        h.view->excelAction();
        h.view->excelAction();
        // Confirms that the export has not been reported as done when the view is destroyed,
        // without which the test would show nothing.
        EXPECT_TRUE(h.view->saving());
    }  // the view is gone while the workbook is written
    ASSERT_TRUE(waitUntil([] { return workPool()->activeThreadCount() == 0; }));
    // Delivers a completion notice that may still be queued for the deleted view, which must do no
    // harm.
    QCoreApplication::processEvents();
    EXPECT_EQ(workbookCells(path), R"([["a", "b"], ["c", "d"]])");
}

TEST(TextRecognitionView, WindowSizeForTheScreen) {
    EXPECT_EQ(TextRecognitionView::windowSize(QSize(1440, 875)), QSize(820, 520));
    // The small screen leaves 24 free in width and 48 in height: 800 - 24 = 776 and 500 - 48 =
    // 452. A larger screen, or none, gives the full 820 x 520.
    EXPECT_EQ(TextRecognitionView::windowSize(QSize(800, 500)), QSize(776, 452));
    EXPECT_EQ(TextRecognitionView::windowSize(std::nullopt), QSize(820, 520));
    TextRecognitionView view(solid(10, 10), [] {});
    EXPECT_EQ(view.sizeHint(), QSize(820, 520));
    EXPECT_EQ(view.minimumSize(), QSize(540, 350));
}

TEST(TextRecognitionView, ImageFitsThePaneLess28PointsAndIsNeverEnlarged) {
    using textwindow::ImagePreview;
    // The pane offers 372 x 272 after the 28 are taken off, but the image keeps its own size.
    EXPECT_EQ(ImagePreview::fittedSize({100, 50}, {400, 300}), QSizeF(100, 50));
    // 428 - 28 = 400 and 300 - 28 = 272. The width is the tighter limit (400 / 1000 = 0.4 against
    // 272 / 500), so the result is 400 x 200.
    EXPECT_EQ(ImagePreview::fittedSize({1000, 500}, {428, 300}), QSizeF(400, 200));
    // Here the height decides: 228 - 28 = 200, a scale of 0.1.
    EXPECT_EQ(ImagePreview::fittedSize({1000, 2000}, {428, 228}), QSizeF(100, 200));
    // A pane narrower than 28 would leave a negative width. It counts as 1, so the scale is 0.001
    // and the size stays above zero.
    EXPECT_EQ(ImagePreview::fittedSize({1000, 100}, {20, 300}), QSizeF(1, 0.1));

    Harness h(solid(1200, 900));
    h.reader->answer = result("x");
    h.show();
    ASSERT_TRUE(h.finish());
    ImagePreview* preview = h.view->preview();
    const QSizeF view = QSizeF(preview->viewport()->size());
    EXPECT_EQ(preview->imageRect().size(), ImagePreview::fittedSize({1200, 900}, view));
    EXPECT_EQ(preview->imageRect().center(), QRectF(QPointF(), view).center());
    auto* toggle = part<QAbstractButton>(*h.view, "sizeToggle");
    // The button names the mode that a click leads to, not the one in use.
    EXPECT_EQ(toggle->text(), "原始像素");
    toggle->click();
    EXPECT_EQ(toggle->text(), "适应窗口");
    EXPECT_EQ(preview->imageRect().size(), QSizeF(1200, 900));
    // Starts centred on the image.
    EXPECT_NEAR(preview->imageRect().center().x(), view.width() / 2, 1);
    // Scroll positions are whole pixels, so the centre may be off by a fraction of one.
    EXPECT_NEAR(preview->imageRect().center().y(), view.height() / 2, 1);
}

TEST(TextRecognitionView, DarkColoursAndTheExcelTone) {
    Harness h;
    h.reader->answer = result("x", {{"a", "b"}});
    h.view->setDark(true);
    h.show();
    ASSERT_TRUE(h.finish());
    auto* excel = part<GlassButton>(*h.view, "excel");
    EXPECT_EQ(excel->glassStyle().tone, GlassTone::dark);
    QImage shot(h.view->size(), QImage::Format_ARGB32_Premultiplied);
    h.view->render(&shot);
    // A point near the corner shows the window's background. Comparing names rounds the float
    // colour to 8 bits per channel, as in the painted image.
    EXPECT_EQ(QColor(shot.pixel(3, 3)).name(), QColor::fromRgbF(0.11f, 0.13f, 0.12f).name());
    h.view->excelAction();
    // The accent for saving replaces the dark tone too, once the table shows.
    EXPECT_EQ(excel->glassStyle().tone, GlassTone::accent);
}

TEST(ScreenshotTableGrid, HeadingsReferencesAndEditing) {
    ScreenshotTable::Table table;
    // The grid works on the caller's table through this pointer and writes edits straight into it,
    // so the table must outlive the grid. After a change from outside, tableChanged() has to be
    // called.
    ScreenshotTableGrid grid(&table);
    grid.resize(600, 400);
    EXPECT_EQ(grid.columnCount(), 0);
    // Only the corner cell.
    EXPECT_EQ(grid.sizeHint(), QSize(42 + 16, 38 + 16));
    EXPECT_FALSE(grid.cellAt({60, 60}));

    table = {{"1", "2"}, {"3", "4"}, {"5", "6"}};
    grid.tableChanged();
    // Each column adds 130 and a line of 1, each row 38 and a line of 1: 42 + 262 + 16 = 320 wide
    // and 38 + 117 + 16 = 171 high.
    EXPECT_EQ(grid.sizeHint(), QSize(42 + 2 * 131 + 16, 38 + 3 * 39 + 16));
    EXPECT_EQ(ScreenshotTableGrid::reference(1, 0), "A2");
    EXPECT_EQ(ScreenshotTableGrid::reference(11, 2), "C12");
    // Arguments count from zero, row first. Columns 0 to 25 are A to Z, so 26 is the first with
    // two letters.
    EXPECT_EQ(ScreenshotTableGrid::reference(0, 26), "AA1");
    EXPECT_EQ(ScreenshotTableGrid::cellRect(1, 0), QRect(8 + 42 + 1, 8 + 38 + 1 + 39, 130, 38));
    const auto hit = grid.cellAt(ScreenshotTableGrid::cellRect(1, 0).center());
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, std::pair(1, 0));
    EXPECT_FALSE(grid.cellAt(ScreenshotTableGrid::cellRect(1, -1).center()));  // a row number

    grid.show();
    // Mouse input goes to the viewport, since that is the widget under the pointer in a scroll
    // area.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, ScreenshotTableGrid::cellRect(1, 0).center());
    ASSERT_EQ(grid.editingCell(), std::optional(std::pair(1, 0)));
    EXPECT_EQ(grid.editor()->accessibleName(), "A2");
    grid.editor()->selectAll();
    QTest::keyClicks(grid.editor(), "three");
    EXPECT_EQ(table[1][0], "three");
    // Tab walks the fields row by row; Shift+Tab walks back.
    QTest::keyClick(grid.editor(), Qt::Key_Tab);
    EXPECT_EQ(grid.editingCell(), std::optional(std::pair(1, 1)));
    // From the last column Tab goes on to the first cell of the next row.
    QTest::keyClick(grid.editor(), Qt::Key_Tab);
    EXPECT_EQ(grid.editingCell(), std::optional(std::pair(2, 0)));
    // Qt reports Shift+Tab as its own key, Key_Backtab, not as Tab with a modifier.
    QTest::keyClick(grid.editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(grid.editingCell(), std::optional(std::pair(1, 1)));
    EXPECT_EQ(grid.editor()->text(), "4");
}

TEST(ScreenshotTableGrid, LargeTableScrollsToItsLastCellAndPaintsTheColumnLetters) {
    ScreenshotTable::Table table(200, ScreenshotTable::Row(30));
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 30; ++c) table[size_t(r)][size_t(c)] = QString::number(r * 30 + c);
    ScreenshotTableGrid grid(&table);
    grid.resize(500, 300);
    grid.show();
    grid.editCell(199, 29);
    // Column 29 is AD, as 26 is AA, and row 199 is shown as 200. The value in that cell is 199 *
    // 30 + 29 = 5999.
    EXPECT_EQ(grid.editor()->accessibleName(), "AD200");
    EXPECT_EQ(grid.editor()->text(), "5999");
    // Editing a cell far outside the view must scroll to it first, or the editor would lie beyond
    // the visible area.
    EXPECT_TRUE(grid.viewport()->rect().contains(grid.editor()->geometry()));

    // The 27th column is headed "AA": paint the header of a grid scrolled to it.
    ScreenshotTable::Table wide(1, ScreenshotTable::Row(27));
    ScreenshotTableGrid header(&wide);
    header.resize(300, 120);
    header.show();
    // Used here only to scroll the last column into view.
    header.editCell(0, 26);
    QImage shot(header.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::white);
    header.viewport()->render(&shot);
    // cellRect gives positions in the whole table, with row -1 for the headings. Taking off the
    // scroll offsets turns them into pixels of the painted viewport.
    const QRect heading = ScreenshotTableGrid::cellRect(-1, 26).translated(-header.horizontalScrollBar()->value(),
                                                                           -header.verticalScrollBar()->value());
    // Guards the loop below, since pixel() is only valid inside the image.
    ASSERT_TRUE(shot.rect().contains(heading));
    // Some glyph pixels darker than the heading's fill.
    int dark = 0;
    for (int y = heading.top(); y <= heading.bottom(); ++y)
        for (int x = heading.left(); x <= heading.right(); ++x) dark += qGray(shot.pixel(x, y)) < 150;
    // More than a few dark pixels are asked for, so a stray one does not pass for letters.
    EXPECT_GT(dark, 5);
}

TEST(TextRecognitionDevice, MissingLanguageDataShowsTheFailureText) {
    auto view = std::make_unique<TextRecognitionView>(solid(40, 40), [] {});
    // Runs the real reading code but gives it a recognizer built from a folder that does not
    // exist, so loading the languages fails as it would on a system without them.
    view->setReader([](const QImage& image, const otr::Progress& progress, std::stop_token stop) {
        return otr::read(image, progress, std::move(stop),
                         [] { return TextRecognizer::chineseAndEnglish(QStringLiteral("/nonexistent-tessdata")); });
    });
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->running(); }, 20000));
    EXPECT_EQ(view->status(), "当前系统无法使用简体中文和英文文字识别。");
    EXPECT_TRUE(view->rerunShown());
}

TEST(TextRecognitionDevice, TinyAndBlankImagesReadAsNothing) {
    for (const QImage& image : {solid(1, 1), solid(900, 600)}) {
        // No setReader here: the view reads with its default reader. A single pixel and a plain
        // white area must both end as an ordinary empty result, not as an error.
        auto view = std::make_unique<TextRecognitionView>(image, [] {});
        view->show();
        ASSERT_TRUE(waitUntil([&] { return !view->running(); }, 30000));
        EXPECT_EQ(view->status(), "未识别到文字");
        EXPECT_EQ(view->text(), "");
        EXPECT_TRUE(view->table().empty());
    }
}

TEST(TextRecognitionDevice, ALongImageReportsItsBandsAndStopsWithinOneBandOfClosing) {
    auto view = std::make_unique<TextRecognitionView>(solid(1200, 30000), [] {});
    // Shared with the reader's lambda, so the counter lasts as long as the worker may use it.
    auto begun = std::make_shared<std::atomic<int>>(0);
    view->setReader([begun](const QImage& image, const otr::Progress& progress, std::stop_token stop) {
        return otr::read(
            image,
            [&](int band, int count) {
                // Counted on the worker before the view hears of it, so the count may run ahead of
                // the status shown.
                ++*begun;
                progress(band, count);
            },
            std::move(stop));
    });
    view->show();
    // Takes the band number out of the status: for "正在提取文字… 2/3" it cuts "2/3" and then "2". A
    // status without a count gives 0, so the wait below simply goes on.
    const auto band = [&] { return view->status().section(' ', 1).section('/', 0, 0).toInt(); };
    ASSERT_TRUE(waitUntil([&] { return band() >= 2; }, 30000));
    EXPECT_GT(view->status().section('/', 1).toInt(), 10);
    view->close();
    // Read after close() has asked for the stop, so only a band that had already passed its check
    // can still add to the count.
    const int atClose = begun->load();
    const QString statusAtClose = view->status();
    ASSERT_TRUE(waitUntil([&] { return !view->running(); }, 30000));
    // At most the band in flight was begun after the stop; the status kept the last progress.
    EXPECT_LE(begun->load() - atClose, 1);
    EXPECT_EQ(view->status(), statusAtClose);
    view.reset();
    // Deleting the view does not wait for the worker, so the test does, and no reading runs on
    // after it.
    waitUntil([] { return workPool()->activeThreadCount() == 0; }, 30000);
}
