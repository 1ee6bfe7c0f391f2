#include "platform/capture/DesktopComposer.h"

#include "platform/capture/CaptureErrors.h"

#include <QPainter>
#include <QRegion>

#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xfixes.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace pemblo {

namespace {

// out = in with the top byte set, 32-bit pixels.
void copyOpaque(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int count) {
    int i = 0;
#if defined(__SSE2__)
    // Up to 16-byte alignment of the output, then streaming stores: the frame is far larger
    // than the caches, and reading the old contents of the output would only cost time.
    for (; i < count && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0; ++i) out[i] = in[i] | 0xFF000000u;
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(v, alpha));
    }
    _mm_sfence();
#endif
    for (; i < count; ++i) out[i] = in[i] | 0xFF000000u;
}

}  // namespace

bool WindowExclusion::excludes(std::optional<pid_t> pid, xcb_window_t frame, xcb_window_t client) const {
    if (!pid || std::find(processIDs.begin(), processIDs.end(), *pid) == processIDs.end()) return false;
    for (std::uint32_t w : exceptions)
        if (w == frame || (client != XCB_WINDOW_NONE && w == client)) return false;
    return true;
}

DesktopComposer::DesktopComposer(XcbConnection& connection) : x_(connection), c_(connection.get()) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == x_.screen()->root_depth) rootBitsPerPixel_ = it.data->bits_per_pixel;
    }
    if (x_.hasComposite() && x_.hasRender()) {
        formats_ = xcb_render_util_query_formats(c_);
        if (formats_) {
            rootFormat_ = formatForVisual(x_.screen()->root_visual);
        }
        composes_ = rootFormat_ != 0 && rootBitsPerPixel_ == 32;
        // Every top-level window gets a pixmap of its own that the server keeps up to date
        // and still shows on the screen as before.
        if (composes_)
            xcb_composite_redirect_subwindows(c_, x_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
}

DesktopComposer::~DesktopComposer() {
    if (!x_.failed()) {
        releaseDestination();
        if (publishedPicture_) xcb_render_free_picture(c_, publishedPicture_);
        if (snapshotPicture_) xcb_render_free_picture(c_, snapshotPicture_);
        if (snapshotPixmap_) xcb_free_pixmap(c_, snapshotPixmap_);
        if (composes_)
            xcb_composite_unredirect_subwindows(c_, x_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(c_);
    }
    releaseSegment();
}

xcb_render_pictformat_t DesktopComposer::formatForVisual(xcb_visualid_t visual) const {
    if (!formats_) return 0;
    const xcb_render_pictvisual_t* v = xcb_render_util_find_visual_format(formats_, visual);
    return v ? v->format : 0;
}

bool DesktopComposer::formatHasAlpha(xcb_render_pictformat_t format) const {
    if (!formats_) return false;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats_); it.rem;
         xcb_render_pictforminfo_next(&it))
        if (it.data->id == format) return it.data->direct.alpha_mask != 0;
    return false;
}

bool DesktopComposer::ensureSegment(std::size_t bytes) {
    if (!x_.hasShm()) return false;
    if (shmData_ && shmSize_ >= bytes) return true;
    releaseSegment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* data = shmat(id, nullptr, 0);
    if (data == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const std::uint32_t seg = xcb_generate_id(c_);
    xcb_generic_error_t* err = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, static_cast<std::uint32_t>(id), 0));
    // Once both sides are attached the segment goes away with the last detach.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        free(err);
        shmdt(data);
        return false;
    }
    shmSeg_ = seg;
    shmId_ = id;
    shmData_ = static_cast<std::uint8_t*>(data);
    shmSize_ = bytes;
    return true;
}

void DesktopComposer::releaseSegment() {
    if (!shmData_) return;
    if (!x_.failed()) {
        xcb_shm_detach(c_, shmSeg_);
        xcb_flush(c_);
    }
    shmdt(shmData_);
    shmData_ = nullptr;
    shmSize_ = 0;
    shmId_ = -1;
}

bool DesktopComposer::ensureDestination(int width, int height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // Composed straight into shared memory where the server allows it: no extra read.
    const bool shared = x_.hasSharedPixmaps() && ensureSegment(bytes);
    if (destPicture_ && destSize_ == QSize(width, height) && destShared_ == shared &&
        (!shared || destSegment_ == shmSeg_))
        return true;
    releaseDestination();
    // In the root's own format, so that windows and background are plain copies.
    destPixmap_ = xcb_generate_id(c_);
    if (shared)
        xcb_shm_create_pixmap(c_, destPixmap_, x_.root(), static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height), x_.screen()->root_depth, shmSeg_, 0);
    else
        xcb_create_pixmap(c_, x_.screen()->root_depth, destPixmap_, x_.root(), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height));
    destShared_ = shared;
    destSegment_ = shared ? shmSeg_ : 0;
    destPicture_ = xcb_generate_id(c_);
    xcb_render_create_picture(c_, destPicture_, destPixmap_, rootFormat_, 0, nullptr);
    destSize_ = QSize(width, height);
    return true;
}

void DesktopComposer::releaseDestination() {
    if (destPicture_) xcb_render_free_picture(c_, destPicture_);
    if (destPixmap_) xcb_free_pixmap(c_, destPixmap_);
    destPicture_ = 0;
    destPixmap_ = 0;
    destSize_ = QSize();
}

xcb_render_picture_t DesktopComposer::backgroundPicture() {
    // Wallpaper setters publish the root's background pixmap.
    xcb_pixmap_t published = 0;
    if (const xcb_atom_t a = x_.atom("_XROOTPMAP_ID")) {
        XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, x_.root(), a, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4)
            std::memcpy(&published, xcb_get_property_value(r.get()), sizeof published);
    }
    if (published != publishedRootPixmap_) {
        if (publishedPicture_) xcb_render_free_picture(c_, publishedPicture_);
        publishedPicture_ = 0;
        publishedRootPixmap_ = published;
        if (published) {
            const xcb_render_picture_t pic = xcb_generate_id(c_);
            const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
            xcb_generic_error_t* err = xcb_request_check(
                c_, xcb_render_create_picture_checked(c_, pic, published, rootFormat_,
                                                      XCB_RENDER_CP_REPEAT, &repeat));
            if (err) free(err);  // a stale property: fall back to the snapshot
            else publishedPicture_ = pic;
        }
    }
    if (publishedPicture_) return publishedPicture_;

    // No published pixmap. A client cannot read the root's background where windows cover it,
    // so map a window that shows its parent's background at the bottom of the stack, keep its
    // pixmap and take the window away again. It looks exactly like the root while it is there.
    if (backgroundStale_ || !snapshotPicture_) {
        if (snapshotPicture_) xcb_render_free_picture(c_, snapshotPicture_);
        if (snapshotPixmap_) xcb_free_pixmap(c_, snapshotPixmap_);
        const QRect root = x_.rootRect();
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, x_.root(), 0, 0,
                          static_cast<std::uint16_t>(root.width()), static_cast<std::uint16_t>(root.height()),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        xcb_map_window(c_, w);
        snapshotPixmap_ = xcb_generate_id(c_);
        xcb_composite_name_window_pixmap(c_, w, snapshotPixmap_);
        xcb_destroy_window(c_, w);
        snapshotPicture_ = xcb_generate_id(c_);
        xcb_render_create_picture(c_, snapshotPicture_, snapshotPixmap_, rootFormat_, 0, nullptr);
        backgroundStale_ = false;
    }
    return snapshotPicture_;
}

DesktopComposer::Owner DesktopComposer::findOwner(xcb_window_t window, int depth) {
    Owner o;
    o.pid = x_.windowPid(window);
    if (o.pid) {
        o.settled = true;
        o.client = window;
        return o;
    }
    if (const xcb_atom_t wmState = x_.atom("WM_STATE")) {
        XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        if (r && r->type != XCB_ATOM_NONE) {
            o.settled = true;
            o.client = window;
            return o;
        }
    }
    if (depth <= 0) return o;
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!tree) return o;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        Owner inner = findOwner(children[i], depth - 1);
        if (inner.settled) return inner;
    }
    return o;
}

bool DesktopComposer::readDrawable(xcb_drawable_t drawable, const QRect& area, QImage& into, QPoint at) {
    const int w = area.width(), h = area.height();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    const std::uint8_t* src = nullptr;
    XcbReply<xcb_get_image_reply_t> plain;
    if (ensureSegment(rowBytes * static_cast<std::size_t>(h))) {
        XcbReply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
            c_, xcb_shm_get_image(c_, drawable, static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
                                  static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
            nullptr));
        if (!r) return false;
        src = shmData_;
    } else {
        plain.reset(xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(area.x()),
                              static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(w),
                              static_cast<std::uint16_t>(h), ~0u),
            nullptr));
        if (!plain || static_cast<std::size_t>(xcb_get_image_data_length(plain.get())) < rowBytes * static_cast<std::size_t>(h))
            return false;
        src = xcb_get_image_data(plain.get());
    }
    // The pad byte of a depth-24 pixel is undefined: make every pixel opaque on the way.
    for (int y = 0; y < h; ++y)
        copyOpaque(reinterpret_cast<std::uint32_t*>(into.scanLine(at.y() + y)) + at.x(),
                   reinterpret_cast<const std::uint32_t*>(src + rowBytes * static_cast<std::size_t>(y)), w);
    return true;
}

bool DesktopComposer::grabRootIntoSegment(const QRect& rect) {
    if (!ensureSegment(static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height()) * 4)) return false;
    XcbReply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        c_, xcb_shm_get_image(c_, x_.root(), static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                              static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height()), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
        nullptr));
    return r != nullptr;
}

Expected<QImage> DesktopComposer::grabRoot(const QRect& rect, const QRect& bounds) {
    if (rect.isEmpty() || rootBitsPerPixel_ != 32) return captureError(CaptureErrorCode::grabFailed);
    QImage image(rect.size(), QImage::Format_RGB32);
    if (image.isNull()) return captureError(CaptureErrorCode::grabFailed);
    const QRect inside = rect.intersected(bounds).intersected(x_.rootRect());
    if (inside != rect) image.fill(Qt::black);
    if (!inside.isEmpty()) {
        if (!readDrawable(x_.root(), inside, image, inside.topLeft() - rect.topLeft()))
            return captureError(x_.failed() ? CaptureErrorCode::connectionLost : CaptureErrorCode::grabFailed);
    }
    return image;
}

Expected<QImage> DesktopComposer::capture(const QRect& rect, const QRect& bounds, const WindowExclusion& exclusion) {
    if (!composes_) return grabRoot(rect, bounds);
    if (rect.isEmpty() || rect.width() > 32767 || rect.height() > 32767)
        return captureError(CaptureErrorCode::grabFailed);
    const QRect inside = rect.intersected(bounds).intersected(x_.rootRect());
    QImage image(rect.size(), QImage::Format_RGB32);
    if (image.isNull()) return captureError(CaptureErrorCode::grabFailed);
    if (inside.isEmpty()) {
        image.fill(Qt::black);
        return image;
    }
    if (inside != rect) image.fill(Qt::black);

    // Only the part inside the bounds is composed and read.
    ensureDestination(inside.width(), inside.height());
    const auto dx = [&](int rootX) { return static_cast<std::int16_t>(rootX - inside.x()); };
    const auto dy = [&](int rootY) { return static_cast<std::int16_t>(rootY - inside.y()); };
    const auto w16 = static_cast<std::uint16_t>(inside.width());
    const auto h16 = static_cast<std::uint16_t>(inside.height());

    auto treeCookie = xcb_query_tree(c_, x_.root());
    const xcb_render_picture_t background = backgroundPicture();
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, treeCookie, nullptr));
    if (!tree) return captureError(x_.failed() ? CaptureErrorCode::connectionLost : CaptureErrorCode::grabFailed);
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attrCookies(static_cast<std::size_t>(count));
    std::vector<xcb_get_geometry_cookie_t> geoCookies(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        attrCookies[static_cast<std::size_t>(i)] = xcb_get_window_attributes(c_, children[i]);
        geoCookies[static_cast<std::size_t>(i)] = xcb_get_geometry(c_, children[i]);
    }

    // The windows that make up the picture, bottom to top.
    struct Layer {
        xcb_window_t window;
        QRect outer;  // with the border, root coordinates
        xcb_render_pictformat_t format;
        bool alpha;
        QRegion visible;  // what of it shows inside the rectangle
    };
    std::vector<Layer> layers;
    std::unordered_set<xcb_window_t> alive;
    for (int i = 0; i < count; ++i) {
        const xcb_window_t win = children[i];
        alive.insert(win);
        XcbReply<xcb_get_window_attributes_reply_t> attr(
            xcb_get_window_attributes_reply(c_, attrCookies[static_cast<std::size_t>(i)], nullptr));
        XcbReply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c_, geoCookies[static_cast<std::size_t>(i)], nullptr));
        if (!attr || !geo || attr->map_state != XCB_MAP_STATE_VIEWABLE || attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const int border = geo->border_width;
        const QRect outer(geo->x, geo->y, geo->width + 2 * border, geo->height + 2 * border);
        if (!outer.intersects(inside)) continue;

        // A viewable top-level already holds its client (window managers reparent before
        // they map the frame), so the answer stays valid while the window exists.
        auto found = owners_.find(win);
        if (found == owners_.end()) found = owners_.emplace(win, findOwner(win, 3)).first;
        const Owner& owner = found->second;
        if (exclusion.excludes(owner.pid, win, owner.client)) continue;

        const xcb_render_pictformat_t format = formatForVisual(attr->visual);
        if (!format) continue;
        layers.push_back(Layer{win, outer, format, geo->depth == 32 && formatHasAlpha(format), {}});
    }
    for (auto it = owners_.begin(); it != owners_.end();)
        it = alive.count(it->first) ? std::next(it) : owners_.erase(it);

    // Each pixel is copied once: from the topmost opaque window over it, else from the
    // background. Translucent windows are drawn over what lies below them.
    QRegion covered;
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        layer->visible = QRegion(layer->outer.intersected(inside)).subtracted(covered);
        if (!layer->alpha) covered += layer->outer.intersected(inside);
    }
    const auto composite = [&](std::uint8_t op, xcb_render_picture_t source, QPoint sourceOrigin, const QRegion& area) {
        for (const QRect& r : area)
            xcb_render_composite(c_, op, source, XCB_NONE, destPicture_,
                                 static_cast<std::int16_t>(r.x() - sourceOrigin.x()),
                                 static_cast<std::int16_t>(r.y() - sourceOrigin.y()), 0, 0, dx(r.x()), dy(r.y()),
                                 static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height()));
    };
    composite(XCB_RENDER_PICT_OP_SRC, background, QPoint(0, 0), QRegion(inside).subtracted(covered));
    for (const Layer& layer : layers) {
        if (layer.visible.isEmpty()) continue;
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_composite_name_window_pixmap(c_, layer.window, pixmap);
        const xcb_render_picture_t picture = xcb_generate_id(c_);
        xcb_render_create_picture(c_, picture, pixmap, layer.format, 0, nullptr);
        composite(layer.alpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, picture, layer.outer.topLeft(),
                  layer.visible);
        xcb_render_free_picture(c_, picture);
        xcb_free_pixmap(c_, pixmap);
    }

    if (destShared_) {
        // Any reply comes after the requests before it were carried out.
        XcbReply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        if (!done) return captureError(x_.failed() ? CaptureErrorCode::connectionLost : CaptureErrorCode::grabFailed);
        const QPoint at = inside.topLeft() - rect.topLeft();
        for (int y = 0; y < inside.height(); ++y)
            copyOpaque(reinterpret_cast<std::uint32_t*>(image.scanLine(at.y() + y)) + at.x(),
                       reinterpret_cast<const std::uint32_t*>(shmData_) + static_cast<std::ptrdiff_t>(y) * inside.width(),
                       inside.width());
    } else if (!readDrawable(destPixmap_, QRect(0, 0, w16, h16), image, inside.topLeft() - rect.topLeft())) {
        return captureError(x_.failed() ? CaptureErrorCode::connectionLost : CaptureErrorCode::grabFailed);
    }
    return image;
}

std::optional<CursorState> DesktopComposer::cursorState() {
    if (!x_.hasXFixes()) return std::nullopt;
    XcbReply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, x_.root()), nullptr));
    if (!p) return std::nullopt;
    CursorState s;
    s.position = QPoint(p->root_x, p->root_y);
    return s;
}

std::optional<CursorState> DesktopComposer::drawCursor(QImage& image, QPoint origin) {
    if (!x_.hasXFixes()) return std::nullopt;
    XcbReply<xcb_xfixes_get_cursor_image_reply_t> r(
        xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr));
    if (!r) return std::nullopt;
    CursorState s;
    s.position = QPoint(r->x, r->y);
    s.serial = r->cursor_serial;
    const int w = r->width, h = r->height;
    if (w > 0 && h > 0 && xcb_xfixes_get_cursor_image_cursor_image_length(r.get()) >= w * h) {
        // Premultiplied ARGB, one 32-bit value a pixel.
        const QImage cursor(reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(r.get())), w, h,
                            w * 4, QImage::Format_ARGB32_Premultiplied);
        const QPoint at = s.position - QPoint(r->xhot, r->yhot) - origin;
        if (QRect(at, QSize(w, h)).intersects(image.rect())) {
            QPainter painter(&image);
            painter.drawImage(at, cursor);
        }
    }
    return s;
}

}  // namespace pemblo
