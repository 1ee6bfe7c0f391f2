/*
 * Writes a movie by joining a muxer, a video track, an audio track and a queue with its own
 * encoder thread. Inputs are added first, then startWriting() opens the file and starts the
 * thread, startSession() sets time zero, and appends are accepted from there on. The thread
 * encodes each item and lets the audio advance only as far as the video has come. A failure on
 * either thread is recorded once in the status, which later steps check before going on.
 * finishWriting() empties the queue, joins the thread and then completes the tracks and the file
 * on the caller's thread.
 */
#include "platform/movie/ffmpeg/FfmpegMovieWriter.h"

#include "platform/movie/ffmpeg/AudioTrack.h"
#include "platform/movie/ffmpeg/EncodeQueue.h"
#include "platform/movie/ffmpeg/MovieMuxer.h"
#include "platform/movie/ffmpeg/MovieSupport.h"
#include "platform/movie/ffmpeg/VideoTrack.h"

#include <QFileInfo>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include <climits>
#include <mutex>

namespace pemblo {

namespace {

// Audio that lags this far behind the video is taken as missing: silence keeps the track
// going (and the file's interleaving flowing) up to this distance behind the video.
constexpr std::int64_t audioMissingNanos = 3'000'000'000;

}  // namespace

struct FfmpegMovieWriter::Impl {
    // Declared before the tracks so that it is destroyed after them; the audio track keeps a
    // pointer to it.
    std::unique_ptr<MovieMuxer> muxer;
    std::unique_ptr<VideoTrack> video;
    std::unique_ptr<AudioTrack> audio;
    EncodeQueue queue{maxQueuedPictures, maxQueuedItems};

    mutable std::mutex mutex;  // guards the three below
    Status status = Status::unknown;
    std::optional<Error> error;
    bool sessionStarted = false;

    // Read on the encoder thread without the lock: audio is accepted only after startSession() has
    // set it, and the queue's mutex carries the value across.
    std::int64_t sessionStart = 0;
    std::optional<std::int64_t> endIndex;
};

FfmpegMovieWriter::FfmpegMovieWriter(QString path) : MovieWriter(std::move(path)), d_(std::make_unique<Impl>()) {}

// The encoder thread uses the tracks, the status and its mutex, so it is joined while all of Impl
// still exists. Left to Impl's own destruction, the mutex would go before the queue.
FfmpegMovieWriter::~FfmpegMovieWriter() { d_->queue.stop(true); }

Expected<std::unique_ptr<MovieWriter>> FfmpegMovieWriter::create(const QString& path) {
    // Failures reach the caller as errors; the libraries' own console messages stay off.
    static std::once_flag quiet;
    // The log level is a setting of the whole process, so it is set once and not per writer.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    if (path.isEmpty()) return Error(errorDomain(), cannotOpen, movieText("影片没有文件名。"));
    const QFileInfo info(path);
    if (info.isFile() || info.isDir()) return Error(errorDomain(), fileExists, movieText("%1 处已有文件。").arg(path));
    auto muxer = MovieMuxer::create(path);
    if (!muxer) return muxer.error();
    std::unique_ptr<FfmpegMovieWriter> writer(new FfmpegMovieWriter(path));
    writer->d_->muxer = std::move(*muxer);
    return std::unique_ptr<MovieWriter>(std::move(writer));
}

void FfmpegMovieWriter::fail(ErrorCode code, const QString& what, int averror) {
    QString text = what;
    if (averror != 0) text += QStringLiteral("：") + averrorText(averror);
    {
        std::lock_guard lock(d_->mutex);
        // The first failure is kept; later ones are usually its consequences and would hide the
        // cause.
        if (d_->status == Status::failed) return;
        d_->status = Status::failed;
        d_->error = Error(errorDomain(), code, text);
    }
    // Wakes callers waiting for room. This may run on the encoder thread, which cannot join
    // itself, so the queue is closed here and not stopped.
    d_->queue.close();
}

// Returns true when there was a fault, so callers can write `if (fail(step())) return`. A fault
// without text gets a general message naming the path.
bool FfmpegMovieWriter::fail(const MovieFault& fault) {
    if (!fault) return false;
    const QString what = fault.what.isEmpty() ? movieText("无法写入 %1").arg(path_) : fault.what;
    fail(static_cast<ErrorCode>(fault.code), what, fault.averror);
    return true;
}

MovieWriter::Status FfmpegMovieWriter::status() const {
    std::lock_guard lock(d_->mutex);
    return d_->status;
}

std::optional<Error> FfmpegMovieWriter::error() const {
    std::lock_guard lock(d_->mutex);
    return d_->error;
}

// Says nothing about room in the queue: a full queue is dealt with by the append itself, which
// waits or, in real time, repeats or drops.
bool FfmpegMovieWriter::isReadyForMoreMediaData() const {
    std::lock_guard lock(d_->mutex);
    return d_->status == Status::writing && d_->sessionStarted;
}

bool FfmpegMovieWriter::hasAudioInput() const { return d_->audio != nullptr; }

Expected<void> FfmpegMovieWriter::addVideoInput(const MovieVideoSettings& s) {
    if (status() != Status::unknown || d_->video)
        return Error(errorDomain(), invalidState, movieText("现在无法添加视频输入。"));
    if (s.width <= 0 || s.height <= 0 || s.frameRate <= 0 || s.averageBitRate <= 0)
        return Error(errorDomain(), encoderFailed, movieText("视频设置无效。"));
    auto track = VideoTrack::open(s, *d_->muxer);
    if (!track) return track.error();
    d_->video = std::move(*track);
    pool_ = std::make_unique<PixelBufferPool>(s.width, s.height, maxQueuedPictures + 2);  // queued, composing, shown
    return {};
}

Expected<void> FfmpegMovieWriter::addAudioInput(const MovieAudioSettings& s) {
    if (status() != Status::unknown || d_->audio)
        return Error(errorDomain(), invalidState, movieText("现在无法添加声音输入。"));
    if (s.sampleRate <= 0 || s.channels <= 0 || s.bitRate <= 0)
        return Error(errorDomain(), encoderFailed, movieText("声音设置无效。"));
    auto track = AudioTrack::open(s, *d_->muxer);
    if (!track) return track.error();
    d_->audio = std::move(*track);
    return {};
}

bool FfmpegMovieWriter::startWriting() {
    if (status() != Status::unknown) return false;
    if (!d_->video && !d_->audio) {
        fail(invalidState, movieText("影片写入器没有输入。"), 0);
        return false;
    }
    if (fail(d_->muxer->open())) return false;
    {
        std::lock_guard lock(d_->mutex);
        // Set before the thread starts, since the callback below ignores items while the status is
        // anything but writing. After a failure the same test lets the thread run through the
        // remaining items without encoding them.
        d_->status = Status::writing;
    }
    d_->queue.setRealTime(realTime_);
    d_->queue.start([this](const EncodeQueue::Item& item) {
        if (status() != Status::writing) return;
        if (item.audio)
            encodeAudio(*item.audio, item.index);
        else
            encode(item.frame, item.index, item.foldedFrom);
    });
    return true;
}

void FfmpegMovieWriter::startSession(std::int64_t startNanos) {
    std::lock_guard lock(d_->mutex);
    // Only the first call counts; a moved start would shift audio already placed.
    if (d_->status != Status::writing || d_->sessionStarted) return;
    d_->sessionStart = startNanos;
    d_->sessionStarted = true;
}

bool FfmpegMovieWriter::appendRepeatedFrame(std::int64_t frameIndex) {
    if (!d_->video || !d_->queue.hasPicture() || !isReadyForMoreMediaData()) return false;
    return d_->queue.appendVideo(QImage(), frameIndex, {});
}

bool FfmpegMovieWriter::appendVideoFrame(const QImage& frame, std::int64_t frameIndex,
                                         std::shared_ptr<const void> owner) {
    if (frame.isNull() || !d_->video || !isReadyForMoreMediaData()) return false;
    return d_->queue.appendVideo(frame, frameIndex, std::move(owner));
}

bool FfmpegMovieWriter::appendAudio(const AudioBuffer& buffer, std::int64_t presentationNanos) {
    // Copies the buffer, because it is read later on the encoder thread; the overload taking a
    // shared pointer avoids the copy.
    return appendAudio(std::make_shared<const AudioBuffer>(buffer), presentationNanos);
}

bool FfmpegMovieWriter::appendAudio(std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentationNanos) {
    // The resampler is configured from these two values, so a buffer without a usable format is
    // turned away before it is queued.
    if (!d_->audio || !buffer || buffer->channels <= 0 || buffer->sampleRate <= 0) return false;
    if (!isReadyForMoreMediaData()) return false;
    return d_->queue.appendAudio(std::move(buffer), presentationNanos);
}

// The audio sample at which the video encoded so far ends, used as the limit for audio. With last
// index 29 at 30 frames per second and 48 kHz audio, that is 48000. Without video there is no
// limit. With video, the audio track must exist.
std::int64_t FfmpegMovieWriter::videoEndSample() const {
    if (!d_->video) return INT64_MAX;
    return av_rescale(d_->video->lastIndex() + 1, d_->audio->sampleRate(), d_->video->frameRate());
}

// On the encoder thread: a picture, or a repeat standing for every frame from `foldedFrom`.
void FfmpegMovieWriter::encode(const QImage& frame, std::int64_t frameIndex, std::int64_t foldedFrom) {
    // An item folded from 40 to 42 encodes frames 40, 41 and 42, each as a repeat. Audio is moved
    // along after every frame, so a long fold does not pile up video ahead of it.
    for (std::int64_t k = foldedFrom >= 0 ? foldedFrom : frameIndex; k <= frameIndex; ++k) {
        if (fail(d_->video->encode(frame, k))) return;
        if (!d_->audio) continue;
        // Audio that has not come for a long while is missing: silence keeps the track going.
        const std::int64_t end = videoEndSample();
        // At 48 kHz the distance is 144000 samples: with the video at 5 seconds (240000), silence
        // fills the track up to 96000. In the first 3 seconds the result is not positive and
        // padTo() does nothing. Audio that turns up later for a padded stretch is cut as overlap
        // by place().
        if (fail(d_->audio->padTo(end - nanosToSamples(audioMissingNanos, d_->audio->sampleRate())))) return;
        // Audio held back behind the video can go now.
        if (fail(d_->audio->drain(end, false))) return;
    }
}

void FfmpegMovieWriter::encodeAudio(const AudioBuffer& buffer, std::int64_t presentationNanos) {
    fail(d_->audio->place(buffer, presentationNanos - d_->sessionStart, videoEndSample()));
}

void FfmpegMovieWriter::endSession(std::int64_t endFrameIndex) { d_->endIndex = endFrameIndex; }

Expected<void> FfmpegMovieWriter::finishWriting() {
    Impl& d = *d_;
    // Joins the encoder thread, so the tracks can be used from this thread below. The status is
    // read again afterwards, because encoding the remaining items may have failed.
    if (status() == Status::writing) d.queue.stop(false);  // encode what is queued
    if (status() == Status::failed) {
        d.queue.stop(true);
        d.muxer->close();
    }
    if (status() != Status::writing) {
        if (auto e = error()) return *e;
        return Error(errorDomain(), invalidState, movieText("影片写入器没有在写入。"));
    }
    if (d.video) fail(d.video->flush(d.endIndex));
    if (status() == Status::writing && d.audio) {
        std::int64_t limit = videoEndSample();
        // The session's end replaces the last encoded frame as the limit: an end index of 90 at 30
        // frames per second gives 144000 samples at 48 kHz.
        if (d.video && d.endIndex) limit = av_rescale(*d.endIndex, d.audio->sampleRate(), d.video->frameRate());
        // The sound lasts as long as the picture, silent where it stopped coming.
        if (limit == INT64_MAX || !fail(d.audio->padTo(limit))) fail(d.audio->drain(limit, true));
    }
    if (status() == Status::writing) {
        const int rc = d.muxer->writeTrailer();
        if (rc < 0) fail(MovieFault::writing(rc));
    }
    // Done after a failure too, so that the file does not stay open. A failing close counts as a
    // failed movie.
    if (const int rc = d.muxer->close(); rc < 0) fail(MovieFault::writing(rc));
    // Works on the file by its path, so it comes after the close, and only when every step before
    // it succeeded.
    if (status() == Status::writing) fail(MovieMuxer::makeOrdinary(path_, faststart_));
    std::lock_guard lock(d.mutex);
    // fail() sets the status and the error under one lock, so a failed status always has an error
    // to return.
    if (d.status != Status::writing) return *d.error;
    d.status = Status::completed;
    return {};
}

void FfmpegMovieWriter::cancelWriting() {
    const Status s = status();
    if (s != Status::writing && s != Status::unknown) return;
    // Drops what is queued and waits for the item being encoded; the muxer may be closed only
    // then, as the encoder thread writes to it.
    d_->queue.stop(true);
    d_->muxer->close();
    std::lock_guard lock(d_->mutex);
    d_->status = Status::cancelled;
}

MovieWriter::Statistics FfmpegMovieWriter::statistics() const {
    const EncodeQueue::Statistics q = d_->queue.statistics();
    Statistics s;
    s.frames = q.frames;
    s.pictures = q.pictures;
    s.repeatedBusy = q.repeatedBusy;
    s.droppedAudio = q.droppedAudio;
    s.queuedPictures = q.queuedPictures;
    s.queuedItems = q.queuedItems;
    s.peakQueuedPictures = q.peakQueuedPictures;
    s.peakQueuedItems = q.peakQueuedItems;
    return s;
}

void FfmpegMovieWriter::setEncodeDelayForTesting(std::int64_t nanos) { d_->queue.setEncodeDelay(nanos); }

}  // namespace pemblo
