#pragma once
// Scale of an exported still, as a percentage of the source pixel size.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace pemblo {

class StillScale {
public:
    enum Value { full = 100, medium = 75, half = 50 };

    constexpr StillScale(Value v) : value_(v) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    static constexpr std::array<StillScale, 3> allCases() { return {full, medium, half}; }

    static std::optional<StillScale> fromRawValue(std::int64_t raw);
    constexpr std::int64_t rawValue() const { return value_; }

    // Each side times the percentage, divided by 100 truncating; at least 1.
    std::pair<std::int64_t, std::int64_t> dimensions(std::int64_t width, std::int64_t height) const;

private:
    Value value_;
};

}  // namespace pemblo
