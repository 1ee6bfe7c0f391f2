/*
 * Makes a file name fit for display by walking its code points, swapping the hidden ones for a
 * printed code, and only then eliding the result to a pixel width.
 */
#include "main/library/DisplayName.h"

#include <QList>

namespace pemblo {

namespace {
bool hidden(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;  // control characters
    switch (c) {
        case 0x061C:  // Arabic letter mark
        case 0x200E:
        case 0x200F:  // left-to-right, right-to-left marks
        case 0x2028:
        case 0x2029:  // line and paragraph separators
            return true;
        default: break;
    }
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);  // embeddings, overrides, isolates
}
}  // namespace

QString visibleName(const QString& name) {
    QString out;
    out.reserve(name.size());
    // Whole code points are needed here: a character outside the 16-bit range is two units in a
    // QString and would be torn apart.
    for (const uint code : name.toUcs4()) {
        const char32_t c = code;
        // The code is padded to four hex digits, so a line feed becomes "<U+000A>".
        if (hidden(c))
            out += QStringLiteral("<U+%1>").arg(code, 4, 16, QLatin1Char('0')).toUpper();
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString shownName(const QString& name, const QFontMetrics& metrics, int width) {
    return metrics.elidedText(visibleName(name), Qt::ElideMiddle, width);
}

}  // namespace pemblo
