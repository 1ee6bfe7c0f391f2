#pragma once
// One connection to the X server with what the capture code needs of it: the screen, the
// extensions it offers, interned atoms and the RandR monitors. Each capture thread opens its
// own; a connection is used by one thread at a time.

#include "platform/core/Error.h"
#include "platform/core/Expected.h"

#include <QRect>
#include <QString>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pemblo {

struct XcbMonitor {
    std::uint32_t nameAtom = 0;  // the display number
    QString name;
    bool primary = false;
    QRect pixelRect;  // root-window pixels
};

class XcbConnection {
public:
    // Opens the display named by DISPLAY; fails when no X server can be reached.
    static Expected<std::unique_ptr<XcbConnection>> open();
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return c_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    int screenNumber() const { return screenNumber_; }
    QRect rootRect() const { return QRect(0, 0, screen_->width_in_pixels, screen_->height_in_pixels); }
    // True once the connection broke (the server went away or a protocol error closed it).
    bool failed() const { return xcb_connection_has_error(c_) != 0; }

    bool hasComposite() const { return composite_; }
    bool hasRender() const { return render_; }
    bool hasShm() const { return shm_; }
    // Pixmaps whose pixels lie in a shared-memory segment.
    bool hasSharedPixmaps() const { return sharedPixmaps_; }
    bool hasDamage() const { return damage_; }
    bool hasXFixes() const { return xfixes_; }
    std::uint8_t damageEventBase() const { return damageEventBase_; }

    xcb_atom_t atom(const char* name);
    // A CARDINAL property of one value, absent when the window has none.
    std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t property);
    // _NET_WM_PID of the window, absent when it has none.
    std::optional<pid_t> windowPid(xcb_window_t window);

    // The monitors in RandR order (a single one covering the root without RandR 1.5).
    std::vector<XcbMonitor> monitors() { return monitors(askMonitors()); }
    // The same in two steps, so that the question can travel with other requests.
    struct MonitorsQuestion {
        std::optional<xcb_randr_get_monitors_cookie_t> cookie;
    };
    MonitorsQuestion askMonitors();
    std::vector<XcbMonitor> monitors(MonitorsQuestion question);

private:
    explicit XcbConnection(xcb_connection_t* c, xcb_screen_t* screen, int screenNumber);
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    int screenNumber_ = 0;
    bool composite_ = false, render_ = false, shm_ = false, sharedPixmaps_ = false, damage_ = false, xfixes_ = false;
    bool randrMonitors_ = false;
    std::uint8_t damageEventBase_ = 0;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::unordered_map<std::uint32_t, QString> atomNames_;
};

// Frees an xcb reply when it goes out of scope.
struct XcbFree {
    void operator()(void* p) const { free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

}  // namespace pemblo
