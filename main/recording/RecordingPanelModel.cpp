/*
 * Holds the panel's state and emits changed on every assignment, even of an equal value.
 */
#include "main/recording/RecordingPanelModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pemblo {

void RecordingPanelModel::setMarking(bool marking) {
    marking_ = marking;
    Q_EMIT changed();
}

void RecordingPanelModel::setElapsed(const QString& elapsed) {
    elapsed_ = elapsed;
    Q_EMIT changed();
}

QString RecordingPanelModel::elapsedText(double seconds) {
    // Negative times count as 0 and fractions are dropped: 75.9 becomes 75, shown as 01:15.
    const auto s = static_cast<std::int64_t>(std::max(0.0, std::floor(seconds)));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace pemblo
