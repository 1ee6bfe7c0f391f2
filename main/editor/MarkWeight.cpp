/*
 * Matches raw values by exact comparison against the three cases, so 2.5 gives thin while 2.6
 * gives none, and supplies each weight's localized title.
 */
#include "main/editor/MarkWeight.h"

#include "main/common/Localization.h"

namespace pemblo {

std::optional<MarkWeight> MarkWeight::fromRawValue(double raw) {
    for (MarkWeight w : allCases())
        if (w.rawValue() == raw) return w;
    return std::nullopt;
}

QString MarkWeight::title() const {
    switch (value_) {
        case thin: return L("细");
        case medium: return L("中");
        case thick: return L("粗");
    }
    return {};
}

}  // namespace pemblo
