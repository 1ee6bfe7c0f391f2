#pragma once
// Turns the screen stream of a region recording into an MP4 file: H.264 at a constant frame
// rate (the last complete frame is repeated on a fixed-rate timer), optional AAC system audio,
// and marks handed over from the main thread burnt into every frame.

#include "main/library/VideoQuality.h"
#include "main/marks/Mark.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/Error.h"
#include "platform/core/Expected.h"
#include "platform/core/HostClock.h"
#include "platform/core/SerialQueue.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pemblo {

class MovieWriter;

class RecordingWriter final : public StreamOutput,
                              public StreamDelegate,
                              public std::enable_shared_from_this<RecordingWriter> {
public:
    using Failure = std::function<void(const Error&)>;
    using Completion = std::function<void(Expected<QString>)>;

    // A writer for a new MP4 file at `url` with video of width x height pixels. Errors: the
    // movie writer's own when it cannot be made for the path; CaptureFailure.encoder when the
    // video or audio encoder cannot be set up. `clock` is the host clock (tests pass a manual
    // one); the writer's queue runs its timer on it.
    static Expected<std::shared_ptr<RecordingWriter>> create(const QString& url, std::int64_t width,
                                                             std::int64_t height, bool audioEnabled,
                                                             VideoQuality quality = VideoQuality::original,
                                                             const Clock& clock = HostClock::shared());
    ~RecordingWriter() override;
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Where samples are delivered: the stream's screen output and audio output queue.
    SerialQueue& queue() { return queue_; }
    const QString& url() const { return url_; }
    QSizeF size() const { return size_; }
    std::int64_t fps() const { return fps_; }

    // Called (on the queue) with a write failure at most once, and (on the stream's thread)
    // with the error of a stream that stops.
    void setFailure(Failure failure);

    // The marks to burn in from the next frame on, in points of the surface they were drawn
    // on (`pointSize`, the overlay over the recorded region). Main thread; each call replaces
    // what is pending. An empty list or an empty size removes the marks.
    void updateMarks(std::vector<Mark> marks, QSizeF pointSize);

    // Ends the recording: appends a last frame, closes the file and calls `completion` on the
    // queue with the file's path or the error. A second call fails with CaptureFailure.empty.
    void finish(Completion completion);

    void stream(ScreenStream& stream, const StreamSample& sample, StreamOutputType type) override;
    void streamDidStopWithError(ScreenStream& stream, const Error& error) override;

private:
    RecordingWriter(QString url, QSizeF size, std::int64_t fps, const Clock& clock);
    void ingest(const QImage& frame, std::int64_t presentationNanos);
    void appendFrame();
    void reportFailure();
    Error writerError(const QString& fallback) const;
    void rebuildMask(const std::vector<Mark>& marks, QSizeF pointSize);

    // Only touched on the queue.
    QString url_;
    QSizeF size_;
    std::unique_ptr<MovieWriter> writer_;
    bool audio_ = false;
    std::int64_t fps_ = 30;
    // The mark layer at video size, cut to the part that has marks; null without marks.
    QImage mask_;
    QPoint maskOffset_;
    // The last frame with the marks over it, and which frame it was made from.
    std::shared_ptr<QImage> composed_;
    qint64 composedSource_ = 0;
    QImage lastFrame_;
    std::optional<std::int64_t> origin_;         // host time of the first frame: time zero
    std::optional<std::int64_t> clockStart_;     // host-clock time when it arrived
    std::optional<std::int64_t> mostRecentPTS_;  // frame slot (1/fps) of the last appended frame
    std::shared_ptr<SerialQueue::Timer> timer_;
    bool stopped_ = false;
    bool startFailed_ = false;  // a failed start is final
    bool reported_ = false;

    // Handed over from the main thread; held only for the assignment.
    std::mutex pendingLock_;
    std::optional<std::pair<std::vector<Mark>, QSizeF>> pendingMarks_;

    mutable std::mutex failureLock_;
    Failure failure_;

    // Declared last, so it is shut down (draining its tasks) before the fields above go.
    SerialQueue queue_;
};

}  // namespace pemblo
