/*
 * Converts mark colours to and from QColor and gives them a label. fromColor() packs rounded
 * components into 24 bits and stores the opacity as given; qColor() unpacks them and clamps the
 * opacity at that point.
 */
#include "main/marks/MarkColor.h"

#include "main/common/Localization.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace pemblo {

namespace {

// Built once (thread-safe static initialisation), read-only afterwards.
const QHash<std::uint32_t, const char*>& names() {
    static const QHash<std::uint32_t, const char*> table{
        {0xF74557, "珊瑚红"}, {0xFFBA2B, "琥珀黄"}, {0x3B85FF, "蓝色"},
        {0x2EBF73, "绿色"},   {0xFFFFFF, "白色"},   {0x000000, "黑色"},
    };
    return table;
}

std::uint32_t component(double value) {
    // Clamping before the cast keeps out-of-range components from spilling into neighbouring bits:
    // 0.5 gives 127.5 and so 128, while 1.2 gives 306 and so 255.
    return static_cast<std::uint32_t>(std::clamp(std::round(value * 255), 0.0, 255.0));
}

}  // namespace

const std::array<MarkColor, 6>& MarkColor::allCases() {
    static constexpr std::array<MarkColor, 6> all{coral, amber, blue, green, white, black};
    return all;
}

std::optional<MarkColor> MarkColor::fromColor(const QColor& color, double opacity) {
    if (!color.isValid()) return std::nullopt;
    // Extended RGB keeps components outside 0...1; a colour in any other model converts to plain RGB.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    const std::uint32_t r = component(rgb.redF());
    const std::uint32_t g = component(rgb.greenF());
    const std::uint32_t b = component(rgb.blueF());
    // Multiplying by 65536 and 256 shifts red and green into bits 16 to 23 and 8 to 15.
    return MarkColor(r * 65536 + g * 256 + b, opacity);
}

QString MarkColor::title() const {
    const auto it = names().constFind(rgb_);
    if (it != names().constEnd()) return L(*it);
    // Padding to six digits keeps leading zeros, so 0x00ff7f reads "#00FF7F".
    return QStringLiteral("#%1").arg(rgb_, 6, 16, QLatin1Char('0')).toUpper();
}

QColor MarkColor::qColor() const {
    return QColor::fromRgbF(static_cast<float>((rgb_ >> 16) / 255.0), static_cast<float>(((rgb_ >> 8) & 0xFF) / 255.0),
                            static_cast<float>((rgb_ & 0xFF) / 255.0),
                            static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
}

}  // namespace pemblo
