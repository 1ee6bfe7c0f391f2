#pragma once
// Where results go and how an image becomes bytes: the works folder and the image folder,
// generated names, writes that never replace a file unless asked to, placing movies, the
// recent-works list, PNG/JPEG encoding and the pasteboard. No state of its own: what
// persists lives in two preference keys and in the file system. Paths are absolute local
// paths.
//
// Hidden temporary files (".orvane-" + upper-case UUID) lie in the target's own folder, so
// listings never show them.

#include "main/library/OutputItem.h"
#include "main/library/StillFormat.h"
#include "main/library/StillScale.h"
#include "platform/core/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace pemblo {

class OutputLibrary {
public:
    // Preference keys owned here.
    static QString imageSaveDirectoryKey() { return QStringLiteral("imageSaveDirectory"); }
    static QString recentSavedImagePathsKey() { return QStringLiteral("recentSavedImagePaths"); }
    // Most entries the stored recent list keeps.
    static constexpr int recentLimit = 32;

    // The works folder, "Pemblo/作品" in the user's data directory, created when missing.
    static Expected<QString> folder();
    // The image folder: the Desktop (no setting), the works folder ("library") or the stored
    // path, which is not created here. A stored path that names something other than a folder
    // (a file) is passed over for the Desktop, and imageFolderProblem() says why.
    static Expected<QString> imageFolder();
    // Why the stored image folder is not used; empty when it is (or none is stored).
    static QString imageFolderProblem();
    // Stores the image-folder setting; absent removes it (the Desktop again).
    static void setImageFolder(const std::optional<QString>& path);
    // The folder's user-facing name.
    static QString imageFolderName(const QString& folderPath);

    // Puts the path at the front of the stored recent list, without duplicates, keeping 32.
    // The error, with the system's reason, when the list cannot be stored (a read-only
    // configuration folder).
    static std::optional<Error> recordImage(const QString& path);
    // The works folder's entries and the recorded files that still exist, each once, newest
    // first. Never fails; what cannot be read is left out.
    static QList<OutputItem> recent();
    // The folder's images and movies (not hidden, not recursive), newest first.
    static Expected<QList<OutputItem>> entries(const QString& folderPath);
    // The item for a path, when it is an existing regular file with an image or movie
    // extension.
    static std::optional<OutputItem> item(const QString& path);
    // Stable: items of equal date keep their order.
    static void sortNewestFirst(QList<OutputItem>& items);

    // "<prefix> yyyy-MM-dd HH.mm.ss XXXX.<ext>" with four upper-case hex digits of a UUID.
    static QString filename(const QString& prefix, const QString& extension);
    static QString filename(const QString& prefix, const QString& extension, const QDateTime& moment);
    // A fresh UUID in upper case with hyphens (36 characters).
    static QString uuidString();

    // replace = true: atomically replaces an existing file (only after the user confirmed).
    // replace = false: writes a hidden file and moves it to the target, which fails when the
    // target exists; the existing file stays untouched and no hidden file remains.
    static Expected<void> writeImage(const QByteArray& data, const QString& path, bool replace);
    // PNG, or JPEG at quality 0.95, of the image at the given scale.
    static Expected<QByteArray> encode(const QImage& image, StillFormat format, StillScale scale);
    // The image as PNG on the general pasteboard; checked after writing.
    static Expected<void> copy(const QImage& image);
    // A modal save dialog in the works folder for one MIME type; absent when cancelled.
    static Expected<std::optional<QString>> location(const QString& name, const QString& mimeType,
                                                     const std::optional<QString>& message);
    // Moves a finished movie to its destination; an existing destination is replaced through
    // a hidden copy, and the source is removed afterwards.
    static Expected<void> placeMovie(const QString& source, const QString& destination);
};

}  // namespace pemblo
