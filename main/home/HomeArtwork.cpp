#include "main/home/HomeArtwork.h"

#include "main/common/PixelCache.h"

#include <QCryptographicHash>
#include <QFile>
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

QByteArray HomeArtwork::identity(const QString& file) {
    // Built-in pictures are part of the executable, whose build the cache tells apart already.
    if (file.startsWith(QStringLiteral(":/"))) return file.toUtf8();
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(source.readAll(), QCryptographicHash::Sha256).toHex() + ' ' +
           QFileInfo(file).suffix().toLower().toUtf8();
}

QImage HomeArtwork::read(const QString& file, QImage::Format format) {
    const auto decode = [&] {
        QImageReader reader(file);
        fixFormat(reader, file);
        QImage image = reader.read();
        return format == QImage::Format_Invalid || image.isNull() ? image : image.convertToFormat(format);
    };
    if (!PixelCache::inUse()) return decode();
    // Decoded once: later starts read the pixels kept for the same bytes.
    const QByteArray id = identity(file);
    if (id.isEmpty()) return {};
    const QByteArray key = "HomeArtwork " + QByteArray::number(static_cast<int>(format)) + ' ' + id;
    if (QImage kept = PixelCache::read(key); !kept.isNull()) return kept;
    QImage image = decode();
    PixelCache::keep(key, image);
    return image;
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
