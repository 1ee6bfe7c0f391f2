/*
 * Derives an item's display title and its movie flag from the URL's path text, without reading the
 * file.
 */
#include "main/library/OutputItem.h"

#include <QFileInfo>

namespace pemblo {

// completeBaseName() cuts at the last dot only, so "a.b.png" gives "a.b".
QString OutputItem::title() const { return QFileInfo(url.path()).completeBaseName(); }

bool OutputItem::isVideo() const { return QFileInfo(url.path()).suffix().toLower() == QLatin1String("mp4"); }

QDateTime OutputItem::distantPast() {
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return past;
}

}  // namespace pemblo
