// The home window as a user meets it: the region card opens the selection overlay and Escape
// brings the home window back, the badge moves while the pointer rests on it, and a recent
// work opens with the desktop's application for it, or, with none, the user is told so.

#include "main/home/CornerIllustration.h"
#include "main/home/HomeWindow.h"
#include "main/home/StoryIllustration.h"
#include "main/home/StudioHome.h"
#include "main/library/OutputLibrary.h"
#include "main/shell/Studio.h"
#include "main/style/GlassButton.h"
#include "platform/core/Accessibility.h"
#include "platform/windows/WindowPixels.h"
#include "tests/PixelDifference.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace pemblo;
using pemblo::test::rootPixels;
using pemblo::test::RunningApp;
using pemblo::test::TempHome;
using pemblo::test::waitUntil;
using pemblo::test::xdotool;

namespace {

QString n(int v) { return QString::number(v); }

// Where a named child of the home view lies in a home window of `size`, laid out by the same
// code in this process for the same works. The view fills the window: under the window
// manager it has no top padding.
QPoint homePoint(const QString& name, const QSize& size) {
    Studio studio;
    studio.setOutputs(OutputLibrary::recent());
    HomeWindow window;
    auto* view = studio.makeHomeView();
    window.setView(view);
    window.resize(size.width(), size.height() + HomeWindow::topPadding);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    window.layout()->activate();
    QCoreApplication::processEvents();
    auto* target = window.findChild<QWidget*>(name);
    if (!target) return {};
    return target->mapTo(view, target->rect().center());
}

bool viewable(const QString& window) {
    return pemblo::test::run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).out.contains("IsViewable");
}

QPoint pointer() {
    const QString out = QString::fromUtf8(xdotool({"getmouselocation", "--shell"}).out);
    QPoint p;
    for (const QString& line : out.split('\n')) {
        if (line.startsWith(QLatin1String("X="))) p.setX(line.mid(2).toInt());
        if (line.startsWith(QLatin1String("Y="))) p.setY(line.mid(2).toInt());
    }
    return p;
}

// The window has this size on the server.
bool sized(const QString& window, const QSize& size) {
    return QString::fromUtf8(xdotool({"getwindowgeometry", "--shell", window}).out)
        .contains(QStringLiteral("WIDTH=%1\nHEIGHT=%2\n").arg(size.width()).arg(size.height()));
}

}  // namespace

TEST(HomeX11, CardsBadgeAndRecentWorksWorkAsAUserUsesThem) {
    TempHome home;
    // A work in the works folder, and a desktop opener that only notes what it was asked.
    ASSERT_TRUE(QDir().mkpath(home.works()));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString work = home.works() + QStringLiteral("/Orvane 2026-12-26 10.00.00 ABCD.png");
    ASSERT_TRUE(picture.save(work));
    QTemporaryDir bin;
    const QString opened = bin.filePath(QStringLiteral("opened.txt"));
    {
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(opened).toUtf8());
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
    RunningApp app;
    qputenv("PATH", path);
    const QString window = app.waitForHome();
    ASSERT_FALSE(window.isEmpty());
    const QSize size(910, 670);
    xdotool({"windowsize", window, n(size.width()), n(size.height())});
    ASSERT_TRUE(waitUntil([&] { return sized(window, size); }, 5000));

    // The region card opens the overlay on both monitors; Escape cancels and the home returns.
    const QPoint card = homePoint(QStringLiteral("card-1"), size);
    ASSERT_FALSE(card.isNull());
    xdotool({"mousemove", "--window", window, n(card.x()), n(card.y()), "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return app.visibleWindows(1920, 1080) >= 1; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return !viewable(window); }, 3000));  // hidden while the overlay is up
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitUntil([&] { return app.visibleWindows(1920, 1080) == 0; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return viewable(window); }, 5000));

    // Hovering the badge makes the mascot fly: its pixels change while the pointer rests.
    // Two changes in a row: a flight, not one change of a hover highlight.
    xdotool({"mousemove", "--window", window, "42", "42"});
    const QPoint at = pointer();
    const QRect badge(at.x() - 22, at.y() - 22, 44, 44);
    QImage seen = rootPixels(badge);
    ASSERT_FALSE(seen.isNull());
    for (int change = 0; change < 2; ++change) {
        const QImage before = seen;
        EXPECT_TRUE(waitUntil([&] { return (seen = rootPixels(badge)) != before; }, 3000)) << change;
    }

    // A click on the recent work asks the desktop to open that file.
    const QPoint row = homePoint(QStringLiteral("recent-0"), QSize(size.width(), 1000));
    xdotool({"windowsize", window, n(size.width()), "1000"});
    ASSERT_TRUE(waitUntil([&] { return sized(window, QSize(size.width(), 1000)); }, 5000));
    ASSERT_FALSE(row.isNull());
    xdotool({"mousemove", "--window", window, n(row.x()), n(row.y()), "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(opened); }, 5000));
    QFile noted(opened);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    const QString asked = QString::fromUtf8(noted.readAll()).trimmed();
    EXPECT_EQ(QUrl::fromUserInput(asked).toLocalFile(), work) << asked.toStdString();
}

TEST(HomeX11, NoBandUnderTheTitleBarAndOneAlertWhenNothingOpensARecentWork) {
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.works()));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(home.works() + QStringLiteral("/Orvane 2026-12-26 10.00.00 ABCD.png")));
    // A desktop without any program to open files with.
    QTemporaryDir noPrograms;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", noPrograms.path().toLocal8Bit());
    RunningApp app;
    qputenv("PATH", path);
    const QString window = app.waitForHome();
    ASSERT_FALSE(window.isEmpty());
    const QSize size(910, 1000);
    xdotool({"windowsize", window, n(size.width()), n(size.height())});
    ASSERT_TRUE(waitUntil([&] { return sized(window, size); }, 5000));

    // The window manager draws the title bar above the content: the main column's light
    // backdrop starts right at the top, with no dark band (once the window is painted at its
    // new size, which a loaded machine takes a while for).
    xdotool({"mousemove", "--window", window, "0", "0"});
    const QRect strip(pointer() + QPoint(StudioHome::sidebarWidth + 14, 0), QSize(1, HomeWindow::topPadding));
    QImage top;
    const auto light = [&] {
        top = rootPixels(strip);
        for (int y = 0; y < top.height(); ++y)
            if (qGray(top.pixel(0, y)) <= 160) return false;
        return !top.isNull();
    };
    waitUntil(light, 5000);
    ASSERT_FALSE(top.isNull());
    for (int y = 0; y < top.height(); ++y) EXPECT_GT(qGray(top.pixel(0, y)), 160) << "row " << y;

    // A click on the recent work: one alert, which Return closes.
    const QPoint row = homePoint(QStringLiteral("recent-0"), size);
    ASSERT_FALSE(row.isNull());
    xdotool({"mousemove", "--window", window, n(row.x()), n(row.y()), "click", "1"});
    const auto alerts = [&] {
        return QString::fromUtf8(
                   xdotool({"search", "--all", "--onlyvisible", "--pid", app.pid(), "--name", "^无法打开"}).out)
            .split('\n', Qt::SkipEmptyParts)
            .size();
    };
    ASSERT_TRUE(waitUntil([&] { return alerts() > 0; }, 5000));
    QThread::msleep(300);
    EXPECT_EQ(alerts(), 1);
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitUntil([&] { return alerts() == 0; }, 3000));
    EXPECT_TRUE(app.running());
}

// The illustrations' frames go straight onto the window: what the screen shows of each, once
// they hold still, is what the window itself paints there at that frame, whether the frames
// went through shared memory or, as to a server without MIT-SHM, in the requests.
TEST(HomeX11, IllustrationFramesOnTheScreenAreWhatTheWindowPaints) {
    TempHome home;
    Accessibility::overrideReduceMotion(false);
    for (const bool shared : {true, false}) {
        WindowPixels::allowSharedMemory(shared);
        Studio studio;
        HomeWindow window;
        auto* view = studio.makeHomeView();
        window.setView(view);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(500);  // frames go by
        EXPECT_EQ(view->story()->sharesMemory(), shared);
        EXPECT_EQ(view->corner()->sharesMemory(), shared);
        studio.setBusy(true);  // the story holds its frame, the corner shows its first
        QTest::qWait(150);
        for (QWidget* illustration : {static_cast<QWidget*>(view->story()), static_cast<QWidget*>(view->corner())}) {
            const std::string name =
                std::string(illustration->metaObject()->className()) + (shared ? ", shared" : ", in requests");
            const double ratio = illustration->devicePixelRatioF();
            const QRect place(illustration->mapTo(&window, QPoint(0, 0)), illustration->size());
            QImage painted((QSizeF(place.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            painted.setDevicePixelRatio(ratio);
            window.render(&painted, QPoint(), QRegion(place));
            // Where it lies on the root, as far as the root reaches (with scaling the window may
            // stand out of the screen).
            const QRect onRoot((QPointF(illustration->mapToGlobal(QPoint(0, 0))) * ratio).toPoint(), painted.size());
            const QRect root(QPoint(0, 0), (QSizeF(QGuiApplication::primaryScreen()->virtualSize()) * ratio).toSize());
            const QRect seen = onRoot & root;
            ASSERT_FALSE(seen.isEmpty()) << name;
            const QImage screen = rootPixels(seen);
            ASSERT_EQ(screen.size(), seen.size()) << name;
            // What shows of it, in pixels, there.
            QRegion shown;
            for (const QRect& part : illustration->visibleRegion())
                shown += QRect((QPointF(part.topLeft()) * ratio).toPoint(), (QSizeF(part.size()) * ratio).toSize());
            shown = (shown & seen.translated(-onRoot.topLeft())).translated(onRoot.topLeft() - seen.topLeft());
            const QImage part = painted.copy(seen.translated(-onRoot.topLeft()));
            EXPECT_EQ(pemblo::test::largestChannelDifference(screen, part, shown), 0) << name;
        }
    }
    WindowPixels::allowSharedMemory(true);
    Accessibility::overrideReduceMotion(std::nullopt);
}
