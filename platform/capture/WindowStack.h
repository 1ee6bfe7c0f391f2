#pragma once
// The top-level windows of the root, bottom to top, kept up to date from the server's
// structure events instead of asking for the whole tree before every picture.

#include "platform/capture/XcbConnection.h"

#include <QRect>
#include <QRegion>

#include <xcb/xcb.h>

#include <functional>
#include <vector>

namespace pemblo {

struct StackedWindow {
    xcb_window_t id = XCB_WINDOW_NONE;
    QRect outer;  // with the border, root coordinates
    int border = 0;
    bool mapped = false;
    bool described = false;  // class, visual and depth are known
    bool inputOnly = false;
    xcb_visualid_t visual = 0;
    int depth = 0;
    // The pixmap named for it; dropped whenever the server may have given it another one.
    xcb_pixmap_t pixmap = 0;
    xcb_render_picture_t picture = 0;
};

class WindowStack {
public:
    explicit WindowStack(XcbConnection& connection);

    // Starts listening and reads the tree once. False when the tree cannot be read.
    bool load();
    bool loaded() const { return loaded_; }
    // Applies one event; true when it was one of the tree's.
    bool apply(const xcb_generic_event_t* event);
    // Reads what the events do not tell of windows that appeared since (one round trip).
    void describe();

    std::vector<StackedWindow>& windows() { return windows_; }

    // Where shown windows appeared, went, moved or changed places since it was last cleared.
    QRegion touched;

    // Called when a window's named pixmap must go (it was unmapped, resized, destroyed...).
    std::function<void(StackedWindow&)> forget;
    // Called with the area a shown window leaves (unmapped, moved, resized or destroyed).
    std::function<void(const StackedWindow&)> uncovered;

private:
    StackedWindow* find(xcb_window_t id);
    std::size_t indexOf(xcb_window_t id) const;
    void remove(xcb_window_t id);
    void restack(xcb_window_t id, xcb_window_t above);

    XcbConnection& x_;
    xcb_connection_t* c_;
    bool loaded_ = false;
    unsigned int loadSequence_ = 0;  // events before it are already in the tree read
    std::vector<StackedWindow> windows_;
};

}  // namespace pemblo
