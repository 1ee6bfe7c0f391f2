#pragma once
// A screen stream on X11: a capture thread with its own connection that takes the filter's
// display region once in every frame interval in which it changed (XDamage), as soon as the
// change is known, and marks the other intervals idle. While a part of it changes about once
// per interval (a video, an animation), the grab waits in each interval for that part's change,
// and the intervals are moved to have those changes in their middle, so that each of its
// states is in some picture however late or early it comes. The frame intervals keep a fixed
// grid, from the start and after each move; each interval's picture is stamped inside one slot
// of the recording (slots from half an interval before the first picture); the grabs are sent without waiting for
// the server, so several can be on their way when it is slow, but each only once the server has told of a change it
// made after it had carried out the grab before (grabs that wait together would read the same screen). The pictures
// reach the outputs' queues in order, with at most queue-depth pictures waiting there. The thread asks for real-time
// scheduling where the system grants it. Sound comes from the sound source the stream is given.

#include "platform/capture/ScreenCapture.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pemblo {

class DesktopMemory;
class SoundRecording;
class SoundSource;

// What a stream's queued samples share with it.
struct SampleGate {
    std::atomic<int> inFlight{0};  // pictures queued or being handled
    std::atomic<bool> open{true};  // closed when the stream stops: later samples are dropped
    // The stream's counters; the delivery ones are written by the queued samples.
    mutable std::mutex statisticsMutex;
    StreamStatistics statistics;
    template <typename F>
    void count(F&& f) {
        std::lock_guard lock(statisticsMutex);
        f(statistics);
    }
};

class X11ScreenStream final : public ScreenStream, public std::enable_shared_from_this<X11ScreenStream> {
public:
    // `memory`: the bare desktop as the process's other captures saw it (may be null).
    // `sound`: where system audio comes from when the configuration captures it; it must
    // outlive the stream.
    X11ScreenStream(ContentFilter filter, StreamConfiguration configuration, std::weak_ptr<StreamDelegate> delegate,
                    std::shared_ptr<DesktopMemory> memory, SoundSource& sound);
    // Stops a running capture and waits for its thread.
    ~X11ScreenStream() override;

    Expected<void> addStreamOutput(std::shared_ptr<StreamOutput> output, StreamOutputType type,
                                   SerialQueue* queue) override;
    void startCapture(Completion completion) override;
    void stopCapture(Completion completion) override;
    StreamStatistics statistics() const override;

private:
    enum class State { idle, starting, running, stopped };
    struct Output {
        std::shared_ptr<StreamOutput> output;
        SerialQueue* queue = nullptr;
    };
    struct Session;

    void run(Completion started);
    Expected<std::unique_ptr<Session>> open();
    std::optional<Error> startSound();
    void announceStart(Completion& started);
    std::optional<Error> capture(Session& s);
    bool wait(Session& s, std::int64_t untilNanos);
    std::optional<Error> takePictures(Session& s);
    void readEvents(Session& s);
    std::optional<Error> takeTick(Session& s, std::int64_t now);
    void moveIntervals(Session& s, std::int64_t due, std::int64_t now);
    std::optional<Error> grabIfChanged(Session& s, std::int64_t now);
    void deliver(const Output& target, StreamSample sample, StreamOutputType type, bool counted);
    void failStart(Completion& started, const Error& error);
    void finish(std::optional<Error> error);
    bool stopRequested();
    void wakeUp();

    const ContentFilter filter_;
    const StreamConfiguration configuration_;
    const std::weak_ptr<StreamDelegate> delegate_;
    const std::shared_ptr<DesktopMemory> memory_;
    SoundSource& sound_;

    std::mutex mutex_;
    State state_ = State::idle;
    bool stopRequested_ = false;
    std::vector<Completion> stopCompletions_;
    std::optional<Output> screen_;
    std::optional<Output> audio_;
    std::thread thread_;
    int wakeFd_ = -1;  // written to wake the capture thread's wait
    std::shared_ptr<SampleGate> gate_ = std::make_shared<SampleGate>();
    std::unique_ptr<SoundRecording> recording_;
};

// Queues `sample` for `output` on `queue`. The output hears of it only while the stream
// exists and its gate is open; a counted sample stays in `inFlight` until the output returns.
void deliverSample(const std::weak_ptr<ScreenStream>& stream, const std::shared_ptr<StreamOutput>& output,
                   SerialQueue& queue, StreamSample sample, StreamOutputType type,
                   const std::shared_ptr<SampleGate>& gate, bool counted);

// Runs `completion` with `error` on a short-lived thread of its own.
void completeDetached(Completion completion, std::optional<Error> error);

}  // namespace pemblo
