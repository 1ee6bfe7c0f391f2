#pragma once
// System sound for a screen stream: a source starts recordings of what the desktop plays, and a
// recording hands its buffers, placed on the host clock, to a sink until it is stopped. The
// screen stream is given a source, so that sound can be recorded from another server, or from a
// test's own, without the stream knowing.

#include "platform/core/Error.h"
#include "platform/core/Expected.h"
#include "platform/sound/AudioBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace pemblo {

class SoundRecording {
public:
    virtual ~SoundRecording() = default;
    // Whether sound comes now (the server may be away for a while).
    virtual bool available() const = 0;
    // Stops recording; no sink or availability call runs once it returns. Idempotent.
    virtual void stop() = 0;
};

class SoundSource {
public:
    // Called on a thread of the recording with each buffer and its presentation time on the
    // HostClock time line.
    using Sink = std::function<void(std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentationNanos,
                                    std::int64_t durationNanos)>;
    // Called on a thread of the recording when sound stops (false) or comes again (true).
    using Availability = std::function<void(bool available)>;

    struct Options {
        // How long the start waits for a server that accepted the connection to answer.
        std::int64_t startTimeoutNanos = 3'000'000'000;
        // Asked while the start waits; true ends the wait (the stream is being stopped).
        std::function<bool()> cancelled;
        Availability availability;
    };

    virtual ~SoundSource() = default;
    // Starts recording interleaved 32-bit float at `sampleRate` with `channels`. Fails with
    // unavailableError() when there is nothing to record from. A server that does not answer
    // within the timeout gives a recording that is not available() yet and keeps trying.
    virtual Expected<std::unique_ptr<SoundRecording>> start(int sampleRate, int channels, Sink sink,
                                                            Options options) = 0;

    // The desktop's sound output (the PulseAudio default sink's monitor), through the plug-in
    // libpemblo-sound.so opened by the first recording with sound.
    static SoundSource& desktop();
    // No sound server, or nothing on it to record from.
    static Error unavailableError() {
        return Error(QStringLiteral("SoundSource"), 1, QStringLiteral("No system sound can be recorded."));
    }
};

}  // namespace pemblo
