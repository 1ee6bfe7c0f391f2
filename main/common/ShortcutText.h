#pragma once
// Shortcut labels as Linux users read them. The labels the application keeps (a capture
// mode's shortcut "⌃⌥1", the hot-key warning's "⌃⌥1–4", a hint such as "⇧⌘S") are written
// with modifier glyphs; every view shows them through this one helper: "Ctrl+Alt+1",
// "Ctrl+Alt+1–4", "Ctrl+Shift+S". The Command key is Ctrl here.

#include <QKeySequence>
#include <QString>

namespace pemblo {

// Every run of modifier glyphs in the text becomes "Ctrl+Alt+Shift+" (those present, in
// this order); everything else stays as it is.
QString displayShortcut(const QString& text);
// The key sequence of a single label ("⌃⌥1" gives Ctrl+Alt+1).
QKeySequence shortcutKeys(const QString& label);

}  // namespace pemblo
