/*
 * Finds the X connection that Qt already holds and the screen number in $DISPLAY.
 */
#include "platform/windows/X11Connection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace pemblo::x11 {

xcb_connection_t* qtConnection() {
    if (!qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

int defaultScreenNumber() {
    const char* display = std::getenv("DISPLAY");
    if (!display) return 0;
    char* host = nullptr;
    int number = 0, screen = 0;
    // A return of 0 means the text did not parse; ":1.2" gives screen 2.
    if (xcb_parse_display(display, &host, &number, &screen) == 0) screen = 0;
    std::free(host);
    return screen;
}

}  // namespace pemblo::x11
