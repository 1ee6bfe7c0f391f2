#include "main/editor/ImageFile.h"

#include <QFileInfo>
#include <QImageReader>

namespace pemblo {

std::optional<QImage> ImageFile::read(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMegabytes);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    // A truncated file decodes to an image with missing rows; the reader says so only
    // through its error.
    if (reader.error() != QImageReader::UnknownError) return std::nullopt;
    return image;
}

QString ImageFile::label(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

}  // namespace pemblo
