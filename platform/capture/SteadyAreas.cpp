#include "platform/capture/SteadyAreas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pemblo {

namespace {

constexpr std::int64_t windowNanos = 1'000'000'000;
// Areas followed at once; the one with the fewest recent changes makes room (the newest of
// those), so an area that has just begun to change steadily stays however many rectangles a
// terminal's text comes in.
constexpr std::size_t maxAreas = 32;

}  // namespace

SteadyAreas::SteadyAreas(std::int64_t intervalNanos) : interval_(std::max<std::int64_t>(1, intervalNanos)) {}

void SteadyAreas::forget(Area& area, std::int64_t nanos) const {
    while (!area.changes.empty() && area.changes.front() <= nanos - windowNanos) area.changes.pop_front();
}

// Between three quarters of the interval's rate and a third more than it: a source at the
// stream's rate on a busy machine, whose changes come late now and then and bunch up after.
bool SteadyAreas::steady(const Area& area) const {
    const std::int64_t span = static_cast<std::int64_t>(area.changes.size()) * interval_;
    return span * 4 >= windowNanos * 3 && span * 3 <= windowNanos * 4;
}

bool SteadyAreas::note(const QRect& rect, std::int64_t nanos) {
    auto it = std::find_if(areas_.begin(), areas_.end(), [&](const Area& a) { return a.rect == rect; });
    Area area;
    if (it != areas_.end()) {
        area = std::move(*it);
        areas_.erase(it);
    } else {
        area.rect = rect;
        if (areas_.size() >= maxAreas)
            areas_.erase(std::prev(std::min_element(areas_.rbegin(), areas_.rend(), [](const Area& a, const Area& b) {
                                       return a.changes.size() < b.changes.size();
                                   }).base()));
    }
    forget(area, nanos);
    area.changes.push_back(nanos);
    areas_.push_back(std::move(area));
    return leader(nanos) == &areas_.back();
}

const SteadyAreas::Area* SteadyAreas::leader(std::int64_t nanos) {
    const Area* best = nullptr;
    for (Area& area : areas_) {
        forget(area, nanos);
        if (steady(area) && (!best || area.changes.size() >= best->changes.size())) best = &area;
    }
    return best;
}

bool SteadyAreas::any(std::int64_t nanos) {
    for (Area& area : areas_) {
        forget(area, nanos);
        if (steady(area)) return true;
    }
    return false;
}

// The circular mean of the changes' places in the interval; spread evenly they have none.
std::optional<std::int64_t> SteadyAreas::phase(std::int64_t nanos, std::int64_t origin) {
    const Area* followed = leader(nanos);
    if (!followed) return std::nullopt;
    double x = 0, y = 0;
    const auto count = static_cast<double>(followed->changes.size());
    for (const std::int64_t t : followed->changes) {
        const std::int64_t place = ((t - origin) % interval_ + interval_) % interval_;
        const double angle = 2 * std::numbers::pi * static_cast<double>(place) / static_cast<double>(interval_);
        x += std::cos(angle);
        y += std::sin(angle);
    }
    // Half the length of a resultant of changes all at one place: within about a third of the
    // interval either side of it.
    if (std::hypot(x, y) < 0.5 * count) return std::nullopt;
    double angle = std::atan2(y, x);
    if (angle < 0) angle += 2 * std::numbers::pi;
    return std::min(interval_ - 1, static_cast<std::int64_t>(
                                       std::llround(angle / (2 * std::numbers::pi) * static_cast<double>(interval_))));
}

}  // namespace pemblo
