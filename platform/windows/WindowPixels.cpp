/*
 * Copies changed rectangles of a picture straight into the X window behind a widget, past Qt's own
 * painting. `put()` checks that the pixels can go over unconverted, then writes them into a shared
 * memory ring that the server reads from, or sends them inside the requests when sharing is not
 * possible. `written_` and `read_` count bytes since the ring was attached and do not wrap with
 * it; their distance tells which part the server may still be reading. Fences, which are cheap
 * requests with a reply, move `read_` forward.
 */
#include "platform/windows/WindowPixels.h"

#include "platform/windows/X11Connection.h"

#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pemblo {

namespace {

// Remembers the answer for the last window asked about, so repeated frames to one window need no
// round trip.
struct Target {
    xcb_window_t window = 0;
    bool fits = false;  // a 24-bit window, 32 bits a pixel, this machine's byte order
};

// The window's depth is asked once; a graphics context of the root's depth serves every such
// window of the connection.
bool fits(xcb_connection_t* c, xcb_window_t window) {
    static Target last;
    if (last.window == window) return last.fits;
    // Stored as unfit first, so a failed geometry request is remembered as a no.
    last = Target{window, false};
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!g) return false;
    const std::uint8_t depth = g->depth;
    std::free(g);
    const xcb_setup_t* setup = xcb_get_setup(c);
    bool format = false;
    // Depth 24 may also be packed into 3 bytes a pixel; only the 4-byte layout, low byte first,
    // matches the picture's rows.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        format |= it.data->depth == 24 && it.data->bits_per_pixel == 32;
    last.fits = depth == 24 && format && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    return last.fits;
}

// Call it after `fits()`: a graphics context works only with windows of the depth it was made for.
// It is made once per connection, with exposure events off because nobody here handles them.
xcb_gcontext_t context(xcb_connection_t* c, xcb_window_t window) {
    static xcb_connection_t* owner = nullptr;
    static xcb_gcontext_t gc = 0;
    if (owner != c) {
        owner = c;
        gc = xcb_generate_id(c);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(c, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    return gc;
}

bool sharedMemoryAllowed = true;
// A connection whose server could not attach our shared memory: not asked again.
xcb_connection_t* withoutSharedMemory = nullptr;

// A connection is ruled out for good only after the server itself refused a segment in `attach()`;
// failing to create one locally leaves it open to another try.
bool hasSharedMemory(xcb_connection_t* c) {
    if (!sharedMemoryAllowed || c == withoutSharedMemory) return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    return ext && ext->present;
}

// Sends the pixels of `r` in the requests themselves, as many rows in each as a request holds.
void putInRequests(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t gc, const QImage& picture, const QRect& r,
                   const QPoint& at, std::vector<std::uint8_t>& rows) {
    // The maximum length counts 4-byte units, and 64 bytes are set aside for the request's header.
    // With 65535 units, 262076 bytes remain, which is 34 rows of 1920 pixels (7680 bytes each).
    const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
    const std::size_t rowBytes = static_cast<std::size_t>(r.width()) * 4;
    const int perRequest = std::max(1, static_cast<int>(limit / rowBytes));
    for (int y = r.top(); y <= r.bottom(); y += perRequest) {
        // QRect's bottom is the last row itself, hence the 1; the last request may hold fewer
        // rows.
        const int n = std::min(perRequest, r.bottom() + 1 - y);
        rows.resize(rowBytes * static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            std::memcpy(rows.data() + rowBytes * static_cast<std::size_t>(i),
                        picture.constScanLine(y + i) + static_cast<std::size_t>(r.left()) * 4, rowBytes);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<std::uint16_t>(r.width()),
                      static_cast<std::uint16_t>(n), static_cast<std::int16_t>(at.x() + r.left()),
                      static_cast<std::int16_t>(at.y() + y), 0, 24, static_cast<std::uint32_t>(rows.size()),
                      rows.data());
    }
}

}  // namespace

void WindowPixels::allowSharedMemory(bool allowed) { sharedMemoryAllowed = allowed; }

WindowPixels::~WindowPixels() { release(); }

// Serves both the destructor and `attach()`, and does nothing harmful when no segment is attached.
// `connection_` is only compared until it proves to be Qt's current one, as it may no longer
// exist.
void WindowPixels::release() {
    if (segment_) {
        // Without Qt's connection (the application going) there is nothing to tell the server.
        if (connection_ && connection_ == x11::qtConnection()) {
            // Replies still owed to the fences will not be read any more; xcb drops them on
            // arrival instead of queueing them.
            for (const Fence& f : fences_) xcb_discard_reply(connection_, f.sequence);
            // After the puts sent before it: the server has read them by then.
            xcb_shm_detach(connection_, segment_);
            xcb_flush(connection_);
        }
        shmdt(memory_);
    }
    segment_ = 0;
    memory_ = nullptr;
    capacity_ = 0;
    written_ = read_ = 0;
    fences_.clear();
}

bool WindowPixels::attach(xcb_connection_t* c, std::size_t bytes) {
    release();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    // Removed now: the segment lives on until the last attachment goes.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return false;
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    // Waits for the server's verdict, because a remote server, for one, cannot reach this memory.
    // The members are set only once both sides are attached, so `segment_` alone tells `release()`
    // whether there is anything to undo.
    if (xcb_generic_error_t* error =
            xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 0))) {
        std::free(error);
        shmdt(address);
        withoutSharedMemory = c;
        return false;
    }
    connection_ = c;
    segment_ = segment;
    memory_ = static_cast<std::uint8_t*>(address);
    capacity_ = bytes;
    return true;
}

// Fences are answered oldest first. Without `wait` this takes every answer that has already
// arrived; with it, it blocks for exactly one, so that the caller can look at `read_` again.
void WindowPixels::collectAnswers(bool wait) {
    while (!fences_.empty()) {
        const Fence f = fences_.front();
        if (wait) {
            xcb_generic_error_t* error = nullptr;
            std::free(xcb_wait_for_reply(connection_, f.sequence, &error));
            std::free(error);
        } else {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (!xcb_poll_for_reply(connection_, f.sequence, &reply, &error)) return;
            std::free(reply);
            std::free(error);
        }
        // The server answers in the order it was asked, after all the requests before.
        read_ = f.written;
        fences_.pop_front();
        if (wait) return;
    }
}

// Blocks until the server has read the ring up to `written`, which must not exceed `written_`, or
// no fence could ever reach it. A new fence is sent only if none under way reaches that far.
void WindowPixels::readUpTo(std::uint64_t written) {
    collectAnswers(false);
    while (read_ < written) {
        if (fences_.empty() || fences_.back().written < written)
            fences_.push_back({written_, xcb_get_input_focus(connection_).sequence});
        collectAnswers(true);
    }
}

// `parts` are in the widget's logical coordinates, `picture` in device pixels. False means that
// nothing was sent; true can also mean that no part was visible.
bool WindowPixels::put(QWidget& widget, const QImage& picture, const std::vector<QRect>& parts) {
    if (!connection_) connection_ = x11::qtConnection();
    xcb_connection_t* c = connection_;
    QWidget* top = widget.window();
    if (!c || !widget.isVisible() || !top->windowHandle() || !top->windowHandle()->isExposed()) return false;
    const double ratio = widget.devicePixelRatioF();
    const int k = static_cast<int>(std::lround(ratio));
    const bool bgrx =
        picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32_Premultiplied;
    // Only whole ratios map logical rectangles to exact pixels: 2 passes, while 1.25 rounds to 1
    // and is refused.
    if (k < 1 || std::abs(ratio - k) > 1e-9 || !bgrx || picture.size() != widget.size() * k) return false;
    const auto window = static_cast<xcb_window_t>(top->winId());
    if (!fits(c, window)) return false;
    const xcb_gcontext_t gc = context(c, window);
    const QPoint at = widget.mapTo(top, QPoint(0, 0)) * k;
    // Mostly the widget shows whole; else each rectangle is cut to what shows of it.
    const QRegion visible = widget.visibleRegion();
    std::vector<QRect> shown;
    for (const QRect& part : parts) {
        if (visible.rectCount() == 1)
            shown.push_back(part & visible.boundingRect());
        else
            for (const QRect& r : QRegion(part) & visible) shown.push_back(r);
    }
    // A ring four times the whole picture: an answer asked for every half of it lets the
    // server lag a whole picture behind before a frame waits for it.
    const std::size_t whole = static_cast<std::size_t>(picture.sizeInBytes());
    // The ring is kept while it is big enough and replaced when the picture outgrows it. For
    // 1920x1080 a picture takes 8294400 bytes and the ring 33177600.
    const bool shared =
        sharedMemoryAllowed && ((segment_ && capacity_ >= 4 * whole) || (hasSharedMemory(c) && attach(c, 4 * whole)));
    if (shared) collectAnswers(false);
    const std::uint64_t before = written_;
    std::vector<std::uint8_t> rows;
    for (const QRect& part : shown) {
        if (part.isEmpty()) continue;
        const QRect r(part.topLeft() * k, part.size() * k);
        if (!shared) {
            putInRequests(c, window, gc, picture, r, at, rows);
            continue;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(r.width()) * 4;
        const std::size_t bytes = rowBytes * static_cast<std::size_t>(r.height());
        // Each rectangle lies in one piece of the ring.
        if (written_ % capacity_ + bytes > capacity_) written_ += capacity_ - written_ % capacity_;
        // A byte overwrites the one written `capacity_` earlier, so that one must have been read.
        // With capacity 1000, `written_` 1900 and 200 bytes, the tail is skipped to 2000 and the
        // server must have read up to 1200 before offset 0 is reused.
        if (written_ + bytes > capacity_) readUpTo(written_ + bytes - capacity_);
        const std::size_t offset = static_cast<std::size_t>(written_ % capacity_);
        for (int i = 0; i < r.height(); ++i)
            std::memcpy(memory_ + offset + rowBytes * static_cast<std::size_t>(i),
                        picture.constScanLine(r.top() + i) + static_cast<std::size_t>(r.left()) * 4, rowBytes);
        xcb_shm_put_image(c, window, gc, static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height()),
                          0, 0, static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height()),
                          static_cast<std::int16_t>(at.x() + r.left()), static_cast<std::int16_t>(at.y() + r.top()), 24,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, static_cast<std::uint32_t>(offset));
        // Counted after the request is sent, so a fence recorded with this value follows the put
        // it vouches for.
        written_ += bytes;
    }
    // A fence goes out once half the ring has been filled since the last one, not for each frame.
    if (shared && written_ != before &&
        (fences_.empty() ? written_ - read_ : written_ - fences_.back().written) >= capacity_ / 2)
        fences_.push_back({written_, xcb_get_input_focus(c).sequence});
    // Nothing else here is sure to push the buffered requests out, and the frame would show late.
    xcb_flush(c);
    return true;
}

}  // namespace pemblo
