// A long screenshot taken as a user takes it: Ctrl+Alt+2, a region dragged over a viewer of a
// tall page, wheel clicks through the outline, "结束并标注" on the floating panel, and the long
// image saved from the editor compared with the page.

#include "main/scrolling/LongPanelModel.h"
#include "main/scrolling/ScrollControls.h"
#include "main/style/GlassButton.h"
#include "tests/QtPrinters.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"

#include <QDir>
#include <QImage>
#include <QLayout>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pemblo;
using pemblo::test::RunningApp;
using pemblo::test::TempHome;
using pemblo::test::waitUntil;
using pemblo::test::xdotool;

namespace {

QString n(int v) { return QString::number(v); }

QString window(const QString& title) {
    return pemblo::test::firstLine(xdotool({"search", "--onlyvisible", "--name", title}).out);
}

// Where a panel button (or, without a name, the title) lies in the 244 x 365 panel, laid out
// by the same view here.
QPoint panelButton(const char* name) {
    LongPanelModel model;
    ScrollControls view(model, {}, {}, {});
    view.resize(244, 365);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    view.layout()->activate();
    QWidget* b = name ? view.findChild<GlassButton*>(QLatin1String(name)) : view.title();
    return b ? b->mapTo(&view, b->rect().center()) : QPoint();
}

// The viewer of the test page on the right-hand monitor, ended with the test.
struct Viewer {
    QProcess process;
    Viewer(const QString& page, const QRect& at) {
        process.start(QStringLiteral(PEMBLO_BINARY_DIR "/tests/scrolling/RecordScrollFixture"),
                      {QStringLiteral("view"), page, n(at.x()), n(at.y()), n(at.width()), n(at.height())});
    }
    ~Viewer() {
        process.kill();
        process.waitForFinished();
    }
};

// Ctrl+Alt+2 and a drag over `region`: the panel's window once it shows.
QString startScrolling(RunningApp& app, const QRect& region) {
    xdotool({"key", "ctrl+alt+2"});
    if (!waitUntil([&] { return app.visibleWindows(1920, 1080) >= 1; }, 5000)) return {};
    xdotool({"mousemove", n(region.left()), n(region.top()), "mousedown", "1"});
    xdotool({"mousemove", n(region.center().x()), n(region.center().y())});
    xdotool({"mousemove", n(region.left() + region.width()), n(region.top() + region.height()), "mouseup", "1"});
    QString panel;
    waitUntil([&] { return !(panel = window(QStringLiteral("^滚动长截图$"))).isEmpty(); }, 5000);
    return panel;
}

int rowsDiffering(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int rows = 0;
    for (int r = 0; r < std::min(x.height(), y.height()); ++r) {
        bool same = true;
        for (int c = 0; c < std::min(x.width(), y.width()) && same; ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            same = std::abs(qRed(p) - qRed(q)) <= 2 && std::abs(qGreen(p) - qGreen(q)) <= 2 &&
                   std::abs(qBlue(p) - qBlue(q)) <= 2;
        }
        if (!same) ++rows;
    }
    return rows;
}

}  // namespace

TEST(ScrollingX11, LongScreenshotOfAScrollingViewerFromTheHotKeyToTheEditor) {
    if (qgetenv("PEMBLO_TEST_LAYOUT") != "dual") GTEST_SKIP() << "needs the X server of scripts/test";
    TempHome home;
    const QString reference = QStringLiteral(PEMBLO_SOURCE_DIR "/tests/scrolling/fixtures/viewer-reference.png");
    const QImage page(reference);
    ASSERT_FALSE(page.isNull());
    // The viewer on the right-hand monitor, 320 x 300, showing the top of the page.
    const QRect viewer(2300, 200, 320, 300);
    Viewer view(reference, viewer);
    ASSERT_TRUE(view.process.waitForStarted());

    RunningApp app;
    ASSERT_FALSE(app.waitForHome().isEmpty());

    // Ctrl+Alt+2 and a drag inside the viewer: released, the region is taken at once.
    const QRect region(viewer.x() + 10, viewer.y() + 10, 300, 240);
    const QString panel = startScrolling(app, region);
    ASSERT_FALSE(panel.isEmpty());
    QThread::msleep(800);  // the stream delivers its first frame

    // Three wheel clicks over the region reach the viewer through the outline.
    xdotool({"mousemove", n(region.center().x()), n(region.center().y())});
    for (int i = 0; i < 3; ++i) {
        xdotool({"click", "5"});
        QThread::msleep(400);
    }
    const QPoint finish = panelButton("finish");
    ASSERT_FALSE(finish.isNull());
    xdotool({"mousemove", "--window", panel, n(finish.x()), n(finish.y()), "click", "1"});

    // The editor opens on the long image; Ctrl+S saves it into the image folder.
    QString editor;
    ASSERT_TRUE(waitUntil([&] { return !(editor = window(QStringLiteral("^滚动长截图 · 标注$"))).isEmpty(); }, 10000));
    EXPECT_EQ(pemblo::test::windowTitle(editor), "滚动长截图 · 标注");
    xdotool({"windowactivate", "--sync", editor});
    xdotool({"key", "--window", editor, "ctrl+s"});
    QStringList saved;
    ASSERT_TRUE(waitUntil(
        [&] {
            saved = QDir(home.desktop()).entryList({QStringLiteral("*.png")}, QDir::Files);
            return !saved.isEmpty();
        },
        10000));
    QImage longImage;
    ASSERT_TRUE(
        waitUntil([&] { return !(longImage = QImage(home.desktop() + QLatin1Char('/') + saved.front())).isNull(); }));
    EXPECT_EQ(longImage.width(), 300);
    // Three clicks of 60 pixels: 180 rows more than the region.
    EXPECT_EQ(longImage.height(), 240 + 180);
    // Every row as on the page: no outline, no panel, no doubled or missing rows.
    EXPECT_EQ(rowsDiffering(longImage, page.copy(10, 10, 300, longImage.height())), 0);
}

TEST(ScrollingX11, EscapeAfterAClickOnThePanelCancelsTheCapture) {
    if (qgetenv("PEMBLO_TEST_LAYOUT") != "dual") GTEST_SKIP() << "needs the X server of scripts/test";
    TempHome home;
    const QRect viewer(2300, 200, 320, 300);
    Viewer view(QStringLiteral(PEMBLO_SOURCE_DIR "/tests/scrolling/fixtures/viewer-reference.png"), viewer);
    ASSERT_TRUE(view.process.waitForStarted());
    RunningApp app;
    ASSERT_FALSE(app.waitForHome().isEmpty());
    QThread::msleep(300);

    const QString panel = startScrolling(app, QRect(viewer.x() + 10, viewer.y() + 10, 300, 240));
    ASSERT_FALSE(panel.isEmpty());
    QThread::msleep(500);
    const auto focus = [] { return pemblo::test::firstLine(xdotool({"getwindowfocus"}).out); };
    // Shown, the panel leaves the keyboard where it was.
    EXPECT_NE(focus(), panel);

    // A click on its title gives it the keyboard; Escape then cancels.
    const QPoint title = panelButton(nullptr);
    xdotool({"mousemove", "--window", panel, n(title.x()), n(title.y()), "click", "1"});
    ASSERT_TRUE(waitUntil([&] { return focus() == panel; }, 3000));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return window(QStringLiteral("^滚动长截图$")).isEmpty(); }, 5000));
    QThread::msleep(500);
    EXPECT_TRUE(window(QStringLiteral("^滚动长截图 · 标注$")).isEmpty());
    EXPECT_TRUE(QDir(home.desktop()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QDir(home.works()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(app.running());
}
