#pragma once
// What the whole-program timings read of the X display they run on: the monitors, synthetic
// key and pointer input through XTEST, DAMAGE reports of the root (what was drawn where and
// when), windows by title or by process, single pixels, and summary statistics of timings.

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QByteArray>
#include <QRect>
#include <QRegion>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace pemblo::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class Display {
public:
    Display() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        symbols_ = xcb_key_symbols_alloc(c_);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c_, &xcb_damage_id);
        if (damage && damage->present) {
            damageEvent_ = damage->first_event;
            std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        }
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }
    ~Display() {
        if (symbols_) xcb_key_symbols_free(symbols_);
        xcb_disconnect(c_);
    }
    bool ok() const { return screen_ != nullptr && damageEvent_ != 0; }
    xcb_connection_t* c() const { return c_; }
    xcb_window_t root() const { return screen_->root; }
    std::uint8_t damageEvent() const { return damageEvent_; }

    std::vector<QRect> monitors() const {
        std::vector<QRect> out;
        xcb_randr_get_monitors_reply_t* r =
            xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root(), 1), nullptr);
        if (!r) return out;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem; xcb_randr_monitor_info_next(&it))
            out.emplace_back(it.data->x, it.data->y, it.data->width, it.data->height);
        std::free(r);
        return out;
    }

    // Presses and releases `keysym` with the modifiers held, as the keyboard would.
    void key(const std::vector<xcb_keysym_t>& modifiers, xcb_keysym_t keysym) {
        std::vector<xcb_keycode_t> codes;
        codes.reserve(modifiers.size());
        for (xcb_keysym_t m : modifiers) codes.push_back(code(m));
        codes.push_back(code(keysym));
        for (xcb_keycode_t k : codes) xcb_test_fake_input(c_, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto k = codes.rbegin(); k != codes.rend(); ++k)
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, *k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    // True when another client holds Ctrl+Alt+`keysym` (our own grab of it is refused).
    bool heldElsewhere(xcb_keysym_t keysym) {
        const xcb_keycode_t k = code(keysym);
        const auto mods = static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_grab_key_checked(c_, 0, root(), mods, k, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (!error) {
            xcb_ungrab_key(c_, k, root(), mods);
            xcb_flush(c_);
        }
        std::free(error);
        return error != nullptr;
    }

    void moveTo(QPoint p) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), static_cast<std::int16_t>(p.x()),
                            static_cast<std::int16_t>(p.y()), 0);
        xcb_flush(c_);
    }
    void button(bool down) {
        xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    // A viewable window whose name starts with `title` (the toolkit adds the application's
    // name), also a client window inside a frame, and its frame in root coordinates.
    struct Titled {
        xcb_window_t client = 0;
        xcb_window_t top = 0;  // the frame, a child of the root
        QRect frame;
    };
    std::optional<Titled> findTitled(const QByteArray& title) const {
        const xcb_atom_t name = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
        return firstWindow<Titled>([&](xcb_window_t w) -> std::optional<Titled> {
            xcb_get_property_reply_t* r =
                xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, utf8, 0, 256), nullptr);
            const bool match =
                r && QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r))
                         .startsWith(title);
            std::free(r);
            if (!match) return std::nullopt;
            // The tree read before may be older than the window: a client still listed under
            // the root can have been put into its frame since. Its frame is the ancestor that
            // is a child of the root now.
            const xcb_window_t frameWindow = topLevelOf(w);
            if (!frameWindow || !viewable(w)) return std::nullopt;
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, frameWindow), nullptr);
            QRect frame;
            if (g) frame = QRect(g->x, g->y, g->width, g->height);
            std::free(g);
            return Titled{w, frameWindow, frame};
        });
    }

    // Asks a window to close, as its title bar's close button does.
    void close(xcb_window_t w) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = atom("WM_PROTOCOLS");
        m.data.data32[0] = atom("WM_DELETE_WINDOW");
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
    }

    std::uint32_t pixel(QPoint p) const {
        xcb_get_image_reply_t* img =
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), static_cast<std::int16_t>(p.x()),
                                              static_cast<std::int16_t>(p.y()), 1, 1, 0xFFFFFFFFu),
                                nullptr);
        std::uint32_t v = 0;
        if (img && xcb_get_image_data_length(img) >= 4) std::memcpy(&v, xcb_get_image_data(img), 4);
        std::free(img);
        return v & 0xFFFFFFu;
    }

    // A plain white window of this client (a page under the overlay).
    xcb_window_t whiteWindow(const QRect& r) {
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen_->white_pixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root(), static_cast<std::int16_t>(r.x()),
                          static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
                          static_cast<std::uint16_t>(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, w);
        xcb_flush(c_);
        return w;
    }

    // Waits up to `limit` until every point shows white (the pages under a closed overlay).
    void waitUntilWhite(const std::vector<QPoint>& points,
                        std::chrono::milliseconds limit = std::chrono::seconds(3)) const {
        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < limit) {
            bool white = true;
            for (const QPoint& p : points) white = white && pixel(p) == 0xFFFFFFu;
            if (white) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // A viewable window of process `pid` at least `minWidth` wide, also a client window inside
    // a frame, and its area in root coordinates.
    struct Owned {
        xcb_window_t client = 0;
        QRect area;
    };
    std::optional<Owned> findOwned(std::uint32_t pid, int minWidth) const {
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        return firstWindow<Owned>([&](xcb_window_t w) -> std::optional<Owned> {
            xcb_get_property_reply_t* r =
                xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            std::uint32_t owner = 0;
            if (r && xcb_get_property_value_length(r) == 4) std::memcpy(&owner, xcb_get_property_value(r), 4);
            std::free(r);
            if (owner != pid || !viewable(w)) return std::nullopt;
            const QRect area = rootArea(w);
            if (area.width() < minWidth) return std::nullopt;
            return Owned{w, area};
        });
    }

    QRect rootArea(xcb_window_t w) const {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root(), 0, 0), nullptr);
        QRect area;
        if (g && t) area = QRect(t->dst_x, t->dst_y, g->width, g->height);
        std::free(g);
        std::free(t);
        return area;
    }

private:
    // The first answer of `match` over the viewable top-level windows and their children (the
    // clients inside window-manager frames), in stacking order.
    template <class Found, class Match>
    std::optional<Found> firstWindow(Match&& match) const {
        for (xcb_window_t top : children(root())) {
            if (!viewable(top)) continue;
            std::vector<xcb_window_t> inner{top};
            for (xcb_window_t w : children(top)) inner.push_back(w);
            for (xcb_window_t w : inner)
                if (std::optional<Found> found = match(w)) return found;
        }
        return std::nullopt;
    }

    std::vector<xcb_window_t> children(xcb_window_t w) const {
        std::vector<xcb_window_t> out;
        if (xcb_query_tree_reply_t* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr)) {
            const xcb_window_t* list = xcb_query_tree_children(r);
            out.assign(list, list + xcb_query_tree_children_length(r));
            std::free(r);
        }
        return out;
    }
    // The ancestor of `w` (or `w` itself) whose parent is the root; 0 when it is gone.
    xcb_window_t topLevelOf(xcb_window_t w) const {
        while (xcb_query_tree_reply_t* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr)) {
            const xcb_window_t parent = r->parent;
            std::free(r);
            if (parent == root() || parent == XCB_NONE) return w;
            w = parent;
        }
        return 0;
    }
    bool viewable(xcb_window_t w) const {
        xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
        return v;
    }

    xcb_keycode_t code(xcb_keysym_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        const xcb_keycode_t k = codes ? codes[0] : 0;
        std::free(codes);
        return k;
    }

    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
    xcb_key_symbols_t* symbols_ = nullptr;
    std::uint8_t damageEvent_ = 0;
};

inline bool dimmed(std::uint32_t v) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((v >> shift) & 0xFF) - 138) > 6) return false;
    return true;
}

constexpr xcb_keysym_t controlL = 0xFFE3, altL = 0xFFE9, escape = 0xFF1B, returnKey = 0xFF0D;

// What the server reported since the last call: the areas damaged since each top-level window
// was mapped, and when it was.
struct Reports {
    std::map<xcb_window_t, QRegion> damagedSinceMap;
    std::map<xcb_window_t, Clock::time_point> mappedAt;
    void drain(Display& x) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.c())) {
            const std::uint8_t type = e->response_type & 0x7F;
            if (type == XCB_MAP_NOTIFY) {
                const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                damagedSinceMap[m->window] = QRegion();
                mappedAt[m->window] = Clock::now();
            } else if (type == x.damageEvent() + XCB_DAMAGE_NOTIFY) {
                const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                for (auto& [w, region] : damagedSinceMap)
                    region += QRect(d->area.x, d->area.y, d->area.width, d->area.height);
            }
            std::free(e);
        }
    }
};

struct Stats {
    std::vector<double> values;
    void print(const char* what, const char* unit = "ms") const {
        if (values.empty()) {
            std::printf("%-46s no runs\n", what);
            return;
        }
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const auto at = [&](double q) {
            return v[std::min(v.size() - 1,
                              static_cast<std::size_t>(std::llround(q * static_cast<double>(v.size() - 1))))];
        };
        std::printf("%-46s min %7.1f  median %7.1f  p95 %7.1f  max %7.1f %s  (%zu runs)\n", what, v.front(), at(0.5),
                    at(0.95), v.back(), unit, v.size());
    }
};

}  // namespace pemblo::bench
