#pragma once
// Fixtures for sound-and-picture tests, shared by the recording tests and the recording
// benchmark: a window of one colour that flashes, and a player that plays silence without a
// break on the default sink and, when asked, a short click, telling when the sink plays it by
// the stream's own latency.

#include "platform/core/HostClock.h"

#include <QColor>
#include <QPainter>
#include <QWidget>

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pemblo::test {

// Unmanaged, so it shows at once where it is put.
class Swatch final : public QWidget {
public:
    Swatch() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {}
    QColor colour = Qt::black;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

class ClickPlayer {
public:
    ClickPlayer() {
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "click fixture");
        pa_context_set_state_callback(
            context_, [](pa_context*, void* u) { static_cast<ClickPlayer*>(u)->signal(); }, this);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(loop_);
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
            stream_ = pa_stream_new(context_, "clicks", &spec, nullptr);
            pa_stream_set_state_callback(
                stream_, [](pa_stream*, void* u) { static_cast<ClickPlayer*>(u)->signal(); }, this);
            pa_stream_set_write_callback(
                stream_, [](pa_stream*, std::size_t bytes, void* u) { static_cast<ClickPlayer*>(u)->write(bytes); },
                this);
            pa_buffer_attr attr;
            std::memset(&attr, 0xff, sizeof attr);
            attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(40'000, &spec));
            attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                              PA_STREAM_AUTO_TIMING_UPDATE);
            pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr);
            while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) && pa_stream_get_state(stream_) != PA_STREAM_READY)
                pa_threaded_mainloop_wait(loop_);
            ready_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    ~ClickPlayer() {
        pa_threaded_mainloop_stop(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
    }
    bool ready() const { return ready_; }

    // Queues a click; returns the host time at which the sink plays it.
    std::int64_t click() {
        pa_threaded_mainloop_lock(loop_);
        clickAt_ = 0;
        pending_ = true;
        while (pending_) pa_threaded_mainloop_wait(loop_);
        const std::int64_t at = clickAt_;
        pa_threaded_mainloop_unlock(loop_);
        return at;
    }

private:
    static constexpr std::size_t clickFrames = 240;  // 5 ms

    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    void write(std::size_t bytes) {
        const std::size_t frames = bytes / (2 * sizeof(float));
        std::vector<float> pcm(frames * 2, 0.0f);
        const bool click = pending_ && frames >= clickFrames;
        if (click)
            for (std::size_t i = frames - clickFrames; i < frames; ++i)
                pcm[2 * i] = pcm[2 * i + 1] = (i / 24) % 2 ? 0.6f : -0.6f;
        pa_stream_write(stream_, pcm.data(), pcm.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        if (!click) return;
        // The end of what was just written plays `latency` from now.
        pa_usec_t latency = 0;
        int negative = 0;
        pa_stream_get_latency(stream_, &latency, &negative);
        clickAt_ = HostClock::now() + static_cast<std::int64_t>(latency) * 1000 -
                   static_cast<std::int64_t>(clickFrames) * HostClock::nanosPerSecond / 48000;
        pending_ = false;
        signal();
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;
    bool pending_ = false;
    std::int64_t clickAt_ = 0;
};

}  // namespace pemblo::test
