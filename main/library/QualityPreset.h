#pragma once
// What the generic preset pickers and menus need of a preset.

#include <QString>

#include <concepts>

namespace pemblo {

template <class T>
concept QualityPreset = requires(const T preset, const QString raw) {
    {T::allCases()};
    {T::fromRawValue(raw)};
    { preset.rawValue() } -> std::convertible_to<QString>;
    { preset.title() } -> std::convertible_to<QString>;
    { preset.technicalSummary() } -> std::convertible_to<QString>;
    { preset == preset } -> std::convertible_to<bool>;
};

// The preset's name and its technical summary, joined by " · " (space, U+00B7, space).
inline QString presetLabel(const QString& title, const QString& summary) {
    return title + QString::fromUtf8(" · ") + summary;
}

template <QualityPreset T>
QString label(const T& preset) {
    return presetLabel(preset.title(), preset.technicalSummary());
}

}  // namespace pemblo
