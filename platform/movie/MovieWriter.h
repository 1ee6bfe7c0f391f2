#pragma once
// Writes an MP4 file with one H.264 video track at a constant frame rate and, optionally, one
// AAC audio track. Frames are 32-bit BGRA images; audio is interleaved float PCM placed by its
// host-clock presentation time. Appends are queued and encoded in order on the writer's own
// thread, so a caller keeping time is not held up by a slow frame; the writer is driven from one
// thread (or one serial queue) at a time.
//
// While writing, the file is a fragmented MP4 (a fragment about every second), so a crash still
// leaves a playable movie; finishing rewrites it as an ordinary MP4, its index in front when
// optimised for network use. recover() does the same for a file left by a crash.
//
// This is the façade the application sees; the writer itself, over FFmpeg and x264, lives in
// the plug-in libpemblo-movie.so, opened by the first create() or recover() (see
// platform/core/PluginLibrary.h).

#include "platform/capture/StreamSample.h"
#include "platform/core/Error.h"
#include "platform/core/Expected.h"
#include "platform/movie/PixelBufferPool.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace pemblo {

struct MovieVideoSettings {
    int width = 0;
    int height = 0;
    std::int64_t averageBitRate = 0;  // bits per second
    int frameRate = 30;               // frames per second; also the track's time base
    int maxKeyFrameInterval = 60;     // frames
};

struct MovieAudioSettings {
    int sampleRate = 48000;
    int channels = 2;
    std::int64_t bitRate = 160000;
};

class MovieWriter {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    // Error codes in the MovieWriter domain.
    enum ErrorCode {
        fileExists = 1,     // a file is already at the path
        cannotOpen = 2,     // the file cannot be created
        cannotWrite = 3,    // writing to the file failed (disk full, I/O error)
        encoderFailed = 4,  // an encoder refused its settings or a frame
        invalidState = 5,   // a call out of order
        diskFull = 6,       // writing to the file failed: no room left on the disk or in the quota
    };
    static const QString& errorDomain() {
        static const QString d = QStringLiteral("MovieWriter");
        return d;
    }

    // A writer for a new MP4 file at `path`; the file is created by startWriting(). Fails when
    // the path is not a local file name or a regular file already exists there.
    static Expected<std::unique_ptr<MovieWriter>> create(const QString& path);
    virtual ~MovieWriter() = default;
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    const QString& path() const { return path_; }

    // Moves the index in front of the media data when the file is finished, so that playback
    // can start before the whole file has been read. Before startWriting().
    void setOptimizedForNetworkUse(bool on) { faststart_ = on; }
    bool optimizedForNetworkUse() const { return faststart_; }

    // With real-time data, appends never wait: while the encoder is behind (a few pictures
    // queued), a new picture is recorded as a repeat of the one before it, so every frame keeps
    // its place and the caller its pace. Without, an append waits until there is room.
    void setExpectsMediaDataInRealTime(bool on) { realTime_ = on; }

    // Inputs are added before startWriting(); each can be added once. The encoder is opened
    // here, so settings it refuses fail at once.
    virtual Expected<void> addVideoInput(const MovieVideoSettings& settings) = 0;
    virtual Expected<void> addAudioInput(const MovieAudioSettings& settings) = 0;
    virtual bool hasAudioInput() const = 0;

    // Creates the file and writes its header. False (status failed, error set) when that fails.
    virtual bool startWriting() = 0;
    // The host-clock time (nanoseconds) that is time zero of the file.
    virtual void startSession(std::int64_t startNanos) = 0;

    virtual Status status() const = 0;
    // The error that made the writer fail, if any.
    virtual std::optional<Error> error() const = 0;
    // True while writing. A few frames may wait to be encoded; an append beyond that waits
    // until the encoder has caught up.
    virtual bool isReadyForMoreMediaData() const = 0;

    // BGRA buffers of the video size for frames made by the caller; null before addVideoInput.
    PixelBufferPool* pixelBufferPool() { return pool_.get(); }

    // Appends a frame shown from `frameIndex` / frameRate seconds after the session start.
    // Frame indices must increase. An image of another size is scaled to the video size; the
    // same picture as the frame before (same QImage::cacheKey) is encoded again without being
    // converted. `owner` is kept until the frame has been encoded (a buffer of the pool). Waits
    // while the queue is full, unless real-time. False when refused; status() tells whether the
    // writer failed (a failure while encoding shows in the calls after it).
    virtual bool appendVideoFrame(const QImage& frame, std::int64_t frameIndex,
                                  std::shared_ptr<const void> owner = {}) = 0;
    // Appends the picture of the frame before once more, at `frameIndex`. False when refused
    // or before the first frame.
    virtual bool appendRepeatedFrame(std::int64_t frameIndex) = 0;
    // Appends audio starting at `presentationNanos` on the host clock. Audio before the session
    // start is dropped; gaps are filled with silence and overlaps dropped, so the track keeps to
    // the host clock. Audio past the end of the video so far is held back until video reaches it.
    virtual bool appendAudio(std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentationNanos) = 0;
    virtual bool appendAudio(const AudioBuffer& buffer, std::int64_t presentationNanos) = 0;

    // The file ends at `endFrameIndex` / frameRate seconds: the last frame lasts until then
    // and later audio is cut off.
    virtual void endSession(std::int64_t endFrameIndex) = 0;
    // Flushes the encoders, writes the index (moved to the front when optimised for network
    // use) and closes the file. Status completed on success, failed otherwise. A writer that
    // has failed closes its file with what reached it (recover() can then keep that) and
    // returns its error.
    virtual Expected<void> finishWriting() = 0;
    // Stops writing and closes the file as it is; status cancelled.
    virtual void cancelWriting() = 0;

    struct Statistics {
        std::int64_t frames = 0;        // video frames queued
        std::int64_t pictures = 0;      // of them, new pictures (converted for the encoder)
        std::int64_t repeatedBusy = 0;  // new pictures recorded as a repeat: the encoder was behind
        std::int64_t droppedAudio = 0;  // audio buffers refused: the queue was full
        int queuedPictures = 0;         // pictures waiting to be encoded now
        int queuedItems = 0;            // frames and audio buffers waiting now
        int peakQueuedPictures = 0;
        int peakQueuedItems = 0;
    };
    virtual Statistics statistics() const = 0;
    // Limits of the queue between the caller and the encoder.
    static constexpr int maxQueuedPictures = 6;
    static constexpr int maxQueuedItems = 512;

    // Each new picture takes at least this long to encode (tests of a slow machine).
    virtual void setEncodeDelayForTesting(std::int64_t nanos) = 0;

    // Finishes a movie whose writing stopped short (a crash, a failed write: a fragmented MP4,
    // perhaps cut in a fragment) in place, keeping every complete fragment: as an ordinary MP4
    // with its index in front, or, without room for that, as the fragments themselves. Returns
    // how long the kept movie is, in nanoseconds. Fails when the file holds no complete video
    // frame or cannot be read or written.
    static Expected<std::int64_t> recover(const QString& path);

protected:
    explicit MovieWriter(QString path) : path_(std::move(path)) {}

    QString path_;
    bool faststart_ = false;
    bool realTime_ = false;
    std::unique_ptr<PixelBufferPool> pool_;
};

}  // namespace pemblo
