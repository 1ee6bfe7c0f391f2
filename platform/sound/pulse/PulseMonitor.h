#pragma once
// System audio: the PulseAudio default sink's monitor source, recorded as interleaved 32-bit
// float on a thread of its own. Works with PipeWire's pulse server as well.
//
// Buffers are placed on the host clock by the sound server's own timing: the stream's latency
// tells when the first sample of each buffer was captured. When the server goes away the
// monitor says so, tries again every second and carries on where the time line then is (the
// stretch in between is missing); a server that does not answer at the start is waited for only
// a few seconds.

#include "platform/core/Expected.h"
#include "platform/sound/SoundSource.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace pemblo {

class PulseMonitor final : public SoundRecording {
public:
    using Sink = SoundSource::Sink;
    using Availability = SoundSource::Availability;
    using Options = SoundSource::Options;

    // Connects and starts recording; fails with SoundSource::unavailableError() when there is no sound
    // server or its default sink has no monitor. A server that does not answer within the
    // timeout gives a monitor that is not available() yet and keeps trying. Returns once
    // recording runs or that is known.
    static Expected<std::unique_ptr<PulseMonitor>> start(int sampleRate, int channels, Sink sink, Options options);
    static Expected<std::unique_ptr<PulseMonitor>> start(int sampleRate, int channels, Sink sink) {
        return start(sampleRate, channels, std::move(sink), Options{});
    }
    // Whether recording runs now.
    bool available() const override;
    // Stops recording; no sink or availability call runs once it returns. Idempotent.
    void stop() override;
    ~PulseMonitor() override;

    PulseMonitor(const PulseMonitor&) = delete;
    PulseMonitor& operator=(const PulseMonitor&) = delete;

private:
    struct State;
    struct Session;
    explicit PulseMonitor(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace pemblo
