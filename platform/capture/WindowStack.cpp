/*
 * Keeps a local copy of the root window's children, ordered bottom to top, so that the stacking
 * need not be asked of the server again. load() selects events and reads the tree, describe()
 * fills in what the tree reply lacks, and apply() then carries each later event into the list.
 * Screen areas affected by mapped windows gather in the touched region, while the optional hooks
 * uncovered and forget are called before an entry changes or disappears. Entries are held by value
 * in a vector, so a pointer from find() is good only until the list is next modified.
 */
#include "platform/capture/WindowStack.h"

#include <xcb/render.h>

#include <algorithm>

namespace pemblo {

WindowStack::WindowStack(XcbConnection& connection) : x_(connection), c_(connection.get()) {}

StackedWindow* WindowStack::find(xcb_window_t id) {
    for (StackedWindow& w : windows_)
        if (w.id == id) return &w;
    return nullptr;
}

std::size_t WindowStack::indexOf(xcb_window_t id) const {
    for (std::size_t i = 0; i < windows_.size(); ++i)
        if (windows_[i].id == id) return i;
    // The list's size stands for "not found"; callers compare against it before using the index.
    return windows_.size();
}

void WindowStack::remove(xcb_window_t id) {
    const std::size_t i = indexOf(id);
    if (i == windows_.size()) return;
    StackedWindow& w = windows_[i];
    // The hooks run while the entry still holds its old rectangle and state; the erase below ends
    // the reference.
    if (w.mapped && uncovered) uncovered(w);
    if (w.mapped) touched += w.outer;
    if (forget) forget(w);
    windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(i));
}

void WindowStack::restack(xcb_window_t id, xcb_window_t above) {
    const std::size_t i = indexOf(id);
    if (i == windows_.size()) return;
    StackedWindow w = windows_[i];
    windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(i));
    std::size_t at = 0;  // no sibling: at the bottom
    if (above != XCB_WINDOW_NONE) {
        // Looked up after the erase, so the index fits the shortened list. Moving A above C in [A,
        // B, C] leaves [B, C], finds C at 1 and inserts at 2, giving [B, C, A]. A sibling that is
        // not in the list puts the window on top.
        const std::size_t j = indexOf(above);
        at = j == windows_.size() ? windows_.size() : j + 1;
    }
    windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(at), w);
}

bool WindowStack::load() {
    // Selected before the tree is queried, so no change can slip in between: it is either in the
    // reply already or arrives as an event. The request replaces any mask this connection had set
    // on the root.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, x_.root(), XCB_CW_EVENT_MASK, &mask);
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c_, x_.root());
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, treeCookie, nullptr));
    if (!tree) return false;
    // The number of the query separates old events from new ones in apply(). If the query was 100,
    // an event numbered 98 gives -2 and is skipped, while one numbered 100 gives 0 and counts. The
    // signed difference also holds when the counter wraps.
    loadSequence_ = treeCookie.sequence;
    windows_.clear();
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        StackedWindow w;
        w.id = children[i];
        windows_.push_back(w);
    }
    loaded_ = true;
    describe();
    return true;
}

void WindowStack::describe() {
    struct Ask {
        xcb_window_t id;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };
    // All requests go out before the first reply is read, so the whole batch costs about one round
    // trip instead of two for each window.
    std::vector<Ask> asks;
    for (const StackedWindow& w : windows_)
        if (!w.described) asks.push_back(Ask{w.id, xcb_get_window_attributes(c_, w.id), xcb_get_geometry(c_, w.id)});
    for (const Ask& a : asks) {
        XcbReply<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(c_, a.attributes, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c_, a.geometry, nullptr));
        StackedWindow* w = find(a.id);
        if (!w) continue;
        if (!attr || !geo) {
            // Gone meanwhile: its destruction is on the way; until then it shows nothing.
            w->described = true;
            w->inputOnly = true;
            continue;
        }
        w->described = true;
        w->inputOnly = attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
        w->visual = attr->visual;
        w->depth = geo->depth;
        w->border = geo->border_width;
        // X gives the position of the border's outer corner but the size without the border: 100 x
        // 50 with a border of 2 covers 104 x 54.
        w->outer = QRect(geo->x, geo->y, geo->width + 2 * geo->border_width, geo->height + 2 * geo->border_width);
        w->mapped = attr->map_state != XCB_MAP_STATE_UNMAPPED;
    }
}

// Returns true for each event type handled here, even when the event is stale or about an unknown
// window, and false for other types, such as the property changes load() also selects.
bool WindowStack::apply(const xcb_generic_event_t* event) {
    // The top bit only marks events sent by another client with SendEvent.
    const std::uint8_t type = event->response_type & 0x7f;
    // Events sent before the tree was read are in it already.
    const auto stale = [&] { return static_cast<int>(event->full_sequence - loadSequence_) < 0; };
    switch (type) {
        case XCB_CREATE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            if (e->parent != x_.root() || stale() || find(e->window)) return true;
            // The short-lived windows this connection makes itself (to read the root's
            // background) are never part of a picture.
            const xcb_setup_t* setup = xcb_get_setup(c_);
            // Window ids carry their connection's base in the bits outside the mask: with base
            // 0x1400000 and mask 0x1fffff, 0x1400007 reduces to the base and is skipped.
            if ((e->window & ~setup->resource_id_mask) == setup->resource_id_base) return true;
            StackedWindow w;
            w.id = e->window;
            w.border = e->border_width;
            w.outer = QRect(e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width);
            windows_.push_back(w);  // new windows start on top
            return true;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            // Only the report made through the root counts; the same destruction can also be
            // reported through the window itself.
            if (e->event == x_.root() && !stale()) remove(e->window);
            return true;
        }
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (e->event != x_.root() || stale()) return true;
            if (StackedWindow* w = find(e->window)) {
                if (forget) forget(*w);  // mapping gives it a new pixmap
                w->mapped = true;
                touched += w->outer;
            }
            return true;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (e->event != x_.root() || stale()) return true;
            if (StackedWindow* w = find(e->window)) {
                // Done before mapped is cleared, since only a window that was showing leaves an
                // area to redraw.
                if (w->mapped && uncovered) uncovered(*w);
                if (w->mapped) touched += w->outer;
                if (forget) forget(*w);
                w->mapped = false;
            }
            return true;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (e->event != x_.root() || stale()) return true;
            StackedWindow* w = find(e->window);
            if (!w) return true;
            const QRect outer(e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width);
            if (outer != w->outer && w->mapped && uncovered) uncovered(*w);
            // Both the old and the new place need drawing. A change of stacking alone also lands
            // here, with the two rectangles equal.
            if (w->mapped) touched += QRegion(w->outer) + outer;
            // The border is compared too because the outer size can hide a resize: width 100 with
            // border 2 and width 102 with border 1 both come to 104.
            if (outer.size() != w->outer.size() || e->border_width != w->border) {
                if (forget) forget(*w);  // resized: a new pixmap
            }
            w->outer = outer;
            w->border = e->border_width;
            // Must come last: it erases and reinserts the entry, after which w no longer points
            // reliably at this window. It also copies the entry, so the new rectangle has to be
            // stored first.
            restack(e->window, e->above_sibling);
            return true;
        }
        case XCB_GRAVITY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_gravity_notify_event_t*>(event);
            if (e->event != x_.root() || stale()) return true;
            if (StackedWindow* w = find(e->window)) {
                if (w->mapped && uncovered) uncovered(*w);
                if (w->mapped) touched += w->outer;
                w->outer.moveTopLeft(QPoint(e->x, e->y));
                if (w->mapped) touched += w->outer;
            }
            return true;
        }
        case XCB_CIRCULATE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
            if (e->event != x_.root() || stale()) return true;
            const std::size_t i = indexOf(e->window);
            if (i == windows_.size()) return true;
            StackedWindow w = windows_[i];
            // The rectangle stays the same, but what shows inside it may change with the new
            // order.
            if (w.mapped) touched += w.outer;
            windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(i));
            if (e->place == XCB_PLACE_ON_TOP)
                windows_.push_back(w);
            else
                windows_.insert(windows_.begin(), w);
            return true;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            if (e->event != x_.root() || stale()) return true;
            if (e->parent == x_.root()) {
                // Already listed, so its known state is kept and no second entry is made.
                if (find(e->window)) return true;
                StackedWindow w;  // described at the next picture
                w.id = e->window;
                w.outer = QRect(e->x, e->y, 0, 0);
                windows_.push_back(w);
            } else {
                // A window moved under another parent is no longer a child of the root, so it
                // leaves the list just as a destroyed one does.
                remove(e->window);
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace pemblo
