/*
 * Turns a date into text through ICU: the skeleton becomes the locale's best pattern, and a
 * formatter opened with that pattern and the date's zone writes the text. An invalid date, an
 * empty skeleton or an ICU failure gives an empty string.
 */
#include "platform/core/LocalDate.h"

#include <QTimeZone>

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace pemblo {

namespace {

// unique_ptr skips its deleter for null, so a failed open closes nothing.
struct CloseGenerator {
    void operator()(UDateTimePatternGenerator* g) const { udatpg_close(g); }
};
struct CloseFormat {
    void operator()(UDateFormat* f) const { udat_close(f); }
};

// Borrows the string's own buffer: the QString must outlive the pointer and stay unchanged.
const UChar* utf16(const QString& s) { return reinterpret_cast<const UChar*>(s.utf16()); }

}  // namespace

QString LocalDate::format(const QDateTime& date, const QString& skeleton, const QLocale& locale) {
    if (!date.isValid() || skeleton.isEmpty()) return {};
    // QLocale names ("zh_CN", "C") are ICU locale ids as they stand.
    const QByteArray id = locale.name().toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, CloseGenerator> generator(udatpg_open(id.constData(), &status));
    if (U_FAILURE(status)) return {};
    std::vector<UChar> pattern(64);
    int32_t length = udatpg_getBestPattern(generator.get(), utf16(skeleton), static_cast<int32_t>(skeleton.size()),
                                           pattern.data(), static_cast<int32_t>(pattern.size()), &status);
    // On overflow ICU returns the length it needs without the terminator, so 80 makes a buffer of
    // 81. The status is reset first because ICU functions do nothing when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        pattern.resize(static_cast<size_t>(length) + 1);
        length = udatpg_getBestPattern(generator.get(), utf16(skeleton), static_cast<int32_t>(skeleton.size()),
                                       pattern.data(), static_cast<int32_t>(pattern.size()), &status);
    }
    if (U_FAILURE(status)) return {};
    // Local time is ICU's own default zone (the system's); others by their id.
    const QString zone = date.timeSpec() == Qt::LocalTime ? QString() : QString::fromUtf8(date.timeZone().id());
    std::unique_ptr<UDateFormat, CloseFormat> formatter(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, id.constData(), zone.isEmpty() ? nullptr : utf16(zone),
                  zone.isEmpty() ? 0 : static_cast<int32_t>(zone.size()), pattern.data(), length, &status));
    if (U_FAILURE(status)) return {};
    // Both sides count milliseconds from the UTC epoch; the zone affects the formatter alone.
    const auto when = static_cast<UDate>(date.toMSecsSinceEpoch());
    std::vector<UChar> out(64);
    int32_t written =
        udat_format(formatter.get(), when, out.data(), static_cast<int32_t>(out.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(static_cast<size_t>(written) + 1);
        written = udat_format(formatter.get(), when, out.data(), static_cast<int32_t>(out.size()), nullptr, &status);
    }
    if (U_FAILURE(status)) return {};
    // The length leaves out the terminator, and QString copies the units before the buffer goes.
    return QString(reinterpret_cast<const QChar*>(out.data()), written);
}

}  // namespace pemblo
