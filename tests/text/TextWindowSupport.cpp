/*
 * Polls a condition while Qt's event loop runs, and hands a workbook to a Python script to get its
 * cells back as text.
 */
#include "TextWindowSupport.h"

#include "ArchiveSupport.h"
#include "tests/WorkbookDialog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        // The condition is tested before the deadline, so it runs at least once, even with `ms` at
        // 0.
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString workbookCells(const QString& path) {
    const QString script = pemblo::test::workbookCellsScript();
    const auto [code, out] = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    return code == 0 ? out.trimmed() : QStringLiteral("error: ") + out;
}
