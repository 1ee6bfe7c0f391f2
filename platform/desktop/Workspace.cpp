/*
 * Hands URLs to the desktop. open() uses Qt's handler for the URL, while
 * activateFileViewerSelecting() first asks a file manager over D-Bus to show the items and, when
 * that gets no proper reply, falls back to open() for the first URL only.
 */
#include "platform/desktop/Workspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace pemblo {

bool Workspace::open(const QUrl& url) {
    if (!url.isValid()) return false;
    return QDesktopServices::openUrl(url);
}

bool Workspace::activateFileViewerSelecting(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (bus.isConnected() && bus.interface()) {
        const auto registered = bus.interface()->isServiceRegistered(service);
        // A service that is not running yet counts too, since the bus can start it for the call.
        const auto activatable = bus.interface()->activatableServiceNames();
        if ((registered.isValid() && registered.value()) ||
            (activatable.isValid() && activatable.value().contains(service))) {
            QStringList uris;
            for (const QUrl& url : urls) uris << url.toString(QUrl::FullyEncoded);
            QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                               service, QStringLiteral("ShowItems"));
            call << uris << QString();
            // Blocks the caller for up to 5 s; an error or a timeout leads to the fallback below.
            const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
            if (reply.type() == QDBusMessage::ReplyMessage) return true;
        }
    }
    const QUrl& first = urls.front();
    if (!first.isLocalFile()) return open(first);
    // Opens the containing folder: for /a/b.txt that is /a.
    return open(QUrl::fromLocalFile(QFileInfo(first.toLocalFile()).absolutePath()));
}

}  // namespace pemblo
