/*
 * Holds the edges as a bit set, so a corner is two edges joined with |, and adding an edge twice
 * changes nothing.
 */
#pragma once
// The edges of a selection that a resize drags; the empty set moves the whole rectangle.

#include <cstdint>

namespace pemblo {

class RegionEdges {
public:
    // Each edge has a bit of its own: left | top is 1 | 8 = 9, which contains top because 9 & 8 is
    // 8.
    enum Edge : std::int32_t { left = 1, right = 2, bottom = 4, top = 8 };

    constexpr RegionEdges() = default;
    constexpr RegionEdges(Edge e) : raw_(e) {}
    constexpr explicit RegionEdges(std::int32_t raw) : raw_(raw) {}

    constexpr std::int32_t rawValue() const { return raw_; }
    constexpr bool isEmpty() const { return raw_ == 0; }
    constexpr bool contains(Edge e) const { return (raw_ & e) == e; }
    constexpr RegionEdges operator|(RegionEdges o) const { return RegionEdges(raw_ | o.raw_); }
    constexpr RegionEdges& operator|=(RegionEdges o) {
        raw_ |= o.raw_;
        return *this;
    }
    friend constexpr bool operator==(RegionEdges a, RegionEdges b) { return a.raw_ == b.raw_; }

private:
    std::int32_t raw_ = 0;
};

// Without this overload, two plain edges would join to an int, which the explicit constructor does
// not convert to a set.
constexpr RegionEdges operator|(RegionEdges::Edge a, RegionEdges::Edge b) { return RegionEdges(a) | RegionEdges(b); }

}  // namespace pemblo
