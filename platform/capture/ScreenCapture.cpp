/*
 * Hands out the installed capture service, or else an X11 one built on first need.
 */
#include "platform/capture/ScreenCapture.h"

#include "platform/capture/X11ScreenCapture.h"

#include <atomic>

namespace pemblo {

namespace {
// Not owned: whoever installs a service keeps it alive while in use.
std::atomic<ScreenCapture*> installed{nullptr};
}

ScreenCapture& ScreenCapture::shared() {
    if (ScreenCapture* s = installed.load()) return *s;
    static X11ScreenCapture* x11 = new X11ScreenCapture();  // lives as long as the process
    return *x11;
}

void ScreenCapture::setShared(ScreenCapture* service) { installed.store(service); }

}  // namespace pemblo
