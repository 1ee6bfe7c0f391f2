/*
 * Turns encoded images and finished movies into files, and lists those files again. Writes go
 * through a hidden sibling of the target, which is then renamed into place, so a half-written file
 * never carries the final name. The low-level helpers report 0 or an errno, and the public
 * functions turn that into an Expected whose text names the target. The recent list merges the
 * works folder with the paths recorded in the settings. Image data passes through encode() before
 * it is written or put on the pasteboard.
 */
#include "main/library/OutputLibrary.h"

#include "main/capture/CaptureFailure.h"
#include "main/capture/Localization.h"
#include "main/marks/DrawingHelpers.h"
#include "platform/core/SystemError.h"
#include "platform/desktop/Pasteboard.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pemblo {

namespace {

// Only the last path component goes into the text, in curly quotes: "/a/b.png" appears as “b.png”.
Error fileError(const QString& what, const QString& path, const QString& reason) {
    return Error::platform(what + QStringLiteral(" \u201C") + QFileInfo(path).fileName() +
                           QStringLiteral("\u201D: ") + reason);
}

// Same folder as the target means same file system, which a later rename needs to work in one
// step. A fresh UUID per call keeps parallel writes apart.
QString hiddenSibling(const QString& target, const QString& suffix = {}) {
    return QFileInfo(target).absoluteDir().filePath(QStringLiteral(".orvane-") +
                                                   OutputLibrary::uuidString() + suffix);
}

// The system's reason, as the end of an error text.
QString reason(int errnum) { return systemErrorText(errnum) + QStringLiteral("。"); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// 0, or the errno of the failed call. Interrupted calls are repeated.
int writeAll(int fd, const char* data, qint64 size) {
    // write() may take fewer bytes than offered, so the loop advances by what was really written.
    // Each call offers at most 1 MiB: 2.5 MiB needs at least three calls. Size 0 writes nothing
    // and succeeds.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<qint64>(size, 1 << 20)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

// Ends a file written through `fd`: synced (a full disk may only show here) and closed.
int finish(int fd, int error) {
    // The first error wins: after a failed write the sync is skipped, and a close error counts
    // only if nothing failed before. The descriptor is closed in every case. EINTR from close() is
    // no failure, and on Linux close() must not be repeated then.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
    return error;
}

// Writes `data` into a new file (none may exist under the name).
int writeNewFile(const QString& path, const QByteArray& data) {
    // O_EXCL makes an existing name fail with EEXIST instead of truncating that file. The process
    // umask narrows mode 0666.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    return finish(fd, writeAll(fd, data.constData(), data.size()));
}

// Copies a file into a new file (none may exist under the name).
int copyIntoNewFile(const QString& from, const QString& to) {
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = ::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        ::close(in);
        return error;
    }
    std::vector<char> buffer(1 << 20);
    int error = 0;
    // Read returns 0 at the end of the file, which leaves the loop with error still 0. A failed
    // read or write leaves it with its errno.
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if ((error = writeAll(out, buffer.data(), n)) != 0) break;
    }
    ::close(in);
    // finish() also runs after an error, so the descriptor is closed, but the partial copy stays
    // on disk. Removing it is the caller's job.
    return finish(out, error);
}

// Moves a file to a name that must be free; EXDEV when the two lie on different file systems.
int moveNoReplace(const QString& from, const QString& to) {
    // The kernel checks and renames in one step, so a file appearing at the last moment gives
    // EEXIST and is not replaced.
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only "flag not supported" and "no such call" lead to the fallback. EEXIST and EXDEV go back
    // to the caller, which treats them specially. link() also refuses an existing name, so the
    // fallback keeps the same promise.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that flag: a second name, then the first one goes.
    if (::link(native(from).constData(), native(to).constData()) != 0) return errno;
    ::unlink(native(from).constData());
    return 0;
}

// Works on the text alone: "/a/./b/../c.png" becomes "/a/c.png". Symbolic links are not resolved,
// so two routes to one file through a linked folder count as different paths.
QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Accepts the shapes in which settings may hand back a string list. Any other type reads as an
// empty list.
QStringList storedRecent(const QSettings& settings) {
    const QVariant value = settings.value(OutputLibrary::recentSavedImagePathsKey());
    switch (value.typeId()) {
    case QMetaType::QStringList:
    case QMetaType::QString:  // a one-element list reads back as a plain string
        return value.toStringList();
    case QMetaType::QVariantList: {
        QStringList out;
        for (const QVariant& v : value.toList()) {
            // One element that isn't text discards the whole list, not just that element.
            if (v.typeId() != QMetaType::QString) return {};
            out << v.toString();
        }
        return out;
    }
    default: return {};
    }
}

}  // namespace

// Safe to repeat: a folder that already exists is no error, so callers ask for it each time
// instead of keeping the path.
Expected<QString> OutputLibrary::folder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return Error::platform(L("找不到用户数据目录。"));
    const QString path = QDir(base).filePath(QStringLiteral("Pemblo/作品"));
    // With an error_code argument create_directories() reports failure here and doesn't throw file
    // system errors.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(native(path).toStdString()), ec);
    // Catches a path that exists but isn't a directory, even when the call above reported no error
    // for it.
    if (!ec && !QFileInfo(path).isDir()) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fileError(L("无法创建文件夹"), path, reason(ec.value()));
    return path;
}

Expected<QString> OutputLibrary::imageFolder() {
    const QVariant stored = QSettings().value(imageSaveDirectoryKey());
    // Only "library" or an absolute path name a folder; anything else (empty, relative, not
    // text) would make saves land in whatever the working directory is: the default then.
    if (stored.typeId() == QMetaType::QString) {
        const QString value = stored.toString();
        // The word is stored instead of a path, so the works folder is looked up, and created if
        // missing, at the time of use.
        if (value == QLatin1String("library")) return folder();
        if (QDir::isAbsolutePath(value)) return value;
    }
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty()) return Error::platform(L("找不到桌面文件夹。"));
    return desktop;
}

void OutputLibrary::setImageFolder(const std::optional<QString>& path) {
    QSettings settings;
    if (path) settings.setValue(imageSaveDirectoryKey(), *path);
    else settings.remove(imageSaveDirectoryKey());
}

QString OutputLibrary::imageFolderName(const QString& folderPath) {
    // cleanPath() drops a trailing slash, without which fileName() would be empty: "/a/b/" gives
    // "b". The root has no name even then and is shown as "/".
    const QString name = QFileInfo(QDir::cleanPath(folderPath)).fileName();
    return name.isEmpty() ? QDir::cleanPath(folderPath) : name;
}

void OutputLibrary::recordImage(const QString& path) {
    QSettings settings;
    QStringList list = storedRecent(settings);
    // Removing before prepending moves a known path to the front instead of listing it twice. The
    // comparison is exact text, and recent() normalizes later.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > recentLimit) list.removeLast();
    settings.setValue(recentSavedImagePathsKey(), list);
}

std::optional<OutputItem> OutputLibrary::item(const QString& path) {
    static const QSet<QString> accepted{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("mp4")};
    const QFileInfo info(path);
    // The name is tested first, so files of other types cost no file system call.
    if (!accepted.contains(info.suffix().toLower())) return std::nullopt;
    // The file itself must be a regular file: a link (to anywhere) is none.
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // A file without a readable time gets distantPast() and so sorts behind all dated files.
    const QDateTime modified = info.lastModified();
    return OutputItem{QUrl::fromLocalFile(path), modified.isValid() ? modified : OutputItem::distantPast()};
}

// The comparison must be strictly "later than": with equal dates counting as ordered, the sort's
// requirements would be broken.
void OutputLibrary::sortNewestFirst(QList<OutputItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const OutputItem& a, const OutputItem& b) { return a.date > b.date; });
}

Expected<QList<OutputItem>> OutputLibrary::entries(const QString& folderPath) {
    // The listing's own failure, with the system's reason.
    DIR* listing = ::opendir(native(folderPath).constData());
    if (!listing) return fileError(L("无法读取文件夹"), folderPath, reason(errno));
    ::closedir(listing);
    // QDir gives an empty list for an unreadable folder just as for an empty one, which is why
    // opendir() is tried first. Subfolders and special files in the listing are dropped by item().
    QDir dir(folderPath);
    QList<OutputItem> items;
    // Without QDir::Hidden, dot files (our temporary and staged files) are skipped.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (auto it = item(dir.filePath(name))) items << *it;
    }
    sortNewestFirst(items);
    return items;
}

// Folder errors are swallowed, so the recorded files still appear when the works folder can't be
// read.
QList<OutputItem> OutputLibrary::recent() {
    QList<OutputItem> items;
    QSet<QString> seen;
    if (auto works = folder()) {
        if (auto listed = entries(*works)) {
            items = *listed;
            // Filled before the recorded paths are looked at, so an image saved into the works
            // folder and also recorded appears once.
            for (const OutputItem& it : items) seen.insert(standardized(it.path()));
        }
    }
    for (const QString& path : storedRecent(QSettings())) {
        const QString clean = standardized(path);
        if (seen.contains(clean)) continue;
        // Marked as seen even if item() then rejects it, which saves a second file check for a
        // repeated path.
        seen.insert(clean);
        if (auto it = item(clean)) items << *it;
    }
    // The recorded files were appended after a sorted list, so the whole must be sorted again.
    sortNewestFirst(items);
    return items;
}

QString OutputLibrary::uuidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString OutputLibrary::filename(const QString& prefix, const QString& extension) {
    return filename(prefix, extension, QDateTime::currentDateTime());
}

QString OutputLibrary::filename(const QString& prefix, const QString& extension, const QDateTime& moment) {
    // The C locale keeps digits and layout the same for every user language. Dots separate the
    // time: 9:07:02 becomes "09.07.02".
    const QString stamp = QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    // Four hex digits allow 65,536 endings, so names from the same second rarely match but can.
    // writeImage() without replace then reports the existing name.
    return prefix + QLatin1Char(' ') + stamp + QLatin1Char(' ') + uuidString().left(4) + QLatin1Char('.') +
           extension;
}

// All three steps share one exit: after a successful rename the hidden name is gone and the final
// unlink finds nothing, after a failure it removes the leftover.
Expected<void> OutputLibrary::writeImage(const QByteArray& data, const QString& path, bool replace) {
    const QString temp = hiddenSibling(path);
    Expected<void> result;
    // The error names the target, since the hidden name would mean nothing to the user.
    if (const int error = writeNewFile(temp, data)) {
        result = fileError(L("无法写入文件"), path, reason(error));
    } else if (replace) {
        // rename(2) replaces the target in one step.
        if (::rename(native(temp).constData(), native(path).constData()) != 0)
            result = fileError(L("无法写入文件"), path, reason(errno));
    } else if (const int moved = moveNoReplace(temp, path)) {
        result = fileError(L("无法保存文件"), path, moved == EEXIST ? L("同名文件已存在。") : reason(moved));
    }
    ::unlink(native(temp).constData());
    return result;
}

// The full scale encodes the image as it is, without resampling. Other scales are first drawn into
// a new bitmap of the computed size.
Expected<QByteArray> OutputLibrary::encode(const QImage& image, StillFormat format, StillScale scale) {
    QImage source = image;
    if (scale != StillScale::full) {
        const auto [w, h] = scale.dimensions(image.width(), image.height());
        auto context = imageContext(w, h, false);
        if (!context) return Expected<QByteArray>(CaptureFailure::encoder(L("图片尺寸过大，无法导出。")));
        {
            // The inner block ends the painter before the bitmap is moved out, as a painter must
            // not outlive its target.
            QPainter p(&*context);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QRectF(0, 0, static_cast<double>(w), static_cast<double>(h)), image);
        }
        if (context->isNull()) return Expected<QByteArray>(CaptureFailure::encoder(L("图片尺寸过大，无法导出。")));
        source = std::move(*context);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return Expected<QByteArray>(CaptureFailure::encoder(L("无法导出图片。")));
    QImageWriter writer(&buffer, format == StillFormat::png ? QByteArrayLiteral("png") : QByteArrayLiteral("jpeg"));
    if (format == StillFormat::jpeg) writer.setQuality(95);
    // A null image is refused here, so an empty byte array is never returned as success by that
    // route.
    if (source.isNull() || !writer.write(source))
        return Expected<QByteArray>(CaptureFailure::encoder(L("无法导出图片。")));
    return bytes;
}

Expected<void> OutputLibrary::copy(const QImage& image) {
    // Encoding comes before clear(), so an image that can't be encoded leaves the pasteboard's old
    // content alone.
    auto png = encode(image, StillFormat::png, StillScale::full);
    if (!png) return png.error();
    Pasteboard& board = Pasteboard::general();
    board.clear();
    if (!board.setData(StillFormat(StillFormat::png).type(), *png)) {
        // A failed write ends with an empty pasteboard, not a partly filled one.
        board.clear();
        return CaptureFailure::encoder(L("无法复制到剪贴板。")).toError();
    }
    return {};
}

// Three outcomes: an error when the works folder is unavailable, an absent value when the user
// cancels, otherwise the chosen path. Nothing is written here.
Expected<std::optional<QString>> OutputLibrary::location(const QString& name, const QString& mimeType,
                                                         const std::optional<QString>& message) {
    auto works = folder();
    if (!works) return works.error();
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setMimeTypeFilters({mimeType});
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // The suffix is added when the user types a name without one. An unknown MIME type leaves the
    // name as typed.
    if (type.isValid() && !type.preferredSuffix().isEmpty()) dialog.setDefaultSuffix(type.preferredSuffix());
    dialog.setDirectory(*works);
    dialog.selectFile(name);
    if (message) dialog.setWindowTitle(*message);
    if (dialog.exec() != QDialog::Accepted) return std::optional<QString>();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::optional<QString>();
    return std::optional<QString>(chosen.front());
}

Expected<void> OutputLibrary::placeMovie(const QString& source, const QString& destination) {
    // The destination may name the movie itself (another spelling, a linked folder): then
    // there is nothing to move, and above all nothing to remove.
    struct stat from {}, to {};
    // Device and inode together identify a file whatever its path. A missing destination fails
    // stat() and goes on to the move.
    if (::stat(native(source).constData(), &from) == 0 && ::stat(native(destination).constData(), &to) == 0 &&
        from.st_dev == to.st_dev && from.st_ino == to.st_ino) {
        // Different canonical paths with one inode mean a hard link: dropping the source name
        // leaves the data under the destination. With equal canonical paths, unlinking would
        // delete the movie itself.
        if (QFileInfo(source).canonicalFilePath() != QFileInfo(destination).canonicalFilePath())
            ::unlink(native(source).constData());  // a second name of the same file
        return {};
    }
    // Copies the movie beside the destination, so that the final name only ever holds a
    // whole movie; the copy is removed again when anything fails.
    auto copyBeside = [&](auto&& place) -> Expected<void> {
        const QString temp = hiddenSibling(destination, QStringLiteral(".mp4"));
        int error = copyIntoNewFile(source, temp);
        // `place` returns 0 or an errno. The source is unlinked only once the copy holds the final
        // name, so any failure before that keeps the movie.
        if (!error) error = place(temp);
        ::unlink(native(temp).constData());
        if (error) return fileError(L("无法保存影片"), destination, reason(error));
        ::unlink(native(source).constData());
        return {};
    };
    struct stat existing {};
    // lstat() also sees a link whose target is missing, and rename() then replaces the link, not
    // what it points to.
    if (::lstat(native(destination).constData(), &existing) == 0) {
        return copyBeside([&](const QString& temp) {
            return ::rename(native(temp).constData(), native(destination).constData()) == 0 ? 0 : errno;
        });
    }
    // The destination was free a moment ago. If a file has appeared since, this gives EEXIST and
    // the save fails without touching it.
    const int moved = moveNoReplace(source, destination);
    // EXDEV means a rename can't cross file systems. The copy lies on the destination's side, so
    // its own move can succeed, still without replacing anything.
    if (moved == EXDEV) return copyBeside([&](const QString& temp) { return moveNoReplace(temp, destination); });
    if (moved) return fileError(L("无法保存影片"), destination, reason(moved));
    return {};
}

}  // namespace pemblo
