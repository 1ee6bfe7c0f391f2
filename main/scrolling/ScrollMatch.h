#pragma once
// What one comparison of two luma planes found.

#include <cstdint>

namespace pemblo {

class ScrollMatch {
public:
    enum class Kind {
        forward,    // the next frame shows content further down
        duplicate,  // the same content, moved by at most one row
        backward,   // the next frame shows content further up
        uncertain,  // no trustworthy answer
    };

    // `overlap`: rows at the bottom of the previous plane that reappear at the top of the next.
    static constexpr ScrollMatch forward(std::int64_t overlap) { return ScrollMatch(Kind::forward, overlap); }
    static constexpr ScrollMatch duplicate() { return ScrollMatch(Kind::duplicate); }
    static constexpr ScrollMatch backward() { return ScrollMatch(Kind::backward); }
    static constexpr ScrollMatch uncertain() { return ScrollMatch(Kind::uncertain); }

    constexpr Kind kind() const { return kind_; }
    // Plane rows; 0 unless forward.
    constexpr std::int64_t overlap() const { return overlap_; }

    friend constexpr bool operator==(const ScrollMatch&, const ScrollMatch&) = default;

private:
    constexpr explicit ScrollMatch(Kind kind, std::int64_t overlap = 0) : kind_(kind), overlap_(overlap) {}
    Kind kind_;
    std::int64_t overlap_;
};

}  // namespace pemblo
