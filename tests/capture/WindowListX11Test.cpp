// The window list and the candidate filter against real windows, inside the X server of
// scripts/test (openbox running), and against a second X server without a window manager.

#include "X11Support.h"

#include "main/capture/WindowCandidates.h"
#include "platform/windows/WindowList.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pemblo;
using namespace pemblo::test;

namespace {

// Copies the first entry with this id, so the result stays valid after the list it came from is
// replaced. An id that is not listed gives nullopt, which callers assert on before they
// dereference it.
std::optional<WindowInfo> find(const std::vector<WindowInfo>& list, std::uint32_t id) {
    for (const WindowInfo& w : list)
        if (w.windowID == id) return w;
    return std::nullopt;
}

// Position in the stacking order, where a lower index is nearer the front; -1 when the id is not
// listed.
int indexOf(const std::vector<WindowInfo>& list, std::uint32_t id) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].windowID == id) return static_cast<int>(i);
    return -1;
}

// Takes a fresh snapshot on each call and matches by the exact rectangle, not by window id.
// Windows told apart this way must therefore have different frames.
bool hasCandidate(const QRectF& frame) {
    const auto c = WindowCandidates::snapshot();
    return std::find(c.begin(), c.end(), frame) != c.end();
}

// QProcess::execute blocks until the program ends and gives a negative number when it could not
// start or crashed, so those cases count as failure along with a non-zero exit code.
bool xprop(const QStringList& args) { return QProcess::execute(QStringLiteral("xprop"), args) == 0; }

// The id as passed to xprop's -id option: 4194307 becomes "0x400003".
QString hex(std::uint32_t id) { return QStringLiteral("0x") + QString::number(id, 16); }

}  // namespace

TEST(WindowListX11, FramesOwnersAndStackingOfRealWindows) {
    if (!dualLayout()) GTEST_SKIP() << "needs the two-monitor layout of scripts/test";
    // The two clients start far apart (x 200 and x 2400), so their frames differ and each can be
    // recognised by its rectangle alone.
    ClientWindow term(QStringLiteral("xterm"), QStringLiteral("80x24+200+150"));
    ClientWindow clock(QStringLiteral("xclock"), QStringLiteral("220x200+2400+300"));
    ASSERT_TRUE(term.ok() && clock.ok());
    QWidget own;
    own.setGeometry(600, 500, 200, 100);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    settle(150);

    auto list = WindowList::current();
    ASSERT_TRUE(list.has_value());
    const auto t = find(*list, term.window());
    const auto k = find(*list, clock.window());
    const auto o = find(*list, static_cast<std::uint32_t>(own.winId()));
    ASSERT_TRUE(t && k && o);
    // The frame the window manager draws, in window-list coordinates (the main screen is at 0,0).
    EXPECT_EQ(t->bounds, term.frame());
    EXPECT_EQ(k->bounds, clock.frame());
    // 24 text rows at more than 10 pixels each. frame() is empty when it fails, so without this
    // check two empty rectangles would pass as equal above.
    EXPECT_GT(t->bounds.height(), 24 * 10.0);
    EXPECT_EQ(t->ownerPID, term.pid());
    EXPECT_EQ(o->ownerPID, ::getpid());
    for (const auto& w : {*t, *k, *o}) {
        EXPECT_TRUE(w.onScreen);
        EXPECT_EQ(w.layer, WindowLayer::normal);
        EXPECT_EQ(w.alpha, 1.0);
    }
    // Our own window is never a candidate; the others are, front-most first.
    EXPECT_TRUE(hasCandidate(term.frame()));
    EXPECT_TRUE(hasCandidate(clock.frame()));
    // The rectangle comes from the window list here, because the widget belongs to this process
    // and has no ClientWindow to ask for its frame.
    EXPECT_FALSE(hasCandidate(o->bounds));

    // Each window is raised in turn and the order compared both ways, so a list in some fixed
    // order, such as by creation, cannot pass. The list is read again after each raise because it
    // is a snapshot.
    ASSERT_TRUE(xdotool({"windowraise", QString::number(term.window())}));
    settle(150);
    list = WindowList::current();
    ASSERT_TRUE(list);
    EXPECT_LT(indexOf(*list, term.window()), indexOf(*list, clock.window()));
    ASSERT_TRUE(xdotool({"windowraise", QString::number(clock.window())}));
    settle(150);
    list = WindowList::current();
    ASSERT_TRUE(list);
    EXPECT_LT(indexOf(*list, clock.window()), indexOf(*list, term.window()));
}

TEST(WindowListX11, HiddenTransparentElsewhereAndFloatingWindowsAreNoCandidates) {
    if (!dualLayout()) GTEST_SKIP() << "needs the two-monitor layout of scripts/test";
    // One change to a terminal and what the window list must then report for it. Whatever the row,
    // the window has to stop being a candidate.
    struct Row {
        const char* what;
        QStringList change;  // xprop or xdotool arguments applied to the window (%1)
        bool viaXdotool;
        bool onScreen;
        int layer;
        double alpha;
    };
    const Row rows[] = {
        {"minimised", {"windowminimize", "%1"}, true, false, WindowLayer::normal, 1},
        {"on another desktop", {"set_desktop_for_window", "%1", "2"}, true, false, WindowLayer::normal, 1},
        {"transparent",
         {"-id", "%1", "-f", "_NET_WM_WINDOW_OPACITY", "32c", "-set", "_NET_WM_WINDOW_OPACITY", "0"},
         false,
         true,
         WindowLayer::normal,
         0},
        {"dock",
         {"-id", "%1", "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"},
         false,
         true,
         WindowLayer::dock,
         1},
        {"notification",
         {"-id", "%1", "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set", "_NET_WM_WINDOW_TYPE",
          "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
         false,
         true,
         WindowLayer::status,
         1},
    };
    // A new terminal for each row, closed at the end of its round, so that one change never
    // carries over into the next.
    for (const Row& row : rows) {
        ClientWindow term(QStringLiteral("xterm"), QStringLiteral("60x10+300+300"));
        ASSERT_TRUE(term.ok()) << row.what;
        // Being a candidate first proves that the later absence comes from the change, not from a
        // window that was never offered.
        ASSERT_TRUE(hasCandidate(term.frame())) << row.what;
        QStringList args = row.change;
        // xdotool gets the id in decimal and xprop in hexadecimal, both put in place of %1 in this
        // row's copy of the arguments.
        args.replaceInStrings(QStringLiteral("%1"),
                              row.viaXdotool ? QString::number(term.window()) : hex(term.window()));
        ASSERT_TRUE(row.viaXdotool ? xdotool(args) : xprop(args)) << row.what;
        settle(200);
        const auto list = WindowList::current();
        ASSERT_TRUE(list);
        // The window must still be listed after the change: leaving it out is the candidate
        // filter's work, and the list only reports its state.
        const auto w = find(*list, term.window());
        ASSERT_TRUE(w) << row.what;
        EXPECT_EQ(w->onScreen, row.onScreen) << row.what;
        EXPECT_EQ(w->layer, row.layer) << row.what;
        EXPECT_NEAR(w->alpha, row.alpha, 1e-9) << row.what;
        EXPECT_FALSE(hasCandidate(term.frame())) << row.what;
    }
    // Half opaque and kept above: still a candidate.
    ClientWindow term(QStringLiteral("xterm"), QStringLiteral("60x10+300+300"));
    ASSERT_TRUE(term.ok());
    // The property is a 32-bit fraction of 4294967295. 2147483648 is just over half of it, about
    // 0.5000000001, hence the tolerance of 1e-6 on the alpha below.
    ASSERT_TRUE(xprop({"-id", hex(term.window()), "-f", "_NET_WM_WINDOW_OPACITY", "32c", "-set",
                       "_NET_WM_WINDOW_OPACITY", "2147483648"}));
    settle(150);
    const auto list = WindowList::current();
    ASSERT_TRUE(list);
    const auto w = find(*list, term.window());
    ASSERT_TRUE(w);
    EXPECT_NEAR(w->alpha, 0.5, 1e-6);
    EXPECT_TRUE(hasCandidate(term.frame()));
}

TEST(WindowListX11, ReadsTheWindowTreeWithoutAWindowManager) {
    if (!dualLayout()) GTEST_SKIP() << "needs the X server of scripts/test";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A second, bare X server: no window manager, so no EWMH lists.
    const QString fifo = dir.filePath(QStringLiteral("displayfd"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    // The script's $0 is the pipe's path, the first argument after it. The shell opens the pipe as
    // descriptor 5, where Xvfb writes the number of the display it picked; exec puts the server in
    // the shell's place, so terminate() below reaches the server itself.
    server.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp 5>\"$0\""), fifo});
    ASSERT_TRUE(server.waitForStarted(5000));
    QFile pipe(fifo);
    // Opening a named pipe for reading waits for its writer, and the writer waits for a reader, so
    // the two meet here. readLine() then blocks until the number arrives, which makes polling for
    // the server unnecessary. A server that ends without writing gives an empty line.
    ASSERT_TRUE(pipe.open(QIODevice::ReadOnly));
    const QByteArray number = pipe.readLine().trimmed();
    ASSERT_FALSE(number.isEmpty());
    const QByteArray display = ":" + number;

    QProcess client;
    // Only the client's environment names the second server; this process keeps its own DISPLAY
    // and its Qt connection.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    client.setProcessEnvironment(env);
    client.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("40x8+30+40")});
    ASSERT_TRUE(client.waitForStarted(5000));

    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.constData(), &screen);
    // xcb_connect returns an object even when it fails, so the error has to be asked for.
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    std::optional<WindowInfo> found;
    // Up to 100 tries of 30 ms, about three seconds, for the terminal to map its window. The list
    // itself must be readable on every try, even while it does not yet hold that window.
    for (int i = 0; i < 100 && !found; ++i) {
        QTest::qWait(30);
        const auto list = WindowList::read(c, screen);
        ASSERT_TRUE(list.has_value());
        for (const WindowInfo& w : *list)
            if (w.onScreen && w.ownerPID == client.processId()) found = w;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->bounds.topLeft(), QPointF(30, 40));  // no frame around it
    // 40 columns are wider than 100 pixels with any font over 2.5 pixels a character, so the check
    // does not depend on which font is installed.
    EXPECT_GT(found->bounds.width(), 100);
    EXPECT_EQ(found->layer, WindowLayer::normal);
    // The connection and the client are closed before the server they depend on.
    xcb_disconnect(c);

    client.terminate();
    client.waitForFinished(3000);
    server.terminate();
    server.waitForFinished(3000);
}
