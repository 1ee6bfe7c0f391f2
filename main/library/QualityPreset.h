#pragma once
// What the generic preset pickers and menus need of a preset.

#include <QString>

#include <concepts>

namespace pemblo {

template <class T>
concept QualityPreset = requires(const T preset, const QString raw) {
    { T::allCases() };
    { T::fromRawValue(raw) };
    { preset.rawValue() } -> std::convertible_to<QString>;
    { preset.title() } -> std::convertible_to<QString>;
    { preset.specification() } -> std::convertible_to<QString>;
    { preset == preset } -> std::convertible_to<bool>;
};

// title · specification (space, U+00B7, space).
inline QString presetLabel(const QString& title, const QString& specification) {
    return title + QString::fromUtf8(" · ") + specification;
}

template <QualityPreset T>
QString label(const T& preset) {
    return presetLabel(preset.title(), preset.specification());
}

}  // namespace pemblo
