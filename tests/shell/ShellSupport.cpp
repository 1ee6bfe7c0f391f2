/*
 * Drives and inspects real X11 windows for the shell tests by two routes: the xdotool program, and
 * short XCB connections of its own that see the display as a foreign client does. waitUntil is the
 * base: it polls a condition while the test process handles its Qt events, and run, and through it
 * xdotool, waits with it. A condition may itself call xdotool, so event processing can nest.
 * Window ids travel as decimal strings, and an empty string, null image or null rectangle means
 * nothing was found. RunningApp changes the environment of the test process itself, so other
 * children started during its life inherit the same runtime folder.
 */
#include "tests/shell/ShellSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace pemblo::test {

// The condition is tested before the deadline, so it runs at least once even with 0 ms, and a
// change made by the last round of events still counts. The limit is not checked inside `done`: a
// condition that starts a program can overrun `ms`.
bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

Result run(const QString& program, const QStringList& args, int ms) {
    QProcess p;
    p.start(program, args);
    // A program that cannot start or outlives `ms` yields the default Result: exit code -1 and no
    // output. A crash also gives -1, but keeps what was printed.
    if (!p.waitForStarted(ms)) return {};
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, ms);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// Needs a rectangle inside the root window, since the server refuses the request otherwise and the
// null image is returned.
QImage rootPixels(const QRect& r) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(r.x()),
                                          static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
                                          static_cast<std::uint16_t>(r.height()), 0xFFFFFFFFu),
                            nullptr);
    QImage image;
    // Accepts only replies with four bytes for each pixel: 300 x 240 needs 288000 bytes. A
    // shallower screen delivers fewer and leaves the image null instead of reading past the reply.
    if (reply && xcb_get_image_data_length(reply) >= r.width() * r.height() * 4) {
        image = QImage(r.size(), QImage::Format_RGB32);
        const std::uint8_t* data = xcb_get_image_data(reply);
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(image.scanLine(y), data + static_cast<std::ptrdiff_t>(y) * r.width() * 4,
                        static_cast<std::size_t>(r.width()) * 4);
    }
    std::free(reply);
    xcb_disconnect(c);
    return image;
}

bool keyboardFree() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The new connection counts as a client apart from Qt's own, so a grab held by this test
    // process makes the request fail as well.
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_disconnect(c);
    return free;
}

namespace {

// Creates the atom when the server does not know it yet; 0 is returned only when the request
// fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = 0;
    if (reply) a = reply->atom;
    std::free(reply);
    return a;
}

}  // namespace

QString windowTitle(const QString& id) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // The length is counted in 32-bit units, so 1024 allows titles of up to 4096 bytes. A window
    // without the property gives an empty title.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, id.toUInt(), atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 1024), nullptr);
    QString title;
    if (reply)
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    std::free(reply);
    xcb_disconnect(c);
    return title;
}

QRect clientRect(const QString& id) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t window = id.toUInt();
    // The geometry supplies only the size: its x and y are relative to the parent, which is the
    // frame once a window manager has reparented the window. Translating the window's own 0,0
    // gives the position on the root.
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    QRect r;
    if (geometry && at) r = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(at);
    xcb_disconnect(c);
    return r;
}

Result xdotool(const QStringList& args) { return run(QStringLiteral("xdotool"), args); }

// A search prints one id on each line, so this picks the first match, and empty output becomes the
// empty string that callers read as no window.
QString firstLine(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Asks politely first and allows 3 seconds, so that the program can run its own shutdown, then
// kills it. The last wait reaps the process before QProcess is destroyed.
Program::~Program() {
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished();
    }
}

#ifdef PEMBLO_BINARY_DIR
RunningApp::RunningApp() : savedRuntime_(qgetenv("XDG_RUNTIME_DIR")) {
    QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Must come before the program is created: a child takes its environment at the moment it
    // starts.
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    program_.emplace(binary(), QStringList());
    program_->started();
}

QString RunningApp::binary() { return QStringLiteral(PEMBLO_BINARY_DIR "/main/pemblo"); }

RunningApp::~RunningApp() {
    // The program ends while its runtime folder still exists; the folder is removed only
    // afterwards, with the members.
    program_.reset();
    qputenv("XDG_RUNTIME_DIR", savedRuntime_);
}

QString RunningApp::waitForHome(int ms) {
    // The tray icon's window carries the same name: the home window is the large one.
    QString window;
    waitUntil(
        [&] {
            const QString ids =
                QString::fromUtf8(xdotool({"search", "--onlyvisible", "--pid", pid(), "--name", "^Pemblo$"}).out);
            for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
                const QString shell = QString::fromUtf8(xdotool({"getwindowgeometry", "--shell", id}).out);
                // Three digits or more: a 32 pixel tray icon is passed over, a window 100 pixels
                // or wider is taken.
                if (shell.contains(QRegularExpression(QStringLiteral("WIDTH=\\d{3,}\n")))) window = id;
            }
            return !window.isEmpty();
        },
        ms);
    return window;
}

int RunningApp::visibleWindows(int width, int height) const {
    int count = 0;
    const QString ids = QString::fromUtf8(xdotool({"search", "--onlyvisible", "--pid", pid(), ""}).out);
    // The line break after the height makes the match exact: 1080 does not match a window 10800
    // high.
    const QString size = QStringLiteral("WIDTH=%1\nHEIGHT=%2\n").arg(width).arg(height);
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
        if (QString::fromUtf8(xdotool({"getwindowgeometry", "--shell", id}).out).contains(size)) ++count;
    return count;
}
#endif

NoiseWindow::NoiseWindow(const QRect& at, bool changing)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
    setGeometry(at);
    connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    if (changing) timer_.start(33);
    show();
}

void NoiseWindow::paintEvent(QPaintEvent*) {
    QImage noise(size(), QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        // A linear congruential step modulo 2^32. The shift drops the low bits, which repeat
        // soonest, and leaves 24 bits of colour: from seed 1 the first pixel is 0x3C8859. The seed
        // carries on between paints, so each repaint differs.
        for (int x = 0; x < noise.width(); ++x) line[x] = (seed_ = seed_ * 1664525u + 1013904223u) >> 8;
    }
    QPainter(this).drawImage(0, 0, noise);
}

// Call it before the box opens: a modal box blocks its caller, but its event loop still fires this
// timer. The timer polls until a box appears, so `seen` must live that long.
void answerNextMessageBox(QStringList& seen) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // Texts are read before the click, because the click closes the box and its owner may then
        // destroy it.
        seen << box->text() << box->informativeText();
        for (QAbstractButton* b : box->buttons()) seen << b->text();
        if (!box->buttons().isEmpty()) box->buttons().front()->click();
        timer->deleteLater();
    });
    timer->start();
}

void closeAsTheWindowManagerDoes(const QString& window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    };
    // A request to close, which the program may handle or decline, unlike destroying the window.
    // With an empty event mask the server delivers it to the client that created the window.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.toUInt();
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so that the server has taken the event before the connection goes.
    std::free(xcb_request_check(
        c, xcb_send_event_checked(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event))));
    xcb_disconnect(c);
}

}  // namespace pemblo::test
