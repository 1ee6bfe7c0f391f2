#pragma once
// The application's colours. Components are kept as exact fractions so that a colour given as
// n/255, or as a decimal, is that value and not its nearest 16-bit neighbour.

#include <QColor>

namespace pemblo {

struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    // A colour from 8-bit sRGB components (each divided by 255), opaque.
    static constexpr Rgba bytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1.0}; }
    static constexpr Rgba hex(unsigned rgb) {
        return bytes(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                     static_cast<int>(rgb & 0xFF));
    }
    constexpr Rgba withOpacity(double a) const { return {red, green, blue, a}; }

    QColor toQColor() const {
        return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                                static_cast<float>(opacity));
    }
    operator QColor() const { return toQColor(); }

    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

namespace palette {

inline constexpr Rgba white{1, 1, 1, 1};
inline constexpr Rgba black{0, 0, 0, 1};

inline constexpr Rgba deskInk = Rgba::bytes(23, 38, 27);
inline constexpr Rgba deskAccent = Rgba::bytes(57, 117, 39);
inline constexpr Rgba deskSprout = Rgba::bytes(176, 222, 137);
inline constexpr Rgba deskPaper = Rgba::bytes(242, 246, 236);
inline constexpr Rgba deskMuted = Rgba::bytes(81, 103, 77);

}  // namespace palette

}  // namespace pemblo
