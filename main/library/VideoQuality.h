#pragma once
// Recording quality: output size, frame rate and bit rate.

#include "main/library/QualityPreset.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace pemblo {

class VideoQuality {
public:
    enum Value { original, balanced, compact };

    constexpr VideoQuality(Value v) : value_(v) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    static constexpr std::array<VideoQuality, 3> allCases() { return {original, balanced, compact}; }

    static std::optional<VideoQuality> fromRawValue(const QString& raw);
    QString rawValue() const;
    QString title() const;
    QString technicalSummary() const;
    QString label() const { return presetLabel(title(), technicalSummary()); }
    int fps() const;

    // Output pixel size of a recorded region of the given pixel size: long side capped (and
    // for `original` the short side at 2160) with one factor, sides even, at least 2.
    std::pair<std::int64_t, std::int64_t> dimensions(std::int64_t width, std::int64_t height) const;
    // Average bit rate for an output of the given size: width x height x factor, clamped to
    // [1,500,000, cap].
    std::int64_t bitrate(std::int64_t width, std::int64_t height) const;

private:
    Value value_;
};

}  // namespace pemblo
