#include "platform/capture/PulseMonitor.h"

#include "platform/capture/CaptureErrors.h"
#include "platform/core/HostClock.h"

#include <pulse/pulseaudio.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace pemblo {

struct PulseMonitor::State {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_sample_spec spec{};
    Sink sink;
    std::string monitorName;
    bool serverInfoDone = false;
    bool stopped = false;
    std::optional<std::int64_t> nextPts;  // where the next buffer starts
    // How far ahead the clock estimate may run before the time line follows it. Holes the
    // server reports arrive as silence and keep the line continuous anyway; this only catches
    // data the server dropped. A busy machine reads late by tens of milliseconds, which must
    // not cut gaps into the recording's sound.
    static constexpr std::int64_t maxJitterNanos = 100'000'000;

    ~State() {
        if (loop) pa_threaded_mainloop_stop(loop);
        if (stream) pa_stream_unref(stream);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_threaded_mainloop_free(loop);
    }

    void read() {
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            const std::int64_t now = HostClock::now();
            auto buffer = std::make_shared<AudioBuffer>();
            buffer->sampleRate = static_cast<int>(spec.rate);
            buffer->channels = spec.channels;
            const std::size_t count = bytes / sizeof(float);
            if (data) {
                buffer->samples.resize(count);
                std::memcpy(buffer->samples.data(), data, count * sizeof(float));
            } else {
                buffer->samples.assign(count, 0.0f);  // a hole in the stream: silence
            }
            pa_stream_drop(stream);
            const std::int64_t frames = buffer->frameCount();
            if (frames == 0 || stopped) continue;
            const std::int64_t duration = frames * HostClock::nanosPerSecond / spec.rate;
            // The last sample of this buffer was heard `latency` ago.
            pa_usec_t latency = 0;
            int negative = 0;
            std::int64_t lateNanos = 0;
            if (pa_stream_get_latency(stream, &latency, &negative) == 0 && !negative)
                lateNanos = static_cast<std::int64_t>(latency) * 1000;
            const std::int64_t estimate = now - lateNanos - duration;
            // Buffers follow each other without gaps or overlaps; the latency estimate jitters,
            // so it only moves the time line when it is clearly ahead (a hole in the stream).
            // It never moves it back: a buffer that started before the previous one ended
            // would give the audio track timestamps that go backwards.
            std::int64_t pts = estimate;
            if (nextPts && estimate <= *nextPts + maxJitterNanos) pts = *nextPts;
            nextPts = pts + duration;
            sink(std::move(buffer), pts, duration);
        }
    }
};

Expected<std::unique_ptr<PulseMonitor>> PulseMonitor::start(int sampleRate, int channels, Sink sink) {
    auto s = std::make_unique<State>();
    s->sink = std::move(sink);
    s->spec.format = PA_SAMPLE_FLOAT32LE;
    s->spec.rate = static_cast<std::uint32_t>(sampleRate);
    s->spec.channels = static_cast<std::uint8_t>(channels);
    if (!pa_sample_spec_valid(&s->spec)) return captureError(CaptureErrorCode::audioUnavailable);

    s->loop = pa_threaded_mainloop_new();
    if (!s->loop) return captureError(CaptureErrorCode::audioUnavailable);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Pemblo");
    s->context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(s->loop), "Pemblo", props);
    pa_proplist_free(props);
    if (!s->context) return captureError(CaptureErrorCode::audioUnavailable);

    State* st = s.get();
    pa_context_set_state_callback(
        st->context, [](pa_context*, void* u) { pa_threaded_mainloop_signal(static_cast<State*>(u)->loop, 0); }, st);
    // No autospawn: a missing server is an error, not a server started behind the user's back.
    if (pa_context_connect(st->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return captureError(CaptureErrorCode::audioUnavailable);
    if (pa_threaded_mainloop_start(st->loop) < 0) return captureError(CaptureErrorCode::audioUnavailable);

    pa_threaded_mainloop_lock(st->loop);
    const auto fail = [&]() -> Expected<std::unique_ptr<PulseMonitor>> {
        pa_threaded_mainloop_unlock(st->loop);
        return captureError(CaptureErrorCode::audioUnavailable);
    };
    for (;;) {
        const pa_context_state_t cs = pa_context_get_state(st->context);
        if (cs == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(cs)) return fail();
        pa_threaded_mainloop_wait(st->loop);
    }

    // The default sink's monitor.
    pa_operation* op = pa_context_get_server_info(
        st->context,
        [](pa_context*, const pa_server_info* info, void* u) {
            auto* state = static_cast<State*>(u);
            if (info && info->default_sink_name)
                state->monitorName = std::string(info->default_sink_name) + ".monitor";
            state->serverInfoDone = true;
            pa_threaded_mainloop_signal(state->loop, 0);
        },
        st);
    if (!op) return fail();
    while (!st->serverInfoDone && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(st->loop);
    pa_operation_unref(op);
    if (st->monitorName.empty()) return fail();

    pa_channel_map map;
    pa_channel_map_init_extend(&map, st->spec.channels, PA_CHANNEL_MAP_DEFAULT);
    st->stream = pa_stream_new(st->context, "system audio", &st->spec, &map);
    if (!st->stream) return fail();
    pa_stream_set_state_callback(
        st->stream, [](pa_stream*, void* u) { pa_threaded_mainloop_signal(static_cast<State*>(u)->loop, 0); }, st);
    pa_stream_set_read_callback(
        st->stream, [](pa_stream*, std::size_t, void* u) { static_cast<State*>(u)->read(); }, st);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // server defaults ...
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20 * 1000, &st->spec));  // ... but 20 ms pieces
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(st->stream, st->monitorName.c_str(), &attr, flags) < 0) return fail();
    for (;;) {
        const pa_stream_state_t ss = pa_stream_get_state(st->stream);
        if (ss == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(ss)) return fail();
        pa_threaded_mainloop_wait(st->loop);
    }
    pa_threaded_mainloop_unlock(st->loop);
    return std::unique_ptr<PulseMonitor>(new PulseMonitor(std::move(s)));
}

PulseMonitor::PulseMonitor(std::unique_ptr<State> state) : state_(std::move(state)) {}

void PulseMonitor::stop() {
    if (!state_ || state_->stopped) return;
    pa_threaded_mainloop_lock(state_->loop);
    state_->stopped = true;
    if (state_->stream) pa_stream_disconnect(state_->stream);
    pa_threaded_mainloop_unlock(state_->loop);
    pa_threaded_mainloop_stop(state_->loop);
}

PulseMonitor::~PulseMonitor() { stop(); }

}  // namespace pemblo
