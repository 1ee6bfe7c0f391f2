#pragma once
// System audio: the PulseAudio default sink's monitor source, recorded as interleaved 32-bit
// float on a thread of its own. Works with PipeWire's pulse server as well.
//
// Buffers are placed on the host clock by the sound server's own timing: the stream's latency
// tells when the first sample of each buffer was captured. When the server goes away the
// monitor says so, tries again every second and carries on where the time line then is (the
// stretch in between is missing); a server that does not answer at the start is waited for only
// a few seconds.

#include "platform/capture/StreamSample.h"
#include "platform/core/Expected.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace pemblo {

class PulseMonitor {
public:
    // Called on the monitor's thread with each buffer and its presentation time on the
    // HostClock time line.
    using Sink = std::function<void(std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentationNanos,
                                    std::int64_t durationNanos)>;
    // Called on a thread of the monitor when recording stops (false) or starts again (true).
    using Availability = std::function<void(bool available)>;

    struct Options {
        // How long the start waits for a server that accepted the connection to answer.
        std::int64_t startTimeoutNanos = 3'000'000'000;
        // Asked while the start waits; true ends the wait (the stream is being stopped).
        std::function<bool()> cancelled;
        Availability availability;
    };

    // Connects and starts recording; fails with audioUnavailable when there is no sound
    // server or its default sink has no monitor. A server that does not answer within the
    // timeout gives a monitor that is not available() yet and keeps trying. Returns once
    // recording runs or that is known.
    static Expected<std::unique_ptr<PulseMonitor>> start(int sampleRate, int channels, Sink sink,
                                                         Options options);
    static Expected<std::unique_ptr<PulseMonitor>> start(int sampleRate, int channels, Sink sink) {
        return start(sampleRate, channels, std::move(sink), Options{});
    }
    // Whether recording runs now.
    bool available() const;
    // Stops recording; no sink or availability call runs once it returns. Idempotent.
    void stop();
    ~PulseMonitor();

    PulseMonitor(const PulseMonitor&) = delete;
    PulseMonitor& operator=(const PulseMonitor&) = delete;

private:
    struct State;
    struct Session;
    explicit PulseMonitor(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace pemblo
