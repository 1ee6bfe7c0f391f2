/*
 * Keeps a widget floating above others without taking focus, by setting Qt's window flags and
 * talking to the X server over Qt's own connection where those flags are not enough. A window is
 * prepared before it is shown, and the shown step then repeats the desktop request and restores
 * input shape and stacking. Two X shapes are managed separately: the bounding shape decides which
 * pixels exist, the input shape which pixels receive the pointer. Requests are flushed at the end
 * of each operation, because xcb otherwise holds them in its buffer. Without an X connection the X
 * requests are skipped.
 */
#include "platform/windows/FloatingWindow.h"

#include "platform/windows/X11Connection.h"

#include <QBitmap>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pemblo {

namespace {

// The window manager convention for a window that belongs to all desktops at once.
constexpr std::uint32_t everyDesktop = 0xFFFFFFFFu;

// Costs a round trip per call. The atom is created if it does not exist yet, so XCB_ATOM_NONE
// comes back only when the request fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
}

// Steps through the screen list to the default one; a number beyond the list ends with rem at 0
// and yields XCB_WINDOW_NONE.
xcb_window_t rootOf(xcb_connection_t* c) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < x11::defaultScreenNumber() && it.rem; ++i) xcb_screen_next(&it);
    return it.rem ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

// Gives the window the X input focus on every press of a mouse button inside it.
class FocusOnClick : public QObject {
public:
    // Parented to the window, so the filter is deleted along with it and window_ does not outlive
    // its target.
    FocusOnClick(QWidget* window, std::function<void()> focused)
        : QObject(window), window_(window), focused_(std::move(focused)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress) return false;
        xcb_connection_t* c = x11::qtConnection();
        if (!c) return false;
        // The click's own server time: a focus change older than the last one is ignored.
        const auto time = static_cast<xcb_timestamp_t>(static_cast<QMouseEvent*>(event)->timestamp());
        // Asks the server directly, because prepare() marks its windows as not accepting focus. A
        // timestamp of 0 becomes the server's current time. With the parent as fallback, focus
        // moves up the window tree if this window stops being viewable.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window_->winId()),
                            time ? time : xcb_timestamp_t{XCB_CURRENT_TIME});
        xcb_flush(c);
        // Runs once the request is sent, without waiting for the server to confirm the focus
        // change. Returning false afterwards lets the click reach the widget as usual.
        if (focused_) focused_();
        return false;
    }

private:
    QWidget* window_;
    std::function<void()> focused_;
};

}  // namespace

// Each call adds another filter, so calling it twice for one window runs both callbacks on every
// press. The winId() call forces the native window into being, without which windowHandle() could
// be null.
void FloatingWindow::takeKeyboardOnClick(QWidget* window, std::function<void()> focused) {
    // Presses reach the native window first, whichever child they are for.
    window->winId();
    if (QWindow* handle = window->windowHandle())
        handle->installEventFilter(new FocusOnClick(window, std::move(focused)));
}

// Belongs before the window is shown: setWindowFlags() hides a visible widget and can replace its
// native window. For the same reason the window id is fetched only after the flags are set.
void FloatingWindow::prepare(QWidget* window, bool clickThrough) {
    Qt::WindowFlags flags =
        Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    // A window manager's frame around the window would take the clicks the window lets
    // through (openbox gives its frames the window's outline, not its input shape): a
    // click-through window goes without one. Unmanaged, it shows on every desktop and is
    // never activated; otherwise a tool window asks for both.
    if (clickThrough)
        flags |= Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput;
    else
        flags |= Qt::Tool;
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window->setFocusPolicy(Qt::NoFocus);
    xcb_connection_t* c = x11::qtConnection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // A window manager reads this property when the window is first mapped, so it has to be in
    // place by then.
    if (const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP"))
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    xcb_flush(c);
}

// Call after the window is shown. Once a window is mapped, its manager owns the desktop property,
// so the change is requested by a message to the root window; the property is written as well,
// since an unmanaged window has no manager to act on the message.
void FloatingWindow::shown(QWidget* window, bool clickThrough) {
    xcb_connection_t* c = x11::qtConnection();
    if (!c || !window->windowHandle()) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(c);
    if (const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP"); desktop && root) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = id;
        m.type = desktop;
        m.data.data32[0] = everyDesktop;
        m.data.data32[1] = 2;  // from a pager-like source: the user's own wish
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&m));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    }
    // A list of zero rectangles makes the input shape empty, so presses fall through to whatever
    // lies below. The window is also raised here, as no window manager keeps an unmanaged one on
    // top.
    if (clickThrough) {
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0, nullptr);
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    xcb_flush(c);
}

// An empty region removes the shape and makes the whole rectangle visible again; to show nothing,
// use setShapeEmpty(). Coordinates are device pixels, so at a ratio of 2 a 100-point-wide window
// spans 200.
void FloatingWindow::setShape(QWidget* window, const QRegion& devicePixels) {
    xcb_connection_t* c = x11::qtConnection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (devicePixels.isEmpty()) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_PIXMAP_NONE);
    } else {
        std::vector<xcb_rectangle_t> rects;
        for (const QRect& r : devicePixels)
            rects.push_back(xcb_rectangle_t{static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                                            static_cast<std::uint16_t>(r.width()),
                                            static_cast<std::uint16_t>(r.height())});
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             static_cast<std::uint32_t>(rects.size()), rects.data());
    }
    xcb_flush(c);
}

// Zero rectangles leave no visible pixel while the window stays mapped, whereas a mask of
// XCB_PIXMAP_NONE would bring back the full rectangle.
void FloatingWindow::setShapeEmpty(QWidget* window) {
    xcb_connection_t* c = x11::qtConnection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0, nullptr);
    xcb_flush(c);
}

// Runs the paint function on an off-screen image of the window's device size and uses the covered
// pixels as the shape. A width of 101 at ratio 1.25 gives 126.25, rounded to 126.
void FloatingWindow::setShapeToPainting(QWidget* window, const std::function<void(QPainter&)>& paint) {
    const double ratio = window->devicePixelRatioF();
    QImage painted(QSize(static_cast<int>(std::lround(window->width() * ratio)),
                         static_cast<int>(std::lround(window->height() * ratio))),
                   QImage::Format_ARGB32_Premultiplied);
    // Lets the paint function work in the window's logical coordinates, while the resulting mask
    // stays in device pixels as setShape() expects.
    painted.setDevicePixelRatio(ratio);
    painted.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read for its mask.
        QPainter p(&painted);
        paint(p);
    }
    const QRegion shape(QBitmap::fromImage(painted.createAlphaMask()));
    // Nothing painted must mean nothing visible; passing the empty region to setShape() would
    // instead uncover the whole window.
    if (shape.isEmpty())
        setShapeEmpty(window);
    else
        setShape(window, shape);
}

void FloatingWindow::setClickThrough(QWidget* window, bool clickThrough) {
    // Qt keeps its own idea of the input shape: tell it as well, so that it never restores
    // the other state behind our back.
    if (QWindow* handle = window->windowHandle()) handle->setFlag(Qt::WindowTransparentForInput, clickThrough);
    window->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    xcb_connection_t* c = x11::qtConnection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // Turning click-through on empties the input shape; turning it off removes that shape, so the
    // window takes the pointer again under X's default input region.
    if (clickThrough)
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0, nullptr);
    else
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(c);
}

}  // namespace pemblo
