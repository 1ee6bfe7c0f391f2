// The desktop composer's pictures: the layers of a region, the root's background under them
// and the windows over it, and the background snapshot that follows the root's changes.

#include "platform/capture/DesktopComposer.h"

#include "platform/capture/CaptureErrors.h"
#include "platform/core/HostClock.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shape.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace pemblo {

namespace {

xcb_rectangle_t xrect(const QRect& r, QPoint origin) {
    return {static_cast<std::int16_t>(r.x() - origin.x()), static_cast<std::int16_t>(r.y() - origin.y()),
            static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height())};
}

}  // namespace

void DesktopComposer::readRootProperties() {
    const xcb_atom_t names[] = {x_.atom("_XROOTPMAP_ID"), x_.atom("ESETROOT_PMAP_ID")};
    const std::string cmName = "_NET_WM_CM_S" + std::to_string(x_.screenNumber());
    const xcb_atom_t cm = x_.atom(cmName.c_str());
    std::vector<xcb_get_property_cookie_t> cookies;
    for (xcb_atom_t a : names)
        if (a) cookies.push_back(xcb_get_property(c_, 0, x_.root(), a, XCB_ATOM_PIXMAP, 0, 1));
    std::optional<xcb_get_selection_owner_cookie_t> owner;
    if (cm) {
        // Told of a compositing manager coming or going from now on.
        if (x_.hasXFixes())
            xcb_xfixes_select_selection_input(c_, x_.root(), cm,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        owner = xcb_get_selection_owner(c_, cm);
    }
    // Wallpaper setters publish the root's background pixmap.
    xcb_pixmap_t published = 0;
    for (auto cookie : cookies) {
        XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(c_, cookie, nullptr));
        if (!published && r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4)
            std::memcpy(&published, xcb_get_property_value(r.get()), sizeof published);
    }
    if (owner) {
        XcbReply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(c_, *owner, nullptr));
        compositor_ = r && r->owner != XCB_WINDOW_NONE;
    }
    propertiesStale_ = false;
    if (published == publishedRootPixmap_ && (publishedPicture_ || !published)) return;
    if (publishedPicture_) xcb_render_free_picture(c_, publishedPicture_);
    publishedPicture_ = 0;
    publishedRootPixmap_ = published;
    if (!published) return;
    const xcb_render_picture_t pic = xcb_generate_id(c_);
    const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
    xcb_generic_error_t* err = xcb_request_check(
        c_, xcb_render_create_picture_checked(c_, pic, published, rootFormat_, XCB_RENDER_CP_REPEAT, &repeat));
    if (err)
        free(err);  // a stale property: not used
    else
        publishedPicture_ = pic;
}

xcb_render_picture_t DesktopComposer::backgroundPicture() {
    // A client cannot read the root's background where windows cover it, so map a window
    // that shows its parent's background at the bottom of the stack, keep its pixmap and take
    // the window away again. It looks exactly like the root while it is there.
    if (backgroundStale_ || !snapshotPicture_) {
        if (snapshotPicture_) xcb_render_free_picture(c_, snapshotPicture_);
        if (snapshotPixmap_) xcb_free_pixmap(c_, snapshotPixmap_);
        const QRect root = x_.rootRect();
        // Alone on the server while the window is there, so that the root's damage it
        // causes, and only that, is taken away with it.
        xcb_grab_server(c_);
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, x_.root(), 0, 0, static_cast<std::uint16_t>(root.width()),
                          static_cast<std::uint16_t>(root.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        xcb_map_window(c_, w);
        snapshotPixmap_ = xcb_generate_id(c_);
        xcb_composite_name_window_pixmap(c_, w, snapshotPixmap_);
        xcb_destroy_window(c_, w);
        if (rootDamage_) xcb_damage_subtract(c_, rootDamage_, XCB_NONE, XCB_NONE);
        xcb_ungrab_server(c_);
        snapshotPicture_ = xcb_generate_id(c_);
        xcb_render_create_picture(c_, snapshotPicture_, snapshotPixmap_, rootFormat_, 0, nullptr);
        backgroundStale_ = false;
        ++snapshotNumber_;
    }
    return snapshotPicture_;
}

void DesktopComposer::readBackground() {
    if (!composes_ || x_.failed() || !catchUp() || publishedPicture_ || compositor_) return;
    backgroundStale_ = true;
    (void)backgroundPicture();
    xcb_flush(c_);
}

void DesktopComposer::followRootBackground(Pending& p) {
    // Asked with every picture rather than after the damage's notice: a change of the root is
    // often heard first by the stream's own damage on another connection, whose grab would
    // then be composed before this connection's notice arrived, with the old background. The
    // answer is read once the picture is composed: the picture is not held up by a round trip,
    // and one that drew from a stale snapshot is composed again.
    if (!rootDamage_) return;
    // Only the snapshot of the root's own background can go stale; the others are read as
    // they are.
    if (publishedPicture_ || compositor_ || backgroundStale_) {
        xcb_damage_subtract(c_, rootDamage_, XCB_NONE, XCB_NONE);
        return;
    }
    xcb_damage_subtract(c_, rootDamage_, XCB_NONE, damageParts_);
    p.rootChanges = xcb_xfixes_fetch_region(c_, damageParts_);
}

bool DesktopComposer::rootBackgroundChanged(Pending& p) {
    if (!p.rootChanges) return false;
    // Sent before the picture's requests, so answered by now.
    XcbReply<xcb_xfixes_fetch_region_reply_t> parts(xcb_xfixes_fetch_region_reply(c_, *p.rootChanges, nullptr));
    p.rootChanges.reset();
    if (!parts) return false;
    const WindowExclusion& exclusion = p.exclusion;
    QRegion bare;
    const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(parts.get());
    for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(parts.get()); ++i)
        bare += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
    // The root's damage takes in what its windows draw: only what changed where no window
    // lies is the root's own, and where a window has just gone the root merely painted its
    // background over the gap. Windows of ours count only where their shape shows them.
    // (Not so for a window over the whole root: the background snapshot of another of our
    // connections is one, and its going says nothing of the background.)
    for (const Uncovered& u : uncovered_)
        if (u.area != x_.rootRect()) bare -= u.area;
    std::vector<xcb_window_t> unknown;
    for (const StackedWindow& w : stack_.windows())
        if (w.mapped && w.described && !w.inputOnly && bare.intersects(w.outer) && !owners_.count(w.id))
            unknown.push_back(w.id);
    if (!unknown.empty()) resolveOwners(unknown);
    std::vector<const StackedWindow*> ours;
    for (const StackedWindow& w : stack_.windows()) {
        if (!w.mapped || !w.described || w.inputOnly || !bare.intersects(w.outer)) continue;
        const Owner& owner = owners_[w.id];
        if (exclusion.excludes(owner.pid, w.id, owner.client))
            ours.push_back(&w);
        else
            bare -= w.outer;
    }
    if (bare.isEmpty()) return false;
    std::vector<xcb_shape_get_rectangles_cookie_t> shapes;
    shapes.reserve(ours.size());
    for (const StackedWindow* w : ours) shapes.push_back(xcb_shape_get_rectangles(c_, w->id, XCB_SHAPE_SK_BOUNDING));
    for (std::size_t i = 0; i < ours.size(); ++i) {
        XcbReply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(c_, shapes[i], nullptr));
        if (!shape) {
            bare -= ours[i]->outer;
            continue;
        }
        const QPoint origin = ours[i]->outer.topLeft() + QPoint(ours[i]->border, ours[i]->border);
        const xcb_rectangle_t* s = xcb_shape_get_rectangles_rectangles(shape.get());
        for (int k = 0; k < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++k)
            bare -= QRect(origin.x() + s[k].x, origin.y() + s[k].y, s[k].width, s[k].height);
    }
    return !bare.isEmpty();
}

DesktopComposer::Scene DesktopComposer::collectLayers(const QRect& inside, const WindowExclusion& exclusion,
                                                      const std::unordered_set<xcb_window_t>& failed) {
    Scene scene;
    std::vector<xcb_window_t> unknown;
    for (StackedWindow& w : stack_.windows())
        if (w.mapped && w.described && !w.inputOnly && w.outer.intersects(inside) && !owners_.count(w.id))
            unknown.push_back(w.id);
    if (!unknown.empty()) resolveOwners(unknown);
    for (StackedWindow& w : stack_.windows()) {
        if (!w.mapped || !w.described || w.inputOnly || !w.outer.intersects(inside)) continue;
        scene.shown += w.outer.intersected(inside);
        const Owner& owner = owners_[w.id];
        const bool leftOut = exclusion.excludes(owner.pid, w.id, owner.client);
        if (leftOut) scene.ours += w.outer.intersected(inside);
        if (failed.count(w.id) || leftOut) continue;
        const xcb_render_pictformat_t format = formatForVisual(w.visual);
        if (!format) continue;
        scene.layers.push_back(Layer{&w, format, w.depth == 32 && formatHasAlpha(format), {}});
    }
    // Each pixel is copied once: from the topmost opaque window over it, else from the
    // background. Translucent windows are drawn over what lies below them.
    for (auto layer = scene.layers.rbegin(); layer != scene.layers.rend(); ++layer) {
        layer->visible = QRegion(layer->window->outer.intersected(inside)).subtracted(scene.covered);
        if (!layer->alpha) scene.covered += layer->window->outer.intersected(inside);
    }
    return scene;
}

std::optional<DesktopComposer::Target> DesktopComposer::beginPicture(const QRect& rect) {
    Target target;
    target.origin = rect.topLeft();
    target.buffer = pool_ ? pool_->acquire(rect.size()) : nullptr;
    if (target.buffer) {
        target.picture = target.buffer->picture;
        target.pixmap = target.buffer->pixmap;
    } else {
        if (!ensureScratch(rect.size())) return std::nullopt;
        target.picture = scratchPicture_;
        target.pixmap = scratchPixmap_;
    }
    return target;
}

void DesktopComposer::dropPicture(Target& target) {
    if (target.buffer) pool_->release(target.buffer);
    target.buffer = nullptr;
}

Expected<QImage> DesktopComposer::finishPicture(Target& target) {
    if (target.buffer) return pool_->hand(target.buffer);
    QImage image(scratchSize_, QImage::Format_RGB32);
    if (image.isNull() || !readDrawable(scratchPixmap_, QRect(QPoint(0, 0), scratchSize_), image, QPoint(0, 0)))
        return captureError(x_.failed() ? CaptureErrorCode::connectionLost : CaptureErrorCode::grabFailed);
    return image;
}

void DesktopComposer::fill(const Target& target, const QRegion& area) {
    if (area.isEmpty()) return;
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : area) rects.push_back(xrect(r, target.origin));
    const xcb_render_color_t black{0, 0, 0, 0xffff};
    xcb_render_fill_rectangles(c_, XCB_RENDER_PICT_OP_SRC, target.picture, black,
                               static_cast<std::uint32_t>(rects.size()), rects.data());
}

void DesktopComposer::composite(const Target& target, std::uint8_t op, xcb_render_picture_t source, QPoint sourceOrigin,
                                const QRegion& area) {
    for (const QRect& r : area)
        xcb_render_composite(
            c_, op, source, XCB_NONE, target.picture, static_cast<std::int16_t>(r.x() - sourceOrigin.x()),
            static_cast<std::int16_t>(r.y() - sourceOrigin.y()), 0, 0,
            static_cast<std::int16_t>(r.x() - target.origin.x()), static_cast<std::int16_t>(r.y() - target.origin.y()),
            static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height()));
}

xcb_render_picture_t DesktopComposer::screenPicture() {
    if (!screenPicture_) {
        screenPicture_ = xcb_generate_id(c_);
        const std::uint32_t mode = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        xcb_render_create_picture(c_, screenPicture_, x_.root(), rootFormat_, XCB_RENDER_CP_SUBWINDOW_MODE, &mode);
    }
    return screenPicture_;
}

void DesktopComposer::copyScreen(const Target& target, const QRegion& area) {
    composite(target, XCB_RENDER_PICT_OP_SRC, screenPicture(), QPoint(0, 0), area);
}

QRegion DesktopComposer::drawBackground(Pending& p, const QRegion& area, const Scene& scene, std::int64_t now) {
    const Target& target = p.target;
    const WindowExclusion& exclusion = p.exclusion;
    const QRegion background = area.subtracted(scene.covered);
    if (publishedPicture_) {
        composite(target, XCB_RENDER_PICT_OP_SRC, publishedPicture_, QPoint(0, 0), background);
        return {};
    }
    if (!compositor_) {
        if (background.isEmpty()) return {};
        composite(target, XCB_RENDER_PICT_OP_SRC, backgroundPicture(), QPoint(0, 0), background);
        p.snapshot = snapshotNumber_;
        return {};
    }
    // The compositing manager paints the desktop itself. It shows on the screen where no
    // window is; under our windows, and where one of ours was a moment ago, it is what was
    // seen there before.
    // Just uncovered, the screen may lag behind: what was seen before is taken where known;
    // where a window of ours was, never the screen.
    QRegion risky, ours;
    for (const Uncovered& u : uncovered_) {
        risky += u.area;
        if (exclusion.excludes(u.owner.pid, u.window, u.owner.client)) ours += u.area;
    }
    // Just started, nothing is known of what went before: trust what was seen earlier.
    const QRegion known = memory_->known();
    const QRegion doubtful = now - startedAt_ < settleNanos ? risky + area : risky;
    const QRegion bare = background.subtracted(scene.shown);
    const QRegion seen = bare.subtracted(doubtful.intersected(known)).subtracted(ours);
    composite(target, XCB_RENDER_PICT_OP_SRC, screenPicture(), QPoint(0, 0), seen);
    QRegion unknownArea;
    if (DesktopMemory::Hold held =
            memory_->recall(c_, target.picture, target.origin, background.subtracted(seen), &unknownArea))
        p.remembered.push_back(std::move(held));
    fill(target, unknownArea);
    // What was seen there and has settled is remembered for later.
    return seen.subtracted(risky);
}

std::vector<DesktopComposer::NamedPixmap> DesktopComposer::drawWindows(const Target& target, const Scene& scene,
                                                                       const QRegion& area) {
    std::vector<NamedPixmap> named;
    for (const Layer& layer : scene.layers) {
        const QRegion visible = layer.visible.intersected(area);
        if (visible.isEmpty()) continue;
        StackedWindow& w = *layer.window;
        if (!w.picture) {
            w.pixmap = xcb_generate_id(c_);
            const auto name = xcb_composite_name_window_pixmap_checked(c_, w.id, w.pixmap);
            w.picture = xcb_generate_id(c_);
            const auto picture = xcb_render_create_picture_checked(c_, w.picture, w.pixmap, layer.format, 0, nullptr);
            named.push_back(NamedPixmap{w.id, name, picture});
        }
        composite(target, layer.alpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, w.picture, w.outer.topLeft(),
                  visible);
    }
    return named;
}

bool DesktopComposer::keptPixmaps(const std::vector<NamedPixmap>& named, std::unordered_set<xcb_window_t>& failed) {
    bool complete = true;
    for (const NamedPixmap& n : named) {
        xcb_generic_error_t* e1 = xcb_request_check(c_, n.name);
        xcb_generic_error_t* e2 = xcb_request_check(c_, n.picture);
        if (e1 || e2) {
            // It went between the events we had and the picture: compose without it.
            complete = false;
            failed.insert(n.window);
            for (StackedWindow& w : stack_.windows())
                if (w.id == n.window) forgetPixmap(w);
        }
        free(e1);
        free(e2);
    }
    return complete;
}

}  // namespace pemblo
