#include "platform/capture/X11ScreenStream.h"

#include "platform/capture/CaptureErrors.h"
#include "platform/capture/CapturePlan.h"
#include "platform/capture/DesktopComposer.h"
#include "platform/capture/FrameGrid.h"
#include "platform/capture/SteadyAreas.h"
#include "platform/capture/XcbConnection.h"
#include "platform/core/HostClock.h"
#include "platform/core/SerialQueue.h"
#include "platform/sound/SoundSource.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

namespace pemblo {

namespace {

// Without a minimum interval the stream runs at the usual display refresh.
constexpr std::int64_t defaultIntervalNanos = HostClock::nanosPerSecond / 60;
// How often the stream checks that its display is still connected (each check reads the
// answer to the question of the one before).
constexpr std::int64_t displayCheckNanos = HostClock::nanosPerSecond / 2;
// Grabs on their way to a slow server at once; more would only queue behind each other.
constexpr int maxGrabsInFlight = 3;
// While a grab is on its way its answer is looked for this often (the socket may have been
// read by another call meanwhile).
constexpr std::int64_t answerPollNanos = 1'000'000;
// A grab that waits for a steady area's change goes out at the latest this long before its
// interval ends.
constexpr std::int64_t latestGrabNanos = 3'000'000;
// How often the intervals are moved to lie around the steady areas' changes, and how far off
// those must be for a move.
constexpr std::int64_t phaseCheckNanos = HostClock::nanosPerSecond;
constexpr int phaseToleranceDivisor = 6;  // of an interval
// A grab shows the screen as the server had it when it carried the grab out, some time after
// it was sent: the intervals start that much earlier (as the last grabs took, at most a quarter
// of an interval).
constexpr std::size_t grabTimesKept = 30;
constexpr int grabLeadDivisor = 4;  // of an interval, at most
// A picture is stamped this long before its slot ends at the latest (the recording counts a
// moment 1 ms before a slot as in it).
constexpr std::int64_t slotMarginNanos = 2'000'000;
// While the screen changes all the time, an interval's picture is asked for as the interval
// begins and the server carries it out a few milliseconds later. The intervals begin this far
// into the recording's slots, so that such a picture shows the screen of about the middle of
// its slot: a change is then seen about as often a little early as a little late, where a slot
// boundary just before the grab showed most changes up to a frame late.
constexpr std::int64_t intervalLeadNanos = 10'000'000;
// An interval's picture is stamped in the slot that holds this moment after the interval's start.
constexpr std::int64_t grabDelayNanos = 4'000'000;

// The capture thread is woken on time and its work is short: where the system allows it,
// it runs before ordinary work (lowest real-time priority, round robin), else as it was.
void preferCaptureThread() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    (void)pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}

}  // namespace

struct X11ScreenStream::Session {
    std::unique_ptr<XcbConnection> x;
    CapturePlan plan;
    std::unique_ptr<DesktopComposer> composer;
    xcb_damage_damage_t damage = 0;
    std::uint8_t damageNotify = 0;
    bool showsCursor = false;
    std::optional<Output> screen;
    std::int64_t interval = defaultIntervalNanos;
    int depth = 1;
    FrameGrid grid{0, defaultIntervalNanos};
    bool first = true;  // the first interval takes a picture whatever changed
    bool dirty = true;  // the region changed since the last grab was composed
    SteadyAreas steady{defaultIntervalNanos};
    bool steadyChanged = false;     // ... and a steady area among what changed
    std::int64_t grabDeadline = 0;  // a changed region waits for a steady area's change until then
    // The recording's slots, from the first picture's half an interval before it: the
    // intervals start a little into them until they are moved to lie around the steady areas'
    // changes; each interval's picture is stamped inside the slot that holds the moment a
    // grab at the interval's start shows, one slot each.
    std::int64_t slotOrigin = 0;
    std::int64_t lastSlot = -1;
    std::int64_t nextPhaseCheck = 0;
    std::deque<std::int64_t> sentTimes;  // of the grabs on their way, oldest first
    std::deque<std::int64_t> grabTimes;  // how long the last grabs took, from sending to the answer
    // The first request of the last grab: damage the server reported before it had come to
    // that request is in the picture already.
    std::optional<std::uint32_t> grabSequence;
    bool grabbedInSlot = false;  // a grab was sent in the current interval
    bool deferredInSlot = false;
    std::optional<QPoint> pointer;
    std::int64_t lastStamp = 0;
    // Sample times only grow.
    std::int64_t stamp(std::int64_t at) { return lastStamp = std::max(at, lastStamp + 1); }
    // A picture asked for `at` in an interval: inside the slot that holds `shown`, or the
    // next free one.
    std::int64_t stampInSlot(std::int64_t at, std::int64_t shown) {
        const std::int64_t offset = shown - slotOrigin;
        std::int64_t slot = offset >= 0 ? offset / interval : -((-offset + interval - 1) / interval);
        slot = std::max(slot, lastSlot + 1);
        lastSlot = slot;
        const std::int64_t begin = slotOrigin + slot * interval;
        return stamp(std::clamp(at, begin, begin + interval - slotMarginNanos));
    }
    std::int64_t nextDisplayCheck = 0;
    std::optional<XcbConnection::MonitorsQuestion> monitorsQuestion;
};

// The separate thread lets startCapture() report a failure while it still holds mutex_: the
// callback may call back into the stream without deadlocking. An empty completion costs no thread.
void completeDetached(Completion completion, std::optional<Error> error) {
    if (!completion) return;
    std::thread([c = std::move(completion), e = std::move(error)]() mutable { c(std::move(e)); }).detach();
}

X11ScreenStream::X11ScreenStream(ContentFilter filter, StreamConfiguration configuration,
                                 std::weak_ptr<StreamDelegate> delegate, std::shared_ptr<DesktopMemory> memory,
                                 SoundSource& sound)
    : filter_(std::move(filter)),
      configuration_(std::move(configuration)),
      delegate_(std::move(delegate)),
      memory_(std::move(memory)),
      sound_(sound),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

X11ScreenStream::~X11ScreenStream() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wakeUp();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    if (wakeFd_ >= 0) close(wakeFd_);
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

void X11ScreenStream::stopCapture(Completion completion) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::starting || state_ == State::running) {
            stopRequested_ = true;
            stopCompletions_.push_back(std::move(completion));
            wakeUp();
            return;
        }
    }
    completeDetached(std::move(completion), captureError(CaptureErrorCode::notStarted));
}

StreamStatistics X11ScreenStream::statistics() const {
    std::lock_guard lock(gate_->statisticsMutex);
    return gate_->statistics;
}

bool X11ScreenStream::stopRequested() {
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

void X11ScreenStream::wakeUp() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
}

void deliverSample(const std::weak_ptr<ScreenStream>& stream, const std::shared_ptr<StreamOutput>& output,
                   SerialQueue& queue, StreamSample sample, StreamOutputType type,
                   const std::shared_ptr<SampleGate>& gate, bool counted) {
    if (!gate->open) return;
    if (counted) ++gate->inFlight;
    const std::int64_t queuedAt = HostClock::now();
    const bool picture = sample.frameStatus == FrameStatus::complete;
    const bool queued =
        queue.async([stream, output, sample = std::move(sample), type, gate, counted, queuedAt, picture] {
            if (gate->open)
                if (auto self = stream.lock()) {
                    if (picture)
                        gate->count([&](StreamStatistics& s) {
                            const std::int64_t waited = HostClock::now() - queuedAt;
                            ++s.picturesDelivered;
                            s.totalDeliveryNanos += waited;
                            s.maxDeliveryNanos = std::max(s.maxDeliveryNanos, waited);
                        });
                    output->stream(*self, sample, type);
                }
            if (counted) --gate->inFlight;
        });
    if (!queued && counted) --gate->inFlight;
}

// weak_from_this() is empty unless a shared_ptr owns the stream, and then no sample would reach an
// output.
void X11ScreenStream::deliver(const Output& target, StreamSample sample, StreamOutputType type, bool counted) {
    deliverSample(weak_from_this(), target.output, *target.queue, std::move(sample), type, gate_, counted);
}

void X11ScreenStream::finish(std::optional<Error> error) {
    if (recording_) recording_->stop();
    gate_->open = false;
    std::vector<Completion> completions;
    {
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

void X11ScreenStream::failStart(Completion& started, const Error& error) {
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
}

void X11ScreenStream::run(Completion started) {
    auto opened = open();
    if (!opened) return failStart(started, opened.error());
    Session& s = *opened.value();
    if (auto failed = startSound()) return failStart(started, *failed);
    announceStart(started);
    preferCaptureThread();
    std::optional<Error> error = capture(s);
    if (s.damage && !s.x->failed()) xcb_damage_destroy(s.x->get(), s.damage);
    finish(std::move(error));
}

// The connection, what it reads and how, and the events the stream follows.
Expected<std::unique_ptr<X11ScreenStream::Session>> X11ScreenStream::open() {
    auto opened = XcbConnection::open();
    if (!opened) return opened.error();
    auto s = std::make_unique<Session>();
    s->x = std::move(opened.value());
    xcb_connection_t* c = s->x->get();
    auto plan = CapturePlan::make(s->x->monitors(), filter_, configuration_);
    if (!plan) return plan.error();
    s->plan = std::move(plan.value());
    s->composer = std::make_unique<DesktopComposer>(*s->x, memory_);
    if (s->x->hasDamage()) {
        s->damage = xcb_generate_id(c);
        xcb_damage_create(c, s->damage, s->x->root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        s->damageNotify = static_cast<std::uint8_t>(s->x->damageEventBase() + XCB_DAMAGE_NOTIFY);
    }
    s->showsCursor = configuration_.showsCursor() && s->x->hasXFixes();
    if (s->showsCursor) xcb_xfixes_select_cursor_input(c, s->x->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    xcb_flush(c);
    {
        std::lock_guard lock(mutex_);
        s->screen = screen_;
    }
    s->interval = configuration_.minimumFrameInterval().nanos() > 0 ? configuration_.minimumFrameInterval().nanos()
                                                                    : defaultIntervalNanos;
    s->depth = std::max(1, configuration_.queueDepth());
    return s;
}

// Sound, when asked for and an audio output was added. A stop while the sound server keeps the
// start waiting ends the wait; a server that cannot record fails the start.
std::optional<Error> X11ScreenStream::startSound() {
    std::optional<Output> audio;
    {
        std::lock_guard lock(mutex_);
        audio = audio_;
    }
    if (!configuration_.capturesAudio() || !audio) return std::nullopt;
    const Output target = *audio;
    SoundSource::Options options;
    options.cancelled = [this] { return stopRequested(); };
    options.availability = [this](bool available) {
        if (auto delegate = delegate_.lock()) delegate->streamAudioAvailabilityDidChange(*this, available);
    };
    auto recording = sound_.start(
        configuration_.sampleRate(), configuration_.channelCount(),
        [this, target](std::shared_ptr<const AudioBuffer> buffer, std::int64_t pts, std::int64_t duration) {
            StreamSample sample;
            sample.presentationTimeNanos = pts;
            sample.durationNanos = duration;
            sample.audio = std::move(buffer);
            deliver(target, std::move(sample), StreamOutputType::audio, false);
        },
        std::move(options));
    if (recording) {
        recording_ = std::move(recording.value());
        return std::nullopt;
    }
    if (stopRequested()) return std::nullopt;
    return captureError(CaptureErrorCode::audioUnavailable);
}

void X11ScreenStream::announceStart(Completion& started) {
    {
        std::lock_guard lock(mutex_);
        if (!stopRequested_) state_ = State::running;
    }
    if (started) started(std::nullopt);
    // The sound server did not answer in time: the recording runs without sound for now.
    if (recording_ && !recording_->available())
        if (auto delegate = delegate_.lock()) delegate->streamAudioAvailabilityDidChange(*this, false);
}

// The capture loop: answered grabs go out in order, each interval of the fixed grid is taken,
// and a changed region is grabbed once per interval, at once or after a steady area's change.
// Returns the error that ended it.
std::optional<Error> X11ScreenStream::capture(Session& s) {
    const std::int64_t start = HostClock::now();
    // The recording's first slot is centred on the first picture (taken at once); the
    // intervals begin a little into the slots.
    s.grid = FrameGrid(start + s.interval / 2 + intervalLeadNanos, s.interval);
    s.slotOrigin = start - s.interval / 2;
    s.nextPhaseCheck = start + phaseCheckNanos;
    s.steady = SteadyAreas(s.interval);
    s.nextDisplayCheck = start + displayCheckNanos;
    for (;;) {
        if (auto error = takePictures(s)) return error;
        const std::int64_t now = HostClock::now();
        readEvents(s);
        if (s.x->failed()) return captureError(CaptureErrorCode::connectionLost);
        if (s.grid.due(now))
            if (auto error = takeTick(s, now)) return error;
        if (auto error = grabIfChanged(s, now)) return error;
        // What sending read of the connection is taken in now, so that the wait sees only news.
        readEvents(s);
        if (!wait(s, s.grabDeadline > 0 ? std::min(s.grabDeadline, s.grid.nextNanos()) : s.grid.nextNanos()))
            return std::nullopt;
    }
}

// Sleeps until `untilNanos`, news on the connection or a stop; false once stopped.
bool X11ScreenStream::wait(Session& s, std::int64_t untilNanos) {
    if (stopRequested()) return false;
    std::int64_t timeout = untilNanos - HostClock::now();
    if (s.composer->inFlight() > 0) timeout = std::min(timeout, answerPollNanos);
    if (timeout <= 0) return true;
    pollfd fds[2] = {{xcb_get_file_descriptor(s.x->get()), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    timespec limit{static_cast<time_t>(timeout / HostClock::nanosPerSecond),
                   static_cast<long>(timeout % HostClock::nanosPerSecond)};
    if (ppoll(fds, wakeFd_ >= 0 ? 2 : 1, &limit, nullptr) > 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        (void)!read(wakeFd_, &count, sizeof count);
    }
    return !stopRequested();
}

// Hands out the grabs the server has answered, oldest first.
std::optional<Error> X11ScreenStream::takePictures(Session& s) {
    while (auto finished = s.composer->take()) {
        const std::int64_t stamp = finished->tag;
        std::int64_t sentAt = stamp;
        if (!s.sentTimes.empty()) {
            sentAt = s.sentTimes.front();
            s.sentTimes.pop_front();
        }
        if (!finished->image) {
            if (s.x->failed()) return captureError(CaptureErrorCode::connectionLost);
            gate_->count([](StreamStatistics& c) { ++c.picturesDropped; });
            s.dirty = true;  // tried again in the next interval
            continue;
        }
        const std::int64_t answeredAt = HostClock::now();
        const std::int64_t took = answeredAt - sentAt;
        s.grabTimes.push_back(took);
        if (s.grabTimes.size() > grabTimesKept) s.grabTimes.pop_front();
        gate_->count([&](StreamStatistics& c) {
            ++c.grabsCompleted;
            c.totalGrabNanos += took;
            c.maxGrabNanos = std::max(c.maxGrabNanos, took);
        });
        if (!s.screen) continue;
        StreamSample sample;
        // Stamped when it was asked for (inside its slot), as every other picture: the server's
        // own delay, the same for all of them, does not move pictures between slots.
        sample.presentationTimeNanos = stamp;
        sample.durationNanos = s.interval;
        sample.image = finishFrame(std::move(finished->image.value()), s.plan.outputSize);
        sample.frameStatus = FrameStatus::complete;
        sample.contentRect = QRectF(QPointF(0, 0), QSizeF(s.plan.outputSize));
        sample.scaleFactor = s.plan.scaleFactor;
        deliver(*s.screen, std::move(sample), StreamOutputType::screen, true);
    }
    return std::nullopt;
}

// Damage inside the region and cursor news mark it changed; the composer follows the windows.
void X11ScreenStream::readEvents(Session& s) {
    std::vector<XcbEvent> events = s.composer->takeEvents();
    const std::int64_t now = events.empty() ? 0 : HostClock::now();
    for (const XcbEvent& event : events) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (s.damage && type == s.damageNotify) {
            const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
            const QRect area(d->geometry.x + d->area.x, d->geometry.y + d->area.y, d->area.width, d->area.height);
            if (!area.intersects(s.plan.rootRect)) continue;
            gate_->count([](StreamStatistics& c) { ++c.damageEvents; });
            const bool steady = s.steady.note(area, now);
            // An event carries the number of the last request of ours the server had carried
            // out. While a grab is still waiting with the server, nothing new can show in the
            // next one yet: grabs sent together would read the same screen.
            if (s.grabSequence && static_cast<std::int32_t>(event->full_sequence - *s.grabSequence) < 0) continue;
            s.dirty = true;
            if (steady) s.steadyChanged = true;
        } else if (s.showsCursor) {
            s.dirty = true;  // a cursor shape change
        }
    }
}

// A new interval: counted, the display checked now and then, the pointer followed, and an
// idle sample for the interval before when nothing changed in it.
std::optional<Error> X11ScreenStream::takeTick(Session& s, std::int64_t now) {
    const FrameGrid::Tick tick = s.grid.take(now);
    gate_->count([&](StreamStatistics& c) {
        ++c.ticks;
        if (now - tick.dueNanos > s.interval / 2) ++c.lateTicks;
        c.missedTicks += tick.missed;
    });
    const bool grabbedBefore = s.grabbedInSlot;
    if (now >= s.nextPhaseCheck) {
        s.nextPhaseCheck = now + phaseCheckNanos;
        moveIntervals(s, tick.dueNanos, now);
    }
    s.grabbedInSlot = false;
    s.deferredInSlot = false;

    if (now >= s.nextDisplayCheck) {
        // The answer to the question of the check before (long there, even from a slow
        // server), and the question for the next check.
        s.nextDisplayCheck = now + displayCheckNanos;
        if (s.monitorsQuestion) {
            auto replanned = CapturePlan::make(s.x->monitors(*s.monitorsQuestion), filter_, configuration_);
            s.monitorsQuestion.reset();
            if (!replanned) return s.x->failed() ? captureError(CaptureErrorCode::connectionLost) : replanned.error();
            if (replanned->rootRect != s.plan.rootRect || replanned->displayBounds != s.plan.displayBounds)
                s.dirty = true;
            s.plan = std::move(replanned.value());
        }
        s.monitorsQuestion = s.x->askMonitors();
        xcb_flush(s.x->get());
    }

    if (s.showsCursor) {
        const std::optional<QPoint> pointer = s.composer->pointerPosition();
        if (pointer && s.pointer && *pointer != *s.pointer &&
            s.plan.rootRect.adjusted(-64, -64, 64, 64).contains(*pointer))
            s.dirty = true;
        if (pointer) s.pointer = pointer;
    }

    if (s.screen && !grabbedBefore && !s.dirty && !s.first && s.composer->inFlight() == 0 &&
        gate_->inFlight.load() < s.depth) {
        StreamSample sample;
        sample.presentationTimeNanos = s.stamp(now);
        sample.durationNanos = s.interval;
        sample.frameStatus = FrameStatus::idle;
        sample.scaleFactor = s.plan.scaleFactor;
        deliver(*s.screen, std::move(sample), StreamOutputType::screen, false);
    }
    return std::nullopt;
}

// The steady areas' changes lie best in the middle of an interval: a grab waits for them there,
// and late or early ones stay inside. A grab sent as its interval starts is carried out by the
// server some time later: the intervals start that much before the middle between two changes,
// so that it is the moment the picture shows that lies there. When the changes have come to lie
// elsewhere, the interval that has just begun lasts until the next start around them (longer,
// never shorter: never more pictures than the rate allows).
void X11ScreenStream::moveIntervals(Session& s, std::int64_t due, std::int64_t now) {
    const std::optional<std::int64_t> phase = s.steady.phase(now, s.slotOrigin);
    if (!phase) return;
    const std::int64_t T = s.interval;
    std::int64_t lead = 0;
    if (!s.grabTimes.empty()) {
        std::vector<std::int64_t> took(s.grabTimes.begin(), s.grabTimes.end());
        const auto middle = took.begin() + static_cast<std::ptrdiff_t>(took.size() / 2);
        std::nth_element(took.begin(), middle, took.end());
        lead = std::min(*middle, T / grabLeadDivisor);
    }
    const std::int64_t wanted = ((*phase + T / 2 - lead) % T + T) % T;
    const std::int64_t current = ((due - s.slotOrigin) % T + T) % T;
    const std::int64_t off = std::min((wanted - current + T) % T, (current - wanted + T) % T);
    if (off * phaseToleranceDivisor <= T) return;
    s.grid = FrameGrid(due + T + (wanted - current + T) % T, T);
}

// A changed region is grabbed once per interval, without waiting for the answer, unless the
// output holds queue-depth pictures or enough grabs are on their way already: then at the
// next chance.
std::optional<Error> X11ScreenStream::grabIfChanged(Session& s, std::int64_t now) {
    s.grabDeadline = 0;
    if (!s.screen || !(s.first || s.dirty) || s.grabbedInSlot) return std::nullopt;
    // While a part of the region changes about once per interval, the interval's picture waits
    // for that part's change (until shortly before the interval ends): taken just after it, the
    // picture shows each of its states, where one taken at a fixed moment of the interval loses
    // those that come and go between two grabs when the part's changes come late or early.
    if (!s.first && !s.steadyChanged && now < s.grid.nextNanos() - latestGrabNanos && s.steady.any(now)) {
        s.grabDeadline = s.grid.nextNanos() - latestGrabNanos;
        return std::nullopt;
    }
    const bool room = gate_->inFlight.load() < s.depth && s.composer->inFlight() < maxGrabsInFlight &&
                      s.composer->canSend(s.plan.rootRect.size());
    if (!room) {
        if (!s.deferredInSlot) gate_->count([](StreamStatistics& c) { ++c.grabsDeferred; });
        s.deferredInSlot = true;
        return std::nullopt;
    }
    if (s.damage) s.grabSequence = xcb_damage_subtract(s.x->get(), s.damage, XCB_NONE, XCB_NONE).sequence;
    const std::int64_t stamp = s.stampInSlot(now, s.grid.nextNanos() - s.interval + grabDelayNanos);
    auto sent =
        s.composer->send(s.plan.rootRect, s.plan.displayBounds, s.plan.exclusion, s.showsCursor, stamp, true, true);
    if (!sent) {
        if (s.x->failed()) return captureError(CaptureErrorCode::connectionLost);
        s.grabbedInSlot = true;  // tried again in the next interval
        return std::nullopt;
    }
    s.sentTimes.push_back(now);
    s.first = false;
    s.dirty = false;
    s.steadyChanged = false;
    s.grabbedInSlot = true;
    gate_->count([&](StreamStatistics& c) {
        ++c.grabsRequested;
        c.peakGrabsInFlight = std::max(c.peakGrabsInFlight, s.composer->inFlight());
    });
    return std::nullopt;
}

}  // namespace pemblo
