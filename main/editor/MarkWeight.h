#pragma once
// The three line weights of the mark toolbar; the raw value is the thickness in points (also
// the text size of text marks).

#include <QString>

#include <array>
#include <optional>

namespace pemblo {

class MarkWeight {
public:
    enum Value { thin, medium, thick };

    constexpr MarkWeight(Value v) : value_(v) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    static constexpr std::array<MarkWeight, 3> allCases() { return {thin, medium, thick}; }

    constexpr double rawValue() const { return value_ == thin ? 2.5 : value_ == medium ? 4 : 7; }
    // Exactly 2.5, 4 or 7; anything else is absent.
    static std::optional<MarkWeight> fromRawValue(double raw);
    // The weight a thickness shows as: 2.5 thin, 7 thick, anything else medium.
    static MarkWeight of(double thickness) { return fromRawValue(thickness).value_or(medium); }
    QString title() const;

private:
    Value value_;
};

}  // namespace pemblo
