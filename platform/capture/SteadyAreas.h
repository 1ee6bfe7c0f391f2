#pragma once
// The parts of the screen that change about once per frame interval, such as a video or an
// animation playing at the stream's rate, told apart by the exact rectangle the server reports
// for each change. A picture taken just after such a part changed shows its new state for the
// longest time before the next change, so the stream times its grabs by them; parts that change
// much faster than the interval (a terminal printing) or slower (a clock) do not count. Where
// several do, the grabs follow the one that changes most often: each state of a slower one (a
// video at 24 frames a second beside an animation at 30) lasts longer and is in some picture
// anyway, while the faster one's states are lost when a grab that followed the other came first.

#include <QRect>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace pemblo {

class SteadyAreas {
public:
    explicit SteadyAreas(std::int64_t intervalNanos);

    // Notes a change of `area` at `nanos` (nondecreasing). True when the area is the steady one
    // the grabs follow: no other steady area changed more often during the last second.
    bool note(const QRect& area, std::int64_t nanos);
    // Whether some area changed about once per interval during the last second before `nanos`.
    bool any(std::int64_t nanos);
    // When in the interval the steady area the grabs follow changed during the last second, as
    // the time after the start of an interval of the grid from `origin`: absent without a steady
    // area or when its changes are spread over the whole interval.
    std::optional<std::int64_t> phase(std::int64_t nanos, std::int64_t origin);

private:
    struct Area {
        QRect rect;
        std::deque<std::int64_t> changes;  // within the last second
    };
    void forget(Area& area, std::int64_t nanos) const;
    bool steady(const Area& area) const;
    // The steady area that changed most often during the last second (the most recently changed
    // of equals), or null.
    const Area* leader(std::int64_t nanos);

    std::int64_t interval_;
    std::vector<Area> areas_;  // most recently changed last
};

}  // namespace pemblo
