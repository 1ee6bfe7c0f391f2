#include "main/common/CacheFolder.h"

#include <QDir>

namespace pemblo {

QString pembloCacheFolder() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir(cache).filePath(QStringLiteral("pemblo"));
}

}  // namespace pemblo
