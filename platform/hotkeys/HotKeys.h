#pragma once
// System-wide hot keys on X11: each key is grabbed on the root window for every combination
// of CapsLock and NumLock, so presses arrive whatever state the lock keys are in. A key that
// another client already holds (BadAccess) cannot be registered. Presses are delivered on
// the main thread, from the application's event loop, also while one of the application's
// own windows holds the whole keyboard. Main thread only.

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pemblo {

// Identifies one hot key to its handler: a four-character signature and a number.
struct HotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    friend bool operator==(const HotKeyID&, const HotKeyID&) = default;
};

// Packs four ASCII characters big-endian, "PEMB" -> 0x50454D42.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

class HotKeys final : public QAbstractNativeEventFilter {
public:
    enum Modifier : unsigned { shift = 1, control = 2, alt = 4, super = 8 };
    enum class Answer { handled, notHandled };
    using Handler = std::function<Answer(const HotKeyID&)>;
    using Registration = int;

    // Starts receiving hot-key presses for `handler`. Absent when the application is not
    // connected to an X11 display.
    static std::unique_ptr<HotKeys> install(Handler handler);
    // Ungrabs every key still registered and stops receiving presses.
    ~HotKeys() override;

    HotKeys(const HotKeys&) = delete;
    HotKeys& operator=(const HotKeys&) = delete;

    // Grabs the key that carries `keysym` with exactly `modifiers` (a Modifier mask). Absent
    // when the key has no key code in the current keymap or any lock combination of it is
    // held by another client; nothing stays grabbed then.
    std::optional<Registration> registerKey(std::uint32_t keysym, unsigned modifiers, HotKeyID id);
    void unregisterKey(Registration registration);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;  // X modifier mask without the lock bits
        HotKeyID id;
    };

    HotKeys(void* connection, std::uint32_t root, Handler handler);
    std::vector<std::uint16_t> lockVariants() const;
    std::uint16_t xModifiers(unsigned modifiers) const;
    void ungrab(const Grab& grab);

    void* connection_;  // xcb_connection_t of the application, not owned
    std::uint32_t root_;
    Handler handler_;
    std::uint16_t numLockMask_ = 0;
    std::uint16_t altMask_ = 0;
    std::map<Registration, Grab> grabs_;
    Registration next_ = 1;
};

}  // namespace pemblo
