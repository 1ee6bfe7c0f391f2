/*
 * Holds the X keyboard for one window: grab() drops an earlier grab and tries once at once, then a
 * timer repeats attempt() from the event loop until it succeeds, runs out of tries or loses its
 * window, and release() ends both the grab and the retries.
 */
#include "platform/windows/KeyboardGrab.h"

#include "platform/windows/X11Connection.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace pemblo {

namespace {

using x11::qtConnection;

// After the immediate try in grab(), the timer makes up to 40 more, 25 ms apart, so it gives up
// after about one second.
constexpr int kAttempts = 40;
constexpr int kRetryMs = 25;

}  // namespace

KeyboardGrab::KeyboardGrab(QObject* parent) : QObject(parent) {
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (attempt() || --attemptsLeft_ <= 0) retry_.stop();
    });
}

KeyboardGrab::~KeyboardGrab() { release(); }

void KeyboardGrab::grab(QWindow* window) {
    release();
    window_ = window;
    if (!window || !qtConnection()) return;
    attemptsLeft_ = kAttempts;
    if (!attempt()) retry_.start();
}

bool KeyboardGrab::attempt() {
    xcb_connection_t* c = qtConnection();
    // True only stops the timer here; active_ is what tells whether the keyboard is held.
    if (!c || !window_) return true;  // nothing left to try
    auto cookie = xcb_grab_keyboard(c, 1, static_cast<xcb_window_t>(window_->winId()), XCB_CURRENT_TIME,
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(c, cookie, nullptr);
    active_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return active_;
}

void KeyboardGrab::release() {
    retry_.stop();
    attemptsLeft_ = 0;
    if (xcb_connection_t* c = qtConnection(); c && (active_ || window_)) {
        // Also after a failed or pending attempt: ungrabbing what we do not hold is harmless.
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    active_ = false;
    window_.clear();
}

}  // namespace pemblo
