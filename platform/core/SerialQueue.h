#pragma once
// A serial queue: one thread that runs tasks one at a time in the order they were queued,
// with repeating timers whose handlers run on the same thread between tasks.

#include "platform/core/HostClock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace pemblo {

class SerialQueue {
public:
    enum class Shutdown {
        drain,  // run every task queued so far, then stop
        drop,   // finish the running task, discard the rest
    };

    class Timer {
    public:
        // Stops further firings; a handler already running completes. Safe from any thread.
        void cancel();
        bool isCancelled() const;

    private:
        friend class SerialQueue;
        struct State;
        explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit SerialQueue(QString label, const Clock& clock = HostClock::shared());
    // Shuts down with drain (unless already shut down) and waits for the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }
    const Clock& clock() const { return clock_; }

    // Queues a task; false (and the task is dropped) once the queue is shut down.
    bool async(std::function<void()> task);
    // Runs the task on the queue and waits for it; runs it at once when called on the queue.
    // Returns false when the queue is shut down and the task did not run.
    bool sync(std::function<void()> task);
    // True when called from this queue's thread.
    bool isCurrent() const;
    // True when no task is queued or running and no timer is due on the queue's clock. With a
    // manual clock, tests wait for this after moving the clock to know every firing ran.
    bool isIdle() const;

    // A repeating timer: first fires at `startNanos` on the queue's clock, then every
    // `intervalNanos`. Firings that were missed (the queue was busy) are coalesced into one,
    // and the next deadline stays on the original cadence. `leewayNanos` is how late a firing
    // may be; the queue fires as early as it can within it. The handler runs on the queue.
    std::shared_ptr<Timer> scheduleTimer(std::int64_t startNanos, std::int64_t intervalNanos, std::int64_t leewayNanos,
                                         std::function<void()> handler);

    // Stops the queue: no task is accepted afterwards and every timer is cancelled. Waits for
    // the thread to end unless called on the queue itself. Idempotent.
    void shutdown(Shutdown mode = Shutdown::drain);
    bool isShutDown() const;

private:
    struct State;
    static void runLoop(const std::shared_ptr<State>& state, const Clock& clock);
    QString label_;
    const Clock& clock_;
    std::shared_ptr<State> state_;
    int clockListener_ = 0;
};

}  // namespace pemblo
