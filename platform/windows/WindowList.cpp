/*
 * Builds a front-to-back list of the windows on an X screen, with frame, owner, layer, opacity and
 * visibility. `read()` speaks plain X and gives bounds in root pixels: it interns the atoms,
 * chooses where the stacking order comes from, sends its questions about all the windows in one go
 * and then takes the replies in the same order. `current()` runs it on Qt's connection, or on a
 * temporary one when there is none, and converts the bounds by way of `nativeScreens()` and
 * `Screens`. Nothing is kept between calls, so a list is a snapshot, and windows may vanish while
 * it is being read.
 */
#include "platform/windows/WindowList.h"

#include "platform/core/Screens.h"
#include "platform/windows/X11Connection.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pemblo {

namespace {

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The values index both `kAtomNames` and `Atoms`: a new entry needs its name at the same position
// in `kAtomNames`, and `atomCount` stays last because it sizes both arrays.
enum Atom : std::size_t {
    supportingWmCheck,
    clientListStacking,
    currentDesktop,
    frameExtents,
    gtkFrameExtents,
    wmPid,
    wmWindowType,
    wmState,
    wmWindowOpacity,
    wmDesktop,
    stateHidden,
    stateAbove,
    stateModal,
    stateSticky,
    typeDesktop,
    typeDock,
    typeMenuTorn,
    typeDropdownMenu,
    typePopupMenu,
    typeCombo,
    typeTooltip,
    typeNotification,
    typeDnd,
    atomCount
};

constexpr std::array<const char*, atomCount> kAtomNames = {
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_CURRENT_DESKTOP",
    "_NET_FRAME_EXTENTS",
    "_GTK_FRAME_EXTENTS",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_STATE",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_WM_DESKTOP",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_MODAL",
    "_NET_WM_STATE_STICKY",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_DND",
};

using Atoms = std::array<xcb_atom_t, atomCount>;

Atoms internAtoms(xcb_connection_t* c) {
    std::array<xcb_intern_atom_cookie_t, atomCount> cookies{};
    // All names are asked for before any answer is read, so the whole table costs about one round
    // trip instead of one per atom.
    for (std::size_t i = 0; i < atomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    Atoms atoms{};
    for (std::size_t i = 0; i < atomCount; ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
        // A failed request leaves XCB_ATOM_NONE, which `hasValue()` refuses to match.
        atoms[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    return atoms;
}

// Only sends the request; `values32()` later redeems the cookie. `longs` caps the answer in 32-bit
// units, so the default 64 means at most 256 bytes, and a longer value arrives cut short.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                      std::uint32_t longs = 64) {
    return xcb_get_property(c, 0, w, property, type, 0, longs);
}

// The 32-bit values of a property reply, empty when it is absent or of another format.
std::vector<std::uint32_t> values32(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr));
    if (!r || r->format != 32 || r->type == XCB_ATOM_NONE) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    // The length is in bytes: frame extents of 16 bytes give 4 values. They are copied out because
    // `r` frees the reply on return.
    const int n = xcb_get_property_value_length(r.get()) / 4;
    return std::vector<std::uint32_t>(data, data + n);
}

bool hasValue(const std::vector<std::uint32_t>& list, xcb_atom_t a) {
    return a != XCB_ATOM_NONE && std::find(list.begin(), list.end(), a) != list.end();
}

// The questions sent about one window and not yet answered. Each cookie is good for one reply, so
// an entry can be read once.
struct Pending {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t frame, gtkFrame, pid, type, state, opacity, desktop;
};

// Type goes before state, and the first listed type that has a layer here decides: a dock that is
// also marked above gets `dock` (20), not `floating` (3). A type without a layer of its own falls
// through to the states, where modal beats above.
int layerFor(const Atoms& a, const std::vector<std::uint32_t>& types, const std::vector<std::uint32_t>& states,
             bool overrideRedirect) {
    for (const std::uint32_t t : types) {
        if (t == a[typeDesktop]) return WindowLayer::desktop;
        if (t == a[typeDock]) return WindowLayer::dock;
        if (t == a[typeDropdownMenu] || t == a[typePopupMenu] || t == a[typeCombo]) return WindowLayer::popUpMenu;
        if (t == a[typeTooltip]) return WindowLayer::help;
        if (t == a[typeNotification]) return WindowLayer::status;
        if (t == a[typeDnd]) return WindowLayer::dragging;
    }
    // An unmanaged window that names no type is a menu or similar pop-up.
    if (types.empty() && overrideRedirect) return WindowLayer::popUpMenu;
    if (hasValue(states, a[stateModal])) return WindowLayer::modalPanel;
    if (hasValue(states, a[stateAbove])) return WindowLayer::floating;
    return WindowLayer::normal;
}

// A screen's root pixels and where Qt puts them: each screen keeps its own origin and ratio.
struct NativeScreen {
    QRect pixels;
    QPointF qtOrigin;
    double ratio = 1;
};

// Pairs RandR's monitors with Qt's screens by name, since the two may place the same screen at
// different origins once scaling is involved. A monitor without a Qt screen of its name is left
// out. The list is empty without a Qt application or a RandR answer, and `current()` copes with
// that.
std::vector<NativeScreen> nativeScreens(xcb_connection_t* c, xcb_window_t root) {
    std::vector<NativeScreen> list;
    if (!qGuiApp) return list;
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
    if (!monitors) return list;
    std::vector<std::pair<QRect, xcb_get_atom_name_cookie_t>> asked;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it))
        asked.emplace_back(QRect(it.data->x, it.data->y, it.data->width, it.data->height),
                           xcb_get_atom_name(c, it.data->name));
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const auto& [pixels, cookie] : asked) {
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, cookie, nullptr));
        if (!name) continue;
        const QString n =
            QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
        for (QScreen* s : screens)
            if (s->name() == n) list.push_back(NativeScreen{pixels, s->geometry().topLeft(), s->devicePixelRatio()});
    }
    return list;
}

}  // namespace

std::optional<std::vector<WindowInfo>> WindowList::read(xcb_connection_t* c, int screenNumber) {
    // xcb_connect reports failure through the connection's error state, not through a null
    // pointer, so both are tested.
    if (!c || xcb_connection_has_error(c)) return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return std::nullopt;
    const xcb_window_t root = it.data->root;
    const Atoms a = internAtoms(c);

    // A window manager that keeps EWMH's stacking list, or the bare window tree.
    bool managed = false;
    std::vector<std::uint32_t> stacking;
    {
        auto check = askProperty(c, root, a[supportingWmCheck], XCB_ATOM_WINDOW, 1);
        auto list = askProperty(c, root, a[clientListStacking], XCB_ATOM_WINDOW, 1u << 16);
        const auto wm = values32(c, check);
        stacking = values32(c, list);
        // The window that the root names must name itself in turn. A property left behind by a
        // window manager that has exited normally fails this, and its outdated stacking list is
        // then ignored.
        if (wm.size() == 1) {
            const auto self = values32(c, askProperty(c, wm[0], a[supportingWmCheck], XCB_ATOM_WINDOW, 1));
            managed = self.size() == 1 && self[0] == wm[0];
        }
    }
    std::vector<xcb_window_t> windows;  // front-most first
    if (managed) {
        // Both the client list and the window tree run from the bottom up, so each is walked
        // backwards.
        windows.assign(stacking.rbegin(), stacking.rend());
    } else {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int n = xcb_query_tree_children_length(tree.get());
        for (int i = n - 1; i >= 0; --i) windows.push_back(children[i]);
    }
    const auto current = values32(c, askProperty(c, root, a[currentDesktop], XCB_ATOM_CARDINAL, 1));
    // 0xFFFFFFFF: no current desktop known.
    const std::uint32_t currentDesk = current.empty() ? 0xFFFFFFFFu : current[0];

    std::vector<Pending> pending;
    pending.reserve(windows.size());
    // Ten requests go out for each window before the first reply is awaited. Waiting for each in
    // turn would cost a round trip apiece, and the desktop would have more time to change in
    // between.
    for (const xcb_window_t w : windows) {
        Pending p{};
        p.window = w;
        p.attributes = xcb_get_window_attributes(c, w);
        p.geometry = xcb_get_geometry(c, w);
        p.origin = xcb_translate_coordinates(c, w, root, 0, 0);
        p.frame = askProperty(c, w, a[frameExtents], XCB_ATOM_CARDINAL, 4);
        p.gtkFrame = askProperty(c, w, a[gtkFrameExtents], XCB_ATOM_CARDINAL, 4);
        p.pid = askProperty(c, w, a[wmPid], XCB_ATOM_CARDINAL, 1);
        p.type = askProperty(c, w, a[wmWindowType], XCB_ATOM_ATOM, 32);
        p.state = askProperty(c, w, a[wmState], XCB_ATOM_ATOM, 32);
        p.opacity = askProperty(c, w, a[wmWindowOpacity], XCB_ATOM_CARDINAL, 1);
        p.desktop = askProperty(c, w, a[wmDesktop], XCB_ATOM_CARDINAL, 1);
        pending.push_back(p);
    }

    const std::uint32_t ownBase = setup->resource_id_base;
    const std::uint32_t ownMask = setup->resource_id_mask;
    std::vector<WindowInfo> result;
    result.reserve(pending.size());
    for (const Pending& p : pending) {
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, p.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, p.origin, nullptr));
        // Every reply is taken before the window may be skipped below; an unclaimed one would stay
        // queued in the connection.
        const auto frame = values32(c, p.frame);
        const auto gtkFrame = values32(c, p.gtkFrame);
        const auto pid = values32(c, p.pid);
        const auto types = values32(c, p.type);
        const auto states = values32(c, p.state);
        const auto opacity = values32(c, p.opacity);
        const auto desktop = values32(c, p.desktop);
        // A window that went away meanwhile, or one that only takes input, shows nothing.
        if (!attrs || !geo || !origin || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;

        WindowInfo info;
        info.windowID = p.window;
        const double border = geo->border_width;
        // X translates the corner inside the border, while the bounds include the border on all
        // sides.
        double x = origin->dst_x - border, y = origin->dst_y - border;
        double w = geo->width + 2 * border, h = geo->height + 2 * border;
        if (frame.size() == 4) {  // left, right, top, bottom drawn by the window manager
            // Example: a client of 800x600 at (100, 130) with extents 1, 1, 30, 1 becomes 802x631
            // at (99, 100).
            x -= frame[0];
            y -= frame[2];
            w += frame[0] + frame[1];
            h += frame[2] + frame[3];
        }
        if (gtkFrame.size() == 4) {  // shadows that the client draws around itself
            // Here the extents lie inside the window and are taken off. With 26, 26, 23, 29, a
            // window of 852x652 at (74, 77) becomes 800x600 at (100, 100).
            x += gtkFrame[0];
            y += gtkFrame[2];
            w -= gtkFrame[0] + gtkFrame[1];
            h -= gtkFrame[2] + gtkFrame[3];
        }
        info.bounds = QRectF(x, y, w, h);
        // A window that names no process can still be recognised as ours: the server gives each
        // connection its own range of ids, so an id within this connection's range was created
        // through it.
        if (!pid.empty())
            info.ownerPID = pid[0];
        else if ((p.window & ~ownMask) == ownBase)
            info.ownerPID = ::getpid();
        info.layer = layerFor(a, types, states, attrs->override_redirect != 0);
        // Opacity is a fraction of the full 32-bit range: 0xFFFFFFFF gives 1, 0x7FFFFFFF about
        // 0.5.
        if (!opacity.empty()) info.alpha = static_cast<double>(opacity[0]) / 4294967295.0;
        const bool sticky = hasValue(states, a[stateSticky]);
        // A window counts as elsewhere only when both desktops are known and differ. If the
        // current one is 1, a window on 2 is elsewhere unless sticky; one that names no desktop,
        // or 0xFFFFFFFF for all of them, is not.
        const bool elsewhere = currentDesk != 0xFFFFFFFFu && !desktop.empty() && desktop[0] != 0xFFFFFFFFu &&
                               desktop[0] != currentDesk && !sticky;
        info.onScreen = attrs->map_state == XCB_MAP_STATE_VIEWABLE && !hasValue(states, a[stateHidden]) && !elsewhere;
        result.push_back(info);
    }
    return result;
}

std::optional<std::vector<WindowInfo>> WindowList::current() {
    xcb_connection_t* c = x11::qtConnection();
    int screenNumber = x11::defaultScreenNumber();
    const bool own = c == nullptr;
    // Also replaces `screenNumber` with the default screen of the display just opened, which
    // `read()` and the lookup below must use.
    if (own) c = xcb_connect(nullptr, &screenNumber);
    auto list = read(c, screenNumber);
    if (!list) {
        // A connection that failed to open still has to be disconnected to free it.
        if (own) xcb_disconnect(c);
        return std::nullopt;
    }
    // Root pixels to Qt's logical coordinates, then to window-list coordinates. Each window
    // goes by the screen that holds most of it.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    // Must come before the disconnect, since it still asks the server about the monitors.
    const std::vector<NativeScreen> natives = it.rem ? nativeScreens(c, it.data->root) : std::vector<NativeScreen>{};
    if (own) xcb_disconnect(c);
    const double primaryRatio =
        qGuiApp && QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    for (WindowInfo& w : *list) {
        NativeScreen on{QRect(), QPointF(0, 0), primaryRatio};
        // Starting below zero lets the first monitor win even with no overlap, so a window outside
        // every monitor still gets a real origin and ratio. On a tie the earlier monitor stays.
        // With no monitors at all, the origin is (0, 0) and the ratio the primary screen's.
        double most = -1;
        for (const NativeScreen& n : natives) {
            const QRectF shared = w.bounds.intersected(QRectF(n.pixels));
            const double area = shared.isEmpty() ? 0 : shared.width() * shared.height();
            if (area > most) {
                most = area;
                on = n;
            }
        }
        const QPointF origin = on.pixels.topLeft();
        // Only the distance from the screen's own corner is scaled. For a screen at pixel (3840,
        // 0), Qt origin (1920, 0) and ratio 2, a window of 800x600 at (4040, 100) becomes 400x300
        // at (2020, 50).
        const QRectF qt(on.qtOrigin + (w.bounds.topLeft() - origin) / on.ratio, w.bounds.size() / on.ratio);
        w.bounds = Screens::shared().windowListFromQt(qt);
    }
    return list;
}

}  // namespace pemblo
