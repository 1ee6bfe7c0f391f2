/*
 * Turns each preset into its stored key, its localised title and the still format and scale it
 * stands for. The summary is composed from that format and scale, so a change to either shows up
 * in the text as well.
 */
#include "main/library/ScreenshotExportPreset.h"

#include "main/common/Localization.h"

namespace pemblo {

std::optional<ScreenshotExportPreset> ScreenshotExportPreset::fromRawValue(const QString& raw) {
    // Searching through rawValue() keeps reading and writing in step; an unknown or differently
    // cased string gives no preset.
    for (ScreenshotExportPreset p : allCases())
        if (p.rawValue() == raw) return p;
    return std::nullopt;
}

QString ScreenshotExportPreset::rawValue() const {
    switch (value_) {
        case original: return QStringLiteral("original");
        case balanced: return QStringLiteral("balanced");
        case compact: return QStringLiteral("compact");
    }
    return {};
}

QString ScreenshotExportPreset::title() const {
    switch (value_) {
        case original: return L("原始像素");
        case balanced: return L("均衡");
        case compact: return L("体积优先");
    }
    return {};
}

QString ScreenshotExportPreset::technicalSummary() const {
    // For `compact` this gives "JPEG / 50%", for `balanced` "PNG / 75%".
    return format().name() + QStringLiteral(" / ") + QString::number(scale().rawValue()) + QStringLiteral("%");
}

// JPEG is lossy and has no alpha channel, so transparency survives only in the two PNG presets.
StillFormat ScreenshotExportPreset::format() const { return value_ == compact ? StillFormat::jpeg : StillFormat::png; }

StillScale ScreenshotExportPreset::scale() const {
    switch (value_) {
        case original: return StillScale::full;
        case balanced: return StillScale::medium;
        case compact: return StillScale::half;
    }
    return StillScale::full;
}

}  // namespace pemblo
