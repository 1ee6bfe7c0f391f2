#pragma once
// What the bare desktop looked like where it was last seen, for a compositing manager that
// paints the desktop itself (no published root pixmap): the parts our own windows cover now
// are taken from here. The pixels stay in the X server, in a pixmap of a connection of the
// memory's own, and the server copies them to and from the pictures of the capture
// connections; this process keeps only which parts are known. Shared by the capture
// connections of one process; thread-safe.

#include <QPoint>
#include <QRegion>
#include <QSize>

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <memory>
#include <mutex>

namespace pemblo {

class XcbConnection;

class DesktopMemory {
public:
    DesktopMemory();
    ~DesktopMemory();
    DesktopMemory(const DesktopMemory&) = delete;
    DesktopMemory& operator=(const DesktopMemory&) = delete;

    // Kept by a connection while requests it sent that read or write the memory are on their
    // way, and let go once the server has carried them out (the pixmap they name stays till then).
    using Hold = std::shared_ptr<const void>;

    // Has the server copy `area` (root coordinates) of `source`, a picture of 32-bit pixels on
    // connection `c` whose top-left pixel lies at `origin` on the root, into the memory.
    // `rootSize`: the root's size as `c` knows it. Null when nothing was sent.
    Hold learn(xcb_connection_t* c, xcb_render_picture_t source, QPoint origin, const QRegion& area, QSize rootSize);
    // Has the server copy the known parts of `area` into `target`, a picture of 32-bit pixels
    // on `c` whose top-left pixel lies at `origin` on the root; `unknown` gets the rest. Null
    // when nothing was sent.
    Hold recall(xcb_connection_t* c, xcb_render_picture_t target, QPoint origin, const QRegion& area,
                QRegion* unknown) const;
    QRegion known() const;

private:
    struct Store;
    // A pixmap of at least `size`, what it held before kept; false when none can be had.
    bool ensureStore(QSize size);

    mutable std::mutex mutex_;
    std::shared_ptr<XcbConnection> x_;  // opened with the first pixels to keep
    std::shared_ptr<Store> store_;
    bool unavailable_ = false;
    QRegion known_;
};

}  // namespace pemblo
