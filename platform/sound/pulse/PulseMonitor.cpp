#include "platform/sound/pulse/PulseMonitor.h"

#include "platform/core/HostClock.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pemblo {

namespace {

enum class Outcome { ready, refused, timedOut, cancelled };

// Between two tries to reach a server that went away.
constexpr std::int64_t retryNanos = 1'000'000'000;
// Buffers read before the server's first timing report, held until it places them.
constexpr std::size_t maxUntimedBuffers = 100;

}  // namespace

struct PulseMonitor::State {
    Sink sink;
    Availability availability;
    std::int64_t startTimeout = 0;
    pa_sample_spec spec{};
    std::atomic<bool> stopped{false};
    std::atomic<bool> available{false};

    std::mutex mutex;
    std::condition_variable wake;  // a session broke, or stop
    std::thread supervisor;

    // Only touched on the thread of the session that runs; sessions follow each other.
    std::optional<std::int64_t> nextPts;  // where the next buffer starts
    // How far ahead the clock estimate may run before the time line follows it. Holes the
    // server reports arrive as silence and keep the line continuous anyway; this only catches
    // data the server dropped. A busy machine reads late by tens of milliseconds, which must
    // not cut gaps into the recording's sound.
    static constexpr std::int64_t maxJitterNanos = 100'000'000;

    void wakeSupervisor() {
        std::lock_guard lock(mutex);
        wake.notify_all();
    }
    void announce(bool now) {
        if (available.exchange(now) != now && availability) availability(now);
    }
    // Waits up to `nanos` unless stopped first; false when stopped.
    bool pause(std::int64_t nanos) {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, std::chrono::nanoseconds(nanos), [&] { return stopped.load(); });
    }
    void supervise(std::unique_ptr<Session> session);
};

// One connection to the server with its monitor stream, on a thread of its own.
struct PulseMonitor::Session {
    State* owner = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::string monitorName;
    bool serverInfoDone = false;
    bool timingDone = false;
    std::atomic<bool> broken{false};
    struct Untimed {
        std::shared_ptr<AudioBuffer> buffer;
        std::int64_t duration;
    };
    std::vector<Untimed> untimed;
    std::vector<std::int64_t> errors;  // of the last estimates against the time line
    // The sink's latency in the server's recent timing reports, and when they came.
    struct SinkReport {
        std::int64_t at;
        std::int64_t nanos;
    };
    std::deque<SinkReport> sinkReports;
    pa_usec_t lastReportStamp = 0;
    pa_time_event* asking = nullptr;

    // How long after the monitor hands a piece over the sink plays it: what the sink held just
    // before it made that piece, the least latency of its recent reports. Its latency at any
    // other moment adds what it has made since (up to a whole block, which it plays first), so
    // the report at hand would place the sound up to a block late.
    std::int64_t sinkLatency(const pa_timing_info& info, std::int64_t now) {
        constexpr std::int64_t keep = 10'000'000'000;  // the reports the least is taken of
        const pa_usec_t stamp = static_cast<pa_usec_t>(info.timestamp.tv_sec) * 1'000'000 + info.timestamp.tv_usec;
        if (stamp != lastReportStamp) {
            lastReportStamp = stamp;
            sinkReports.push_back({now, static_cast<std::int64_t>(info.sink_usec) * 1000});
        }
        while (!sinkReports.empty() && now - sinkReports.front().at > keep) sinkReports.pop_front();
        std::int64_t least = static_cast<std::int64_t>(info.sink_usec) * 1000;
        for (const SinkReport& r : sinkReports) least = std::min(least, r.nanos);
        return least;
    }
    // Reports asked for on a timer of their own: asked as a piece arrives, they would all catch
    // the sink just after it made one.
    void askForReports() {
        constexpr pa_usec_t every = 103'700;  // drifts across the sink's blocks
        asking = pa_context_rttime_new(
            context, pa_rtclock_now() + every,
            [](pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* u) {
                auto* self = static_cast<Session*>(u);
                if (self->stream && pa_stream_get_state(self->stream) == PA_STREAM_READY)
                    if (pa_operation* op = pa_stream_update_timing_info(self->stream, nullptr, nullptr))
                        pa_operation_unref(op);
                pa_context_rttime_restart(self->context, e, pa_rtclock_now() + every);
            },
            this);
    }

    // The correction of a time line that the estimates have kept on one side of over the last
    // buffers: the smallest of their distances; 0 while they jitter around it.
    std::int64_t steadyError(std::int64_t error) {
        constexpr std::size_t window = 8;  // about 160 ms of buffers
        constexpr std::int64_t tolerance = 4'000'000;
        errors.push_back(error);
        if (errors.size() < window) return 0;
        if (errors.size() > window) errors.erase(errors.begin());
        const auto [low, high] = std::minmax_element(errors.begin(), errors.end());
        std::int64_t shift = 0;
        if (*low > tolerance) shift = *low;
        if (*high < -tolerance) shift = *high;
        if (shift != 0) errors.clear();
        return shift;
    }

    ~Session() {
        if (loop) pa_threaded_mainloop_stop(loop);  // waits for its thread
        if (asking) pa_threaded_mainloop_get_api(loop)->time_free(asking);
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_threaded_mainloop_free(loop);
    }

    void deliverBuffer(std::shared_ptr<AudioBuffer> buffer, std::int64_t pts, std::int64_t duration) {
        owner->nextPts = pts + duration;
        owner->sink(std::move(buffer), pts, duration);
    }

    void read() {
        State& st = *owner;
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            const std::int64_t now = HostClock::now();
            // How long ago the first sample of this buffer was captured, by the server's
            // timing (interpolated between its reports, so a late read is accounted for).
            pa_usec_t latency = 0;
            int negative = 0;
            const bool timed = pa_stream_get_latency(stream, &latency, &negative) == 0;
            auto buffer = std::make_shared<AudioBuffer>();
            buffer->sampleRate = static_cast<int>(st.spec.rate);
            buffer->channels = st.spec.channels;
            const std::size_t count = bytes / sizeof(float);
            if (data) {
                buffer->samples.resize(count);
                std::memcpy(buffer->samples.data(), data, count * sizeof(float));
            } else {
                buffer->samples.assign(count, 0.0f);  // a hole in the stream: silence
            }
            pa_stream_drop(stream);
            const std::int64_t frames = buffer->frameCount();
            if (frames == 0 || st.stopped) continue;
            std::int64_t duration = frames * HostClock::nanosPerSecond / st.spec.rate;
            if (!timed && !st.nextPts) {
                // No timing yet: held until the first report tells where they belong.
                if (untimed.size() < maxUntimedBuffers) untimed.push_back({std::move(buffer), duration});
                continue;
            }
            std::int64_t lateNanos = static_cast<std::int64_t>(latency) * 1000 * (negative ? -1 : 1);
            // A monitor hands over what the sink is about to play: it is heard the sink's
            // latency later, and that is when the picture showed what went with it.
            if (const pa_timing_info* info = timed ? pa_stream_get_timing_info(stream) : nullptr)
                lateNanos -= sinkLatency(*info, now);
            const std::int64_t estimate = timed ? now - lateNanos : *st.nextPts;
            if (!untimed.empty()) {
                std::int64_t before = 0;
                for (const Untimed& u : untimed) before += u.duration;
                for (Untimed& u : untimed) {
                    deliverBuffer(std::move(u.buffer), estimate - before, u.duration);
                    before -= u.duration;
                }
                untimed.clear();
            }
            // Buffers follow each other without gaps or overlaps; the latency estimate jitters,
            // so it moves the time line at once only when it is clearly ahead (a hole in the
            // stream), and otherwise only when it has kept to one side for a while (the line
            // was placed off at the start, or the clocks drift apart). It never moves it back:
            // a buffer that started before the previous one ended would give the audio track
            // timestamps that go backwards; samples are dropped instead.
            std::int64_t pts = estimate;
            if (st.nextPts) {
                pts = *st.nextPts;
                const std::int64_t error = estimate - pts;
                if (error > State::maxJitterNanos) {
                    pts = estimate;
                    errors.clear();
                } else if (const std::int64_t shift = steadyError(error); shift > 0) {
                    pts += shift;
                } else if (shift < 0) {
                    const std::int64_t drop = std::min(frames, -shift * st.spec.rate / HostClock::nanosPerSecond);
                    buffer->samples.erase(
                        buffer->samples.begin(),
                        buffer->samples.begin() + static_cast<std::ptrdiff_t>(drop * st.spec.channels));
                    if (drop == frames) continue;
                    duration = (frames - drop) * HostClock::nanosPerSecond / st.spec.rate;
                }
            }
            deliverBuffer(std::move(buffer), pts, duration);
        }
    }

    // Runs `step` under the loop's lock until `done` holds; refused when `failed` holds.
    template <class Done, class Failed>
    Outcome waitFor(Done done, Failed failed, std::int64_t deadline, const std::function<bool()>& cancelled) {
        for (;;) {
            if (done()) return Outcome::ready;
            if (failed()) return Outcome::refused;
            if (HostClock::now() >= deadline) return Outcome::timedOut;
            if (cancelled && cancelled()) return Outcome::cancelled;
            pa_threaded_mainloop_unlock(loop);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pa_threaded_mainloop_lock(loop);
        }
    }

    Outcome connect(std::int64_t deadline, const std::function<bool()>& cancelled) {
        State& st = *owner;
        loop = pa_threaded_mainloop_new();
        if (!loop) return Outcome::refused;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Pemblo");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Pemblo", props);
        pa_proplist_free(props);
        if (!context) return Outcome::refused;
        pa_context_set_state_callback(
            context,
            [](pa_context* c, void* u) {
                auto* self = static_cast<Session*>(u);
                if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) {
                    self->broken = true;
                    self->owner->wakeSupervisor();
                }
            },
            this);
        // No autospawn: a missing server is an error, not a server started behind the user's back.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return Outcome::refused;
        if (pa_threaded_mainloop_start(loop) < 0) return Outcome::refused;

        pa_threaded_mainloop_lock(loop);
        const auto unlock = [this](Outcome o) {
            pa_threaded_mainloop_unlock(loop);
            return o;
        };
        Outcome o = waitFor([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
                            [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }, deadline, cancelled);
        if (o != Outcome::ready) return unlock(o);

        // The default sink's monitor.
        pa_operation* op = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* u) {
                auto* self = static_cast<Session*>(u);
                if (info && info->default_sink_name)
                    self->monitorName = std::string(info->default_sink_name) + ".monitor";
                self->serverInfoDone = true;
            },
            this);
        if (!op) return unlock(Outcome::refused);
        o = waitFor([&] { return serverInfoDone; },
                    [&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING && !serverInfoDone; }, deadline,
                    cancelled);
        pa_operation_unref(op);
        if (o != Outcome::ready) return unlock(o);
        if (monitorName.empty()) return unlock(Outcome::refused);

        pa_channel_map map;
        pa_channel_map_init_extend(&map, st.spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream = pa_stream_new(context, "system audio", &st.spec, &map);
        if (!stream) return unlock(Outcome::refused);
        pa_stream_set_state_callback(
            stream,
            [](pa_stream* s, void* u) {
                auto* self = static_cast<Session*>(u);
                if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
                    self->broken = true;
                    self->owner->wakeSupervisor();
                }
            },
            this);
        pa_stream_set_read_callback(
            stream, [](pa_stream*, std::size_t, void* u) { static_cast<Session*>(u)->read(); }, this);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);                                              // server defaults ...
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20 * 1000, &st.spec));  // ... but 20 ms pieces
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, monitorName.c_str(), &attr, flags) < 0) return unlock(Outcome::refused);
        o = waitFor([&] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
                    [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }, deadline, cancelled);
        if (o != Outcome::ready) return unlock(o);
        // The first timing report, so the first buffers are placed by it.
        if (pa_operation* t = pa_stream_update_timing_info(
                stream, [](pa_stream*, int, void* u) { static_cast<Session*>(u)->timingDone = true; }, this)) {
            o = waitFor([&] { return timingDone; }, [&] { return pa_operation_get_state(t) == PA_OPERATION_CANCELLED; },
                        deadline, cancelled);
            pa_operation_unref(t);
            if (o == Outcome::refused) o = Outcome::ready;  // placed by the next report instead
            if (o != Outcome::ready) return unlock(o);
        }
        askForReports();
        return unlock(Outcome::ready);
    }
};

void PulseMonitor::State::supervise(std::unique_ptr<Session> session) {
    for (;;) {
        if (session) {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopped.load() || session->broken.load(); });
            if (stopped) break;
            lock.unlock();
            session.reset();  // the server went away
            announce(false);
        }
        if (!pause(retryNanos)) break;
        auto attempt = std::make_unique<Session>();
        attempt->owner = this;
        const Outcome o = attempt->connect(HostClock::now() + startTimeout, [this] { return stopped.load(); });
        if (o == Outcome::ready) {
            session = std::move(attempt);
            announce(true);
        }
    }
}

Expected<std::unique_ptr<PulseMonitor>> PulseMonitor::start(int sampleRate, int channels, Sink sink, Options options) {
    auto s = std::make_shared<State>();
    s->sink = std::move(sink);
    s->availability = std::move(options.availability);
    s->startTimeout = options.startTimeoutNanos;
    s->spec.format = PA_SAMPLE_FLOAT32LE;
    s->spec.rate = static_cast<std::uint32_t>(sampleRate);
    s->spec.channels = static_cast<std::uint8_t>(channels);
    if (!pa_sample_spec_valid(&s->spec)) return SoundSource::unavailableError();

    auto first = std::make_unique<Session>();
    first->owner = s.get();
    const Outcome o = first->connect(HostClock::now() + options.startTimeoutNanos, options.cancelled);
    if (o == Outcome::refused || o == Outcome::cancelled) return SoundSource::unavailableError();
    if (o == Outcome::ready) {
        s->available = true;
    } else {
        first.reset();  // no answer in time: recording starts without sound and keeps trying
    }
    State* state = s.get();
    s->supervisor =
        std::thread([state, session = std::move(first)]() mutable { state->supervise(std::move(session)); });
    return std::unique_ptr<PulseMonitor>(new PulseMonitor(std::move(s)));
}

PulseMonitor::PulseMonitor(std::shared_ptr<State> state) : state_(std::move(state)) {}

bool PulseMonitor::available() const { return state_ && state_->available; }

void PulseMonitor::stop() {
    if (!state_ || !state_->supervisor.joinable()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        state_->wake.notify_all();
    }
    state_->supervisor.join();  // its session is gone with it: no sink call after this
}

PulseMonitor::~PulseMonitor() { stop(); }

}  // namespace pemblo
