/*
 * Gives each recording quality its stored key, its texts and its encoding numbers. dimensions()
 * fits a region into the size limits, and bitrate() derives a rate from the pixel size it is
 * handed, so it does no scaling of its own.
 */
#include "main/library/VideoQuality.h"

#include "main/common/Localization.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pemblo {

std::optional<VideoQuality> VideoQuality::fromRawValue(const QString& raw) {
    for (VideoQuality q : allCases())
        if (q.rawValue() == raw) return q;
    return std::nullopt;
}

QString VideoQuality::rawValue() const {
    switch (value_) {
        case original: return QStringLiteral("original");
        case balanced: return QStringLiteral("balanced");
        case compact: return QStringLiteral("compact");
    }
    return {};
}

QString VideoQuality::title() const {
    switch (value_) {
        case original: return L("清晰优先");
        case balanced: return L("均衡");
        case compact: return L("体积优先");
    }
    return {};
}

// These texts repeat the caps in dimensions() and the rates in fps(); change them together.
QString VideoQuality::technicalSummary() const {
    switch (value_) {
        case original: return L("最高 4K / 30 fps");
        case balanced: return L("长边 ≤ 1920 px / 30 fps");
        case compact: return L("长边 ≤ 1280 px / 24 fps");
    }
    return {};
}

int VideoQuality::fps() const { return value_ == compact ? 24 : 30; }

std::pair<std::int64_t, std::int64_t> VideoQuality::dimensions(std::int64_t width, std::int64_t height) const {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    const double longSide = std::max(w, h);
    const double shortSide = std::min(w, h);
    const double cap = value_ == original ? 3840.0 : value_ == balanced ? 1920.0 : 1280.0;
    // The limit of 1 keeps small regions from being enlarged. For `balanced`, 2560 x 1440 gets
    // 0.75 and becomes 1920 x 1080.
    double s = std::min(cap / longSide, 1.0);
    // The stricter limit wins: 2880 x 2880 passes the long side cap, but 2160 / 2880 scales it to
    // 2160 x 2160.
    if (value_ == original) s = std::min(2160.0 / shortSide, s);
    const auto side = [s](double v) {
        const double scaled = v * s;
        // Out-of-domain sizes saturate rather than overflow.
        std::int64_t t;
        // Only NaN differs from itself. Casting NaN or an out-of-range double to an integer is
        // undefined, so these cases are settled before the cast.
        if (!(scaled == scaled))
            t = 0;
        else if (scaled >= 9.2e18)
            t = std::numeric_limits<std::int64_t>::max();
        else if (scaled <= -9.2e18)
            t = std::numeric_limits<std::int64_t>::min();
        else
            t = static_cast<std::int64_t>(scaled);
        // Integer division drops the odd pixel: 767 becomes 766, and 1 becomes 0, which the next
        // line raises to 2.
        t = t / 2 * 2;
        return t < 3 ? std::int64_t{2} : t;
    };
    return {side(w), side(h)};
}

std::int64_t VideoQuality::bitrate(std::int64_t width, std::int64_t height) const {
    const std::int64_t factor = value_ == original ? 8 : value_ == balanced ? 5 : 3;
    const std::int64_t cap = value_ == original ? 58'000'000 : 22'000'000;
    constexpr std::int64_t floor = 1'500'000;
    std::int64_t v;
    // The factor is positive, so the signs of the two sides alone decide which way an overflowing
    // product saturates.
    if (__builtin_mul_overflow(width, height, &v) || __builtin_mul_overflow(v, factor, &v))
        v = ((width < 0) != (height < 0)) ? std::numeric_limits<std::int64_t>::min()
                                          : std::numeric_limits<std::int64_t>::max();
    // `compact` at 640 x 480 yields 921,600 and is raised to 1,500,000; `original` at 3840 x 2160
    // yields 66,355,200 and is cut to 58,000,000.
    if (v < floor) return floor;
    return std::min(v, cap);
}

}  // namespace pemblo
