#include "platform/windows/WindowPixels.h"

#include "platform/windows/X11Connection.h"

#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pemblo {

namespace {

struct Target {
    xcb_window_t window = 0;
    bool fits = false;  // a 24-bit window, 32 bits a pixel, this machine's byte order
};

// The window's depth is asked once; a graphics context of the root's depth serves every such
// window of the connection.
bool fits(xcb_connection_t* c, xcb_window_t window) {
    static Target last;
    if (last.window == window) return last.fits;
    last = Target{window, false};
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!g) return false;
    const std::uint8_t depth = g->depth;
    std::free(g);
    const xcb_setup_t* setup = xcb_get_setup(c);
    bool format = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        format |= it.data->depth == 24 && it.data->bits_per_pixel == 32;
    last.fits = depth == 24 && format && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    return last.fits;
}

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

}  // namespace

bool WindowPixels::put(QWidget& widget, const QImage& picture, const std::vector<QRect>& parts) {
    xcb_connection_t* c = x11::qtConnection();
    QWidget* top = widget.window();
    if (!c || !widget.isVisible() || !top->windowHandle() || !top->windowHandle()->isExposed()) return false;
    const double ratio = widget.devicePixelRatioF();
    const int k = static_cast<int>(std::lround(ratio));
    const bool bgrx =
        picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32_Premultiplied;
    if (k < 1 || std::abs(ratio - k) > 1e-9 || !bgrx || picture.size() != widget.size() * k) return false;
    const auto window = static_cast<xcb_window_t>(top->winId());
    if (!fits(c, window)) return false;
    const xcb_gcontext_t gc = context(c, window);
    const QPoint at = widget.mapTo(top, QPoint(0, 0)) * k;
    const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
    std::vector<std::uint8_t> rows;
    // Mostly the widget shows whole; else each rectangle is cut to what shows of it.
    const QRegion visible = widget.visibleRegion();
    std::vector<QRect> shown;
    for (const QRect& part : parts) {
        if (visible.rectCount() == 1)
            shown.push_back(part & visible.boundingRect());
        else
            for (const QRect& r : QRegion(part) & visible) shown.push_back(r);
    }
    for (const QRect& part : shown) {
        if (part.isEmpty()) continue;
        const QRect r(part.topLeft() * k, part.size() * k);
        const std::size_t rowBytes = static_cast<std::size_t>(r.width()) * 4;
        const int perRequest = std::max(1, static_cast<int>(limit / rowBytes));
        for (int y = r.top(); y <= r.bottom(); y += perRequest) {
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
    xcb_flush(c);
    return true;
}

}  // namespace pemblo
