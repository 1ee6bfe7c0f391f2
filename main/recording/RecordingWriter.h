#pragma once
// Turns the screen stream of a region recording into an MP4 file: H.264 at a constant frame
// rate (the last complete frame is repeated on a fixed-rate timer), optional AAC system audio,
// and marks handed over from the main thread burnt into every frame.
//
// Every 1/fps slot gets a frame: a picture is shown from the slot it was captured in (the ticks
// run a few slots behind the clock so that it has arrived by then), a tick that comes late
// fills the slots it missed, and while the encoder is behind, a new picture waits for a later
// slot. The file being written stays playable if the application dies (see MovieWriter); a
// left-over staged file is found and finished with leftOverRecordings() and recoverLeftOver().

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
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pemblo {

class MovieWriter;

// A stretch of the video without system audio (silent in the file): the sound server was gone,
// did not answer at the start, or sent nothing. Nanoseconds of the video's time line.
struct AudioGap {
    std::int64_t startNanos = 0;
    std::int64_t durationNanos = 0;
    bool operator==(const AudioGap&) const = default;
};

// A recording that writing cut short (a full disk): why, and how long the movie kept of it is.
struct RecordingCut {
    Error reason;
    std::int64_t keptNanos = 0;
};

class RecordingWriter final : public StreamOutput,
                              public StreamDelegate,
                              public std::enable_shared_from_this<RecordingWriter> {
public:
    using Failure = std::function<void(const Error&)>;
    using Completion = std::function<void(Expected<QString>)>;
    using AudioNotice = std::function<void(bool available)>;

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
    // the marks from the first slot after it. An empty list or an empty size removes them.
    void updateMarks(std::vector<Mark> marks, QSizeF pointSize);

    // Ends the recording: appends a last frame, closes the file and calls `completion` on the
    // queue with the file's path or the error. A second call fails with CaptureFailure.empty.
    // When writing failed on the way (a full disk), the file keeps every complete fragment
    // that reached the disk and is finished as it is (see cut()); only when not one is
    // complete does it fail, with a text that says nothing could be kept.
    void finish(const Completion& completion);
    // finish() for the last moments of the application (a signal, the session's end): waits
    // for the outcome. Never on the queue.
    Expected<QString> finishAndWait();

    // Called (on the stream's thread) when system audio stops or starts coming: the sound
    // server went away or came back, or did not answer at the start (the recording then runs
    // without sound).
    void setAudioNotice(AudioNotice notice);
    // The stretches without sound, complete once finish() has completed. Any thread.
    std::vector<AudioGap> audioGaps() const;
    // Set once finish() has completed with a movie that a write failure cut short. Any thread.
    std::optional<RecordingCut> cut() const;
    // Shorter breaks in the sound are not counted as gaps.
    static constexpr std::int64_t minimumAudioGapNanos = 250'000'000;

    // What the encoder pipeline did so far. Any thread.
    struct Statistics {
        std::int64_t frames = 0;        // frames in the file (one per 1/fps slot)
        std::int64_t pictures = 0;      // of them, new pictures
        std::int64_t filledLate = 0;    // slots filled with the picture before: the tick came late
        std::int64_t repeatedBusy = 0;  // new pictures shown a slot later: the encoder was behind
        std::int64_t received = 0;      // new pictures that came from the stream
        std::int64_t superseded = 0;    // ... never shown: a newer one came for the same slot
        std::int64_t overflowed = 0;    // ... never shown: more were waiting for their slots than kept
        int peakArrived = 0;            // most pictures waiting for their slots at once
        int peakQueuedPictures = 0;
        int peakQueuedItems = 0;
        int queuedItems = 0;  // waiting for the encoder now
    };
    Statistics statistics() const;
    void setEncodeDelayForTesting(std::int64_t nanos);

    // Staged recordings (hidden ".recording-…" movies) in `folder` that a run which ended
    // without finishing left behind; halves of an interrupted finish are removed. Call at
    // start, before any recording begins.
    static QStringList leftOverRecordings(const QString& folder);
    // Makes such a file an ordinary movie in place, with everything that reached the disk, and
    // returns its path; the shell then places it as a finished recording. Fails with
    // CaptureFailure.empty when nothing in it can be played (the shell removes it then).
    static Expected<QString> recoverLeftOver(const QString& path);

    void stream(ScreenStream& stream, const StreamSample& sample, StreamOutputType type) override;
    void streamDidStopWithError(ScreenStream& stream, const Error& error) override;
    void streamAudioAvailabilityDidChange(ScreenStream& stream, bool available) override;

private:
    RecordingWriter(QString url, QSizeF size, std::int64_t fps, const Clock& clock);
    void ingest(const QImage& frame, std::int64_t presentationNanos);
    void appendFrame();
    void appendThrough(std::int64_t lastSlot, bool tick = true);
    bool appendSlot(std::int64_t slot);
    std::int64_t markSlotOf(std::int64_t at) const;
    void noteAudio(std::int64_t presentationNanos, std::int64_t durationNanos);
    void closeAudioGaps(std::int64_t endNanos);
    void reportFailure();
    Error writerError(const QString& fallback) const;
    bool writeFailed() const;
    Expected<QString> keepWritten();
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
    QImage lastFrame_;  // the picture of the newest slot
    struct Arrived {
        std::int64_t slot;      // where it is shown from
        std::int64_t captured;  // the slot it was captured in (earlier when it had to give way)
        QImage picture;
    };
    std::deque<Arrived> arrived_;                // newer pictures by slot
    std::optional<std::int64_t> origin_;         // time zero: half a frame before the first capture
    std::optional<std::int64_t> clockStart_;     // host-clock time when it was captured
    std::optional<std::int64_t> mostRecentPTS_;  // frame slot (1/fps) of the last appended frame
    std::shared_ptr<SerialQueue::Timer> timer_;
    std::optional<std::int64_t> audioEnd_;  // host time where the audio received so far ends
    std::int64_t filledLateCount_ = 0;      // under failureLock_
    std::int64_t receivedCount_ = 0;        // under failureLock_
    std::int64_t supersededCount_ = 0;      // under failureLock_
    std::int64_t overflowedCount_ = 0;      // under failureLock_
    int peakArrived_ = 0;                   // under failureLock_
    bool stopped_ = false;
    bool startFailed_ = false;  // a failed start is final
    bool reported_ = false;

    // Handed over from the main thread; held only for the assignment.
    std::mutex pendingLock_;
    struct MarkUpdate {
        std::int64_t at;  // host time of the update: it applies from the next slot on
        std::vector<Mark> marks;
        QSizeF pointSize;
    };
    std::deque<MarkUpdate> pendingMarks_;

    mutable std::mutex failureLock_;
    Failure failure_;
    AudioNotice audioNotice_;
    std::vector<AudioGap> audioGaps_;
    std::optional<RecordingCut> cut_;

    // Declared last, so it is shut down (draining its tasks) before the fields above go.
    SerialQueue queue_;
};

}  // namespace pemblo
