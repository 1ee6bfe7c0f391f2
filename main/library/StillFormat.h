#pragma once
// File format of a still image.

#include <QString>

#include <array>
#include <optional>

namespace pemblo {

class StillFormat {
public:
    enum Value { png, jpeg };

    constexpr StillFormat(Value v) : value_(v) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    static constexpr std::array<StillFormat, 2> allCases() { return {png, jpeg}; }

    // Exact, case-sensitive match of the raw value ("png", "jpeg"); absent otherwise.
    static std::optional<StillFormat> fromRawValue(const QString& raw);
    QString rawValue() const;
    // File extension without the dot: "png", "jpg".
    QString ext() const;
    // Content type: "image/png", "image/jpeg".
    QString type() const;
    // The name shown as it stands: "PNG", "JPEG".
    QString name() const;

private:
    Value value_;
};

}  // namespace pemblo
