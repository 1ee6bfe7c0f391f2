/*
 * Serves stills and stream frames from pictures in one mutex-guarded state, which the fake and its
 * streams own jointly, so a stream can outlive the fake. Both kinds of picture come from
 * Shared::frame(), which crops in pixels and applies the requested size. A started stream runs a
 * thread that ticks at the frame interval and hands samples to the registered output, while audio
 * goes out from the thread that pushes it. Outputs must be added before the start, and a stream
 * starts successfully at most once. The shared mutex and a stream's own mutex are taken in turn,
 * not nested.
 */
#include "tests/support/FakeScreenCapture.h"

#include "platform/capture/CaptureErrors.h"
#include "platform/capture/CapturePlan.h"
#include "platform/capture/X11ScreenStream.h"
#include "platform/core/HostClock.h"
#include "platform/core/SerialQueue.h"

#include <QPainter>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace pemblo {

struct FakeScreenCapture::Shared {
    struct Content {
        QImage image;
        std::uint64_t version = 0;
    };
    mutable std::mutex mutex;
    std::vector<ShareableDisplay> displays;
    std::vector<RunningApplication> applications;
    std::map<std::uint32_t, Content> contents;
    // Starts at 1 because frame() reports version 0 for a display without a picture; the first
    // picture set later therefore counts as a change.
    std::uint64_t nextVersion = 1;
    std::optional<Error> contentError, imageError, startError;
    bool permission = true;
    int contentCalls = 0;
    // Weak, so the list does not keep a stream alive after its user has dropped it.
    std::vector<std::weak_ptr<Stream>> streams;

    // Locks the mutex itself, so a caller must not hold it: std::mutex is not recursive. The
    // result is nullopt once the display has left the list, even if its picture is still stored; a
    // listed display without a picture comes out black.
    std::optional<Frame> frame(const ContentFilter& filter, const StreamConfiguration& configuration) const {
        std::lock_guard lock(mutex);
        const auto it = contents.find(filter.display().displayID);
        const auto display = std::find_if(displays.begin(), displays.end(), [&](const ShareableDisplay& d) {
            return d.displayID == filter.display().displayID;
        });
        if (display == displays.end()) return std::nullopt;
        const double s = filter.display().pointPixelScale > 0 ? filter.display().pointPixelScale : 1.0;
        QRectF source = configuration.sourceRect();
        // An empty source rectangle means the whole display. The negated comparisons also catch
        // NaN, which a plain <= 0 test would let through.
        if (!(source.width() > 0) || !(source.height() > 0)) source = QRectF(0, 0, display->width, display->height);
        // The source is in points, the picture in pixels: at scale 2, a source at (10, 20) of
        // 100x50 becomes pixels at (20, 40) of 200x100. The lower bound of 1 keeps a sliver, such
        // as 0.2 points at scale 1, from rounding to an empty image.
        const QRect pixels(static_cast<int>(std::lround(source.x() * s)), static_cast<int>(std::lround(source.y() * s)),
                           std::max(1, static_cast<int>(std::lround(source.width() * s))),
                           std::max(1, static_cast<int>(std::lround(source.height() * s))));
        // Pixels outside the display's picture are black, as on a real screen edge.
        QImage grab(pixels.size(), QImage::Format_RGB32);
        grab.fill(Qt::black);
        if (it != contents.end()) {
            QPainter p(&grab);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QPoint(0, 0), it->second.image, pixels);
        }
        // Each side falls back separately: a configured width of 800 with height 0 over a
        // 1920x1080 crop asks for 800x1080.
        const QSize size(configuration.width() > 0 ? static_cast<int>(configuration.width()) : pixels.width(),
                         configuration.height() > 0 ? static_cast<int>(configuration.height()) : pixels.height());
        return Frame{finishFrame(std::move(grab), size), it != contents.end() ? it->second.version : 0};
    }
};

class FakeScreenCapture::Stream final : public ScreenStream, public std::enable_shared_from_this<Stream> {
public:
    Stream(std::shared_ptr<Shared> shared, ContentFilter filter, StreamConfiguration configuration,
           std::weak_ptr<StreamDelegate> delegate)
        : shared_(std::move(shared)),
          filter_(std::move(filter)),
          configuration_(std::move(configuration)),
          delegate_(std::move(delegate)) {}

    ~Stream() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach();
            else
                thread_.join();
        }
    }

    // Keeps one output per type, so adding a second of the same type replaces the first. The queue
    // is held as a raw pointer and must outlive its use by the stream.
    Expected<void> addStreamOutput(std::shared_ptr<StreamOutput> output, StreamOutputType type,
                                   SerialQueue* queue) override {
        if (!output || !queue) return captureError(CaptureErrorCode::invalidConfiguration);
        std::lock_guard lock(mutex_);
        if (started_) return captureError(CaptureErrorCode::alreadyStarted);
        (type == StreamOutputType::screen ? screen_ : audio_) = Output{std::move(output), queue};
        return {};
    }

    void startCapture(Completion completion) override {
        std::optional<Error> startError;
        {
            // Copied in its own scope so that the shared mutex is released before the stream's is
            // taken.
            std::lock_guard lock(shared_->mutex);
            startError = shared_->startError;
        }
        std::lock_guard lock(mutex_);
        if (started_) return completeDetached(std::move(completion), captureError(CaptureErrorCode::alreadyStarted));
        // Returns before started_ is set, so the same stream can be started again once the error
        // is cleared. A stream that has already started reports alreadyStarted instead, whatever
        // the injected error.
        if (startError) return completeDetached(std::move(completion), startError);
        started_ = true;
        running_ = true;
        thread_ = std::thread([this] { run(); });
        completeDetached(std::move(completion), std::nullopt);
    }

    void stopCapture(Completion completion) override {
        {
            std::lock_guard lock(mutex_);
            if (!running_) return completeDetached(std::move(completion), captureError(CaptureErrorCode::notStarted));
            stop_ = true;
            running_ = false;
        }
        wake_.notify_all();
        // Joins without holding mutex_, because run() needs that mutex to see stop_. The id check
        // covers a call from the stream's own thread, which cannot join itself. From another
        // thread, the join means run() has handed over its last frame before the completion is
        // passed on.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
        completeDetached(std::move(completion), std::nullopt);
    }

    // Only marks the stream as stopped and wakes its thread; run() tells the delegate on its way
    // out. Clearing running_ makes a second error a no-op and a later stopCapture() report
    // notStarted.
    void stopWithError(const Error& error) {
        {
            std::lock_guard lock(mutex_);
            if (!running_) return;
            stop_ = true;
            running_ = false;
            pendingError_ = error;
        }
        wake_.notify_all();
    }

    void pushAudio(std::shared_ptr<const AudioBuffer> buffer, std::int64_t pts) {
        std::optional<Output> audio;
        {
            std::lock_guard lock(mutex_);
            if (!running_ || !configuration_.capturesAudio()) return;
            // Copied under the lock and used after it, so delivery does not run with mutex_ held.
            audio = audio_;
        }
        if (!audio) return;
        StreamSample sample;
        sample.presentationTimeNanos = pts;
        // Must be computed before the buffer is moved into the sample. 480 frames at 48000 Hz last
        // 10,000,000 ns; a null buffer gives a duration of 0, and a sample rate of 0 is raised to
        // 1 to avoid dividing by zero.
        sample.durationNanos =
            buffer ? buffer->frameCount() * HostClock::nanosPerSecond / std::max(1, buffer->sampleRate) : 0;
        sample.audio = std::move(buffer);
        deliver(*audio, std::move(sample), StreamOutputType::audio, false);
    }

private:
    struct Output {
        std::shared_ptr<StreamOutput> output;
        SerialQueue* queue = nullptr;
    };

    void deliver(const Output& target, StreamSample sample, StreamOutputType type, bool counted) {
        deliverSample(weak_from_this(), target.output, *target.queue, std::move(sample), type, gate_, counted);
    }

    void run() {
        const std::int64_t interval = configuration_.minimumFrameInterval().nanos() > 0
                                          ? configuration_.minimumFrameInterval().nanos()
                                          : HostClock::nanosPerSecond / 60;
        std::optional<std::uint64_t> lastVersion;
        // Due at once, so the first frame does not wait for an interval.
        std::int64_t next = HostClock::now();
        for (;;) {
            std::optional<Output> screen;
            {
                std::unique_lock lock(mutex_);
                wake_.wait_until(lock,
                                 std::chrono::steady_clock::now() + std::chrono::nanoseconds(next - HostClock::now()),
                                 [&] { return stop_; });
                if (stop_) break;
                screen = screen_;
            }
            const std::int64_t now = HostClock::now();
            // A late wake-up does not cause a burst of missed ticks. With an interval of 10, a
            // tick due at 100 but run at 150 sets next to 150, not 110: one tick follows at once,
            // then the one at 160.
            next = std::max(next + interval, now);
            // Skipping a tick leaves lastVersion alone, so a new picture passed over while the
            // output is behind still goes out as complete later.
            if (!screen || gate_->inFlight.load() >= std::max(1, configuration_.queueDepth())) continue;
            StreamSample sample;
            sample.presentationTimeNanos = now;
            sample.durationNanos = interval;
            const auto f = shared_->frame(filter_, configuration_);
            // A display missing from the list only pauses the frames; the thread keeps ticking and
            // resumes if the display is listed again.
            if (!f) continue;
            // Pixels per point of the delivered image: 3840 pixels across a source 1920 points
            // wide give 2. The lower bound guards against division by zero.
            sample.scaleFactor = f->image.width() / std::max(1e-9, configuration_.sourceRect().width() > 0
                                                                       ? configuration_.sourceRect().width()
                                                                       : filter_.display().width);
            // The empty lastVersion makes the first frame complete even for a display without a
            // picture, whose version is 0.
            if (!lastVersion || *lastVersion != f->version) {
                sample.frameStatus = FrameStatus::complete;
                sample.image = f->image;
                sample.contentRect = QRectF(QPointF(0, 0), QSizeF(f->image.size()));
                lastVersion = f->version;
            } else {
                sample.frameStatus = FrameStatus::idle;
            }
            deliver(*screen, std::move(sample), StreamOutputType::screen, true);
        }
        gate_->open = false;
        std::optional<Error> error;
        {
            std::lock_guard lock(mutex_);
            error.swap(pendingError_);
        }
        // Empty after stopCapture() or destruction, so the delegate hears only of stops made by
        // stopWithError().
        if (error)
            if (auto d = delegate_.lock()) d->streamDidStopWithError(*this, *error);
    }

    std::shared_ptr<Shared> shared_;
    const ContentFilter filter_;
    const StreamConfiguration configuration_;
    const std::weak_ptr<StreamDelegate> delegate_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_. started_ is never cleared, which rules out a restart; running_ spans the
    // time from a successful start to a stop or error; stop_ tells run() to leave its loop.
    bool started_ = false, running_ = false, stop_ = false;
    std::optional<Error> pendingError_;
    std::optional<Output> screen_, audio_;
    std::thread thread_;
    std::shared_ptr<SampleGate> gate_ = std::make_shared<SampleGate>();
};

FakeScreenCapture::FakeScreenCapture() : shared_(std::make_shared<Shared>()) {
    ShareableDisplay d;
    d.displayID = 1;
    d.frame = QRectF(0, 0, 1920, 1080);
    d.width = 1920;
    d.height = 1080;
    shared_->displays.push_back(d);
    shared_->applications.push_back(RunningApplication{getpid(), QStringLiteral("Pemblo")});
    QImage grey(1920, 1080, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    setContent(1, grey);
}

FakeScreenCapture::~FakeScreenCapture() = default;

void FakeScreenCapture::setDisplays(std::vector<ShareableDisplay> displays) {
    std::lock_guard lock(shared_->mutex);
    shared_->displays = std::move(displays);
}

void FakeScreenCapture::setApplications(std::vector<RunningApplication> applications) {
    std::lock_guard lock(shared_->mutex);
    shared_->applications = std::move(applications);
}

void FakeScreenCapture::setContent(std::uint32_t displayID, const QImage& pixels) {
    std::lock_guard lock(shared_->mutex);
    // The version rises even when the same picture is set again, so a running stream sends it as
    // complete once more.
    shared_->contents[displayID] =
        Shared::Content{pixels.convertToFormat(QImage::Format_RGB32), shared_->nextVersion++};
}

QImage FakeScreenCapture::content(std::uint32_t displayID) const {
    std::lock_guard lock(shared_->mutex);
    const auto it = shared_->contents.find(displayID);
    return it == shared_->contents.end() ? QImage() : it->second.image;
}

void FakeScreenCapture::setShareableContentError(std::optional<Error> error) {
    std::lock_guard lock(shared_->mutex);
    shared_->contentError = std::move(error);
}

void FakeScreenCapture::setCaptureImageError(std::optional<Error> error) {
    std::lock_guard lock(shared_->mutex);
    shared_->imageError = std::move(error);
}

void FakeScreenCapture::setStartError(std::optional<Error> error) {
    std::lock_guard lock(shared_->mutex);
    shared_->startError = std::move(error);
}

void FakeScreenCapture::setPermission(bool granted) {
    std::lock_guard lock(shared_->mutex);
    shared_->permission = granted;
}

int FakeScreenCapture::shareableContentCalls() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->contentCalls;
}

void FakeScreenCapture::stopStreamsWithError(const Error& error) {
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard lock(shared_->mutex);
        for (auto& w : shared_->streams)
            if (auto s = w.lock()) streams.push_back(std::move(s));
    }
    // Called after the shared mutex is released. These may be the last references, and destroying
    // a stream joins its thread, which could be waiting for that mutex in frame().
    for (auto& s : streams) s->stopWithError(error);
}

void FakeScreenCapture::pushAudio(const std::shared_ptr<const AudioBuffer>& buffer, std::int64_t presentationNanos) {
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard lock(shared_->mutex);
        for (auto& w : shared_->streams)
            if (auto s = w.lock()) streams.push_back(std::move(s));
    }
    for (auto& s : streams) s->pushAudio(buffer, presentationNanos);
}

Expected<ShareableContent> FakeScreenCapture::shareableContent(bool, bool) {
    std::lock_guard lock(shared_->mutex);
    // Counted before the error check, so failed calls are included.
    ++shared_->contentCalls;
    if (shared_->contentError) return *shared_->contentError;
    return ShareableContent{shared_->displays, shared_->applications};
}

Expected<QImage> FakeScreenCapture::captureImage(const ContentFilter& filter,
                                                 const StreamConfiguration& configuration) {
    {
        // The scope ends before frame() is called, since that locks the same mutex. The injected
        // error affects stills only; streams do not look at it.
        std::lock_guard lock(shared_->mutex);
        if (shared_->imageError) return *shared_->imageError;
    }
    auto f = shared_->frame(filter, configuration);
    if (!f) return captureError(CaptureErrorCode::displayGone);
    return f->image;
}

std::shared_ptr<ScreenStream> FakeScreenCapture::makeStream(const ContentFilter& filter,
                                                            const StreamConfiguration& configuration,
                                                            std::weak_ptr<StreamDelegate> delegate) {
    auto stream = std::make_shared<Stream>(shared_, filter, configuration, std::move(delegate));
    std::lock_guard lock(shared_->mutex);
    // Drops the entries of destroyed streams, so the list does not grow with every stream a test
    // has made.
    std::erase_if(shared_->streams, [](const std::weak_ptr<Stream>& w) { return w.expired(); });
    shared_->streams.push_back(stream);
    return stream;
}

bool FakeScreenCapture::preflightPermission() {
    std::lock_guard lock(shared_->mutex);
    return shared_->permission;
}

bool FakeScreenCapture::requestPermission() { return preflightPermission(); }

std::optional<FakeScreenCapture::Frame> FakeScreenCapture::frame(const ContentFilter& filter,
                                                                 const StreamConfiguration& configuration) const {
    return shared_->frame(filter, configuration);
}

}  // namespace pemblo
