#pragma once
// Reading an image file the user opened: the first image of the file at full size, turned
// upright by its EXIF orientation. Any thread.

#include <QImage>
#include <QString>

#include <optional>

namespace pemblo {

class ImageFile {
public:
    // The most memory one decoded image may take; larger images are refused.
    static constexpr int allocationLimitMegabytes = 1024;

    // Absent when the file cannot be read as an image (missing, a folder, not an image,
    // truncated, or larger than the limit).
    static std::optional<QImage> read(const QString& path);
    // The editor's label for the file: its name without the last extension.
    static QString label(const QString& path);
};

}  // namespace pemblo
