/*
 * Keeps desktop pixels in a server-side pixmap laid out in root coordinates, so a pixel at root
 * (x, y) lies at (x, y) in it. learn() makes the pixmap large enough, queues a copy into it on the
 * caller's connection and adds the area to the known region; recall() copies back only what that
 * region covers. X resource ids are valid across the whole server, so other connections can name a
 * picture this one created. A mutex guards the pixmap, its connection and the known region
 * together, and the returned holds share ownership of the pixmap.
 */
#include "platform/capture/DesktopMemory.h"

#include "platform/capture/XcbConnection.h"

#include <xcb/xcb_renderutil.h>

#include <cstdint>
#include <cstdlib>

namespace pemblo {

namespace {

// Both origins are root positions of a picture's top-left pixel. With r.x() 500, fromOrigin.x()
// 300 and toOrigin.x() 0, the server reads from column 200 and writes to column 500.
void copy(xcb_connection_t* c, xcb_render_picture_t from, QPoint fromOrigin, xcb_render_picture_t to, QPoint toOrigin,
          const QRegion& area) {
    for (const QRect& r : area)
        xcb_render_composite(
            c, XCB_RENDER_PICT_OP_SRC, from, XCB_NONE, to, static_cast<std::int16_t>(r.x() - fromOrigin.x()),
            static_cast<std::int16_t>(r.y() - fromOrigin.y()), 0, 0, static_cast<std::int16_t>(r.x() - toOrigin.x()),
            static_cast<std::int16_t>(r.y() - toOrigin.y()), static_cast<std::uint16_t>(r.width()),
            static_cast<std::uint16_t>(r.height()));
}

}  // namespace

// The server's pixmap; freed when the memory and every connection that named it let go.
struct DesktopMemory::Store {
    std::shared_ptr<XcbConnection> x;
    xcb_pixmap_t pixmap = 0;
    xcb_render_picture_t picture = 0;
    QSize size;

    Store(std::shared_ptr<XcbConnection> connection, QSize s) : x(std::move(connection)), size(s) {}
    ~Store() {
        if (x->failed()) return;
        if (picture) xcb_render_free_picture(x->get(), picture);
        if (pixmap) xcb_free_pixmap(x->get(), pixmap);
        // Without the flush the frees could sit in the output buffer, as nothing else need be sent
        // on this connection.
        xcb_flush(x->get());
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
};

DesktopMemory::DesktopMemory() = default;
DesktopMemory::~DesktopMemory() = default;

bool DesktopMemory::ensureStore(QSize size) {
    if (store_ && store_->size.width() >= size.width() && store_->size.height() >= size.height()) return true;
    // Too large a size fails only this call, while unavailable_ stops every later attempt to grow.
    // A store that already fits is still used, being tested first.
    if (unavailable_ || size.width() > 32767 || size.height() > 32767) return false;
    if (!x_) {
        auto opened = XcbConnection::open();
        if (!opened || !opened.value()->hasRender()) {
            unavailable_ = true;
            return false;
        }
        x_ = std::move(opened.value());
    }
    xcb_connection_t* c = x_->get();
    const xcb_render_query_pict_formats_reply_t* formats = xcb_render_util_query_formats(c);
    const xcb_render_pictforminfo_t* argb =
        formats ? xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_ARGB_32) : nullptr;
    if (!argb || x_->failed()) {
        unavailable_ = true;
        return false;
    }
    // Grows in each direction separately: 1920x1080 asked for 1280x1440 becomes 1920x1440, so the
    // old pixels still fit.
    auto next = std::make_shared<Store>(x_, size.expandedTo(store_ ? store_->size : QSize()));
    next->pixmap = xcb_generate_id(c);
    const xcb_void_cookie_t made =
        xcb_create_pixmap_checked(c, 32, next->pixmap, x_->root(), static_cast<std::uint16_t>(next->size.width()),
                                  static_cast<std::uint16_t>(next->size.height()));
    next->picture = xcb_generate_id(c);
    const xcb_void_cookie_t pictured =
        xcb_render_create_picture_checked(c, next->picture, next->pixmap, argb->id, 0, nullptr);
    // Queued ahead of the checks below, whose round trip therefore also completes this copy before
    // the new picture is handed out.
    if (store_) copy(c, store_->picture, QPoint(0, 0), next->picture, QPoint(0, 0), QRect(QPoint(0, 0), store_->size));
    // Waited for, so that the pixmap exists before another connection names it.
    xcb_generic_error_t* e1 = xcb_request_check(c, made);
    xcb_generic_error_t* e2 = xcb_request_check(c, pictured);
    const bool ok = !e1 && !e2;
    std::free(e1);
    std::free(e2);
    if (!ok) {
        unavailable_ = true;
        return false;
    }
    store_ = std::move(next);
    return true;
}

DesktopMemory::Hold DesktopMemory::learn(xcb_connection_t* c, xcb_render_picture_t source, QPoint origin,
                                         const QRegion& area, QSize rootSize) {
    if (area.isEmpty()) return nullptr;
    std::lock_guard lock(mutex_);
    const QRect needed = area.boundingRect().united(QRect(QPoint(0, 0), rootSize));
    // QRect's right and bottom are inclusive, so an edge at 1919 needs a width of 1920. The pixmap
    // begins at the root's origin and has no place for negative coordinates.
    if (needed.left() < 0 || needed.top() < 0 || !ensureStore(QSize(needed.right() + 1, needed.bottom() + 1)))
        return nullptr;
    copy(c, source, origin, store_->picture, QPoint(0, 0), area);
    known_ += area;
    return store_;
}

DesktopMemory::Hold DesktopMemory::recall(xcb_connection_t* c, xcb_render_picture_t target, QPoint origin,
                                          const QRegion& area, QRegion* unknown) const {
    std::lock_guard lock(mutex_);
    const QRegion known = area.intersected(known_);
    // Set before the early return, so with nothing known the caller gets the whole area back as
    // unknown.
    if (unknown) *unknown = area.subtracted(known_);
    if (known.isEmpty() || !store_) return nullptr;
    copy(c, store_->picture, QPoint(0, 0), target, origin, known);
    return store_;
}

QRegion DesktopMemory::known() const {
    std::lock_guard lock(mutex_);
    return known_;
}

}  // namespace pemblo
