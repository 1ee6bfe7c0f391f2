/*
 * Turns X11 key grabs into calls of one handler. registerKey translates a keysym and modifiers
 * into a key code and an X mask, grabs that pair in each lock state and stores it in grabs_;
 * nativeEventFilter later compares key presses with the stored pairs and passes on the id of the
 * match. The lock mask found at construction is shared by grabbing, ungrabbing and matching, so
 * the three agree on which bits to ignore. install puts the object into the application's event
 * filters, and its destructor takes it out again.
 */
#include "platform/hotkeys/HotKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace pemblo {

namespace {

constexpr std::uint32_t keysymNumLock = 0xFF7F;
constexpr std::uint32_t keysymAltL = 0xFFE9;

xcb_connection_t* x(void* c) { return static_cast<xcb_connection_t*>(c); }

// The modifier bit that the key carrying `keysym` sets, or `fallback` when no modifier has it
// (Num_Lock is Mod2 and Alt is Mod1 on nearly every keymap).
std::uint16_t findModifierMask(xcb_connection_t* c, std::uint32_t keysym, std::uint16_t fallback) {
    std::uint16_t mask = fallback;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (!symbols) return mask;
    xcb_keycode_t* keys = xcb_key_symbols_get_keycode(symbols, keysym);
    xcb_get_modifier_mapping_reply_t* map = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (keys && map) {
        // The reply is a table of eight rows, one per modifier, each perModifier key codes long.
        // With four per row, Mod2 is row 4, entries 16 to 19, and gives 1 << 4 = 0x10. Unused
        // entries are zero and match nothing, as the key list ends at zero.
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
        const int perModifier = map->keycodes_per_modifier;
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < perModifier; ++k)
                for (const xcb_keycode_t* key = keys; *key != XCB_NO_SYMBOL; ++key)
                    if (codes[m * perModifier + k] == *key) mask = static_cast<std::uint16_t>(1u << m);
    }
    // xcb allocates the reply and the key list with malloc, so free releases them; either may be
    // null here.
    std::free(map);
    std::free(keys);
    xcb_key_symbols_free(symbols);
    return mask;
}

}  // namespace

std::unique_ptr<HotKeys> HotKeys::install(Handler handler) {
    // nativeInterface gives null when Qt runs on another platform, such as Wayland, and install
    // then returns null.
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = app ? app->connection() : nullptr;
    if (!c || xcb_connection_has_error(c)) return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) return nullptr;
    // The constructor is private, so make_unique cannot reach it. Qt keeps only a raw pointer to
    // the filter, so the returned object must stay alive while presses are wanted.
    std::unique_ptr<HotKeys> keys(new HotKeys(c, screens.data->root, std::move(handler)));
    QCoreApplication::instance()->installNativeEventFilter(keys.get());
    return keys;
}

HotKeys::HotKeys(void* connection, std::uint32_t root, Handler handler)
    : connection_(connection),
      root_(root),
      handler_(std::move(handler)),
      numLockMask_(findModifierMask(x(connection), keysymNumLock, XCB_MOD_MASK_2)),
      altMask_(findModifierMask(x(connection), keysymAltL, XCB_MOD_MASK_1)) {}

// Alt is looked up in the keymap, while super is fixed to Mod4. With Alt on Mod1, control | alt
// (6) becomes 0x04 | 0x08 = 0x0C.
std::uint16_t HotKeys::xModifiers(unsigned modifiers) const {
    std::uint16_t mask = 0;
    if (modifiers & shift) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & control) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & alt) mask |= altMask_;
    if (modifiers & super) mask |= XCB_MOD_MASK_4;
    return mask;
}

HotKeys::~HotKeys() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const auto& [reg, grab] : grabs_) ungrab(grab);
    xcb_flush(x(connection_));
}

std::vector<std::uint16_t> HotKeys::lockVariants() const {
    const std::uint16_t caps = XCB_MOD_MASK_LOCK;
    // A passive grab fires only on an exact modifier state, hence one grab per lock state. With
    // NumLock on Mod2 the variants are 0, 0x02, 0x10 and 0x12.
    return {0, caps, numLockMask_, static_cast<std::uint16_t>(caps | numLockMask_)};
}

std::optional<HotKeys::Registration> HotKeys::registerKey(std::uint32_t keysym, unsigned modifiers, HotKeyID id) {
    xcb_connection_t* c = x(connection_);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (!symbols) return std::nullopt;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    // A keysym may sit on several keys; only the first key code is grabbed.
    const xcb_keycode_t keycode = codes ? codes[0] : XCB_NO_SYMBOL;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (keycode == XCB_NO_SYMBOL) return std::nullopt;

    Grab grab{keycode, xModifiers(modifiers), id};
    // All four requests go out before the first reply is awaited, which saves round trips.
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t locks : lockVariants())
        cookies.push_back(xcb_grab_key_checked(c, 0, root_, static_cast<std::uint16_t>(grab.modifiers | locks), keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = true;
    // The loop goes on after a failure so that each cookie is checked and each error freed.
    for (xcb_void_cookie_t cookie : cookies) {
        // BadAccess: another client holds this combination.
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    if (!ok) {
        // Some of the four grabs may have succeeded, so all are released.
        ungrab(grab);
        xcb_flush(c);
        return std::nullopt;
    }
    const Registration reg = next_++;
    grabs_.emplace(reg, grab);
    return reg;
}

void HotKeys::unregisterKey(Registration registration) {
    const auto it = grabs_.find(registration);
    // An unknown or already removed registration is ignored.
    if (it == grabs_.end()) return;
    ungrab(it->second);
    grabs_.erase(it);
    xcb_flush(x(connection_));
}

void HotKeys::ungrab(const Grab& grab) {
    // Ungrabbing only ever releases this client's own grabs.
    for (std::uint16_t locks : lockVariants())
        xcb_ungrab_key(x(connection_), grab.keycode, root_, static_cast<std::uint16_t>(grab.modifiers | locks));
}

bool HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client; it is masked off to compare the type and
    // tested separately below.
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // Presses of our keys come to the root through the passive grabs, and to one of our own
    // windows while the application holds the keyboard (an overlay's grab) and the passive
    // grabs cannot fire: both are hot-key presses. Presses sent by other clients are not.
    if (press->event != root_ && (event->response_type & 0x80)) return false;
    // The lock keys (and the mouse buttons) do not count.
    const auto relevant = static_cast<std::uint16_t>(0xFF & ~(XCB_MOD_MASK_LOCK | numLockMask_));
    // With NumLock on Mod2, relevant is 0xED, so a state of 0x1E (Control, Alt and both locks)
    // becomes 0x0C and equals the stored mask.
    const std::uint16_t state = press->state & relevant;
    for (const auto& [reg, grab] : grabs_) {
        if (grab.keycode == press->detail && grab.modifiers == state) {
            // The handler may unregister this very key, which destroys grab. The id is therefore
            // copied first, and the loop is left without touching the map again.
            const HotKeyID id = grab.id;
            return handler_ && handler_(id) == Answer::handled;
        }
    }
    return false;
}

}  // namespace pemblo
