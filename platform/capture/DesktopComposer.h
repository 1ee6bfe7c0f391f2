#pragma once
// Reads a rectangle of the desktop on one X connection, leaving out the windows of chosen
// processes. With Composite and RENDER the picture is composed from the other top-level
// windows' own pixmaps, bottom to top, over the root background, so nothing of the left-out
// windows shows, whatever they cover. Without Composite the root window is grabbed as it is.

#include "platform/capture/XcbConnection.h"
#include "platform/core/Expected.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pemblo {

struct WindowExclusion {
    std::vector<pid_t> processIDs;          // windows of these processes are left out
    std::vector<std::uint32_t> exceptions;  // ... unless the window (frame or client) is listed here
    bool excludes(std::optional<pid_t> pid, xcb_window_t frame, xcb_window_t client) const;
};

struct CursorState {
    QPoint position;          // root pixels
    std::uint32_t serial = 0; // changes with the cursor's shape
    friend bool operator==(const CursorState&, const CursorState&) = default;
};

class DesktopComposer {
public:
    explicit DesktopComposer(XcbConnection& connection);
    ~DesktopComposer();
    DesktopComposer(const DesktopComposer&) = delete;
    DesktopComposer& operator=(const DesktopComposer&) = delete;

    // True when windows are composed (Composite and RENDER present); false: root grabs.
    bool composes() const { return composes_; }

    // The pixels of `rect` (root coordinates) as Format_RGB32 with opaque alpha, owning its
    // memory. Only the part inside `bounds` is read; the rest is black.
    Expected<QImage> capture(const QRect& rect, const QRect& bounds, const WindowExclusion& exclusion);
    // The root window's pixels as they are, with whatever windows lie on them.
    Expected<QImage> grabRoot(const QRect& rect, const QRect& bounds);
    // Reads `rect` of the root into the shared-memory segment and nothing more (benchmarks).
    bool grabRootIntoSegment(const QRect& rect);

    // Draws the pointer onto `image`, whose top-left pixel is `origin` on the root. Returns the
    // pointer's state, absent without XFixes.
    std::optional<CursorState> drawCursor(QImage& image, QPoint origin);
    std::optional<CursorState> cursorState();

    // Forget the root-background snapshot taken when no root pixmap is published.
    void refreshBackground() { backgroundStale_ = true; }

private:
    struct Owner {
        bool settled = false;  // a client window was found
        std::optional<pid_t> pid;
        xcb_window_t client = XCB_WINDOW_NONE;
    };
    Owner findOwner(xcb_window_t window, int depth);
    bool ensureSegment(std::size_t bytes);
    void releaseSegment();
    bool ensureDestination(int width, int height);
    void releaseDestination();
    xcb_render_picture_t backgroundPicture();
    bool readDrawable(xcb_drawable_t drawable, const QRect& area, QImage& into, QPoint at);
    xcb_render_pictformat_t formatForVisual(xcb_visualid_t visual) const;
    bool formatHasAlpha(xcb_render_pictformat_t format) const;

    XcbConnection& x_;
    xcb_connection_t* c_;
    bool composes_ = false;
    int rootBitsPerPixel_ = 0;

    // Render formats.
    const xcb_render_query_pict_formats_reply_t* formats_ = nullptr;
    xcb_render_pictformat_t rootFormat_ = 0;

    // The composed picture.
    xcb_pixmap_t destPixmap_ = 0;
    xcb_render_picture_t destPicture_ = 0;
    QSize destSize_;
    bool destShared_ = false;         // the pixmap lives in the shared-memory segment
    std::uint32_t destSegment_ = 0;

    // Root background: the published root pixmap, else a snapshot of the root's own background.
    xcb_pixmap_t publishedRootPixmap_ = 0;
    xcb_render_picture_t publishedPicture_ = 0;
    xcb_pixmap_t snapshotPixmap_ = 0;
    xcb_render_picture_t snapshotPicture_ = 0;
    bool backgroundStale_ = true;

    // MIT-SHM segment.
    std::uint32_t shmSeg_ = 0;
    int shmId_ = -1;
    std::uint8_t* shmData_ = nullptr;
    std::size_t shmSize_ = 0;

    std::unordered_map<xcb_window_t, Owner> owners_;
};

}  // namespace pemblo
