#pragma once
// A screen stream on X11: a capture thread with its own connection that composes the
// filter's display region at the configured frame interval, marks frames complete when the
// region changed (XDamage) and idle otherwise, and hands samples to the outputs' queues with
// at most queue-depth frames in flight. Audio comes from the PulseAudio monitor.

#include "platform/capture/ScreenCapture.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pemblo {

class DesktopMemory;
class PulseMonitor;

// What a stream's queued samples share with it.
struct SampleGate {
    std::atomic<int> inFlight{0};  // screen samples queued or being handled
    std::atomic<bool> open{true};  // closed when the stream stops: later samples are dropped
};

class X11ScreenStream final : public ScreenStream, public std::enable_shared_from_this<X11ScreenStream> {
public:
    // `memory`: the bare desktop as the process's other captures saw it (may be null).
    X11ScreenStream(ContentFilter filter, StreamConfiguration configuration, std::weak_ptr<StreamDelegate> delegate,
                    std::shared_ptr<DesktopMemory> memory = nullptr);
    // Stops a running capture and waits for its thread.
    ~X11ScreenStream() override;

    Expected<void> addStreamOutput(std::shared_ptr<StreamOutput> output, StreamOutputType type,
                                   SerialQueue* queue) override;
    void startCapture(Completion completion) override;
    void stopCapture(Completion completion) override;

private:
    enum class State { idle, starting, running, stopped };
    struct Output {
        std::shared_ptr<StreamOutput> output;
        SerialQueue* queue = nullptr;
    };
    void run(Completion started);
    void deliver(const Output& target, StreamSample sample, StreamOutputType type, bool counted);
    void finish(std::optional<Error> error);

    const ContentFilter filter_;
    const StreamConfiguration configuration_;
    const std::weak_ptr<StreamDelegate> delegate_;
    const std::shared_ptr<DesktopMemory> memory_;

    std::mutex mutex_;
    std::condition_variable wake_;
    State state_ = State::idle;
    bool stopRequested_ = false;
    std::vector<Completion> stopCompletions_;
    std::optional<Output> screen_;
    std::optional<Output> audio_;
    std::thread thread_;
    std::shared_ptr<SampleGate> gate_ = std::make_shared<SampleGate>();
    std::unique_ptr<PulseMonitor> pulse_;
};

// Queues `sample` for `output` on `queue`. The output hears of it only while the stream
// exists and its gate is open; a counted sample stays in `inFlight` until the output returns.
void deliverSample(const std::weak_ptr<ScreenStream>& stream, const std::shared_ptr<StreamOutput>& output,
                   SerialQueue& queue, StreamSample sample, StreamOutputType type,
                   const std::shared_ptr<SampleGate>& gate, bool counted);

// Runs `completion` with `error` on a short-lived thread of its own.
void completeDetached(Completion completion, std::optional<Error> error);

}  // namespace pemblo
