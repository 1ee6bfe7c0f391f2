#include "main/shell/AppInfo.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace pemblo {

void applyAppInfo() {
    QCoreApplication::setApplicationName(QStringLiteral("Pemblo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pemblo"));
    // No display name: Qt would append it to every window title.
    QGuiApplication::setDesktopFileName(QStringLiteral("pemblo"));
}

bool loadQtTranslations() {
    // The application speaks Chinese whatever the locale, so Qt's own dialogs and buttons do
    // too. Without the translations installed they stay in English.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace pemblo
