// Region screenshots through the real application, as a user takes them: the hot key, a drag on
// the right-hand monitor, the toolbar or the keys, and the result read back from outside (the
// clipboard through xclip, files in the image folder, pixels of the root window).

#include "main/capture/SelectionSurface.h"
#include "main/text/TextRecognitionView.h"
#include "tests/QtPrinters.h"
#include "tests/TempHome.h"
#include "tests/WorkbookDialog.h"
#include "tests/shell/ShellSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace pemblo;
using pemblo::test::closeAsTheWindowManagerDoes;
using pemblo::test::keyboardFree;
using pemblo::test::rootPixels;
using pemblo::test::RunningApp;
using pemblo::test::TempHome;
using pemblo::test::waitUntil;
using pemblo::test::xdotool;

namespace {

bool dualLayout() { return qgetenv("PEMBLO_TEST_LAYOUT") == "dual"; }

// A picture of many colours on the right-hand monitor, shown by this process (another program
// to the application).
class PatternWindow : public QWidget {
public:
    PatternWindow() : QWidget(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint) {
        setGeometry(2100, 150, 900, 600);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int y = 0; y < height(); y += 10)
            for (int x = 0; x < width(); x += 10)
                p.fillRect(x, y, 10, 10, QColor((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    }
};

bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return false;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), static_cast<std::size_t>(x.width()) * 4) != 0)
            return false;
    return true;
}

QString n(int v) { return QString::number(v); }

// Pixels that `after` has in the accent colour where `before` had another.
int newAccentPixels(const QImage& before, const QImage& after) {
    const QImage a = before.convertToFormat(QImage::Format_RGB32), b = after.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size()) return 0;
    int count = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const QRgb p = b.pixel(x, y);
            if (p == a.pixel(x, y)) continue;
            if (std::abs(qRed(p) - 57) + std::abs(qGreen(p) - 117) + std::abs(qBlue(p) - 39) < 60) ++count;
        }
    return count;
}

// Drags from one root point to another with the left button.
void drag(QPoint from, QPoint to) {
    xdotool({"mousemove", n(from.x()), n(from.y()), "mousedown", "1"});
    xdotool({"mousemove", n((from.x() + to.x()) / 2), n((from.y() + to.y()) / 2)});
    xdotool({"mousemove", n(to.x()), n(to.y()), "mouseup", "1"});
}

// Where the toolbar button `name` lies on the root for a selection of `selected` (root
// coordinates) on the right-hand monitor: laid out by the same surface code, in this process.
QPoint toolbarButton(const QRect& selected, const char* name) {
    SelectionSurface surface;
    surface.resize(1920, 1080);
    surface.setInteractive(true);
    const QRect local = selected.translated(-1920, 0);
    surface.press(QPointF(local.left(), 1080 - local.top()));
    surface.drag(QPointF(local.right() + 1, 1080 - local.bottom() - 1));
    surface.release(QPointF(local.right() + 1, 1080 - local.bottom() - 1));
    for (QPushButton* b : surface.toolbarButtons()) {
        if (b->objectName() != QLatin1String(name)) continue;
        b->parentWidget()->layout()->activate();
        return b->mapTo(&surface, b->rect().center()) + QPoint(1920, 0);
    }
    return {};
}

QStringList imagesIn(const QString& folder) {
    return QDir(folder).entryList({"*.png", "*.jpg", "*.jpeg"}, QDir::Files | QDir::Hidden);
}

class CaptureX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dualLayout()) GTEST_SKIP() << "needs the two-monitor layout of scripts/test";
        xdotool({"mousemove", "2000", "900"});
        // Painted: the cell at (100, 50) of the pattern shows on the root.
        ASSERT_TRUE(waitUntil([&] {
            const QImage cell = rootPixels(QRect(pattern_.geometry().topLeft() + QPoint(105, 55), QSize(1, 1)));
            return !cell.isNull() && cell.pixel(0, 0) == qRgb(188, 250, 150);
        }));
        home_ = app_.waitForHome();
        ASSERT_FALSE(home_.isEmpty());
    }

    // Ctrl+Alt+1 and the overlay up on both monitors, holding the keyboard.
    bool openOverlay() {
        xdotool({"key", "ctrl+alt+1"});
        return waitUntil([&] { return app_.visibleWindows(1920, 1080) == 2 && !keyboardFree(); }, 5000);
    }
    bool overlayGone() {
        return waitUntil([&] { return app_.visibleWindows(1920, 1080) == 0 && keyboardFree(); }, 5000);
    }
    // Ctrl+Alt+1, a drag over `region` and Return: the editor window that opens, besides those
    // open before (empty when none).
    QString editRegion(const QRect& region, const QStringList& before = {}) {
        if (!openOverlay()) return {};
        drag(region.topLeft(), region.bottomRight() + QPoint(1, 1));
        waitUntil([] { return false; }, 150);
        xdotool({"key", "Return"});
        if (!overlayGone()) return {};
        return newWindow(QStringLiteral("标注"), before, 10000);
    }
    // A shown window of the application whose name matches `name` and that is none of `before`,
    // once there is one (empty after `ms`).
    QString newWindow(const QString& name, const QStringList& before, int ms) {
        QString found;
        waitUntil(
            [&] {
                const QStringList ids =
                    QString::fromUtf8(xdotool({"search", "--onlyvisible", "--pid", app_.pid(), "--name", name}).out)
                        .split('\n', Qt::SkipEmptyParts);
                for (const QString& id : ids)
                    if (!before.contains(id) && !pemblo::test::clientRect(id).isEmpty()) found = id;
                return !found.isEmpty();
            },
            ms);
        return found;
    }
    bool homeVisible() {
        const QString shown =
            QString::fromUtf8(xdotool({"search", "--onlyvisible", "--pid", app_.pid(), "--name", "^Pemblo$"}).out);
        return shown.split('\n', Qt::SkipEmptyParts).contains(home_);
    }

    TempHome home;
    PatternWindow pattern_;
    RunningApp app_;
    QString home_;
};

}  // namespace

TEST_F(CaptureX11, DraggedRegionCopiedToTheClipboard) {
    const QRect region(2300, 300, 320, 180);
    const QImage expected = rootPixels(region);
    ASSERT_FALSE(expected.isNull());

    ASSERT_TRUE(openOverlay());
    EXPECT_FALSE(homeVisible());  // out of the way while choosing
    drag(region.topLeft(), region.bottomRight() + QPoint(1, 1));
    const QPoint copy = toolbarButton(region, "copyImage");
    ASSERT_FALSE(copy.isNull());
    waitUntil([] { return false; }, 150);
    xdotool({"mousemove", n(copy.x()), n(copy.y()), "click", "1"});
    ASSERT_TRUE(overlayGone());

    QImage pasted;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto png =
                pemblo::test::run(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"});
            pasted = QImage::fromData(png.out, "png");
            return !pasted.isNull();
        },
        5000));
    EXPECT_EQ(pasted.size(), region.size());
    EXPECT_TRUE(samePixels(pasted, expected));
    // It stays on the clipboard.
    waitUntil([] { return false; }, 300);
    const auto again = pemblo::test::run(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"});
    EXPECT_TRUE(samePixels(QImage::fromData(again.out, "png"), expected));
    EXPECT_TRUE(imagesIn(home.desktop()).isEmpty());
}

TEST_F(CaptureX11, TheFrozenPictureOfTheFirstOverlayLeavesOutTheJustHiddenHomeWindow) {
    // What lies under the place the home window is moved to, right of the pattern: the desktop.
    const QRect area(3020, 300, 780, 500);
    const QImage beneath = rootPixels(area);
    ASSERT_FALSE(beneath.isNull());
    xdotool({"windowmove", home_, n(area.x() - 20), n(area.y() - 20)});
    ASSERT_TRUE(waitUntil([&] { return !samePixels(rootPixels(area), beneath); }));
    waitUntil([] { return false; }, 200);

    ASSERT_TRUE(openOverlay());
    // The overlay shows the pattern under its dimming, not the window that was hidden for it.
    const QImage shown = rootPixels(area);
    int differing = 0;
    for (int y = 20; y < area.height(); y += 37)
        for (int x = 20; x < area.width(); x += 41) {
            const QRgb under = beneath.pixel(x, y), over = shown.pixel(x, y);
            const auto dimmed = [](int c) { return static_cast<int>(std::lround(c * 0.54)); };
            if (std::abs(qRed(over) - dimmed(qRed(under))) > 3 || std::abs(qGreen(over) - dimmed(qGreen(under))) > 3 ||
                std::abs(qBlue(over) - dimmed(qBlue(under))) > 3)
                ++differing;
        }
    EXPECT_EQ(differing, 0);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(overlayGone());
}

TEST_F(CaptureX11, EscapeRightClickAndTheStopKeyCancelAndASecondStartDoesNothing) {
    // Nothing happens to the open overlay when the hot key comes again, however often.
    ASSERT_TRUE(openOverlay());
    QStringList presses{"key", "--delay", "5"};
    for (int i = 0; i < 20; ++i) presses << "ctrl+alt+1";
    xdotool(presses);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(app_.visibleWindows(1920, 1080), 2);
    // A click on the bare desktop is a drag of no size: nothing is chosen, the overlay stays.
    xdotool({"mousemove", "3700", "1000", "click", "1"});
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(app_.visibleWindows(1920, 1080), 2);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(overlayGone());
    // The home window had been active, so it comes back.
    EXPECT_TRUE(waitUntil([&] { return homeVisible(); }, 3000));

    // The application is idle again: the overlay opens once more; a drawn region does not
    // survive a right click.
    ASSERT_TRUE(openOverlay());
    drag(QPoint(2300, 300), QPoint(2500, 450));
    xdotool({"click", "3"});
    ASSERT_TRUE(overlayGone());

    // Ctrl+Alt+0 reaches the application although the overlay holds the keyboard.
    ASSERT_TRUE(openOverlay());
    xdotool({"key", "ctrl+alt+0"});
    ASSERT_TRUE(overlayGone());

    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(imagesIn(home.desktop()).isEmpty());
    EXPECT_TRUE(imagesIn(home.works()).isEmpty());
    EXPECT_TRUE(app_.running());
}

TEST_F(CaptureX11, ReturnOpensTheEditorOnTheRegionAndCtrlSSavesIt) {
    const QRect region(2250, 260, 400, 250);
    const QImage expected = rootPixels(region);
    ASSERT_FALSE(expected.isNull());

    const QString editor = editRegion(region);
    ASSERT_FALSE(editor.isEmpty());
    // On the region's monitor.
    const QString geometry = QString::fromUtf8(xdotool({"getwindowgeometry", "--shell", editor}).out);
    const int x = geometry.section("X=", 1).section('\n', 0, 0).toInt();
    EXPECT_GE(x, 1920) << geometry.toStdString();

    xdotool({"windowactivate", "--sync", editor});
    xdotool({"key", "--window", editor, "ctrl+s"});
    QStringList saved;
    ASSERT_TRUE(waitUntil([&] { return !(saved = imagesIn(home.desktop())).isEmpty(); }, 10000));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.front().startsWith(QStringLiteral("区域截图"))) << saved.front().toStdString();
    QImage file;
    ASSERT_TRUE(waitUntil([&] { return !(file = QImage(QDir(home.desktop()).filePath(saved.front()))).isNull(); }));
    EXPECT_TRUE(samePixels(file, expected));
}

TEST_F(CaptureX11, NothingOfTheCaptureStaysAttachedOnceItsEditorIsClosed) {
    // System V segments: the pictures the capture service has the server compose into (the
    // windows' own backing stores are memfd mappings).
    auto attachedSegments = [&] {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(app_.pid()));
        if (!maps.open(QIODevice::ReadOnly)) return -1;
        int n = 0;
        for (const QByteArray& line : maps.readAll().split('\n')) n += line.contains("/SYSV") ? 1 : 0;
        return n;
    };
    const QString editor = editRegion(QRect(2250, 260, 400, 250));
    ASSERT_FALSE(editor.isEmpty());
    closeAsTheWindowManagerDoes(editor);
    EXPECT_TRUE(waitUntil([&] { return attachedSegments() == 0; }, 5000)) << attachedSegments();
}

TEST_F(CaptureX11, ASaveStillBeingWrittenWhenTheApplicationQuitsIsListedInTheRecentWorks) {
    // A whole monitor of noise: its PNG takes a while to encode and write.
    pemblo::test::NoiseWindow noise(QRect(1940, 20, 1880, 1040), false);
    ASSERT_TRUE(waitUntil([&] { return noise.windowHandle() && noise.windowHandle()->isExposed(); }));
    const QRect region(1930, 10, 1900, 1060);
    const QString editor = editRegion(region);
    ASSERT_FALSE(editor.isEmpty());
    xdotool({"windowactivate", "--sync", editor});
    // Save, and quit while the file is being written.
    // (To the focused window: keys sent to a window that goes away could stay pressed.)
    xdotool({"key", "ctrl+s"});
    xdotool({"key", "ctrl+q"});
    ASSERT_TRUE(waitUntil([&] { return !app_.running(); }, 20000));
    EXPECT_EQ(app_.exitCode(), 0);
    const QStringList saved = imagesIn(home.desktop());
    ASSERT_EQ(saved.size(), 1);
    const QString path = QDir(home.desktop()).filePath(saved.front());
    EXPECT_EQ(QImage(path).size(), region.size());
    // What the application stored in its preferences.
    const QSettings stored(home.path() + QStringLiteral("/.config/Pemblo/Pemblo.conf"), QSettings::IniFormat);
    const QStringList recent = stored.value(QStringLiteral("recentSavedImagePaths")).toStringList();
    EXPECT_TRUE(recent.contains(path)) << recent.join(' ').toStdString();
}

TEST_F(CaptureX11, ExtractTextOpensTheTextWindow) {
    const QRect region(2400, 400, 300, 120);
    ASSERT_TRUE(openOverlay());
    drag(region.topLeft(), region.bottomRight() + QPoint(1, 1));
    const QPoint extract = toolbarButton(region, "extract");
    ASSERT_FALSE(extract.isNull());
    waitUntil([] { return false; }, 150);
    xdotool({"mousemove", n(extract.x()), n(extract.y()), "click", "1"});
    ASSERT_TRUE(overlayGone());
    QString window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = pemblo::test::firstLine(
                xdotool({"search", "--onlyvisible", "--pid", app_.pid(), "--name", "提取文字"}).out);
            return !window.isEmpty();
        },
        10000));
    EXPECT_EQ(pemblo::test::windowTitle(window), "提取文字");
}

TEST_F(CaptureX11, OrdinaryRegionsOpenWholeWithoutScrollBarsUnderTheirTitles) {
    // The pattern under the whole of both regions, read before any editor is on the screen (a
    // still leaves the application's own windows out).
    pattern_.setGeometry(1960, 60, 1300, 900);
    waitUntil([] { return false; }, 300);
    const QSize sizes[] = {QSize(800, 300), QSize(1040, 700)};
    std::vector<QImage> expected;
    for (const QSize& size : sizes) expected.push_back(rootPixels(QRect(QPoint(2000, 100), size)));
    QStringList editors;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const QSize size = sizes[i];
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        ASSERT_FALSE(expected[i].isNull());
        pattern_.show();
        ASSERT_TRUE(waitUntil([&] { return pattern_.windowHandle()->isExposed(); }));
        const QString editor = editRegion(QRect(QPoint(2000, 100), size), editors);
        ASSERT_FALSE(editor.isEmpty());
        editors << editor;
        // The pattern stays above windows the window manager stacks: out of the editor's way.
        pattern_.hide();
        xdotool({"windowactivate", "--sync", editor});
        EXPECT_EQ(pemblo::test::windowTitle(editor), "区域截图 · 标注");

        // The window is sized for the image; the canvas shows every pixel of it, the last row
        // and column included, where no scroll bar covers them.
        const QRect client = pemblo::test::clientRect(editor);
        EXPECT_EQ(client.height(), size.height() + 98);
        const int left = client.left() + static_cast<int>(std::lround((client.width() - size.width()) / 2.0));
        const QRect canvas(left, client.top() + 68, size.width(), size.height());
        EXPECT_TRUE(waitUntil([&] { return samePixels(rootPixels(canvas), expected[i]); }, 5000));
    }

    // The save-as sheet: the application's window besides the editors.
    xdotool({"key", "ctrl+shift+s"});
    const QString sheet = newWindow(QStringLiteral("."), editors, 5000);
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_EQ(pemblo::test::windowTitle(sheet), "另存为");
}

TEST_F(CaptureX11, TabShowsAFocusRingInTheEditorAndAClickTakesItAway) {
    const QString editor = editRegion(QRect(2300, 300, 400, 250));
    ASSERT_FALSE(editor.isEmpty());
    pattern_.hide();
    xdotool({"mousemove", "100", "100"});
    xdotool({"windowactivate", "--sync", editor});
    const QRect client = pemblo::test::clientRect(editor);
    const QRect header(client.topLeft(), QSize(client.width(), 68));
    QImage before;
    // Painted and settled.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage now = rootPixels(header);
            const bool settled = !before.isNull() && samePixels(now, before);
            before = now;
            return settled;
        },
        5000));

    xdotool({"key", "Tab"});
    EXPECT_TRUE(waitUntil([&] { return newAccentPixels(before, rootPixels(header)) > 100; }, 3000));

    // A click (on the footer's size text) and the ring is gone: the header is as it was.
    xdotool({"mousemove", n(client.left() + 40), n(client.bottom() - 14), "click", "1"});
    xdotool({"mousemove", "100", "100"});
    EXPECT_TRUE(waitUntil([&] { return samePixels(rootPixels(header), before); }, 3000));
    EXPECT_EQ(newAccentPixels(before, rootPixels(header)), 0);
}

TEST_F(CaptureX11, UnpluggedMonitorEndsTheSelection) {
    ASSERT_TRUE(openOverlay());
    drag(QPoint(2300, 300), QPoint(2500, 450));
    struct Replug {
        ~Replug() {
            pemblo::test::run(QStringLiteral("xrandr"), {"--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"});
        }
    } replug;
    ASSERT_EQ(pemblo::test::run(QStringLiteral("xrandr"), {"--delmonitor", "RIGHT"}).exitCode, 0);
    // Both overlays close, the keyboard is free and the application takes the next capture.
    ASSERT_TRUE(overlayGone());
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(imagesIn(home.desktop()).isEmpty());
    xdotool({"key", "ctrl+alt+1"});
    EXPECT_TRUE(waitUntil([&] { return app_.visibleWindows(1920, 1080) == 1 && !keyboardFree(); }, 5000));
    xdotool({"key", "Escape"});
    EXPECT_TRUE(overlayGone());
}

// A picture of a ruled table in front of the pattern.
class TableWindow : public QWidget {
public:
    explicit TableWindow(const QPoint& at)
        : QWidget(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint) {
        const QStringList rows[] = {
            {"名称", "数量", "单价"}, {"苹果", "12", "3.50"}, {"香蕉", "8", "2.25"}, {"橙子", "20", "4.10"}};
        image_ = QImage(700, 40 + 4 * 44, QImage::Format_RGB32);
        image_.fill(Qt::white);
        QPainter p(&image_);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(16);
        p.setFont(font);
        for (int r = 0; r < 4; ++r) {
            const int top = 20 + r * 44;
            p.fillRect(10, top, 680, 1, QColor(0x99, 0x99, 0x99));
            for (int c = 0; c < 3; ++c)
                p.drawText(QRect(30 + c * 200, top, 200, 44), Qt::AlignVCenter | Qt::AlignLeft, rows[r][c]);
        }
        p.fillRect(10, 20 + 4 * 44, 680, 1, QColor(0x99, 0x99, 0x99));
        setGeometry(QRect(at, image_.size()));
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
};

// Where the footer buttons of a text window of `size` lie once its run has read text and a
// table, laid out by the same view code in this process: copy, Excel, and Excel again after
// the first press has shown the table.
struct TextWindowButtons {
    QPoint copy, excel, saveExcel;
};
TextWindowButtons textWindowButtons(const QSize& size) {
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TextRecognitionView(QImage(10, 10, QImage::Format_RGB32), [] {});
    layout->addWidget(view);
    view->setReader([](const QImage&, const OfflineTextRecognition::Progress&, const std::stop_token&) {
        OfflineTextRecognition::Result r;
        r.text = QStringLiteral("t");
        r.table = {{"a", "b"}, {"c", "d"}};
        return Expected<OfflineTextRecognition::Result>(r);
    });
    host.resize(size);
    host.show();
    waitUntil([&] { return !view->running(); });
    const auto centre = [&](const char* name) {
        auto* b = view->findChild<QWidget*>(QString::fromLatin1(name));
        host.layout()->activate();
        return b->mapTo(&host, b->rect().center());
    };
    TextWindowButtons buttons{centre("copyAll"), centre("excel"), {}};
    view->excelAction();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // the footer lays itself out again
    buttons.saveExcel = centre("excel");
    return buttons;
}

TEST_F(CaptureX11, TextOfARegionCopiedAndItsTableSavedAsExcel) {
    TableWindow table(QPoint(2200, 260));
    ASSERT_TRUE(waitUntil([&] {
        const QImage corner = rootPixels(QRect(table.geometry().topLeft() + QPoint(2, 2), QSize(1, 1)));
        return !corner.isNull() && corner.pixel(0, 0) == qRgb(255, 255, 255);
    }));
    const QRect region = table.geometry();

    ASSERT_TRUE(openOverlay());
    drag(region.topLeft(), region.bottomRight() + QPoint(1, 1));
    const QPoint extract = toolbarButton(region, "extract");
    ASSERT_FALSE(extract.isNull());
    waitUntil([] { return false; }, 150);
    xdotool({"mousemove", n(extract.x()), n(extract.y()), "click", "1"});
    ASSERT_TRUE(overlayGone());

    // The text window, on the monitor of the region.
    QString window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = pemblo::test::firstLine(
                xdotool({"search", "--onlyvisible", "--pid", app_.pid(), "--name", "^提取文字$"}).out);
            return !window.isEmpty();
        },
        10000));
    const QString shell = QString::fromUtf8(xdotool({"getwindowgeometry", "--shell", window}).out);
    const auto field = [&](const char* key) {
        return QRegularExpression(QStringLiteral("%1=(\\d+)").arg(QLatin1String(key))).match(shell).captured(1).toInt();
    };
    EXPECT_EQ(QSize(field("WIDTH"), field("HEIGHT")), QSize(820, 520));
    EXPECT_GE(field("X"), 1920);
    const TextWindowButtons buttons = textWindowButtons(QSize(field("WIDTH"), field("HEIGHT")));
    const auto click = [&](QPoint at) {
        xdotool({"mousemove", "--window", window, n(at.x()), n(at.y())});
        xdotool({"click", "1"});
    };

    // Copy is enabled once the text is read: the clipboard then holds it.
    QString copied;
    ASSERT_TRUE(waitUntil(
        [&] {
            click(buttons.copy);
            copied = QString::fromUtf8(
                pemblo::test::run("xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).out);
            return copied.contains("2.25");
        },
        180000))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains("名称")) << copied.toStdString();

    // Excel: the first press shows the table, the second asks where to save.
    click(buttons.excel);
    waitUntil([] { return false; }, 300);
    const QString target = home.path() + "/prices.xlsx";
    pemblo::test::Program driver("bash", {"-c", pemblo::test::saveDialogDriver(target)});
    ASSERT_TRUE(driver.started());
    click(buttons.saveExcel);
    ASSERT_TRUE(waitUntil([&] { return driver.process.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(driver.process.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target); }, 15000));
    const QString script = pemblo::test::workbookCellsScript();
    const auto cells = pemblo::test::run("/usr/bin/python3", {"-c", script, target});
    ASSERT_EQ(cells.exitCode, 0);
    const QJsonArray rows = QJsonDocument::fromJson(cells.out).array();
    ASSERT_EQ(rows.size(), 4) << cells.out.toStdString();
    EXPECT_EQ(rows[0].toArray()[0].toString(), "名称");
    EXPECT_EQ(rows[1].toArray()[1].toInt(), 12);
    EXPECT_EQ(rows[2].toArray()[2].toDouble(), 2.25);

    // Escape closes the window.
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitUntil(
        [&] {
            return xdotool({"search", "--onlyvisible", "--pid", app_.pid(), "--name", "^提取文字$"})
                .out.trimmed()
                .isEmpty();
        },
        5000));
    EXPECT_TRUE(app_.running());
}
