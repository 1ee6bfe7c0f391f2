#include "TextWindowSupport.h"

#include "ArchiveSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString workbookCells(const QString& path) {
    const QString script = QStringLiteral(R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Table"]
print(json.dumps([[c.value for c in row] for row in ws.iter_rows()], ensure_ascii=False))
)");
    const auto [code, out] = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    return code == 0 ? out.trimmed() : QStringLiteral("error: ") + out;
}
