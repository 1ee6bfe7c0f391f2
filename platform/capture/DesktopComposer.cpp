#include "platform/capture/DesktopComposer.h"

#include "platform/capture/CaptureErrors.h"
#include "platform/core/HostClock.h"

#include <QPainter>
#include <QRegion>

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace pemblo {

namespace {

// The window a structure event of the root is about.
xcb_window_t eventWindow(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: return reinterpret_cast<const xcb_create_notify_event_t*>(event)->window;
        case XCB_DESTROY_NOTIFY: return reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
        case XCB_MAP_NOTIFY: return reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
        case XCB_UNMAP_NOTIFY: return reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
        case XCB_CONFIGURE_NOTIFY: return reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
        case XCB_GRAVITY_NOTIFY: return reinterpret_cast<const xcb_gravity_notify_event_t*>(event)->window;
        case XCB_CIRCULATE_NOTIFY: return reinterpret_cast<const xcb_circulate_notify_event_t*>(event)->window;
        case XCB_REPARENT_NOTIFY: return reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
        default: return XCB_WINDOW_NONE;
    }
}

// out = in with the top byte set, 32-bit pixels.
void copyOpaque(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int count) {
    // Counts the pixels done across all three loops. With 10 pixels and an output 4 bytes past a
    // 16-byte boundary, 3 are written singly, 4 by one vector store, and the last 3 by the tail
    // loop.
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
    // Streaming stores are weakly ordered; the fence makes them visible before any later store,
    // such as one that tells another thread the frame is ready.
    _mm_sfence();
#endif
    // Finishes the remainder of fewer than four pixels, or does the whole row where SSE2 is not
    // available.
    for (; i < count; ++i) out[i] = in[i] | 0xFF000000u;
}

}  // namespace

// A window is left out only when its process is known and listed and neither its frame nor its
// client is an exception. A window whose process is unknown therefore stays in the picture.
bool WindowExclusion::excludes(std::optional<pid_t> pid, xcb_window_t frame, xcb_window_t client) const {
    if (!pid || std::find(processIDs.begin(), processIDs.end(), *pid) == processIDs.end()) return false;
    // Exceptions may name either the top-level frame or the client inside it. The check for
    // XCB_WINDOW_NONE keeps an unresolved client from matching an exception of that value.
    for (std::uint32_t w : exceptions)
        if (w == frame || (client != XCB_WINDOW_NONE && w == client)) return false;
    return true;
}

DesktopComposer::DesktopComposer(XcbConnection& connection, std::shared_ptr<DesktopMemory> memory)
    : x_(connection),
      c_(connection.get()),
      memory_(memory ? std::move(memory) : std::make_shared<DesktopMemory>()),
      stack_(connection) {
    startedAt_ = HostClock::now();
    const xcb_setup_t* setup = xcb_get_setup(c_);
    bool depth32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == x_.screen()->root_depth) rootBitsPerPixel_ = it.data->bits_per_pixel;
        if (it.data->depth == 32 && it.data->bits_per_pixel == 32) depth32 = true;
    }
    if (x_.hasComposite() && x_.hasRender()) {
        formats_ = xcb_render_util_query_formats(c_);
        if (formats_) {
            rootFormat_ = formatForVisual(x_.screen()->root_visual);
            if (const xcb_render_pictforminfo_t* f =
                    xcb_render_util_find_standard_format(formats_, XCB_PICT_STANDARD_ARGB_32))
                argbFormat_ = f->id;
        }
        composes_ = rootFormat_ != 0 && argbFormat_ != 0 && depth32 && rootBitsPerPixel_ == 32;
        // Every top-level window gets a pixmap of its own that the server keeps up to date
        // and still shows on the screen as before.
        if (composes_) {
            xcb_composite_redirect_subwindows(c_, x_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            if (x_.hasShm() && x_.hasSharedPixmaps())
                pool_ = std::make_unique<ShmImagePool>(c_, x_.root(), argbFormat_);
        }
    }
    if (x_.hasXFixes()) xfixesEventBase_ = xcb_get_extension_data(c_, &xcb_xfixes_id)->first_event;
    // Told when anything on the root changes (once, until the change is taken), so that a
    // new root background is seen.
    if (x_.hasDamage()) {
        rootDamage_ = xcb_generate_id(c_);
        xcb_damage_create(c_, rootDamage_, x_.root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        damageParts_ = xcb_generate_id(c_);
        xcb_xfixes_create_region(c_, damageParts_, 0, nullptr);
    }
    stack_.forget = [this](StackedWindow& w) {
        forgetPixmap(w);
        if (auto o = owners_.find(w.id); o != owners_.end() && !o->second.settled) owners_.erase(o);
    };
    stack_.uncovered = [this](const StackedWindow& w) {
        if (w.inputOnly || w.outer.isEmpty()) return;
        const auto o = owners_.find(w.id);
        uncovered_.push_back(Uncovered{w.outer, HostClock::now(), w.id, o == owners_.end() ? Owner{} : o->second});
    };
}

DesktopComposer::~DesktopComposer() {
    // Pictures still on their way are not waited for.
    for (Pending& p : pending_) {
        dropPicture(p.target);
        if (p.rootChanges && !x_.failed()) xcb_discard_reply(c_, p.rootChanges->sequence);
    }
    pending_.clear();
    pool_.reset();
    if (!x_.failed()) {
        for (StackedWindow& w : stack_.windows()) forgetPixmap(w);
        releaseScratch();
        if (screenPicture_) xcb_render_free_picture(c_, screenPicture_);
        if (publishedPicture_) xcb_render_free_picture(c_, publishedPicture_);
        if (snapshotPicture_) xcb_render_free_picture(c_, snapshotPicture_);
        if (snapshotPixmap_) xcb_free_pixmap(c_, snapshotPixmap_);
        if (rootDamage_) xcb_damage_destroy(c_, rootDamage_);
        if (damageParts_) xcb_xfixes_destroy_region(c_, damageParts_);
        if (composes_) xcb_composite_unredirect_subwindows(c_, x_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(c_);
    }
    releaseSegment();
}

// Gives 0 when the visual has no Render format or the formats could not be read; callers take 0 as
// a window that cannot be drawn.
xcb_render_pictformat_t DesktopComposer::formatForVisual(xcb_visualid_t visual) const {
    if (!formats_) return 0;
    const xcb_render_pictvisual_t* v = xcb_render_util_find_visual_format(formats_, visual);
    return v ? v->format : 0;
}

bool DesktopComposer::formatHasAlpha(xcb_render_pictformat_t format) const {
    if (!formats_) return false;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats_); it.rem; xcb_render_pictforminfo_next(&it))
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
    xcb_generic_error_t* err =
        xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, static_cast<std::uint32_t>(id), 0));
    // Once both sides are attached the segment goes away with the last detach.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        free(err);
        shmdt(data);
        return false;
    }
    shmSeg_ = seg;
    shmData_ = static_cast<std::uint8_t*>(data);
    shmSize_ = bytes;
    return true;
}

void DesktopComposer::trimMemory() {
    if (pool_) pool_->trim();
    releaseSegment();
}

void DesktopComposer::drawDirectly(xcb_window_t window) {
    if (!composes_ || x_.failed()) return;
    // The server redirected the window for this connection when it was made; a window made
    // before the redirection or gone since answers with an error, which changes nothing.
    if (xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_composite_unredirect_window_checked(c_, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)))
        free(error);
}

// The server's side is detached only while the connection works, and flushed so that the request
// is not left waiting in the buffer. Our side is always detached.
void DesktopComposer::releaseSegment() {
    if (!shmData_) return;
    if (!x_.failed()) {
        xcb_shm_detach(c_, shmSeg_);
        xcb_flush(c_);
    }
    shmdt(shmData_);
    shmData_ = nullptr;
    shmSize_ = 0;
}

// The scratch pixmap is kept between captures of the same size and replaced at any other, larger
// or smaller. Its creation is not checked here: if the server refused it, reading it back fails.
bool DesktopComposer::ensureScratch(QSize size) {
    if (scratchPicture_ && scratchSize_ == size) return true;
    releaseScratch();
    scratchPixmap_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 32, scratchPixmap_, x_.root(), static_cast<std::uint16_t>(size.width()),
                      static_cast<std::uint16_t>(size.height()));
    scratchPicture_ = xcb_generate_id(c_);
    xcb_render_create_picture(c_, scratchPicture_, scratchPixmap_, argbFormat_, 0, nullptr);
    scratchSize_ = size;
    return true;
}

void DesktopComposer::releaseScratch() {
    if (scratchPicture_) xcb_render_free_picture(c_, scratchPicture_);
    if (scratchPixmap_) xcb_free_pixmap(c_, scratchPixmap_);
    scratchPicture_ = 0;
    scratchPixmap_ = 0;
    scratchSize_ = QSize();
}

// Zeroing both ids is what makes the next capture name the window's pixmap again. Calling it twice
// is harmless, as zero ids are skipped.
void DesktopComposer::forgetPixmap(StackedWindow& w) {
    // The window may be gone already, and its pixmap with a name that failed: no error kept.
    if (w.picture) xcb_discard_reply(c_, xcb_render_free_picture_checked(c_, w.picture).sequence);
    // The picture and the pixmap are separate server objects; each is freed if it has an id.
    if (w.pixmap) xcb_discard_reply(c_, xcb_free_pixmap_checked(c_, w.pixmap).sequence);
    w.picture = 0;
    w.pixmap = 0;
}

void DesktopComposer::pumpEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) handle(XcbEvent(event));
}

// Hands over, in order of arrival, the events that the composer had no use for itself. The queue
// is empty afterwards, so an event is returned once.
std::vector<XcbEvent> DesktopComposer::takeEvents() {
    pumpEvents();
    std::vector<XcbEvent> events;
    events.reserve(kept_.size());
    while (!kept_.empty()) {
        events.push_back(std::move(kept_.front()));
        kept_.pop_front();
    }
    return events;
}

void DesktopComposer::handle(XcbEvent event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == 0) return;  // an error of a window that went while it was composed
    stack_.touched = QRegion();
    if (stack_.apply(event.get())) {
        // It changed the pictures that the server composed after it.
        if (!stack_.touched.isEmpty())
            for (Pending& p : pending_)
                if (!p.done && static_cast<int>(event->full_sequence - p.fence.sequence) < 0) {
                    p.touched += stack_.touched;
                    if (!p.copied.isEmpty() && mayBeLeftOut(eventWindow(event.get()), p.exclusion))
                        p.oursTouched += stack_.touched;
                }
        if (type == XCB_DESTROY_NOTIFY || type == XCB_REPARENT_NOTIFY) {
            const xcb_window_t gone = type == XCB_DESTROY_NOTIFY
                                          ? reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window
                                          : reinterpret_cast<const xcb_reparent_notify_event_t*>(event.get())->window;
            bool stays = false;
            for (const StackedWindow& w : stack_.windows()) stays = stays || w.id == gone;
            if (!stays) owners_.erase(gone);
        }
        return;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (e->window == x_.root() && (e->atom == x_.atom("_XROOTPMAP_ID") || e->atom == x_.atom("ESETROOT_PMAP_ID")))
            propertiesStale_ = true;
        // xsetroot's note of the background it set.
        if (e->window == x_.root() && e->atom == x_.atom("_XSETROOT_ID")) backgroundStale_ = true;
        return;
    }
    // The root's damage is read at every picture (followRootBackground); its notices are not needed.
    if (rootDamage_ && type == x_.damageEventBase() + XCB_DAMAGE_NOTIFY &&
        reinterpret_cast<const xcb_damage_notify_event_t*>(event.get())->damage == rootDamage_)
        return;
    if (xfixesEventBase_ && type == xfixesEventBase_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event.get());
        compositor_ = e->owner != XCB_WINDOW_NONE && e->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
        // Redirection changes hands: pixmaps may have been replaced.
        for (StackedWindow& w : stack_.windows()) forgetPixmap(w);
        backgroundStale_ = true;
        return;
    }
    kept_.push_back(std::move(event));
}

bool DesktopComposer::mayBeLeftOut(xcb_window_t window, const WindowExclusion& exclusion) const {
    const auto o = owners_.find(window);
    if (o == owners_.end() || !o->second.settled) return true;
    return exclusion.excludes(o->second.pid, window, o->second.client);
}

void DesktopComposer::resolveOwners(const std::vector<xcb_window_t>& windows) {
    // Level by level, the requests of all windows together: the window itself names its
    // process or is a client (WM_STATE); else its children are asked, topmost first.
    const xcb_atom_t pidAtom = x_.atom("_NET_WM_PID");
    const xcb_atom_t wmState = x_.atom("WM_STATE");
    struct Job {
        xcb_window_t top;
        std::vector<xcb_window_t> candidates;
    };
    std::vector<Job> jobs;
    jobs.reserve(windows.size());
    for (xcb_window_t w : windows) jobs.push_back(Job{w, {w}});
    for (int depth = 0; depth <= 3 && !jobs.empty(); ++depth) {
        struct Ask {
            xcb_get_property_cookie_t pid, state;
            std::optional<xcb_query_tree_cookie_t> tree;
        };
        std::vector<std::vector<Ask>> asks(jobs.size());
        for (std::size_t j = 0; j < jobs.size(); ++j)
            for (xcb_window_t w : jobs[j].candidates) {
                Ask a;
                a.pid = xcb_get_property(c_, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
                a.state = xcb_get_property(c_, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
                if (depth < 3) a.tree = xcb_query_tree(c_, w);
                asks[j].push_back(a);
            }
        std::vector<Job> next;
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            Owner found;
            std::vector<xcb_window_t> children;
            for (std::size_t k = 0; k < asks[j].size(); ++k) {
                const xcb_window_t w = jobs[j].candidates[k];
                XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c_, asks[j][k].pid, nullptr));
                XcbReply<xcb_get_property_reply_t> state(xcb_get_property_reply(c_, asks[j][k].state, nullptr));
                XcbReply<xcb_query_tree_reply_t> tree;
                if (asks[j][k].tree) tree.reset(xcb_query_tree_reply(c_, *asks[j][k].tree, nullptr));
                if (found.settled) continue;
                if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
                    std::uint32_t v = 0;
                    std::memcpy(&v, xcb_get_property_value(pid.get()), sizeof v);
                    found = Owner{true, static_cast<pid_t>(v), w};
                } else if (state && state->type != XCB_ATOM_NONE) {
                    found = Owner{true, std::nullopt, w};
                } else if (tree) {
                    const xcb_window_t* c = xcb_query_tree_children(tree.get());
                    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) children.push_back(c[i]);
                }
            }
            if (found.settled || children.empty())
                owners_[jobs[j].top] = found;
            else
                next.push_back(Job{jobs[j].top, std::move(children)});
        }
        jobs = std::move(next);
    }
    for (const Job& j : jobs) owners_[j.top] = Owner{};
}

bool DesktopComposer::readDrawable(xcb_drawable_t drawable, const QRect& area, QImage& into, QPoint at) {
    const int w = area.width(), h = area.height();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    const std::uint8_t* src = nullptr;
    XcbReply<xcb_get_image_reply_t> plain;
    if (ensureSegment(rowBytes * static_cast<std::size_t>(h))) {
        XcbReply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
            c_,
            xcb_shm_get_image(c_, drawable, static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
                              static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
            nullptr));
        if (!r) return false;
        src = shmData_;
    } else {
        plain.reset(
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable,
                                              static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
                                              static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
                                nullptr));
        if (!plain ||
            static_cast<std::size_t>(xcb_get_image_data_length(plain.get())) < rowBytes * static_cast<std::size_t>(h))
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
    if (!ensureSegment(static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height()) * 4))
        return false;
    XcbReply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        c_,
        xcb_shm_get_image(c_, x_.root(), static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                          static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
        nullptr));
    return r != nullptr;
}

// Reads the screen as it stands. What lies outside the display or the root stays black.
Expected<QImage> DesktopComposer::grabRoot(const QRect& rect, const QRect& bounds) {
    if (rect.isEmpty() || rootBitsPerPixel_ != 32) return captureError(CaptureErrorCode::grabFailed);
    QImage image(rect.size(), QImage::Format_RGB32);
    if (image.isNull()) return captureError(CaptureErrorCode::grabFailed);
    // The server refuses a read that reaches past the root, so only the common part is asked for.
    // A region starting at x = -10 is read from 0 and placed at column 10.
    const QRect inside = rect.intersected(bounds).intersected(x_.rootRect());
    if (inside != rect) image.fill(Qt::black);
    if (!inside.isEmpty()) {
        if (!readDrawable(x_.root(), inside, image, inside.topLeft() - rect.topLeft()))
            return captureError(x_.failed() ? CaptureErrorCode::connectionLost : CaptureErrorCode::grabFailed);
    }
    return image;
}

Expected<QImage> DesktopComposer::capture(const QRect& rect, const QRect& bounds, const WindowExclusion& exclusion) {
    if (auto sent = send(rect, bounds, exclusion, false); !sent) return sent.error();
    for (;;)
        if (auto finished = take(true)) return std::move(finished->image);
}

Expected<void> DesktopComposer::send(const QRect& rect, const QRect& bounds, const WindowExclusion& exclusion,
                                     bool withCursor, std::int64_t tag, bool keepMoved, bool fromScreen) {
    Pending p;
    p.tag = tag;
    p.keepMoved = keepMoved;
    p.fromScreen = fromScreen;
    p.rect = rect;
    p.exclusion = exclusion;
    p.inside = rect.intersected(bounds).intersected(x_.rootRect());
    if (!composes_) {
        // Nothing to wait for: the root is read at once.
        auto image = grabRoot(rect, bounds);
        if (image && withCursor) drawCursor(image.value(), rect.topLeft());
        p.done = std::move(image);
        pending_.push_back(std::move(p));
        return {};
    }
    if (rect.isEmpty() || rect.width() > 32767 || rect.height() > 32767 || !canSend(rect.size()))
        return captureError(CaptureErrorCode::grabFailed);
    if (!catchUp()) return failure();
    followRootBackground(p);
    if (withCursor && x_.hasXFixes()) p.cursor = xcb_xfixes_get_cursor_image(c_);
    if (!compose(p)) {
        dropPicture(p.target);
        if (p.rootChanges) xcb_discard_reply(c_, p.rootChanges->sequence);
        return failure();
    }
    pending_.push_back(std::move(p));
    return {};
}

bool DesktopComposer::canSend(QSize size) const {
    if (!composes_ || (pool_ && pool_->hasRoom(size))) return true;
    // One scratch pixmap: a picture composed there must be read before the next.
    return std::none_of(pending_.begin(), pending_.end(), [](const Pending& q) { return !q.done && !q.target.buffer; });
}

Expected<void> DesktopComposer::failure() const {
    return captureError(x_.failed() ? CaptureErrorCode::connectionLost : CaptureErrorCode::grabFailed);
}

// The requests of one attempt at the picture, and the one whose answer says they were carried
// out.
bool DesktopComposer::compose(Pending& p) {
    const Scene scene = collectLayers(p.inside, p.exclusion, p.failed);
    std::optional<Target> target = beginPicture(p.rect);
    if (!target) return false;
    p.target = *target;
    p.touched = QRegion();
    p.oursTouched = QRegion();
    const std::int64_t now = HostClock::now();
    // Every pixel of the picture is drawn anew: past the display black, then the screen as
    // shown or the desktop and the windows over it.
    fill(p.target, QRegion(QRect(QPoint(0, 0), p.rect.size()).translated(p.rect.topLeft())).subtracted(p.inside));
    // A compositing manager shows a window's move or unmap some time after the server made it,
    // so near or far from where a window of ours is now the screen may still show it: there
    // the picture is always composed.
    p.copied = p.fromScreen && !compositor_ ? QRegion(p.inside).subtracted(scene.ours) : QRegion();
    const QRegion composed = QRegion(p.inside).subtracted(p.copied);
    if (!p.copied.isEmpty()) copyScreen(p.target, p.copied);
    p.learnable = QRegion();
    p.named.clear();
    p.remembered.clear();  // read by the attempt before, whose answer has come
    if (!composed.isEmpty()) {
        p.learnable = drawBackground(p, composed, scene, now);
        p.named = drawWindows(p.target, scene, composed);
    }
    p.fence = xcb_get_input_focus(c_);
    xcb_flush(c_);
    return !x_.failed();
}

bool DesktopComposer::answered(const Pending& p) {
    if (p.done) return true;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(c_, p.fence.sequence, &reply, &error)) return x_.failed();
    free(reply);
    free(error);
    return true;
}

std::optional<DesktopComposer::Finished> DesktopComposer::take(bool wait) {
    if (pending_.empty()) return std::nullopt;
    Pending& p = pending_.front();
    while (!p.done) {
        if (wait) {
            XcbReply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c_, p.fence, nullptr));
            if (!done) p.done = failure().error();
        } else if (!answered(p)) {
            return std::nullopt;
        } else if (x_.failed()) {
            p.done = failure().error();
        }
        if (p.done || settle(p)) break;
        // Composed again at once; the answer comes later.
        if (!compose(p))
            p.done = failure().error();
        else if (!wait)
            return std::nullopt;
    }
    dropPicture(p.target);
    if (p.cursor) xcb_discard_reply(c_, p.cursor->sequence);
    if (p.rootChanges) xcb_discard_reply(c_, p.rootChanges->sequence);
    Finished finished{p.tag, std::move(*p.done)};
    pending_.pop_front();
    return finished;
}

bool DesktopComposer::settle(Pending& p) {
    bool complete = keptPixmaps(p.named, p.failed);
    // News of the windows that the server sent before it had composed the picture are read
    // now, not left for the next one.
    pumpEvents();
    // A window that came, went or moved there while the requests were on their way: the
    // picture may show it half, or as it was. Once more (a window that never stops moving is
    // taken as it came out the last time).
    if (!p.keepMoved && p.attempt < 3 && p.touched.intersects(p.inside)) complete = false;
    // The root's own background changed before the server composed the picture (or one sent
    // before it that drew from the same snapshot): composed again over a new snapshot.
    if (rootBackgroundChanged(p)) {
        backgroundStale_ = true;
        staleThrough_ = std::max(staleThrough_, snapshotNumber_);
    }
    if (p.snapshot != 0 && p.snapshot <= staleThrough_) complete = false;
    // A window of ours may show in what was copied from the screen: composed again, all of
    // it, so that it cannot show whatever it does meanwhile.
    if (p.oursTouched.intersects(p.copied)) {
        complete = false;
        p.fromScreen = false;
    }
    if (!complete) {
        dropPicture(p.target);
        if (++p.attempt <= 3) return false;
        p.done = failure().error();
        return true;
    }
    // The bare desktop seen is copied by the server into the memory, and waited for: the
    // picture is handed out (and the pointer drawn into it) only after.
    if (DesktopMemory::Hold held = memory_->learn(c_, p.target.picture, p.target.origin,
                                                  p.learnable.subtracted(p.touched), x_.rootRect().size())) {
        XcbReply<xcb_get_input_focus_reply_t> copied(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    p.remembered.clear();
    Expected<QImage> image = finishPicture(p.target);
    p.target.buffer = nullptr;  // handed out with the image
    if (image && p.cursor) drawCursor(image.value(), p.rect.topLeft(), *p.cursor);
    p.cursor.reset();
    p.done = std::move(image);
    return true;
}

bool DesktopComposer::catchUp() {
    pumpEvents();
    if (!stack_.loaded() && !stack_.load()) return false;
    stack_.describe();
    if (propertiesStale_) readRootProperties();
    const std::int64_t now = HostClock::now();
    std::erase_if(uncovered_, [&](const Uncovered& u) { return now - u.at > settleNanos; });
    return true;
}

void DesktopComposer::prepare() {
    prepareWindows();
    if (composes_ && compositor_ && !publishedPicture_) (void)capture(x_.rootRect(), x_.rootRect(), WindowExclusion{});
}

void DesktopComposer::prepareWindows() {
    if (!composes_ || !catchUp()) return;
    std::vector<xcb_window_t> unknown;
    for (const StackedWindow& w : stack_.windows())
        if (w.mapped && w.described && !w.inputOnly && !owners_.count(w.id)) unknown.push_back(w.id);
    if (!unknown.empty()) resolveOwners(unknown);
}

// Gives the position only, without fetching the cursor's image; the serial is left at its default.
std::optional<CursorState> DesktopComposer::cursorState() {
    if (!x_.hasXFixes()) return std::nullopt;
    XcbReply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, x_.root()), nullptr));
    if (!p) return std::nullopt;
    CursorState s;
    s.position = QPoint(p->root_x, p->root_y);
    return s;
}

std::optional<QPoint> DesktopComposer::pointerPosition() {
    if (!x_.hasXFixes()) return std::nullopt;
    if (pointerQuestion_) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c_, pointerQuestion_->sequence, &reply, &error)) {
            if (reply) {
                const auto* p = static_cast<const xcb_query_pointer_reply_t*>(reply);
                pointer_ = QPoint(p->root_x, p->root_y);
            }
            free(reply);
            free(error);
            pointerQuestion_.reset();
        }
    }
    if (!pointerQuestion_) {
        pointerQuestion_ = xcb_query_pointer(c_, x_.root());
        xcb_flush(c_);
    }
    return pointer_;
}

std::optional<CursorState> DesktopComposer::drawCursor(QImage& image, QPoint origin) {
    if (!x_.hasXFixes()) return std::nullopt;
    return drawCursor(image, origin, xcb_xfixes_get_cursor_image(c_));
}

std::optional<CursorState> DesktopComposer::drawCursor(QImage& image, QPoint origin,
                                                       xcb_xfixes_get_cursor_image_cookie_t question) {
    XcbReply<xcb_xfixes_get_cursor_image_reply_t> r(xcb_xfixes_get_cursor_image_reply(c_, question, nullptr));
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
