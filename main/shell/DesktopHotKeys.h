#pragma once
// The five global hot keys: Ctrl+Alt with 1 to 4 for the capture modes and 0 to stop.

#include "platform/hotkeys/HotKeys.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pemblo {

class DesktopHotKeys {
public:
    using Action = std::function<void(std::uint32_t hotKeyID)>;

    // "PEMB": the signature of every hot key registered here.
    static constexpr std::uint32_t signature = fourCharCode("PEMB");
    // Ctrl+Alt, nothing else.
    static constexpr unsigned modifiers = HotKeys::control | HotKeys::alt;

    struct Key {
        std::uint32_t keysym;  // the digit key
        std::uint32_t id;      // 1-4: capture mode at position id - 1; 0: stop
    };
    // In registration order.
    static constexpr std::array<Key, 5> keys() { return {{{'1', 1}, {'2', 2}, {'3', 3}, {'4', 4}, {'0', 0}}}; }
    // "⌃⌥" followed by the id.
    static QString label(std::uint32_t id);
    // The labels returned when no hot key can be received at all.
    static QStringList allLabels();

    // Stores the action; registers nothing.
    explicit DesktopHotKeys(Action action);
    // Unregisters every key and removes the handler.
    ~DesktopHotKeys();
    DesktopHotKeys(const DesktopHotKeys&) = delete;
    DesktopHotKeys& operator=(const DesktopHotKeys&) = delete;

    // Installs the handler and registers the five keys; returns the labels of the keys that
    // are not in force, in table order. Called once.
    QStringList registerKeys();

    // The handler: calls the action for a press of one of our keys; declines any other.
    static HotKeys::Answer eventCallback(const HotKeyID* event, DesktopHotKeys* userData);

    std::size_t registrationCount() const { return registrations_.size(); }

private:
    std::unique_ptr<HotKeys> handler_;
    std::vector<HotKeys::Registration> registrations_;
    const Action action_;
};

}  // namespace pemblo
