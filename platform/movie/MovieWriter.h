#pragma once
// Writes an MP4 file with one H.264 video track at a constant frame rate and, optionally, one
// AAC audio track. Frames are 32-bit BGRA images; audio is interleaved float PCM placed by its
// host-clock presentation time. Appends are queued and encoded in order on the writer's own
// thread, so a caller keeping time is not held up by a slow frame; the writer is driven from one
// thread (or one serial queue) at a time.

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
    };
    static const QString& errorDomain();

    // A writer for a new MP4 file at `path`; the file is created by startWriting(). Fails when
    // the path is not a local file name or a regular file already exists there.
    static Expected<std::unique_ptr<MovieWriter>> create(const QString& path);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    const QString& path() const { return path_; }

    // Moves the index in front of the media data when the file is finished, so that playback
    // can start before the whole file has been read. Before startWriting().
    void setOptimizedForNetworkUse(bool on) { faststart_ = on; }
    bool optimizedForNetworkUse() const { return faststart_; }

    // Inputs are added before startWriting(); each can be added once. The encoder is opened
    // here, so settings it refuses fail at once.
    Expected<void> addVideoInput(const MovieVideoSettings& settings);
    Expected<void> addAudioInput(const MovieAudioSettings& settings);
    bool hasAudioInput() const;

    // Creates the file and writes its header. False (status failed, error set) when that fails.
    bool startWriting();
    // The host-clock time (nanoseconds) that is time zero of the file.
    void startSession(std::int64_t startNanos);

    Status status() const;
    // The error that made the writer fail, if any.
    std::optional<Error> error() const;
    // True while writing. A few frames may wait to be encoded; an append beyond that waits
    // until the encoder has caught up.
    bool isReadyForMoreMediaData() const;

    // BGRA buffers of the video size for frames made by the caller; null before addVideoInput.
    PixelBufferPool* pixelBufferPool() { return pool_.get(); }

    // Appends a frame shown from `frameIndex` / frameRate seconds after the session start.
    // Frame indices must increase. An image of another size is scaled to the video size.
    // `owner` is kept until the frame has been encoded (a buffer of the pool). Waits while the
    // queue is full. False when refused; status() tells whether the writer failed (a failure
    // while encoding shows in the calls after it).
    bool appendVideoFrame(const QImage& frame, std::int64_t frameIndex,
                          std::shared_ptr<const void> owner = {});
    // Appends audio starting at `presentationNanos` on the host clock. Audio before the session
    // start is dropped; gaps are filled with silence and overlaps dropped, so the track keeps to
    // the host clock. Audio past the end of the video so far is held back until video reaches it.
    bool appendAudio(std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentationNanos);
    bool appendAudio(const AudioBuffer& buffer, std::int64_t presentationNanos);

    // The file ends at `endFrameIndex` / frameRate seconds: the last frame lasts until then
    // and later audio is cut off.
    void endSession(std::int64_t endFrameIndex);
    // Flushes the encoders, writes the index (moved to the front when optimised for network
    // use) and closes the file. Status completed on success, failed otherwise.
    Expected<void> finishWriting();
    // Stops writing and closes the file as it is; status cancelled.
    void cancelWriting();

private:
    struct Impl;
    explicit MovieWriter(QString path);
    void fail(ErrorCode code, const QString& what, int averror);
    bool drainAudio(std::int64_t limitSample, bool last);
    bool encodeVideo(const QImage& frame, std::int64_t frameIndex);
    bool encodeAudio(const AudioBuffer& buffer, std::int64_t presentationNanos);
    void runEncoder();
    void stopEncoder(bool drop);

    QString path_;
    bool faststart_ = false;
    // Guarded by the writer's lock (in Impl).
    bool sessionStarted_ = false;
    Status status_ = Status::unknown;
    std::optional<Error> error_;
    std::unique_ptr<PixelBufferPool> pool_;
    std::unique_ptr<Impl> d_;
};

}  // namespace pemblo
