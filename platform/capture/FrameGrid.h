#pragma once
// The frame intervals of a stream: a fixed grid from its start, one interval after another.
// Taking a tick late never moves the grid: the tick taken is the newest one due, the next one
// stays where it was, and intervals that went by untaken are counted, not made up for.

#include <cstdint>

namespace pemblo {

class FrameGrid {
public:
    FrameGrid(std::int64_t startNanos, std::int64_t intervalNanos)
        : start_(startNanos), interval_(intervalNanos > 0 ? intervalNanos : 1), next_(startNanos) {}

    struct Tick {
        std::int64_t index = 0;  // intervals since the start
        std::int64_t dueNanos = 0;
        std::int64_t missed = 0;  // intervals before it that were never taken
    };

    std::int64_t interval() const { return interval_; }
    std::int64_t nextNanos() const { return next_; }
    bool due(std::int64_t nowNanos) const { return nowNanos >= next_; }

    // The newest tick due at `nowNanos`; call when due().
    Tick take(std::int64_t nowNanos) {
        const std::int64_t nextIndex = (next_ - start_) / interval_;
        const std::int64_t index = nowNanos < next_ ? nextIndex : (nowNanos - start_) / interval_;
        Tick tick{index, start_ + index * interval_, index - nextIndex};
        next_ = tick.dueNanos + interval_;
        return tick;
    }

private:
    std::int64_t start_;
    std::int64_t interval_;
    std::int64_t next_;
};

}  // namespace pemblo
