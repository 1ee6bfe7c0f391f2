#pragma once
// The four capture modes, in the order of their hot keys (Ctrl+Alt+1 to 4).

#include <QString>

#include <array>

namespace pemblo {

class CaptureMode {
public:
    enum Value { screenshot, scrolling, recording, markedRecording };

    constexpr CaptureMode(Value v) : value_(v) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    static constexpr std::array<CaptureMode, 4> allCases() {
        return {screenshot, scrolling, recording, markedRecording};
    }

    QString title() const;
    QString description() const;
    // Symbol name for Symbols; not localised.
    QString icon() const;
    // "⌃⌥" followed by the mode's 1-based position; not localised.
    QString shortcut() const;

private:
    Value value_;
};

}  // namespace pemblo
