#pragma once
// Shared by the tests that export a workbook as a user does: a shell script that drives the
// desktop's save dialog from outside (waits for it, types a full path, confirms), and a
// Python script that prints the cells of the workbook's sheet as JSON rows, read by openpyxl.

#include <QString>

namespace pemblo::test {

inline QString saveDialogDriver(const QString& path) {
    return QStringLiteral(R"(
set -e
id=$(xdotool search --sync --onlyvisible --name '^Save As$' | head -1)
xdotool windowactivate --sync "$id" || true
sleep 0.3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 '%1'
xdotool key Return
)").arg(path);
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
