// The application's last moments: a running recording is finished when the application is
// ended from outside (a signal, the session's end, a lost X connection), work still running on
// worker threads (a save) is completed and recorded, and a recording that a crash left behind
// is placed when the application starts again. Neither asks where the movie goes: it lands in
// the works folder under the usual name.

#include "main/shell/Studio.h"

#include "main/common/CaptureFailure.h"
#include "main/common/Localization.h"
#include "main/library/OutputLibrary.h"
#include "main/recording/RecordingWriter.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/WorkPool.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace pemblo {

namespace {

// The movie into the works folder under a fresh name, of the time it began (now by default);
// its path, or nothing when it could not be moved (it then stays where it is).
std::optional<QString> placeInWorksFolder(const QString& movie, const QDateTime& began = QDateTime::currentDateTime()) {
    const Expected<QString> works = OutputLibrary::folder();
    if (!works) return std::nullopt;
    QString destination;
    do {
        destination = *works + QLatin1Char('/') + OutputLibrary::filename(L("录屏"), QStringLiteral("mp4"), began);
    } while (QFileInfo::exists(destination));
    if (!OutputLibrary::placeMovie(movie, destination)) return std::nullopt;
    OutputLibrary::recordImage(destination);
    return destination;
}

}  // namespace

void Studio::finishRecordingNow() {
    if (!writer_) return;
    activeID_ = QUuid::createUuid();
    std::shared_ptr<RecordingWriter> writer = std::move(writer_);
    std::shared_ptr<ScreenStream> stream = std::move(stream_);
    stagedVideo_.reset();
    writer_.reset();
    stream_.reset();
    if (stream) stream->stopCapture([stream](const std::optional<Error>&) {});
    // A recording that cannot be finished keeps its staged file: the next start places
    // what of it can be played.
    if (Expected<QString> movie = writer->finishAndWait(); movie) placeInWorksFolder(*movie);
}

void Studio::finishBackgroundWork() {
    workPool()->waitForDone();
    // Their results come back through the event loop, which has ended: deliver them here.
    QCoreApplication::sendPostedEvents();
}

void Studio::placeLeftOverRecordings() {
    const Expected<QString> works = OutputLibrary::folder();
    if (!works) return;
    for (const QString& left : RecordingWriter::leftOverRecordings(*works)) {
        // The staged file was made when the recording began; read before finishing it
        // replaces the file.
        const QFileInfo staged(left);
        const QDateTime began = staged.birthTime().isValid() ? staged.birthTime() : staged.lastModified();
        const Expected<QString> movie = RecordingWriter::recoverLeftOver(left);
        if (!movie) {
            // Nothing in it can be played.
            const std::optional<CaptureFailure> failure = CaptureFailure::from(movie.error());
            if (failure && failure->kind() == CaptureFailure::Kind::empty) QFile::remove(left);
            continue;
        }
        placeInWorksFolder(*movie, began.isValid() ? began.toLocalTime() : QDateTime::currentDateTime());
    }
}

}  // namespace pemblo
