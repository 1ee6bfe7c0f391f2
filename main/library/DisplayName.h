#pragma once
// How the name of a file is shown in menus and lists. Control characters and the characters
// that change the direction of text (U+202E and its kind) are shown as visible codes
// ("<U+202E>"), so a name cannot reorder how it reads; a long name is shortened in the middle,
// so its start and its end stay visible.

#include <QFontMetrics>
#include <QString>

namespace pemblo {

// The name with every such character replaced by its code.
QString visibleName(const QString& name);
// visibleName, elided in the middle to at most `width` pixels of `metrics`.
QString shownName(const QString& name, const QFontMetrics& metrics, int width);

}  // namespace pemblo
