/*
 * Runs queued functions and repeating timers on one thread driven by runLoop(). async(),
 * scheduleTimer() and shutdown() change the shared State under its mutex and wake the loop. The
 * loop takes one piece of work per turn, tasks before timers, and releases the mutex while calling
 * it, so that work can use the queue itself. The thread holds its own reference to State and can
 * therefore finish after the queue object is gone.
 */
#include "platform/core/SerialQueue.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace pemblo {

struct SerialQueue::Timer::State {
    // Atomic because Timer::cancel() sets it without the queue's mutex; the deadline is read and
    // moved under that mutex.
    std::atomic<bool> cancelled{false};
    std::int64_t deadline = 0;
    std::int64_t interval = 0;
    std::int64_t leeway = 0;
    std::function<void()> handler;
};

// Only sets the flag. The loop checks it just before calling the handler, and removes the timer
// from its list on a later turn.
void SerialQueue::Timer::cancel() { state_->cancelled = true; }
bool SerialQueue::Timer::isCancelled() const { return state_->cancelled; }

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::vector<std::shared_ptr<Timer::State>> timers;
    bool stopping = false;
    bool dropQueued = false;
    bool running = false;  // a task or timer handler is running
    std::thread thread;
    std::thread::id threadId;
};

SerialQueue::SerialQueue(QString label, const Clock& clock)
    : label_(std::move(label)), clock_(clock), state_(std::make_shared<State>()) {
    // With a manual clock the loop sleeps without a timeout, so this listener has to wake it to
    // look at the deadlines again. The weak pointer keeps the registration from holding State
    // alive.
    if (clock_.isManual()) {
        std::weak_ptr<State> weak = state_;
        clockListener_ = const_cast<Clock&>(clock_).addListener([weak] {
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                s->wake.notify_all();
            }
        });
    }
    const QByteArray name = label_.toUtf8().left(15);  // the kernel keeps 15 bytes
    auto state = state_;
    // The loop uses the clock through this plain pointer, so the clock must outlive the thread.
    const Clock* c = &clock_;
    state_->thread = std::thread([state, c, name] {
        pthread_setname_np(pthread_self(), name.constData());
        runLoop(state, *c);
    });
    // No task can be queued before the constructor returns, so the id is in place before
    // isCurrent() is asked from one.
    std::lock_guard lock(state_->mutex);
    state_->threadId = state_->thread.get_id();
}

SerialQueue::~SerialQueue() {
    // An earlier shutdown keeps its mode. Off the queue this call also joins, so a thread still
    // joinable below is normally the current one, which cannot join itself.
    shutdown(Shutdown::drain);
    if (clockListener_) const_cast<Clock&>(clock_).removeListener(clockListener_);
    if (state_->thread.joinable()) {
        if (isCurrent())
            state_->thread.detach();  // destroyed from its own task: the loop holds the state
        else
            state_->thread.join();
    }
}

bool SerialQueue::async(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    state_->tasks.push_back(std::move(task));
    state_->wake.notify_all();
    return true;
}

bool SerialQueue::sync(std::function<void()> task) {
    // Queueing and waiting here would deadlock, as this thread would wait for a task only it can
    // run.
    if (isCurrent()) {
        task();
        return true;
    }
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool ran = false;
    };
    // Signals when the queued task is destroyed, whether it ran or was dropped.
    struct Signal {
        std::shared_ptr<Waiter> waiter;
        ~Signal() {
            std::lock_guard lock(waiter->mutex);
            waiter->done = true;
            waiter->cv.notify_all();
        }
    };
    auto waiter = std::make_shared<Waiter>();
    auto signal = std::make_shared<Signal>();
    signal->waiter = waiter;
    // The closure holds the only Signal, so destroying the closure is what wakes the caller. The
    // reference to task stays valid because sync() does not return before that.
    const bool queued = async([signal = std::move(signal), &task] {
        task();
        std::lock_guard lock(signal->waiter->mutex);
        signal->waiter->ran = true;
    });
    if (!queued) return false;
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done; });
    return waiter->ran;
}

bool SerialQueue::isCurrent() const {
    std::lock_guard lock(state_->mutex);
    return std::this_thread::get_id() == state_->threadId;
}

std::shared_ptr<SerialQueue::Timer> SerialQueue::scheduleTimer(std::int64_t startNanos, std::int64_t intervalNanos,
                                                               std::int64_t leewayNanos,
                                                               std::function<void()> handler) {
    auto ts = std::make_shared<Timer::State>();
    ts->deadline = startNanos;
    // At least 1, because the loop divides by the interval.
    ts->interval = intervalNanos > 0 ? intervalNanos : 1;
    ts->leeway = leewayNanos < 0 ? 0 : leewayNanos;
    ts->handler = std::move(handler);
    std::shared_ptr<Timer> timer(new Timer(ts));
    std::lock_guard lock(state_->mutex);
    if (state_->stopping)
        ts->cancelled = true;
    else
        state_->timers.push_back(ts);
    state_->wake.notify_all();
    return timer;
}

void SerialQueue::shutdown(Shutdown mode) {
    {
        std::lock_guard lock(state_->mutex);
        // The first call decides the mode: a later drop does not discard what a drain is still
        // running.
        if (!state_->stopping) {
            state_->stopping = true;
            state_->dropQueued = mode == Shutdown::drop;
            for (auto& t : state_->timers) t->cancelled = true;
        }
        state_->wake.notify_all();
    }
    if (!isCurrent() && state_->thread.joinable()) state_->thread.join();
}

bool SerialQueue::isIdle() const {
    std::lock_guard lock(state_->mutex);
    if (state_->running || !state_->tasks.empty()) return false;
    const std::int64_t now = clock_.nowNanos();
    for (const auto& t : state_->timers)
        if (!t->cancelled && t->deadline <= now) return false;
    return true;
}

bool SerialQueue::isShutDown() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopping;
}

void SerialQueue::runLoop(const std::shared_ptr<State>& s, const Clock& clock) {
    std::unique_lock lock(s->mutex);
    for (;;) {
        std::erase_if(s->timers, [](const auto& t) { return t->cancelled.load(); });
        if (s->stopping && s->dropQueued && !s->tasks.empty()) {
            std::deque<std::function<void()>> dropped;
            dropped.swap(s->tasks);
            lock.unlock();
            dropped.clear();  // destroy the dropped tasks outside the lock
            lock.lock();
            continue;
        }
        if (!s->tasks.empty()) {
            auto task = std::move(s->tasks.front());
            s->tasks.pop_front();
            s->running = true;
            lock.unlock();
            task();
            // Destroys the closure outside the mutex, so destructors of captured objects may use
            // the queue, and a sync() caller is released before the next turn.
            task = nullptr;
            lock.lock();
            s->running = false;
            continue;
        }
        // Reached only with no task left, so a drain has run them all.
        if (s->stopping) break;

        const std::int64_t now = clock.nowNanos();
        std::shared_ptr<Timer::State> due;
        std::int64_t nextDeadline = INT64_MAX;
        for (const auto& t : s->timers) {
            if (t->deadline <= now) {
                // The earliest deadline goes first; among equal ones, the timer added first.
                if (!due || t->deadline < due->deadline) due = t;
            } else {
                nextDeadline = std::min(nextDeadline, t->deadline);
            }
        }
        if (due) {
            // Keep the cadence: skip every missed deadline, fire once for them.
            std::int64_t next = due->deadline + due->interval;
            // With deadline 100, interval 10 and now 135, next starts at 110 and gains (25 / 10 +
            // 1) * 10 = 30, giving 140. At now 130 it is also 140, so the result is always later
            // than now.
            if (next <= now) next += ((now - next) / due->interval + 1) * due->interval;
            due->deadline = next;
            auto handler = due->handler;
            s->running = true;
            lock.unlock();
            if (!due->cancelled) handler();
            lock.lock();
            s->running = false;
            continue;
        }
        // INT64_MAX means that no timer is waiting. Either wait may end early, which only costs
        // another turn of the loop.
        if (nextDeadline == INT64_MAX || clock.isManual()) {
            s->wake.wait(lock);
        } else {
            s->wake.wait_for(lock, std::chrono::nanoseconds(nextDeadline - now));
        }
    }
    s->timers.clear();
}

}  // namespace pemblo
