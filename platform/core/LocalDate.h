#pragma once
// Dates written the way the user's locale writes them, from the fields wanted (an ICU date
// skeleton such as "MMMdjmm": abbreviated month, day, hour in the locale's own cycle with its
// day-period marker where it uses one, minutes). The locale chooses order, separators and words.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace pemblo {

class LocalDate {
public:
    LocalDate() = delete;

    // `date` in its own time zone; an invalid date or skeleton gives an empty text.
    static QString format(const QDateTime& date, const QString& skeleton, const QLocale& locale = QLocale());
};

}  // namespace pemblo
