// The mark toolbar's colour popover and a quality picker on the right-hand monitor, next to
// its right edge, driven with real pointer clicks and keys (xdotool) inside the X server of
// scripts/test; the popups' places are read back from the X server.

#include "main/editor/MarkButtonStyle.h"
#include "main/editor/MarkColorControls.h"
#include "main/editor/MarkToolbar.h"
#include "main/library/QualityControl.h"
#include "main/library/ScreenshotExportPreset.h"
#include "main/marks/MarkDocument.h"
#include "main/style/PopoverWindow.h"
#include "platform/windows/Compositor.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

using namespace pemblo;

namespace {

bool run(const QString& program, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(program, args);
    // False here covers a program that could not be started as well as one that ran too long;
    // `out` is then left untouched. After a finished run it is filled even if the exit code makes
    // the result false.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool xdotool(const QStringList& args) { return run(QStringLiteral("xdotool"), args); }

bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    // qWait runs the event loop, without which the widgets would not react to the input being
    // waited for. The default of 5000 ms gives 250 tries 20 ms apart and one last try after the
    // loop; time spent inside the condition is not counted.
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;
        QTest::qWait(20);
    }
    return condition();
}

// Clicks the middle of `widget` through the X server.
void click(QWidget* widget) {
    // xdotool's --window option takes positions relative to that window, so the centre is mapped
    // to the top-level window rather than to the screen.
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    // ASSERT_TRUE leaves only this helper, which must return void for that; the calling test goes
    // on with the failure recorded.
    ASSERT_TRUE(xdotool({"mousemove", "--window", QString::number(widget->window()->winId()), QString::number(at.x()),
                         QString::number(at.y()), "click", "1"}));
}

// The window's rectangle on the root window, as the X server reports it.
QRect serverGeometry(QWidget* window) {
    QString out;
    if (!run(QStringLiteral("xwininfo"), {"-id", QString::number(window->winId())}, &out)) return {};
    // Reads the number after a label, so "Width: 250" gives 250; a label that is not found gives
    // 0. The match is case-sensitive, which keeps "Border width" from being taken for "Width".
    auto number = [&](const char* label) {
        const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return re.match(out).captured(1).toInt();
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

QScreen* rightScreen() {
    // Null when no screen starts at x 1920 or beyond, so the caller has to check the result.
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().left() >= 1920) return s;
    return nullptr;
}

}  // namespace

TEST(ControlsX11, CompositingManagerComingAndGoingIsNoticed) {
    Compositor& watcher = Compositor::watcher();
    // With a manager already running, there would be no change from absent to present to observe.
    if (Compositor::running()) GTEST_SKIP() << "a compositing manager runs already";
    std::vector<bool> changes;
    QObject::connect(&watcher, &Compositor::changed, [&](bool running) { changes.push_back(running); });
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), QStringList());
    ASSERT_TRUE(compositor.waitForStarted());
    // Kept in a variable instead of asserted here, so that xcompmgr is stopped before a failed
    // assertion can leave the test.
    const bool started = waitFor([&] { return Compositor::running(); });
    compositor.terminate();
    compositor.waitForFinished();
    ASSERT_TRUE(started);
    EXPECT_TRUE(waitFor([&] { return !Compositor::running(); }));
    // Only the first and last notifications are checked, so repeated ones in between do no harm.
    ASSERT_GE(changes.size(), 2u);
    EXPECT_TRUE(changes.front());
    EXPECT_FALSE(changes.back());
}

TEST(ControlsX11, PopoversNearTheRightEdgeOfTheRightMonitor) {
    if (qEnvironmentVariable("PEMBLO_TEST_LAYOUT") != QStringLiteral("dual")) GTEST_SKIP() << "needs two monitors";
    QScreen* screen = rightScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();

    // A magenta backdrop over the monitor, so that what shows around a popup is known.
    QWidget backdrop(nullptr, Qt::FramelessWindowHint);
    QPalette magenta = backdrop.palette();
    magenta.setColor(QPalette::Window, QColor(255, 0, 255));
    backdrop.setPalette(magenta);
    backdrop.setAutoFillBackground(true);
    backdrop.setGeometry(area);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    MarkDocument document(QSizeF(400, 300));
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setWindowTitle(QStringLiteral("pemblo-controls-test"));
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(8, 8, 8, 8);
    auto* toolbar = new MarkToolbar(document, &window);
    row->addWidget(toolbar);
    ScreenshotExportPreset chosen = ScreenshotExportPreset::original;
    auto* picker = QualityControl::make<ScreenshotExportPreset>(
        QString::fromUtf8("截图导出画质"), QStringLiteral("screenshot-quality"), chosen,
        [&](ScreenshotExportPreset p) { chosen = p; }, &window);
    picker->setFixedWidth(250);
    row->addWidget(picker);
    window.adjustSize();
    // Flush with the monitor's right edge, near its top.
    window.move(area.right() + 1 - window.width(), area.top() + 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitFor([&] { return serverGeometry(&window).right() == area.right(); }))
        << serverGeometry(&window).x() << " " << serverGeometry(&window).width();

    // The colour popover: a hex colour typed and applied from the keyboard.
    click(toolbar->moreColorsButton());
    ASSERT_TRUE(waitFor([&] {
        PopoverWindow* p = toolbar->colorPopover();
        return p && p->isVisible();
    }));
    PopoverWindow* colours = toolbar->colorPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(colours));
    const QRect colourRect = serverGeometry(colours);
    EXPECT_TRUE(area.contains(colourRect)) << colourRect.x() << "," << colourRect.y() << " " << colourRect.width();
    EXPECT_TRUE(colours->opensBelow());
    EXPECT_EQ(colours->translucent(), Compositor::running());
    auto* panel = colours->findChild<MarkColorControls*>();
    ASSERT_NE(panel, nullptr);
    if (!Compositor::running()) {
        // Shaped and opaque: the window's corners show what is below (the magenta backdrop or
        // the toolbar's window), never black.
        const QImage shot = screen
                                ->grabWindow(0, colourRect.x() - area.x(), colourRect.y() - area.y(),
                                             colourRect.width(), colourRect.height())
                                .toImage();
        for (QPoint corner : {QPoint(0, 0), QPoint(shot.width() - 1, 0), QPoint(0, shot.height() - 1),
                              QPoint(shot.width() - 1, shot.height() - 1)})
            EXPECT_NE(shot.pixel(corner) & 0xFFFFFF, 0u) << corner.x() << "," << corner.y();
    }
    {
        // The hex text edit paints nothing of its own: beside the text it shows the field's fill.
        QLineEdit* field = panel->hexField();
        const QPoint inside = field->mapToGlobal(QPoint(field->width() - 3, field->height() / 2));
        const QPoint padding = field->mapToGlobal(QPoint(field->width() + 4, field->height() / 2));
        const QImage shot = screen->grabWindow(0, inside.x() - area.x(), inside.y() - area.y(), 8, 1).toImage();
        const QColor a = shot.pixelColor(0, 0), b = shot.pixelColor(padding.x() - inside.x(), 0);
        EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 6)
            << a.name().toStdString() << " " << b.name().toStdString();
    }
    click(panel->hexField());
    ASSERT_TRUE(waitFor([&] { return panel->hexField()->hasFocus(); }));
    ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "1a2b3c"}));
    ASSERT_TRUE(waitFor([&] { return panel->hex() == QStringLiteral("1a2b3c"); })) << panel->hex().toStdString();
    // Tab to the eyedropper, Tab to apply, Space presses it.
    ASSERT_TRUE(xdotool({"key", "Tab", "Tab", "space"}));
    ASSERT_TRUE(waitFor([&] { return !toolbar->showColors(); }));
    EXPECT_EQ(document.color(), MarkColor(0x1A2B3C, 1));
    EXPECT_TRUE(toolbar->moreColorsButton()->selected());

    // The quality picker: Down and Return choose the next preset.
    click(picker);
    ASSERT_TRUE(waitFor([&] {
        PopoverWindow* p = picker->popover();
        return p && p->isVisible();
    }));
    PopoverWindow* list = picker->popover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    const QRect listRect = serverGeometry(list);
    EXPECT_TRUE(area.contains(listRect)) << listRect.x() << "," << listRect.y() << " " << listRect.width();
    OptionList* rows = picker->list();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->focused(), 0);
    ASSERT_TRUE(xdotool({"key", "Down"}));
    ASSERT_TRUE(waitFor([&] {
        OptionList* l = picker->list();
        return l && l->focused() == 1;
    }));
    EXPECT_EQ(chosen, ScreenshotExportPreset::original);
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitFor([&] { return !picker->expanded(); }));
    EXPECT_EQ(chosen, ScreenshotExportPreset::balanced);

    // Escape closes without a change; a click on the button while open only closes it.
    click(picker);
    ASSERT_TRUE(waitFor([&] { return picker->expanded(); }));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitFor([&] { return !picker->expanded(); }));
    click(picker);
    ASSERT_TRUE(waitFor([&] {
        PopoverWindow* p = picker->popover();
        return p && p->isVisible();
    }));
    QTest::qWait(100);
    click(picker);
    ASSERT_TRUE(waitFor([&] { return !picker->expanded(); }));
    QTest::qWait(300);
    EXPECT_FALSE(picker->expanded());
    EXPECT_EQ(chosen, ScreenshotExportPreset::balanced);
}
