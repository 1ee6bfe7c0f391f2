#pragma once
// The colour of a mark: a 24-bit sRGB value and an opacity.

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace pemblo {

class MarkColor {
public:
    // Only the low 24 bits of `rgb` are kept.
    constexpr MarkColor(std::uint32_t rgb, double opacity_ = 1) : rgb_(rgb & 0xFFFFFFu), opacity(opacity_) {}

    // From any colour: converted to sRGB, each component rounded (halves away from zero) and
    // clamped to 0...255; the colour's own alpha is ignored in favour of `opacity`. Absent for
    // an invalid colour.
    static std::optional<MarkColor> fromColor(const QColor& color, double opacity);

    static const MarkColor coral;
    static const MarkColor amber;
    static const MarkColor blue;
    static const MarkColor green;
    static const MarkColor white;
    static const MarkColor black;
    // The six presets above, in this order.
    static const std::array<MarkColor, 6>& allCases();

    constexpr std::uint32_t rgb() const { return rgb_; }
    // Colours differing only in opacity share an id.
    constexpr std::uint32_t id() const { return rgb_; }

    // The preset's localised name whatever the opacity, else "#RRGGBB".
    QString title() const;
    // sRGB colour with alpha = opacity.
    QColor qColor() const;

    friend constexpr bool operator==(const MarkColor& a, const MarkColor& b) {
        return a.rgb_ == b.rgb_ && a.opacity == b.opacity;
    }

private:
    std::uint32_t rgb_;

public:
    double opacity = 1;
};

inline constexpr MarkColor MarkColor::coral{0xF74557};
inline constexpr MarkColor MarkColor::amber{0xFFBA2B};
inline constexpr MarkColor MarkColor::blue{0x3B85FF};
inline constexpr MarkColor MarkColor::green{0x2EBF73};
inline constexpr MarkColor MarkColor::white{0xFFFFFF};
inline constexpr MarkColor MarkColor::black{0x000000};

}  // namespace pemblo
