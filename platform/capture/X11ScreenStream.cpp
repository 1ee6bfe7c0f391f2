/*
 * Runs one capture on a thread of its own, from startCapture() until a stop, an error or
 * destruction. run() opens an X connection, plans the region and starts audio if asked, then loops
 * once per interval: it waits, reads X events, decides whether the region is dirty and delivers a
 * fresh image or an idle sample through deliverSample(). mutex_ guards the state, the stop
 * request, the waiting completions and the outputs, while the gate is atomic because queued
 * samples read it from other threads. Outputs have to be added before the start, and a stopped
 * stream cannot be started again.
 */
#include "platform/capture/X11ScreenStream.h"

#include "platform/capture/CaptureErrors.h"
#include "platform/capture/CapturePlan.h"
#include "platform/capture/DesktopComposer.h"
#include "platform/capture/PulseMonitor.h"
#include "platform/capture/XcbConnection.h"
#include "platform/core/HostClock.h"
#include "platform/core/SerialQueue.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <chrono>

namespace pemblo {

namespace {

// Without a minimum interval the stream runs at the usual display refresh.
constexpr std::int64_t defaultIntervalNanos = HostClock::nanosPerSecond / 60;
// How often the stream checks that its display is still connected.
constexpr std::int64_t displayCheckNanos = HostClock::nanosPerSecond;

}  // namespace

// The separate thread lets startCapture() report a failure while it still holds mutex_: the
// callback may call back into the stream without deadlocking. An empty completion costs no thread.
void completeDetached(Completion completion, std::optional<Error> error) {
    if (!completion) return;
    std::thread([c = std::move(completion), e = std::move(error)]() mutable { c(std::move(e)); }).detach();
}

X11ScreenStream::X11ScreenStream(ContentFilter filter, StreamConfiguration configuration,
                                 std::weak_ptr<StreamDelegate> delegate, std::shared_ptr<DesktopMemory> memory)
    : filter_(std::move(filter)),
      configuration_(std::move(configuration)),
      delegate_(std::move(delegate)),
      memory_(std::move(memory)) {}

X11ScreenStream::~X11ScreenStream() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        // The last reference can be dropped by a callback running on the capture thread itself,
        // and a thread cannot join itself.
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
}

// A second output of the same type replaces the first. The queue is kept as a plain pointer, so it
// must outlive the stream's deliveries.
Expected<void> X11ScreenStream::addStreamOutput(std::shared_ptr<StreamOutput> output, StreamOutputType type,
                                                SerialQueue* queue) {
    if (!output || !queue) return captureError(CaptureErrorCode::invalidConfiguration);
    std::lock_guard lock(mutex_);
    if (state_ != State::idle) return captureError(CaptureErrorCode::alreadyStarted);
    (type == StreamOutputType::screen ? screen_ : audio_) = Output{std::move(output), queue};
    return {};
}

void X11ScreenStream::startCapture(Completion completion) {
    std::lock_guard lock(mutex_);
    if (state_ != State::idle) {
        completeDetached(std::move(completion), captureError(CaptureErrorCode::alreadyStarted));
        return;
    }
    // Leaving idle under the lock makes a second start fail with alreadyStarted, even before the
    // new thread has begun to run.
    state_ = State::starting;
    thread_ = std::thread([this, c = std::move(completion)]() mutable { run(std::move(c)); });
}

// Completes once the capture thread has wound down, not when the request is made. Several stops
// may wait together, and finish() or a failed start answers them all. A stop before the start or
// after the end gets notStarted.
void X11ScreenStream::stopCapture(Completion completion) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::starting || state_ == State::running) {
            // Set under the mutex that the loop's wait uses, so the wake-up cannot fall between
            // its check and its sleep.
            stopRequested_ = true;
            stopCompletions_.push_back(std::move(completion));
            wake_.notify_all();
            return;
        }
    }
    completeDetached(std::move(completion), captureError(CaptureErrorCode::notStarted));
}

void deliverSample(const std::weak_ptr<ScreenStream>& stream, const std::shared_ptr<StreamOutput>& output,
                   SerialQueue& queue, StreamSample sample, StreamOutputType type,
                   const std::shared_ptr<SampleGate>& gate, bool counted) {
    if (!gate->open) return;
    // Counted before queueing, because the task may run and count down before async() returns.
    if (counted) ++gate->inFlight;
    // The gate is checked again when the task runs, since the stream may have stopped in between.
    // The count goes down even if the output is skipped; otherwise dropped samples would use up
    // the queue depth for good.
    const bool queued = queue.async([stream, output, sample = std::move(sample), type, gate, counted] {
        if (gate->open)
            if (auto self = stream.lock()) output->stream(*self, sample, type);
        if (counted) --gate->inFlight;
    });
    // A refused task will never count itself down, so its slot is returned here.
    if (!queued && counted) --gate->inFlight;
}

// weak_from_this() is empty unless a shared_ptr owns the stream, and then no sample would reach an
// output.
void X11ScreenStream::deliver(const Output& target, StreamSample sample, StreamOutputType type, bool counted) {
    deliverSample(weak_from_this(), target.output, *target.queue, std::move(sample), type, gate_, counted);
}

void X11ScreenStream::finish(std::optional<Error> error) {
    if (pulse_) pulse_->stop();
    gate_->open = false;
    std::vector<Completion> completions;
    {
        // The state change and the swap share one lock: a stop is either in this batch or sees
        // stopped and gets notStarted, so none is left unanswered. The callbacks run after the
        // lock is released because they may call stopCapture().
        std::lock_guard lock(mutex_);
        state_ = State::stopped;
        completions.swap(stopCompletions_);
    }
    if (error) {
        // The delegate hears why capture ended, unless the stream is being stopped anyway.
        if (completions.empty())
            if (auto delegate = delegate_.lock()) delegate->streamDidStopWithError(*this, *error);
    }
    for (Completion& c : completions)
        if (c) c(std::nullopt);
}

void X11ScreenStream::run(Completion started) {
    // Ends a start that did not succeed. The caller hears the error through its own completion,
    // not through the delegate, and stops that arrived meanwhile complete without an error.
    const auto failStart = [&](Error error) {
        gate_->open = false;
        std::vector<Completion> completions;
        {
            std::lock_guard lock(mutex_);
            state_ = State::stopped;
            completions.swap(stopCompletions_);
        }
        if (started) started(error);
        for (Completion& c : completions)
            if (c) c(std::nullopt);
    };

    auto opened = XcbConnection::open();
    if (!opened) return failStart(opened.error());
    std::unique_ptr<XcbConnection> x = std::move(opened.value());
    xcb_connection_t* c = x->get();
    auto plan = CapturePlan::make(x->monitors(), filter_, configuration_);
    if (!plan) return failStart(plan.error());
    DesktopComposer composer(*x, memory_);

    xcb_damage_damage_t damage = 0;
    if (x->hasDamage()) {
        damage = xcb_generate_id(c);
        xcb_damage_create(c, damage, x->root(), XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
    }
    const bool showsCursor = configuration_.showsCursor() && x->hasXFixes();
    if (showsCursor)
        xcb_xfixes_select_cursor_input(c, x->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    // Sends the buffered requests now, so that the server begins tracking before the loop first
    // sleeps.
    xcb_flush(c);

    // The outputs cannot change once the state has left idle, so these copies stay current and the
    // loop reads them without the lock.
    std::optional<Output> screen, audio;
    {
        std::lock_guard lock(mutex_);
        screen = screen_;
        audio = audio_;
    }
    if (configuration_.capturesAudio() && audio) {
        std::weak_ptr<X11ScreenStream> weak = weak_from_this();
        const Output target = *audio;
        PulseMonitor::Options options;
        // A stop while the sound server keeps the start waiting ends the wait.
        options.cancelled = [this] {
            std::lock_guard lock(mutex_);
            return stopRequested_;
        };
        options.availability = [this](bool available) {
            if (auto delegate = delegate_.lock()) delegate->streamAudioAvailabilityDidChange(*this, available);
        };
        auto monitor = PulseMonitor::start(
            configuration_.sampleRate(), configuration_.channelCount(),
            [this, target](std::shared_ptr<const AudioBuffer> buffer, std::int64_t pts, std::int64_t duration) {
                StreamSample sample;
                sample.presentationTimeNanos = pts;
                sample.durationNanos = duration;
                sample.audio = std::move(buffer);
                // Audio is not counted, so it neither takes up the queue depth nor gets dropped
                // when frames pile up.
                deliver(target, std::move(sample), StreamOutputType::audio, false);
            },
            std::move(options));
        if (monitor) {
            pulse_ = std::move(monitor.value());
        } else {
            bool stopping = false;
            {
                std::lock_guard lock(mutex_);
                stopping = stopRequested_;
            }
            // A start cut short by a stop is no failure: the run goes on to the loop, which leaves
            // at its first wait and completes the stop through finish().
            if (!stopping) return failStart(monitor.error());
        }
    }

    {
        std::lock_guard lock(mutex_);
        if (!stopRequested_) state_ = State::running;
    }
    if (started) started(std::nullopt);
    // The sound server did not answer in time: the recording runs without sound for now.
    if (pulse_ && !pulse_->available())
        if (auto delegate = delegate_.lock()) delegate->streamAudioAvailabilityDidChange(*this, false);

    const std::int64_t interval =
        configuration_.minimumFrameInterval().nanos() > 0 ? configuration_.minimumFrameInterval().nanos() : defaultIntervalNanos;
    // At least one, since a depth of 0 would make the in-flight test below true for each frame.
    const int depth = std::max(1, configuration_.queueDepth());
    // The server assigns extension event numbers per session, so the type is the extension's base
    // plus its own offset.
    const std::uint8_t damageNotify = static_cast<std::uint8_t>(x->damageEventBase() + XCB_DAMAGE_NOTIFY);
    bool first = true;
    bool dirty = true;
    std::optional<CursorState> lastCursor;
    std::int64_t next = HostClock::now();
    std::int64_t nextDisplayCheck = next + displayCheckNanos;
    std::optional<Error> error;

    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The frame schedule is kept in HostClock time; only the remaining distance is carried
            // over to the steady clock that the wait uses.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(next - HostClock::now());
            wake_.wait_until(lock, deadline, [&] { return stopRequested_; });
            if (stopRequested_) break;
        }
        const std::int64_t now = HostClock::now();
        next += interval;
        // With an interval of 10 and a frame due at 100, waking at 103 leaves the next at 110 and
        // keeps the rhythm. Waking at 125 would leave 110 in the past, so the next becomes 135.
        if (next < now) next = now + interval;  // fell behind: skip, never burst

        // The composer follows the windows; damage and cursor news are the stream's.
        for (const XcbEvent& event : composer.takeEvents()) {
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == damageNotify) {
                const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
                // The damaged area is relative to the drawable; adding the drawable's position
                // gives root pixels, the space of rootRect.
                const QRect area(d->geometry.x + d->area.x, d->geometry.y + d->area.y, d->area.width, d->area.height);
                if (area.intersects(plan->rootRect)) dirty = true;
            } else {
                dirty = dirty || showsCursor;  // a cursor shape change
            }
        }
        if (x->failed()) {
            error = captureError(CaptureErrorCode::connectionLost);
            break;
        }
        if (now >= nextDisplayCheck) {
            nextDisplayCheck = now + displayCheckNanos;
            // Planning anew picks up moved or resized monitors, and fails when the filter can no
            // longer be met, which ends the stream. It runs even without a screen output.
            auto replanned = CapturePlan::make(x->monitors(), filter_, configuration_);
            if (!replanned) {
                error = x->failed() ? captureError(CaptureErrorCode::connectionLost) : replanned.error();
                break;
            }
            if (replanned->rootRect != plan->rootRect || replanned->displayBounds != plan->displayBounds) dirty = true;
            plan = std::move(replanned);
        }
        if (!screen) continue;
        // dirty stays set when a frame is dropped, so the change is drawn once a slot is free.
        // With a depth of 3, the fourth frame waits until an output returns.
        if (gate_->inFlight.load() >= depth) continue;  // the consumer is behind: drop this frame

        // Pointer movement is polled here, because the XFixes event selected above reports only
        // changes of the cursor's shape.
        if (showsCursor) {
            const auto cursor = composer.cursorState();
            if (cursor && lastCursor && cursor->position != lastCursor->position &&
                plan->rootRect.adjusted(-64, -64, 64, 64).contains(cursor->position))
                dirty = true;
            if (cursor) lastCursor = cursor;
        }

        StreamSample sample;
        sample.presentationTimeNanos = now;
        sample.durationNanos = interval;
        if (first || dirty) {
            // Clears the damage before grabbing. The server reports only areas not yet damaged, so
            // without this repeated changes would go unheard; clearing after the grab could lose a
            // change made during it.
            if (damage) xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
            auto grab = composer.capture(plan->rootRect, plan->displayBounds, plan->exclusion);
            if (!grab) {
                if (x->failed()) {
                    error = captureError(CaptureErrorCode::connectionLost);
                    break;
                }
                // first and dirty keep their values, so the retry grabs again instead of sending
                // an idle sample.
                continue;  // try again at the next interval
            }
            if (showsCursor) composer.drawCursor(grab.value(), plan->rootRect.topLeft());
            sample.image = finishFrame(std::move(grab.value()), plan->outputSize);
            sample.frameStatus = FrameStatus::complete;
            sample.contentRect = QRectF(QPointF(0, 0), QSizeF(plan->outputSize));
            sample.scaleFactor = plan->scaleFactor;
            first = false;
            dirty = false;
        } else {
            // An idle sample has no image but still takes an in-flight slot.
            sample.frameStatus = FrameStatus::idle;
            sample.scaleFactor = plan->scaleFactor;
        }
        deliver(*screen, std::move(sample), StreamOutputType::screen, true);
    }

    // The damage object can be freed only over a live connection; a broken one has already taken
    // it along.
    if (damage && !x->failed()) xcb_damage_destroy(c, damage);
    finish(std::move(error));
}

}  // namespace pemblo
