#include "main/shell/AppInfo.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace pemblo {

void applyAppInfo() {
    QCoreApplication::setApplicationName(QStringLiteral("Pemblo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pemblo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Pemblo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pemblo"));
}

}  // namespace pemblo
