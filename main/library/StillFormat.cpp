/*
 * Derives the strings of a still format from a single test for PNG, with JPEG as the other branch,
 * so a third enumerator would come out as JPEG until these tests are extended.
 */
#include "main/library/StillFormat.h"

namespace pemblo {

std::optional<StillFormat> StillFormat::fromRawValue(const QString& raw) {
    for (StillFormat f : allCases())
        if (f.rawValue() == raw) return f;
    return std::nullopt;
}

QString StillFormat::rawValue() const { return value_ == png ? QStringLiteral("png") : QStringLiteral("jpeg"); }

// "jpg" is not a raw value: fromRawValue accepts "jpeg" only.
QString StillFormat::ext() const { return value_ == png ? QStringLiteral("png") : QStringLiteral("jpg"); }

QString StillFormat::type() const { return value_ == png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"); }

QString StillFormat::name() const { return value_ == png ? QStringLiteral("PNG") : QStringLiteral("JPEG"); }

}  // namespace pemblo
