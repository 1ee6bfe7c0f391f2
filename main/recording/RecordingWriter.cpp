#include "main/recording/RecordingWriter.h"

#include "main/capture/CompleteScreenFrame.h"
#include "main/common/CaptureFailure.h"
#include "main/common/DrawingHelpers.h"
#include "main/common/Localization.h"
#include "platform/movie/MovieWriter.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <algorithm>
#include <future>

namespace pemblo {

namespace {

constexpr std::int64_t nanosPerSecond = 1'000'000'000;
constexpr std::int64_t timerLeewayNanos = 4'000'000;

// Elapsed nanoseconds in whole 1/fps slots, halves away from zero (exact for years of
// recording).
std::int64_t slotOf(std::int64_t elapsed, std::int64_t fps) {
    const std::int64_t twice = elapsed * fps * 2;
    return twice >= 0 ? (twice + nanosPerSecond) / (2 * nanosPerSecond)
                      : -((-twice + nanosPerSecond) / (2 * nanosPerSecond));
}

// Staged recordings are hidden movies named ".recording-<anything>.mp4" in the works folder.
constexpr char stagedPrefix[] = ".recording-";
constexpr char stagedSuffix[] = ".mp4";

// The slot a moment `elapsed` after the start lies in (a capture 1 ms before a slot's start
// counts as in it: timer intervals are whole nanoseconds).
std::int64_t captureSlotOf(std::int64_t elapsed, std::int64_t fps) {
    const std::int64_t shifted = (elapsed + 1'000'000) * fps;
    return shifted >= 0 ? shifted / nanosPerSecond : -((-shifted + nanosPerSecond - 1) / nanosPerSecond);
}

// A tick appends the slot this many slots before its own, so that a picture can reach the slot
// it was captured in (floor: the capture lags the screen by up to a slot, which evens out).
constexpr std::int64_t lagSlots = 3;
constexpr std::size_t maxArrivedFrames = 6;
constexpr std::size_t maxPendingMarks = 32;

}  // namespace

RecordingWriter::RecordingWriter(QString url, QSizeF size, std::int64_t fps, const Clock& clock)
    : url_(std::move(url)), size_(size), fps_(fps), queue_(QStringLiteral("com.quorvex.record"), clock) {}

RecordingWriter::~RecordingWriter() {
    if (timer_) timer_->cancel();
    queue_.shutdown(SerialQueue::Shutdown::drain);
}

Expected<std::shared_ptr<RecordingWriter>> RecordingWriter::create(const QString& url, std::int64_t width,
                                                                   std::int64_t height, bool audioEnabled,
                                                                   VideoQuality quality, const Clock& clock) {
    std::shared_ptr<RecordingWriter> self(new RecordingWriter(
        url, QSizeF(static_cast<double>(width), static_cast<double>(height)), quality.fps(), clock));
    auto movie = MovieWriter::create(url);
    if (!movie) return movie.error();
    auto writer = std::move(movie.value());
    writer->setOptimizedForNetworkUse(true);
    writer->setExpectsMediaDataInRealTime(true);

    MovieVideoSettings video;
    const bool sizeFits = width > 0 && height > 0 && width <= 16384 && height <= 16384;
    video.width = sizeFits ? static_cast<int>(width) : 0;
    video.height = sizeFits ? static_cast<int>(height) : 0;
    video.averageBitRate = quality.bitrate(width, height);
    video.frameRate = quality.fps();
    video.maxKeyFrameInterval = 2 * quality.fps();
    if (!writer->addVideoInput(video)) return CaptureFailure::encoder(L("无法配置视频编码器。")).toError();
    if (audioEnabled) {
        MovieAudioSettings audio;
        audio.sampleRate = 48000;
        audio.channels = 2;
        audio.bitRate = 160000;
        if (!writer->addAudioInput(audio)) return CaptureFailure::encoder(L("无法配置系统声音编码器。")).toError();
    }
    self->writer_ = std::move(writer);
    self->audio_ = audioEnabled;
    return self;
}

void RecordingWriter::setFailure(Failure failure) {
    std::lock_guard lock(failureLock_);
    failure_ = std::move(failure);
}

void RecordingWriter::updateMarks(std::vector<Mark> marks, QSizeF pointSize) {
    MarkUpdate update{queue_.clock().nowNanos(), std::move(marks), pointSize};
    std::lock_guard lock(pendingLock_);
    pendingMarks_.push_back(std::move(update));
    if (pendingMarks_.size() > maxPendingMarks) pendingMarks_.pop_front();  // superseded anyway
}

void RecordingWriter::stream(ScreenStream&, const StreamSample& sample, StreamOutputType type) {
    if (stopped_) return;
    switch (type) {
        case StreamOutputType::audio:
            if (!audio_ || !origin_ || !sample.valid || !sample.audio) return;
            if (writer_->status() == MovieWriter::Status::failed) {
                reportFailure();
                return;
            }
            if (sample.presentationTimeNanos < *origin_) return;
            if (!writer_->isReadyForMoreMediaData()) return;
            if (!writer_->appendAudio(sample.audio, sample.presentationTimeNanos)) {
                if (writer_->status() == MovieWriter::Status::failed) reportFailure();
                return;
            }
            noteAudio(sample.presentationTimeNanos,
                      sample.audio->sampleRate > 0
                          ? sample.audio->frameCount() * nanosPerSecond / sample.audio->sampleRate
                          : sample.durationNanos);
            return;
        case StreamOutputType::screen:
            if (isCompleteScreenFrame(sample) && !sample.image.isNull())
                ingest(sample.image, sample.presentationTimeNanos);
            return;
    }
}

void RecordingWriter::streamDidStopWithError(ScreenStream&, const Error& error) {
    Failure failure;
    {
        std::lock_guard lock(failureLock_);
        failure = failure_;
    }
    if (failure) failure(error);
}

void RecordingWriter::streamAudioAvailabilityDidChange(ScreenStream&, bool available) {
    AudioNotice notice;
    {
        std::lock_guard lock(failureLock_);
        notice = audioNotice_;
    }
    if (notice) notice(available);
}

void RecordingWriter::setAudioNotice(AudioNotice notice) {
    std::lock_guard lock(failureLock_);
    audioNotice_ = std::move(notice);
}

std::vector<AudioGap> RecordingWriter::audioGaps() const {
    std::lock_guard lock(failureLock_);
    return audioGaps_;
}

// Where the sound received so far ends; a later start leaves a gap.
void RecordingWriter::noteAudio(std::int64_t presentationNanos, std::int64_t durationNanos) {
    closeAudioGaps(presentationNanos);
    audioEnd_ = std::max(audioEnd_.value_or(*origin_), presentationNanos + durationNanos);
}

void RecordingWriter::closeAudioGaps(std::int64_t endNanos) {
    const std::int64_t from = audioEnd_.value_or(*origin_);
    if (endNanos - from < minimumAudioGapNanos) return;
    std::lock_guard lock(failureLock_);
    audioGaps_.push_back(AudioGap{from - *origin_, endNanos - from});
}

RecordingWriter::Statistics RecordingWriter::statistics() const {
    const MovieWriter::Statistics m = writer_->statistics();
    Statistics s;
    s.frames = m.frames;
    s.pictures = m.pictures;
    s.repeatedBusy = m.repeatedBusy;
    s.peakQueuedPictures = m.peakQueuedPictures;
    s.peakQueuedItems = m.peakQueuedItems;
    s.queuedItems = m.queuedItems;
    std::lock_guard lock(failureLock_);
    s.filledLate = filledLateCount_;
    s.received = receivedCount_;
    s.superseded = supersededCount_;
    s.overflowed = overflowedCount_;
    s.peakArrived = peakArrived_;
    return s;
}

void RecordingWriter::setEncodeDelayForTesting(std::int64_t nanos) { writer_->setEncodeDelayForTesting(nanos); }

void RecordingWriter::ingest(const QImage& frame, std::int64_t presentationNanos) {
    if (stopped_ || startFailed_) return;
    {
        std::lock_guard lock(failureLock_);
        ++receivedCount_;
    }
    if (origin_) {
        // Shown from the slot it was captured in, once the ticks reach that slot. No picture is
        // lost to the one after it (the stream grabs once per frame interval, whose edges need
        // not be the slots'): when both fall into one slot, the first moves to the slot before
        // if that one is still free, else the second to the slot after. A picture shown after
        // its own slot (it came too late for it, or had to make room) holds that later slot only
        // until the picture captured in it comes: else one late answer would keep every later
        // picture a slot behind its time, and the sound a frame ahead of it, for as long as the
        // screen changed in every slot.
        const std::int64_t captured = std::max<std::int64_t>(0, captureSlotOf(presentationNanos - *origin_, fps_));
        const std::int64_t written = mostRecentPTS_.value_or(-1);
        std::int64_t slot = std::max(captured, written + 1);
        std::int64_t gaveWay = 0;
        while (!arrived_.empty() && arrived_.back().slot >= slot && arrived_.back().slot > arrived_.back().captured) {
            arrived_.pop_back();
            ++gaveWay;
        }
        if (!arrived_.empty() && slot <= arrived_.back().slot) {
            std::int64_t& first = arrived_.back().slot;
            const std::int64_t below = arrived_.size() > 1 ? arrived_[arrived_.size() - 2].slot : written;
            if (first - 1 > std::max(below, written)) --first;
            slot = first + 1;
        }
        arrived_.push_back(Arrived{slot, captured, frame});
        std::int64_t overflowed = 0;
        while (arrived_.size() > maxArrivedFrames) {
            lastFrame_ = std::move(arrived_.front().picture);
            arrived_.pop_front();
            ++overflowed;
        }
        std::lock_guard lock(failureLock_);
        overflowedCount_ += overflowed;
        supersededCount_ += gaveWay;
        peakArrived_ = std::max(peakArrived_, static_cast<int>(arrived_.size()));
        return;
    }
    lastFrame_ = frame;

    if (!writer_->startWriting()) {
        // Final: later frames do not try again.
        startFailed_ = true;
        lastFrame_ = QImage();
        reportFailure();
        return;
    }
    // A picture captured at some moment shows what appeared during the interval before it, so
    // the movie starts half an interval before the first capture: each picture is then shown
    // from the middle of the interval it stands for, and sound and picture meet within half a
    // frame instead of up to a whole one.
    origin_ = presentationNanos - nanosPerSecond / fps_ / 2;
    writer_->startSession(*origin_);
    const Clock& clock = queue_.clock();
    // The ticks count slots from the moment the first picture was captured, as the pictures
    // do, not from its arrival: a slow first answer from the screen would otherwise hold every
    // later picture that much longer before its slot comes (a second at most, for a picture
    // stamped on another clock).
    const std::int64_t now = clock.nowNanos();
    clockStart_ = std::clamp(presentationNanos, now - nanosPerSecond, now);
    appendThrough(0, false);

    const std::int64_t interval = nanosPerSecond / fps_;
    std::weak_ptr<RecordingWriter> weak = weak_from_this();
    timer_ = queue_.scheduleTimer(clock.nowNanos() + interval, interval, timerLeewayNanos, [weak] {
        if (auto self = weak.lock()) self->appendFrame();
    });
}

void RecordingWriter::appendFrame() {
    if (!clockStart_) return;
    appendThrough(slotOf(queue_.clock().nowNanos() - *clockStart_, fps_) - lagSlots);
}

void RecordingWriter::appendThrough(std::int64_t last, bool tick) {
    if (stopped_) return;
    const MovieWriter::Status status = writer_->status();
    if (status == MovieWriter::Status::failed) reportFailure();  // it failed while encoding
    if (status != MovieWriter::Status::writing) return;
    if (!writer_->isReadyForMoreMediaData() || !origin_ || !clockStart_) return;
    const std::int64_t first = mostRecentPTS_ ? *mostRecentPTS_ + 1 : 0;
    for (std::int64_t slot = first; slot <= last; ++slot) {
        if (!appendSlot(slot)) {
            if (writer_->status() == MovieWriter::Status::failed) reportFailure();
            return;
        }
        mostRecentPTS_ = slot;
    }
    // More than one slot at a tick: the tick came late (the picture before fills them).
    if (tick && last > first) {
        std::lock_guard lock(failureLock_);
        filledLateCount_ += last - first;
    }
}

bool RecordingWriter::appendSlot(std::int64_t slot) {
    // The newest picture captured in this slot or before.
    std::int64_t taken = 0;
    while (!arrived_.empty() && arrived_.front().slot <= slot) {
        lastFrame_ = std::move(arrived_.front().picture);
        arrived_.pop_front();
        ++taken;
    }
    if (taken > 1) {
        std::lock_guard lock(failureLock_);
        supersededCount_ += taken - 1;
    }
    if (lastFrame_.isNull()) return false;

    // The newest marks handed over before this slot began.
    std::optional<MarkUpdate> due;
    {
        std::lock_guard lock(pendingLock_);
        while (!pendingMarks_.empty() && markSlotOf(pendingMarks_.front().at) <= slot) {
            due = std::move(pendingMarks_.front());
            pendingMarks_.pop_front();
        }
    }
    if (due) {
        if (!due->marks.empty() && due->pointSize.width() > 0 && due->pointSize.height() > 0)
            rebuildMask(due->marks, due->pointSize);
        else
            mask_ = QImage();
        composed_.reset();
    }

    const QImage* frame = &lastFrame_;
    std::shared_ptr<const void> owner;
    PixelBufferPool* pool = writer_->pixelBufferPool();
    if (!mask_.isNull() && pool) {
        // Composited again only when the screen or the marks changed.
        if (!composed_ || composedSource_ != lastFrame_.cacheKey()) {
            std::shared_ptr<QImage> buffer = pool->makeBuffer();
            // No buffer for a marked frame: the slot shows the frame before.
            if (!buffer) return writer_->appendRepeatedFrame(slot);
            QPainter painter(buffer.get());
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            if (lastFrame_.size() == buffer->size())
                painter.drawImage(0, 0, lastFrame_);
            else
                painter.drawImage(buffer->rect(), lastFrame_);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(maskOffset_, mask_);
            painter.end();
            composed_ = std::move(buffer);
            composedSource_ = lastFrame_.cacheKey();
        }
        frame = composed_.get();
        owner = composed_;  // out of the pool until it has been encoded
    }
    return writer_->appendVideoFrame(*frame, slot, std::move(owner));
}

std::int64_t RecordingWriter::markSlotOf(std::int64_t at) const {
    if (!clockStart_ || at <= *clockStart_) return 0;
    return captureSlotOf(at - *clockStart_, fps_) + 1;
}

void RecordingWriter::rebuildMask(const std::vector<Mark>& marks, QSizeF pointSize) {
    mask_ = QImage();
    const auto width = static_cast<std::int64_t>(size_.width());
    const auto height = static_cast<std::int64_t>(size_.height());
    auto context = imageContext(width, height, false);
    if (!context) return;
    {
        QPainter painter(&*context);
        // Points of the overlay, y down, onto pixels of the video, y down.
        painter.scale(size_.width() / pointSize.width(), size_.height() / pointSize.height());
        for (const Mark& mark : marks) mark.draw(painter, 1.0);
    }
    // Composited once per frame: keep it in the frame's own byte order and only the rows and
    // columns that hold marks.
    const QImage layer = context->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int top = layer.height(), bottom = -1, left = layer.width(), right = -1;
    for (int y = 0; y < layer.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(layer.constScanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            if (line[x] == 0) continue;
            top = std::min(top, y);
            bottom = y;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (bottom < 0) return;  // nothing visible
    maskOffset_ = QPoint(left, top);
    mask_ = layer.copy(left, top, right - left + 1, bottom - top + 1);
}

Error RecordingWriter::writerError(const QString& fallback) const {
    const auto& error = writer_->error();
    if (!error) return CaptureFailure::encoder(fallback).toError();
    if (error->is(MovieWriter::errorDomain(), MovieWriter::diskFull))
        return CaptureFailure::encoder(L("磁盘已满，录屏已停止。")).toError();
    // A write that did not reach the disk: most often the disk is full.
    if (error->is(MovieWriter::errorDomain(), MovieWriter::cannotWrite))
        return CaptureFailure::encoder(L("写入视频失败，请检查当前磁盘空间。")).toError();
    return *error;
}

bool RecordingWriter::writeFailed() const {
    const auto& error = writer_->error();
    return error && (error->is(MovieWriter::errorDomain(), MovieWriter::diskFull) ||
                     error->is(MovieWriter::errorDomain(), MovieWriter::cannotWrite));
}

// After a failed write: the movie is what reached the disk, as far as it is complete.
Expected<QString> RecordingWriter::keepWritten() {
    const Error reason = writerError(QString());
    // Fails again with the same error, and closes the file.
    [[maybe_unused]] const Expected<void> closed = writer_->finishWriting();
    const Expected<std::int64_t> kept = MovieWriter::recover(url_);
    if (!kept)
        return CaptureFailure::encoder(reason.description() + QLatin1Char('\n') + L("没有可以保留的画面。")).toError();
    std::lock_guard lock(failureLock_);
    cut_ = RecordingCut{reason, *kept};
    return url_;
}

std::optional<RecordingCut> RecordingWriter::cut() const {
    std::lock_guard lock(failureLock_);
    return cut_;
}

void RecordingWriter::reportFailure() {
    if (reported_) return;
    reported_ = true;
    Failure failure;
    {
        std::lock_guard lock(failureLock_);
        failure = failure_;
    }
    if (failure) failure(writerError(L("写入视频失败，请检查当前磁盘空间。")));
}

void RecordingWriter::finish(const Completion& completion) {
    auto self = shared_from_this();
    const bool queued = queue_.async([self, completion] {
        RecordingWriter& w = *self;
        if (w.stopped_) {
            completion(CaptureFailure::empty().toError());
            return;
        }
        // Every slot up to now: the ones the ticks left for their pictures to arrive.
        if (w.clockStart_) w.appendThrough(slotOf(w.queue_.clock().nowNanos() - *w.clockStart_, w.fps_), false);
        w.stopped_ = true;
        if (w.timer_) w.timer_->cancel();
        w.timer_.reset();
        w.lastFrame_ = QImage();
        w.arrived_.clear();
        w.composed_.reset();

        const bool wrote = w.writer_->status() == MovieWriter::Status::writing && w.mostRecentPTS_;
        if (wrote) {
            if (w.audio_) w.closeAudioGaps(*w.origin_ + (*w.mostRecentPTS_ + 1) * nanosPerSecond / w.fps_);
            w.writer_->endSession(*w.mostRecentPTS_ + 1);
            if (w.writer_->finishWriting()) {
                completion(w.url_);
                return;
            }
        } else if (w.writer_->status() == MovieWriter::Status::writing) {
            w.writer_->cancelWriting();
        }
        if (w.writeFailed()) {
            completion(w.keepWritten());
        } else if (wrote) {
            completion(w.writerError(L("视频生成失败。")));
        } else {
            completion(w.writer_->error() ? w.writerError(QString()) : CaptureFailure::empty().toError());
        }
    });
    if (!queued) completion(CaptureFailure::empty().toError());
}

Expected<QString> RecordingWriter::finishAndWait() {
    if (queue_.isCurrent()) return CaptureFailure::empty().toError();
    auto done = std::make_shared<std::promise<Expected<QString>>>();
    auto outcome = done->get_future();
    finish([done](Expected<QString> result) { done->set_value(std::move(result)); });
    return outcome.get();
}

QStringList RecordingWriter::leftOverRecordings(const QString& folder) {
    QDir dir(folder);
    // Matched by hand rather than by QDir's name filters, which bring in the regular-expression
    // engine and its compiler at every start for this one look.
    const auto staged = [](QStringView name) {
        const QLatin1StringView prefix(stagedPrefix), suffix(stagedSuffix);
        return name.size() >= prefix.size() + suffix.size() && name.startsWith(prefix, Qt::CaseInsensitive) &&
               name.endsWith(suffix, Qt::CaseInsensitive);
    };
    QStringList found;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        // An interrupted finish leaves its half-written copy beside the staged file.
        if (name.endsWith(QLatin1StringView(".part"), Qt::CaseInsensitive) && staged(QStringView(name).chopped(5)))
            QFile::remove(dir.filePath(name));
        else if (staged(name))
            found.push_back(dir.filePath(name));
    }
    return found;
}

Expected<QString> RecordingWriter::recoverLeftOver(const QString& path) {
    if (!MovieWriter::recover(path)) return CaptureFailure::empty().toError();
    return path;
}

}  // namespace pemblo
