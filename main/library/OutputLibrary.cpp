/*
 * Manages saved works on disk: it settles the folders, makes file names, lists recent works,
 * encodes images and puts images and movies in place. Written or copied content goes first to a
 * hidden, uniquely named file beside the target and takes the final name by a move, so a failed
 * write leaves no partial file under that name. What calls share lives in QSettings (the image
 * folder and the recent paths) and in the file system, and is read afresh when needed.
 * recordImage() stores a path that recent() later merges with the listing of the works folder.
 */
#include "main/library/OutputLibrary.h"

#include "main/common/CaptureFailure.h"
#include "main/common/DrawingHelpers.h"
#include "main/common/Localization.h"
#include "platform/core/SystemError.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/files/FilePlacement.h"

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

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pemblo {

namespace {

Error fileError(const QString& what, const QString& path, const QString& reason) {
    return Error::platform(what + QStringLiteral(" \u201C") + QFileInfo(path).fileName() + QStringLiteral("\u201D: ") +
                           reason);
}

// The temporary file lies in the target's own folder, so the closing move need not cross file
// systems, and its fresh UUID keeps two saves at once from meeting.
QString hiddenSibling(const QString& target, const QString& suffix = {}) {
    return QFileInfo(target).absoluteDir().filePath(QStringLiteral(".orvane-") + OutputLibrary::uuidString() + suffix);
}

// The system's reason, as the end of an error text.
QString reason(int errnum) { return systemErrorText(errnum) + QStringLiteral("。"); }

// Makes the path absolute and tidies it as text, without following links. recent() uses the result
// to spot one file under two spellings.
QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QStringList storedRecent(const QSettings& settings) {
    const QVariant value = settings.value(OutputLibrary::recentSavedImagePathsKey());
    switch (value.typeId()) {
        case QMetaType::QStringList:
        case QMetaType::QString:  // a one-element list reads back as a plain string
            return value.toStringList();
        case QMetaType::QVariantList: {
            QStringList out;
            for (const QVariant& v : value.toList()) {
                // One entry that is not text discards the whole list, as the value is then not one
                // recordImage() wrote.
                if (v.typeId() != QMetaType::QString) return {};
                out << v.toString();
            }
            return out;
        }
        default: return {};
    }
}

}  // namespace

Expected<QString> OutputLibrary::folder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return Error::platform(L("找不到用户数据目录。"));
    const QString path = QDir(base).filePath(QStringLiteral("Pemblo/作品"));
    std::error_code ec;
    // Missing parents are made too, and a folder that is already there is no error. The overload
    // with an error code reports failure as a value instead of throwing.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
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
        if (value == QLatin1String("library")) return folder();
        // If a plain file sits at the stored path, control falls through to the desktop, and
        // imageFolderProblem() gives the text that explains why.
        if (QDir::isAbsolutePath(value) && imageFolderProblem().isEmpty()) return value;
    }
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty()) return Error::platform(L("找不到桌面文件夹。"));
    return desktop;
}

QString OutputLibrary::imageFolderProblem() {
    const QVariant stored = QSettings().value(imageSaveDirectoryKey());
    // An unset key and the word "library" both end here with no problem to report, the latter
    // because it is not an absolute path.
    if (stored.typeId() != QMetaType::QString || !QDir::isAbsolutePath(stored.toString())) return {};
    // A folder that is not there yet is made by the save; anything else in its place is no folder.
    const QFileInfo info(stored.toString());
    if (!info.exists() || info.isDir()) return {};
    return L("“%1”不是文件夹，图片改存到默认位置。").arg(info.fileName());
}

// An absent path removes the key, so imageFolder() goes back to its default, the desktop. The path
// is stored unchecked; the checks happen on reading.
void OutputLibrary::setImageFolder(const std::optional<QString>& path) {
    QSettings settings;
    if (path)
        settings.setValue(imageSaveDirectoryKey(), *path);
    else
        settings.remove(imageSaveDirectoryKey());
}

QString OutputLibrary::imageFolderName(const QString& folderPath) {
    const QString clean = QDir::cleanPath(folderPath);
    // The desktop goes by the name the application gives it everywhere else.
    const QString desktop = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    // On systems without a desktop folder Qt may give the home folder as the desktop, and home
    // should not be shown under that name.
    if (clean == desktop && desktop != QDir::cleanPath(QDir::homePath())) return L("桌面");
    const QString name = QFileInfo(clean).fileName();
    // The root folder has no last component, so its path is shown instead of an empty text.
    return name.isEmpty() ? clean : name;
}

std::optional<Error> OutputLibrary::recordImage(const QString& path) {
    QSettings settings;
    QStringList list = storedRecent(settings);
    // A path saved again moves to the front instead of appearing twice: with a, b, c stored,
    // recording c gives c, a, b. Entries beyond recentLimit then drop off the old end.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > recentLimit) list.removeLast();
    settings.setValue(recentSavedImagePathsKey(), list);
    // QSettings normally writes later; sync() forces the write now, so that status() can tell
    // whether it worked.
    settings.sync();
    if (settings.status() == QSettings::NoError) return std::nullopt;
    // The settings do not tell the system's reason: a file made beside them does.
    const QString probe =
        QFileInfo(settings.fileName()).absoluteDir().filePath(QStringLiteral(".pemblo-") + uuidString());
    int error = FilePlacement::writeNewFile(probe, {});
    if (error == 0) {
        FilePlacement::remove(probe);
        error = EACCES;  // the folder takes files, the settings file itself does not
    }
    return fileError(L("最近作品无法保存"), settings.fileName(), reason(error));
}

std::optional<OutputItem> OutputLibrary::item(const QString& path) {
    static const QSet<QString> accepted{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("mp4")};
    const QFileInfo info(path);
    // The kind of file is judged by its extension alone, in upper or lower case; the content is
    // not read.
    if (!accepted.contains(info.suffix().toLower())) return std::nullopt;
    // The file itself must be a regular file: a link (to anywhere) is none.
    if (!FilePlacement::isRegularFile(path)) return std::nullopt;
    // A file without a usable date still gets listed, but sorts behind the dated ones.
    const QDateTime modified = info.lastModified();
    return OutputItem{QUrl::fromLocalFile(path), modified.isValid() ? modified : OutputItem::distantPast()};
}

void OutputLibrary::sortNewestFirst(QList<OutputItem>& items) {
    // The sort is stable, so items with equal dates keep the order they came in.
    std::stable_sort(items.begin(), items.end(),
                     [](const OutputItem& a, const OutputItem& b) { return a.date > b.date; });
}

// Whether the folder can be listed is checked first, because QDir gives an empty list for an
// unreadable folder just as for an empty one.
Expected<QList<OutputItem>> OutputLibrary::entries(const QString& folderPath) {
    // The listing's own failure, with the system's reason.
    if (const int error = FilePlacement::checkListable(folderPath))
        return fileError(L("无法读取文件夹"), folderPath, reason(error));
    QDir dir(folderPath);
    QList<OutputItem> items;
    // Without QDir::Hidden, dot files (our temporary and staged files) are skipped.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (auto it = item(dir.filePath(name))) items << *it;
    }
    sortNewestFirst(items);
    return items;
}

QList<OutputItem> OutputLibrary::recent() {
    QList<OutputItem> items;
    QSet<QString> seen;
    // A works folder that cannot be made or read is passed over, so the recorded images still
    // show.
    if (auto works = folder()) {
        if (auto listed = entries(*works)) {
            items = *listed;
            for (const OutputItem& it : items) seen.insert(standardized(it.path()));
        }
    }
    for (const QString& path : storedRecent(QSettings())) {
        const QString clean = standardized(path);
        // An image saved into the works folder comes from both sources; the first sighting wins
        // and the second is skipped.
        if (seen.contains(clean)) continue;
        seen.insert(clean);
        // A recorded file that has since been deleted or replaced by a link yields no item and
        // silently drops out of the result, though its path stays in the settings.
        if (auto it = item(clean)) items << *it;
    }
    sortNewestFirst(items);
    return items;
}

QString OutputLibrary::uuidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString OutputLibrary::filename(const QString& prefix, const QString& extension) {
    return filename(prefix, extension, QDateTime::currentDateTime());
}

QString OutputLibrary::filename(const QString& prefix, const QString& extension, const QDateTime& moment) {
    // The C locale keeps the digits the same in every user language. The time is parted by dots,
    // as ImageSavePanel::fileName() would refuse colons, and the four UUID characters make a clash
    // between saves in the same second unlikely.
    const QString stamp = QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    return prefix + QLatin1Char(' ') + stamp + QLatin1Char(' ') + uuidString().left(4) + QLatin1Char('.') + extension;
}

// The error codes of FilePlacement are 0 on success, so result keeps its initial success unless a
// step fails. Without replace, the move itself refuses a taken name, which also covers a file that
// appeared after the caller's own check.
Expected<void> OutputLibrary::writeImage(const QByteArray& data, const QString& path, bool replace) {
    const QString temp = hiddenSibling(path);
    Expected<void> result;
    if (const int error = FilePlacement::writeNewFile(temp, data)) {
        result = fileError(L("无法写入文件"), path, reason(error));
    } else if (replace) {
        if (const int moved = FilePlacement::moveReplacing(temp, path))
            result = fileError(L("无法写入文件"), path, reason(moved));
    } else if (const int moved = FilePlacement::moveNoReplace(temp, path)) {
        result = fileError(L("无法保存文件"), path,
                           FilePlacement::alreadyExists(moved) ? L("同名文件已存在。") : reason(moved));
    }
    // Runs after success and failure alike, so a refused move leaves no temporary file behind. Its
    // own result is ignored and cannot hide the first error.
    FilePlacement::remove(temp);
    return result;
}

Expected<QByteArray> OutputLibrary::encode(const QImage& image, StillFormat format, StillScale scale) {
    QImage source = image;
    // At full scale the image goes to the encoder as it is, with no redrawing.
    if (scale != StillScale::full) {
        const auto [w, h] = scale.dimensions(image.width(), image.height());
        auto context = imageContext(w, h, false);
        if (!context) return Expected<QByteArray>(CaptureFailure::encoder(L("图片尺寸过大，无法导出。")));
        {
            // The inner block ends the painter before the image is moved out below; an image must
            // not be taken away while a painter is active on it.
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
    // JPEG loses detail by quality, so it gets a high setting; for PNG the same call would only
    // change how hard Qt compresses.
    if (format == StillFormat::jpeg) writer.setQuality(95);
    if (source.isNull() || !writer.write(source))
        return Expected<QByteArray>(CaptureFailure::encoder(L("无法导出图片。")));
    return bytes;
}

Expected<void> OutputLibrary::copy(const QImage& image) {
    // Encoding comes before the clipboard is cleared, so an image that cannot be encoded leaves
    // the user's earlier content in place.
    auto png = encode(image, StillFormat::png, StillScale::full);
    if (!png) return png.error();
    Pasteboard& board = Pasteboard::general();
    board.clear();
    if (!board.setData(StillFormat(StillFormat::png).type(), *png)) {
        board.clear();
        return CaptureFailure::encoder(L("无法复制到剪贴板。")).toError();
    }
    return {};
}

// There are three outcomes: an error when the works folder is unavailable, an empty optional when
// the user cancels, and otherwise the chosen path. exec() runs its own event loop, so other events
// are handled before this returns.
Expected<std::optional<QString>> OutputLibrary::location(const QString& name, const QString& mimeType,
                                                         const std::optional<QString>& message) {
    auto works = folder();
    if (!works) return works.error();
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setMimeTypeFilters({mimeType});
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // The suffix is added when the user types a name without one; for an unknown type the name is
    // taken as typed.
    if (type.isValid() && !type.preferredSuffix().isEmpty()) dialog.setDefaultSuffix(type.preferredSuffix());
    dialog.setDirectory(*works);
    dialog.selectFile(name);
    if (message) dialog.setWindowTitle(*message);
    if (dialog.exec() != QDialog::Accepted) return std::optional<QString>();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::optional<QString>();
    return std::optional<QString>(chosen.front());
}

// Tries the cheapest way first: nothing to move when both paths are one file, a plain move when
// the name is free, and a copy when the name is taken or the move would cross file systems. On
// failure the source is kept.
Expected<void> OutputLibrary::placeMovie(const QString& source, const QString& destination) {
    // The destination may name the movie itself (another spelling, a linked folder): then
    // there is nothing to move, and above all nothing to remove.
    if (FilePlacement::sameFile(source, destination)) {
        // Different canonical paths for one file mean two hard links, so removing the source name
        // leaves the movie under the other. Equal paths mean a single name reached in two ways,
        // and removing it would delete the movie.
        if (QFileInfo(source).canonicalFilePath() != QFileInfo(destination).canonicalFilePath())
            FilePlacement::remove(source);  // a second name of the same file
        return {};
    }
    // Copies the movie beside the destination, so that the final name only ever holds a
    // whole movie; the copy is removed again when anything fails.
    auto copyBeside = [&](auto&& place) -> Expected<void> {
        const QString temp = hiddenSibling(destination, QStringLiteral(".mp4"));
        int error = FilePlacement::copyIntoNewFile(source, temp);
        // Placement is tried only after a complete copy, and both steps share one error, so a
        // single check below covers them.
        if (!error) error = place(temp);
        FilePlacement::remove(temp);
        if (error) return fileError(L("无法保存影片"), destination, reason(error));
        // Reached only when the copy holds the final name. If this removal fails, the save still
        // counts as done and the source stays as an extra file.
        FilePlacement::remove(source);
        return {};
    };
    if (FilePlacement::exists(destination))
        return copyBeside([&](const QString& temp) { return FilePlacement::moveReplacing(temp, destination); });
    // This move refuses a destination that appeared since the exists() test, and that refusal is
    // returned as an error rather than treated as leave to replace.
    const int moved = FilePlacement::moveNoReplace(source, destination);
    if (FilePlacement::crossesFileSystems(moved))
        return copyBeside([&](const QString& temp) { return FilePlacement::moveNoReplace(temp, destination); });
    if (moved) return fileError(L("无法保存影片"), destination, reason(moved));
    return {};
}

}  // namespace pemblo
