#pragma once
// Clocks: the host's monotonic clock, and a manual clock that tests move by hand.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace pemblo {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds on this clock's time line.
    virtual std::int64_t nowNanos() const = 0;
    // A manual clock moves only through advance(); waiters must be woken by it rather than
    // by a timeout.
    virtual bool isManual() const { return false; }
    // Called whenever a manual clock moves; returns a token for removeListener.
    virtual int addListener(const std::function<void()>&) { return 0; }
    virtual void removeListener(int) {}
};

// CLOCK_MONOTONIC: the time base of stream samples, recording timestamps and timers.
class HostClock final : public Clock {
public:
    static std::int64_t now();
    static HostClock& shared();
    std::int64_t nowNanos() const override { return now(); }
    static constexpr std::int64_t nanosPerSecond = 1'000'000'000;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t start = 0) : now_(start) {}
    std::int64_t nowNanos() const override;
    bool isManual() const override { return true; }
    void advance(std::int64_t nanos);
    void set(std::int64_t nanos);
    int addListener(const std::function<void()>& listener) override;
    void removeListener(int token) override;

private:
    void notify();
    mutable std::mutex mutex_;
    std::int64_t now_;
    int nextToken_ = 1;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
};

}  // namespace pemblo
