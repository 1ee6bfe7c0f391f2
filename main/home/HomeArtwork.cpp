#include "main/home/HomeArtwork.h"

#include <QFileInfo>
#include <QImageReader>

#include <mutex>

namespace pemblo {

namespace {
std::mutex rootLock;
QString overridden;
}  // namespace

QString HomeArtwork::root() {
    const std::lock_guard lock(rootLock);
    return overridden.isEmpty() ? QStringLiteral(":/images") : overridden;
}

namespace {

// Reads in the format the suffix names: probing the contents would load every image plug-in.
void fixFormat(QImageReader& reader, const QString& file) {
    reader.setFormat(QFileInfo(file).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
}

}  // namespace

QImage HomeArtwork::read(const QString& file) {
    QImageReader reader(file);
    fixFormat(reader, file);
    return reader.read();
}

QSize HomeArtwork::size(const QString& file) {
    QImageReader reader(file);
    fixFormat(reader, file);
    return reader.size();
}

void HomeArtwork::overrideRoot(const QString& folder) {
    const std::lock_guard lock(rootLock);
    overridden = folder;
}

}  // namespace pemblo
