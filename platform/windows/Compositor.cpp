/*
 * Answers from one cached flag whether the compositing manager's selection has an owner, and keeps
 * that flag current from X events. The first use of the watcher subscribes to XFixes selection
 * events, then reads the present owner; from there a native event filter updates the flag and
 * queues the signal. Until that has happened, or if it could not be set up, each query asks the X
 * server directly. A forced override outranks both sources.
 */
#include "platform/windows/Compositor.h"

#include "platform/windows/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace pemblo {

namespace {

// -1 leaves the decision to the X server or the watcher; 0 and 1 force the answer to false and
// true.
std::atomic<int> runningOverride{-1};
// The answer kept up to date by the watcher's selection events, once it runs; -1 before.
std::atomic<int> watched{-1};

xcb_atom_t selectionAtom(xcb_connection_t* c) {
    // Interned once per process; the screen number is fixed by $DISPLAY.
    static xcb_atom_t atom = [c] {
        // Screen 0 gives _NET_WM_CM_S0, screen 1 gives _NET_WM_CM_S1.
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x11::defaultScreenNumber());
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.constData()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        // xcb replies are allocated with malloc and belong to the caller; freeing a null reply
        // after a failed request is harmless.
        std::free(reply);
        return a;
    }();
    return atom;
}

// A failed atom, a failed reply and an unowned selection all count as no compositing manager.
bool ownerPresent(xcb_connection_t* c) {
    const xcb_atom_t a = selectionAtom(c);
    if (a == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
    const bool present = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return present;
}

// Turns XFixes selection events about the compositing manager's selection into changed().
class SelectionFilter : public QAbstractNativeEventFilter {
public:
    SelectionFilter(Compositor* target, std::uint8_t firstEvent, xcb_atom_t atom)
        : target_(target),
          notifyType_(static_cast<std::uint8_t>(firstEvent + XCB_XFIXES_SELECTION_NOTIFY)),
          atom_(atom) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit of response_type only marks events sent by another client, so it is masked
        // off before comparing.
        if ((event->response_type & 0x7F) != notifyType_) return false;
        auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != atom_) return false;
        // The window-destroyed and client-closed subtypes mean the owner is gone, so they yield
        // false whatever the owner field holds.
        const bool running =
            notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_WINDOW_NONE;
        // Stored before the signal is queued, so a slot that calls running() does not read the
        // state from before this event.
        watched = running ? 1 : 0;
        // Queued, so slots run later from the event loop and not in the middle of native event
        // dispatch.
        QMetaObject::invokeMethod(
            target_, [t = target_, running] { emit t->changed(running); }, Qt::QueuedConnection);
        return false;  // Qt watches the same selection for itself
    }

private:
    Compositor* target_;
    std::uint8_t notifyType_;
    xcb_atom_t atom_;
};

}  // namespace

Compositor::Compositor() : QObject(QCoreApplication::instance()) {
    xcb_connection_t* c = x11::qtConnection();
    if (!c) return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    const xcb_atom_t atom = selectionAtom(c);
    if (!ext || !ext->present || atom == XCB_ATOM_NONE) return;
    // XFixes expects a client to announce its version before other requests; selection events
    // belong to version 1.
    xcb_xfixes_query_version_reply_t* version =
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr);
    std::free(version);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < x11::defaultScreenNumber() && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) screen = it.data;
    if (!screen) return;
    xcb_xfixes_select_selection_input(c, screen->root, atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    // Selected before asking, so that no change between the two is missed.
    watched = ownerPresent(c) ? 1 : 0;
    // Qt does not take ownership of a native event filter, so the static pointer keeps it alive
    // after the constructor returns.
    static std::unique_ptr<SelectionFilter> filter;
    filter = std::make_unique<SelectionFilter>(this, ext->first_event, atom);
    QCoreApplication::instance()->installNativeEventFilter(filter.get());
}

bool Compositor::running(QScreen*) {
    const int o = runningOverride.load();
    if (o >= 0) return o == 1;
    if (const int w = watched.load(); w >= 0) return w == 1;
    xcb_connection_t* c = x11::qtConnection();
    return c && ownerPresent(c);
}

// Changes only what running() returns; changed() is not emitted.
void Compositor::overrideRunning(std::optional<bool> value) { runningOverride = value ? (*value ? 1 : 0) : -1; }

// The application object must exist before the first call, since the constructor takes it as
// parent and installs the filter on it.
Compositor& Compositor::watcher() {
    static Compositor* instance = new Compositor();
    return *instance;
}

}  // namespace pemblo
