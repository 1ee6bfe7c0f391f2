#pragma once
// System audio: the PulseAudio default sink's monitor source, recorded as interleaved 32-bit
// float on a thread of its own. Works with PipeWire's pulse server as well.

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

    // Connects and starts recording; fails with audioUnavailable when there is no sound
    // server or its default sink has no monitor. Returns once recording runs.
    static Expected<std::unique_ptr<PulseMonitor>> start(int sampleRate, int channels, Sink sink);
    // Stops recording; no sink call runs once it returns. Idempotent.
    void stop();
    ~PulseMonitor();

    PulseMonitor(const PulseMonitor&) = delete;
    PulseMonitor& operator=(const PulseMonitor&) = delete;

private:
    struct State;
    explicit PulseMonitor(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pemblo
