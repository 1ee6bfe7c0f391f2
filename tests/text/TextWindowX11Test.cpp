// The text window as a user meets it: opened by the application object on a picture of a
// small table, read by the device's recognizer, edited, copied and exported through the save
// dialog, all driven with xdotool on the real windows; the clipboard is read with xclip and
// the workbook with openpyxl.

#include "TextFixtureSupport.h"
#include "TextWindowSupport.h"
#include "main/shell/Studio.h"
#include "main/text/ScreenshotTableGrid.h"
#include "main/text/TextRecognitionView.h"
#include "tests/QtPrinters.h"
#include "tests/TempHome.h"
#include "tests/WorkbookDialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

using namespace pemblo;

namespace {

// Runs a program to its end while the event loop keeps serving our windows and the clipboard.
std::pair<int, QString> runServing(const QString& program, const QStringList& args, int ms = 15000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(ms)) return {-1, {}};
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, ms);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return {-1, {}};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}

int xdotool(const QStringList& args) { return runServing(QStringLiteral("xdotool"), args).first; }

// Clicks the middle of a widget through the X server.
void clickOn(QWidget* widget, QPoint at = {}) {
    QWidget* window = widget->window();
    const QPoint p = widget->mapTo(window, at.isNull() ? widget->rect().center() : at);
    const QString id = QString::number(window->winId());
    xdotool({"mousemove", "--window", id, QString::number(p.x()), QString::number(p.y())});
    xdotool({"click", "1"});
}

}  // namespace

TEST(TextWindowX11, RecognisesATableEditsCopiesAndExportsThroughTheSaveDialog) {
    test::TempHome home;
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const TextFixture fixture = tableFixture(QStringLiteral("prices"),
                                             {{QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("单价")},
                                              {QStringLiteral("苹果"), QStringLiteral("12"), QStringLiteral("3.50")},
                                              {QStringLiteral("香蕉"), QStringLiteral("8"), QStringLiteral("2.25")},
                                              {QStringLiteral("橙子"), QStringLiteral("20"), QStringLiteral("4.10")}},
                                             16, {30, 230, 430}, true);

    Studio studio;
    QScreen* screen = QGuiApplication::primaryScreen();
    studio.reviewText(fixture.image, screen, {});
    ASSERT_EQ(studio.editorWindows().size(), 1u);
    QWidget* window = studio.editorWindows().front().get();
    auto* view = window->findChild<TextRecognitionView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(window->windowTitle(), "提取文字");
    EXPECT_EQ(window->minimumSize(), QSize(540, 350));
    const QSize expected = (screen->availableGeometry().size() - QSize(24, 48)).boundedTo(QSize(820, 520));
    EXPECT_EQ(window->size(), expected);
    EXPECT_LE((window->geometry().center() - screen->availableGeometry().center()).manhattanLength(), 60);
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));

    ASSERT_TRUE(waitUntil([&] { return !view->running(); }, 180000));
    EXPECT_EQ(view->status(), "") << view->status().toStdString();
    const ScreenshotTable::Table read = view->table();
    ASSERT_EQ(read.size(), 4u) << view->text().toStdString();
    for (const auto& row : read) ASSERT_EQ(row.size(), 3u);
    // The header row and the numbers are read exactly; every cell holds something.
    EXPECT_EQ(read[0], ScreenshotTable::Row({"名称", "数量", "单价"}));
    EXPECT_EQ(read[1], ScreenshotTable::Row({"苹果", "12", "3.50"}));
    EXPECT_EQ(read[2][1], "8");
    EXPECT_EQ(read[2][2], "2.25");
    EXPECT_EQ(read[3][1], "20");
    EXPECT_EQ(read[3][2], "4.10");
    for (const auto& row : read)
        for (const QString& cell : row) EXPECT_FALSE(cell.isEmpty());
    if (const QByteArray dir = qgetenv("PEMBLO_SCREENSHOTS"); !dir.isEmpty())
        screen->grabWindow(0).save(QString::fromUtf8(dir) + "/text-window.png");

    // Copy all: the clipboard holds the text as UTF-8.
    clickOn(view->findChild<QAbstractButton*>("copyAll"));
    ASSERT_TRUE(waitUntil([&] { return view->status() == "已复制文字"; }));
    const auto [clipCode, clip] = runServing("xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
    EXPECT_EQ(clipCode, 0);
    EXPECT_EQ(clip, view->text());

    // Excel: the first press shows the grid.
    auto* excel = view->findChild<QAbstractButton*>("excel");
    clickOn(excel);
    ASSERT_TRUE(waitUntil([&] { return view->showTable(); }));
    ScreenshotTableGrid* grid = view->grid();
    ASSERT_TRUE(waitUntil([&] { return grid->isVisible(); }));
    // Type into cell C2 (three clicks select the whole field), then Tab on to A3.
    const QRect c2 = ScreenshotTableGrid::cellRect(1, 2).translated(-grid->horizontalScrollBar()->value(),
                                                                    -grid->verticalScrollBar()->value());
    clickOn(grid->viewport(), c2.center());
    ASSERT_TRUE(waitUntil([&] { return grid->editingCell() == std::optional(std::pair(1, 2)); }));
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "30", "007 <a&b>"});
    xdotool({"key", "Tab"});
    ASSERT_TRUE(waitUntil([&] { return grid->editingCell() == std::optional(std::pair(2, 0)); }));
    EXPECT_EQ(view->table()[1][2], "007 <a&b>");
    // Escape in a field ends its edit and keeps what was typed; the window stays open.
    xdotool({"type", "--delay", "30", "kept"});
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return !grid->editingCell(); }));
    EXPECT_EQ(view->table()[2][0], "kept");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(studio.editorWindows().size(), 1u);
    if (const QByteArray dir = qgetenv("PEMBLO_SCREENSHOTS"); !dir.isEmpty())
        screen->grabWindow(0).save(QString::fromUtf8(dir) + "/text-window-grid.png");

    // The second press opens the save dialog, driven from outside while it runs modally.
    const QString target = out.filePath("prices.xlsx");
    QString proposed;
    QProcess driver;
    QTimer peek;
    peek.setInterval(20);
    QObject::connect(&peek, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // A driver that gave up leaves the dialog's own loop running: end it, and the test fails
        // below instead of hanging.
        if (driver.state() == QProcess::NotRunning && driver.exitCode() != 0) dialog->reject();
        if (!proposed.isEmpty()) return;
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) proposed = name->text();
    });
    peek.start();
    driver.start("bash", {"-c", test::saveDialogDriver(target)});
    ASSERT_TRUE(driver.waitForStarted());
    clickOn(excel);
    ASSERT_TRUE(waitUntil([&] { return driver.state() == QProcess::NotRunning; }, 60000))
        << driver.readAllStandardError().toStdString();
    EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return view->status() == "已保存 Excel"; }, 15000)) << view->status().toStdString();
    peek.stop();
    EXPECT_TRUE(QRegularExpression(R"(^Orvane-\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d-[0-9a-fA-F]{4}\.xlsx$)")
                    .match(proposed)
                    .hasMatch())
        << proposed.toStdString();

    const QString cells = workbookCells(target);
    const QJsonArray rows = QJsonDocument::fromJson(cells.toUtf8()).array();
    ASSERT_FALSE(cells.startsWith("error")) << cells.toStdString();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].toArray()[2].toString(), "007 <a&b>");  // the edit, as text
    EXPECT_EQ(rows[2].toArray()[0].toString(), "kept");
    EXPECT_EQ(rows[1].toArray()[1].toInt(), 12);
    EXPECT_EQ(rows[0].toArray()[0].toString(), view->table()[0][0]);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"prices.xlsx"});

    // Escape closes the window, and the application forgets it.
    xdotool({"windowactivate", "--sync", QString::number(window->winId())});
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return studio.editorWindows().empty(); }));
}
