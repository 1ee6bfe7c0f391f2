#pragma once
// L: every user-visible text set from code goes through it. The key is the Simplified Chinese
// text; a translation comes from the default string table, and the key itself is shown when
// the table has no entry. Any thread.

#include <QString>

namespace pemblo {

QString L(const QString& text);
inline QString L(const char* utf8) { return L(QString::fromUtf8(utf8)); }

}  // namespace pemblo
