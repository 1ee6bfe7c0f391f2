/*
 * Starts real client programs and asks the X server about windows, the keyboard and pixels. A
 * ClientWindow gives its program a unique title, finds the window by that title through xdotool,
 * and later climbs the window tree from it to find the frame. The checks each open a short
 * connection of their own, so their answers come from the server and not from what Qt remembers.
 */
#include "X11Support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QUuid>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace pemblo::test {

bool dualLayout() { return qEnvironmentVariable("PEMBLO_TEST_LAYOUT") == QStringLiteral("dual"); }

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void settle(int ms) { QTest::qWait(ms); }

ClientWindow::ClientWindow(const QString& program, const QString& geometry, const QStringList& extra) {
    // A fresh UUID in the title keeps the search from matching a window left by another test.
    title_ = QStringLiteral("pemblo-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    process_.setProgram(program);
    process_.setArguments(QStringList{QStringLiteral("-title"), title_, QStringLiteral("-geometry"), geometry} + extra);
    process_.start();
    // window_ stays 0, so ok() is false.
    if (!process_.waitForStarted(5000)) return;
    // Polled rather than `search --sync`, which sleeps half a second between its tries.
    QElapsedTimer waited;
    waited.start();
    // Ends with a window id, after ten seconds, or when a search hangs. xdotool prints one id a
    // line and the first is taken.
    while (window_ == 0 && waited.elapsed() < 10000) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^") + title_ + QStringLiteral("$")});
        if (!search.waitForFinished(5000)) {
            search.kill();
            search.waitForFinished();
            break;
        }
        const QByteArray out = search.readAllStandardOutput().trimmed();
        if (!out.isEmpty())
            window_ = out.split('\n').front().trimmed().toUInt();
        else
            QTest::qWait(20);
    }
    // Let the window manager finish placing and framing it.
    for (int i = 0; i < 50 && frame().isEmpty(); ++i) QTest::qWait(20);
    // A window not yet reparented already has a non-empty frame(), its own geometry, so the loop
    // above may end before the framing is done.
    QTest::qWait(100);
}

ClientWindow::~ClientWindow() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

namespace {

struct Connection {
    Connection() : c(xcb_connect(nullptr, &screen)) {}
    ~Connection() { xcb_disconnect(c); }
    xcb_window_t root() const {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
        return it.data->root;
    }
    xcb_connection_t* c;
    int screen = 0;
};

}  // namespace

QRectF ClientWindow::frame() const {
    if (!window_) return {};
    Connection x;
    const xcb_window_t root = x.root();
    xcb_window_t w = window_;
    // Climbs until the parent is the root: for root > frame > client, the first round moves to the
    // frame and the second stops there. A window that has gone gives no reply and so an empty
    // rectangle.
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, w), nullptr);
        if (!tree) return {};
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root) break;
        w = parent;
    }
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr);
    if (!g) return {};
    // X leaves the border out of the size but places the outer corner, so a width of 200 with a
    // border of 1 covers 202.
    const QRectF r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return r;
}

bool keyboardFree() {
    Connection x;
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
        x.c, xcb_grab_keyboard(x.c, 0, x.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    // No reply counts as not free.
    const bool free = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    xcb_ungrab_keyboard(x.c, XCB_CURRENT_TIME);
    // The ungrab is only buffered until it is flushed.
    xcb_flush(x.c);
    return free;
}

std::uint32_t rootPixel(int x0, int y0) {
    Connection x;
    xcb_get_image_reply_t* img =
        xcb_get_image_reply(x.c,
                            xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), static_cast<std::int16_t>(x0),
                                          static_cast<std::int16_t>(y0), 1, 1, 0xFFFFFFFFu),
                            nullptr);
    // A failed read gives 0, the same value as black.
    if (!img) return 0;
    std::uint32_t pixel = 0;
    if (xcb_get_image_data_length(img) >= 4) std::memcpy(&pixel, xcb_get_image_data(img), 4);
    std::free(img);
    // Drops the byte above the colour: 0xFF102030 becomes 0x102030.
    return pixel & 0xFFFFFFu;
}

}  // namespace pemblo::test
