#pragma once
// Shared by the tests that export a workbook as a user does: a shell script that drives the
// desktop's file dialog from outside (waits for it, types a full path, confirms), and a
// Python script that prints the cells of the workbook's sheet as JSON rows, read by openpyxl.

#include <QString>

namespace pemblo::test {

// The stock dialog is titled in Chinese where the application loaded Qt's translations.
inline QString saveDialogDriver(const QString& path, const QString& title = QStringLiteral("^(另存为|Save As)$")) {
    // Keys are sent once the dialog holds the focus, and again while it stays open: on a busy
    // machine a first round can reach it before its name field takes keys.
    return QStringLiteral(R"sh(
set -e
id=$(xdotool search --sync --onlyvisible --name '%2' | head -1)
for round in 1 2 3; do
  xdotool windowactivate --sync "$id" 2>/dev/null || true
  for i in $(seq 200); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$id" ] && break; sleep 0.05; done
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 10 '%1'
  xdotool key Return
  for i in $(seq 200); do xdotool search --onlyvisible --name '%2' >/dev/null 2>&1 || exit 0; sleep 0.05; done
done
exit 1
)sh")
        .arg(path, title);
}

// Run as: python3 -c <script> <workbook path>
inline QString workbookCellsScript() {
    return QStringLiteral(R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Table"]
print(json.dumps([[c.value for c in row] for row in ws.iter_rows()], ensure_ascii=False))
)");
}

}  // namespace pemblo::test
