/*
 * Wraps one enumerator and converts to and from it implicitly, so a preset can be passed, compared
 * and switched on like a plain enum while its texts, format and scale are worked out on demand.
 */
#pragma once
// Format and scale with which the editor exports a screenshot.

#include "main/library/QualityPreset.h"
#include "main/library/StillFormat.h"
#include "main/library/StillScale.h"

#include <QString>

#include <array>
#include <optional>

namespace pemblo {

class ScreenshotExportPreset {
public:
    enum Value { original, balanced, compact };

    constexpr ScreenshotExportPreset(Value v) : value_(v) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    // A preset added to the enum must be added here too, because fromRawValue finds only what this
    // list holds.
    static constexpr std::array<ScreenshotExportPreset, 3> allCases() { return {original, balanced, compact}; }

    static std::optional<ScreenshotExportPreset> fromRawValue(const QString& raw);
    QString rawValue() const;
    QString title() const;
    // "PNG / 100%": composed, not localised.
    QString technicalSummary() const;
    QString label() const { return presetLabel(title(), technicalSummary()); }
    StillFormat format() const;
    StillScale scale() const;

private:
    Value value_;
};

}  // namespace pemblo
