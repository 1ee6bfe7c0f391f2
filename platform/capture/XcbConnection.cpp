/*
 * Connects to the X server, asks once during construction which extensions are there in a usable
 * version, and then answers questions about atoms, window properties and monitors. Most questions
 * send a request and block for its reply, so each costs a round trip; atoms and monitor names are
 * cached to save repeats. The monitor query is split into asking and reading, and both halves must
 * run on the same connection. The caches have no lock. Failed replies turn into an absent value, a
 * false flag or a fallback monitor.
 */
#include "platform/capture/XcbConnection.h"

#include "platform/capture/CaptureErrors.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xfixes.h>

#include <cstring>
#include <string>

namespace pemblo {

Expected<std::unique_ptr<XcbConnection>> XcbConnection::open() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return captureError(CaptureErrorCode::noDisplay);
    }
    // The setup data lists the screens in order, so the default one is reached by stepping
    // screenNumber times. If the list runs out first, rem is 0 and there is no screen to use.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return captureError(CaptureErrorCode::noDisplay);
    }
    return std::unique_ptr<XcbConnection>(new XcbConnection(c, it.data, screenNumber));
}

XcbConnection::XcbConnection(xcb_connection_t* c, xcb_screen_t* screen, int screenNumber)
    : c_(c), screen_(screen), screenNumber_(screenNumber) {
    // Ask for every extension at once, then read the answers.
    xcb_prefetch_extension_data(c_, &xcb_composite_id);
    xcb_prefetch_extension_data(c_, &xcb_render_id);
    xcb_prefetch_extension_data(c_, &xcb_shm_id);
    xcb_prefetch_extension_data(c_, &xcb_damage_id);
    xcb_prefetch_extension_data(c_, &xcb_xfixes_id);
    xcb_prefetch_extension_data(c_, &xcb_randr_id);
    const auto present = [this](xcb_extension_t* ext) {
        const xcb_query_extension_reply_t* r = xcb_get_extension_data(c_, ext);
        return r && r->present;
    };
    if (present(&xcb_composite_id)) {
        XcbReply<xcb_composite_query_version_reply_t> v(
            xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 2), nullptr));
        // Needs 0.2 or later: 0.4 passes by its minor number, 1.0 by its major, and 0.1 fails.
        composite_ = v && (v->major_version > 0 || v->minor_version >= 2);
    }
    if (present(&xcb_render_id)) {
        XcbReply<xcb_render_query_version_reply_t> v(
            xcb_render_query_version_reply(c_, xcb_render_query_version(c_, 0, 11), nullptr));
        render_ = v != nullptr;
    }
    if (present(&xcb_shm_id)) {
        XcbReply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
        shm_ = v != nullptr;
        // Shared pixmaps count only in Z format, where each pixel's bits lie together; the server
        // may offer another layout.
        sharedPixmaps_ = v && v->shared_pixmaps && v->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    }
    if (present(&xcb_xfixes_id)) {
        XcbReply<xcb_xfixes_query_version_reply_t> v(
            xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
        xfixes_ = v != nullptr;
    }
    // Damage reports its areas as XFixes regions, so it is used only with XFixes, whose check must
    // therefore come first.
    if (present(&xcb_damage_id) && xfixes_) {
        XcbReply<xcb_damage_query_version_reply_t> v(
            xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        damage_ = v != nullptr;
        // Event codes are handed out by the server at run time; damage events are recognised by
        // their offset from this base.
        damageEventBase_ = xcb_get_extension_data(c_, &xcb_damage_id)->first_event;
    }
    if (present(&xcb_randr_id)) {
        XcbReply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
        // RandR 1.5 brought the monitor requests; with an older version askMonitors() sends
        // nothing.
        randrMonitors_ = v && (v->major_version > 1 || v->minor_version >= 5);
    }
}

XcbConnection::~XcbConnection() {
    // Drops the render library's cached data for this connection, which must happen while the
    // connection still exists.
    xcb_render_util_disconnect(c_);
    xcb_disconnect(c_);
}

xcb_atom_t XcbConnection::atom(const char* name) {
    const std::string key(name);
    if (auto it = atoms_.find(key); it != atoms_.end()) return it->second;
    XcbReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(key.size()), name), nullptr));
    // Zero for only-if-exists makes the server create a missing atom, so NONE here means the
    // request failed. It isn't cached, and the next call asks again.
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    if (a != XCB_ATOM_NONE) atoms_.emplace(key, a);
    return a;
}

std::optional<std::uint32_t> XcbConnection::cardinal(xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
    // A missing property comes back with format 0. The length is in bytes, so one 32-bit value
    // needs at least 4.
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
    std::uint32_t v = 0;
    std::memcpy(&v, xcb_get_property_value(r.get()), sizeof v);
    return v;
}

std::optional<pid_t> XcbConnection::windowPid(xcb_window_t window) {
    const auto v = cardinal(window, atom("_NET_WM_PID"));
    if (!v) return std::nullopt;
    return static_cast<pid_t>(*v);
}

XcbConnection::MonitorsQuestion XcbConnection::askMonitors() {
    MonitorsQuestion q;
    // The 1 asks for active monitors only.
    if (randrMonitors_) q.cookie = xcb_randr_get_monitors(c_, root(), 1);
    return q;
}

std::vector<XcbMonitor> XcbConnection::monitors(MonitorsQuestion question) {
    std::vector<XcbMonitor> list;
    if (question.cookie) {
        XcbReply<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(c_, *question.cookie, nullptr));
        if (r) {
            // Name requests go out while the monitors are read and their replies are collected
            // afterwards, so several unknown names share about one round trip. The index is
            // list.size() before the push, which is the place the monitor is about to take.
            std::vector<std::pair<std::size_t, xcb_get_atom_name_cookie_t>> names;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                XcbMonitor m;
                m.nameAtom = it.data->name;
                m.primary = it.data->primary != 0;
                m.pixelRect = QRect(it.data->x, it.data->y, it.data->width, it.data->height);
                if (auto known = atomNames_.find(m.nameAtom); known != atomNames_.end())
                    m.name = known->second;
                else
                    names.emplace_back(list.size(), xcb_get_atom_name(c_, it.data->name));
                list.push_back(m);
            }
            for (const auto& [index, cookie] : names) {
                XcbReply<xcb_get_atom_name_reply_t> n(xcb_get_atom_name_reply(c_, cookie, nullptr));
                // The monitor stays listed with an empty name, and as nothing is cached the name
                // is requested again next time.
                if (!n) continue;
                list[index].name =
                    QString::fromUtf8(xcb_get_atom_name_name(n.get()), xcb_get_atom_name_name_length(n.get()));
                atomNames_.emplace(list[index].nameAtom, list[index].name);
            }
        }
    }
    // Also reached when the reply failed or named no monitors, so callers always get at least one
    // entry.
    if (list.empty()) {
        XcbMonitor whole;
        whole.name = QStringLiteral("screen");
        whole.nameAtom = atom("screen");
        whole.primary = true;
        whole.pixelRect = rootRect();
        list.push_back(whole);
    }
    return list;
}

}  // namespace pemblo
