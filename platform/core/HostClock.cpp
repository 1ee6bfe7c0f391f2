/*
 * Reads the monotonic clock as one nanosecond count and implements the hand-moved clock, whose
 * time, listeners and token counter share one mutex. Moving that clock changes the time under the
 * lock, releases it, then runs the listeners on the calling thread.
 */
#include "platform/core/HostClock.h"

#include <algorithm>
#include <ctime>

namespace pemblo {

std::int64_t HostClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(ts.tv_sec) * nanosPerSecond + ts.tv_nsec;
}

HostClock& HostClock::shared() {
    static HostClock clock;
    return clock;
}

std::int64_t ManualClock::nowNanos() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::advance(std::int64_t nanos) {
    {
        std::lock_guard lock(mutex_);
        now_ += nanos;
    }
    notify();
}

void ManualClock::set(std::int64_t nanos) {
    {
        std::lock_guard lock(mutex_);
        now_ = nanos;
    }
    notify();
}

int ManualClock::addListener(const std::function<void()>& listener) {
    std::lock_guard lock(mutex_);
    const int token = nextToken_++;
    listeners_.emplace_back(token, listener);
    return token;
}

void ManualClock::removeListener(int token) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
}

void ManualClock::notify() {
    // Calling from a copy with the mutex free lets a listener read the time or remove itself
    // without deadlock.
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : listeners_) copy.push_back(entry.second);
    }
    for (const auto& listener : copy) listener();
}

}  // namespace pemblo
