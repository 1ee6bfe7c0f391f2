#pragma once
// What the editor needs of the output library, as replaceable functions: the real library by
// default, a fake one in tests. `encode` and `writeImage` run on worker threads.

#include "main/library/StillFormat.h"
#include "main/library/StillScale.h"
#include "platform/core/Expected.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace pemblo {

struct EditorOutputs {
    std::function<Expected<QString>()> imageFolder;
    // A new file name for the prefix and extension; checks nothing on disk.
    std::function<QString(const QString& prefix, const QString& extension)> filename;
    using Encode = std::function<Expected<QByteArray>(const QImage&, StillFormat, StillScale)>;
    Encode encode;
    std::function<Expected<void>(const QByteArray& data, const QString& path, bool replace)> writeImage;
    std::function<QString(const QString& folder)> imageFolderName;

    // The output library itself.
    static EditorOutputs library();
};

}  // namespace pemblo
