/*
 * Rewrites the modifier glyphs of a label as Linux key names in one pass over the text. Key
 * sequences are parsed from that same rewritten text, so the label a user reads and the keys it
 * stands for can't drift apart.
 */
#include "main/common/ShortcutText.h"

#include <QStringList>

namespace pemblo {

namespace {
constexpr char16_t control = u'⌃';
constexpr char16_t option = u'⌥';
constexpr char16_t shift = u'⇧';
constexpr char16_t command = u'⌘';

bool isModifier(QChar c) {
    const char16_t u = c.unicode();
    return u == control || u == option || u == shift || u == command;
}
}  // namespace

QString displayShortcut(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size();) {
        if (!isModifier(text[i])) {
            out += text[i++];
            continue;
        }
        bool ctrl = false, alt = false, shiftKey = false;
        // The whole run is read into flags before a name is written, so glyph order and repeats
        // don't matter: "⌃⌘S" and "⌘S" both give "Ctrl+S".
        for (; i < text.size() && isModifier(text[i]); ++i) {
            const char16_t u = text[i].unicode();
            ctrl |= u == control || u == command;
            alt |= u == option;
            shiftKey |= u == shift;
        }
        QStringList names;
        if (ctrl) names << QStringLiteral("Ctrl");
        if (alt) names << QStringLiteral("Alt");
        if (shiftKey) names << QStringLiteral("Shift");
        out += names.join(QLatin1Char('+'));
        // A run that ends the text gets no trailing plus: "⌃⌥" gives "Ctrl+Alt".
        if (i < text.size()) out += QLatin1Char('+');
    }
    return out;
}

QKeySequence shortcutKeys(const QString& label) {
    return QKeySequence::fromString(displayShortcut(label), QKeySequence::PortableText);
}

}  // namespace pemblo
