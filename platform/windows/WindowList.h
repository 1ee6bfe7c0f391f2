#pragma once
// The windows on the desktop, front-most first, as the window manager stacks them: read from
// the EWMH client list (frame rectangles from _NET_FRAME_EXTENTS, client-side shadows removed
// through _GTK_FRAME_EXTENTS), or from the root window's children when no window manager runs.

#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

typedef struct xcb_connection_t xcb_connection_t;

namespace pemblo {

// Stacking layers of windows, ordered like the levels the rest of the application speaks of:
// ordinary windows at 0, and everything that floats above modal panels (docks, panels, menus,
// tooltips, notifications, drag icons) above `modalPanel`.
namespace WindowLayer {
constexpr int desktop = -2147483623;
constexpr int normal = 0;
constexpr int floating = 3;
constexpr int modalPanel = 8;
constexpr int dock = 20;
constexpr int status = 25;
constexpr int popUpMenu = 101;
constexpr int help = 200;
constexpr int dragging = 500;
}  // namespace WindowLayer

struct WindowInfo {
    std::uint32_t windowID = 0;  // the client window (the root child without a window manager)
    QRectF bounds;               // the frame; see WindowList for the coordinate space
    std::int64_t ownerPID = 0;   // 0 when the window names no process
    int layer = WindowLayer::normal;
    double alpha = 1;      // _NET_WM_WINDOW_OPACITY, 1 when unset
    bool onScreen = true;  // viewable, not minimised, on the current desktop
};

class WindowList {
public:
    WindowList() = delete;

    // The windows of the application's own display with bounds in window-list coordinates
    // (points, origin at the top-left corner of the main screen, y down). Absent when there is
    // no X display or the list cannot be read.
    static std::optional<std::vector<WindowInfo>> current();

    // The windows of `screenNumber` on `connection`, bounds in root-window pixels.
    static std::optional<std::vector<WindowInfo>> read(xcb_connection_t* connection, int screenNumber);
};

}  // namespace pemblo
