#pragma once
// The annotation tools, in the order the mark toolbar lists them.

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace pemblo {

class MarkTool {
public:
    enum Value { select, pen, arrow, box, highlight, text, mosaic };

    constexpr MarkTool(Value v) : value_(v) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    // A tool identifies itself in lists.
    constexpr MarkTool id() const { return *this; }

    static constexpr std::array<MarkTool, 7> allCases() { return {select, pen, arrow, box, highlight, text, mosaic}; }

    // Exactly the case names, case-sensitive; anything else is absent.
    static std::optional<MarkTool> fromRawValue(const QString& raw);
    QString rawValue() const;
    QString title() const;
    // Symbol name; the mosaic tool has none (whoever shows it draws its own glyph).
    std::optional<QString> icon() const;

private:
    Value value_;
};

inline std::size_t qHash(MarkTool tool, std::size_t seed = 0) { return static_cast<std::size_t>(tool.value()) ^ seed; }

}  // namespace pemblo
