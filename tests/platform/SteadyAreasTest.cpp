#include "platform/capture/SteadyAreas.h"

#include <gtest/gtest.h>

using namespace pemblo;

namespace {

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t interval = 1'000'000'000 / 30;

// Changes of `area` every `period` from `from` for a second; whether the last one was steady.
bool changeFor(SteadyAreas& areas, const QRect& area, std::int64_t period, std::int64_t from) {
    bool steady = false;
    for (std::int64_t t = from; t < from + 1000 * ms; t += period) steady = areas.note(area, t);
    return steady;
}

}  // namespace

TEST(SteadyAreas, AnAreaIsSteadyWhileItChangesAboutOncePerInterval) {
    struct Row {
        std::int64_t period;
        bool steady;
    };
    // At the rate, a little off it, and far off it both ways (a terminal printing, a clock).
    const Row rows[] = {{interval, true}, {28 * ms, true},  {40 * ms, true},   {10 * ms, false},
                        {20 * ms, false}, {50 * ms, false}, {1000 * ms, false}};
    for (const Row& row : rows) {
        SteadyAreas areas(interval);
        EXPECT_EQ(changeFor(areas, QRect(0, 1060, 640, 20), row.period, 0), row.steady) << row.period / ms;
        EXPECT_EQ(areas.any(1000 * ms), row.steady) << row.period / ms;
    }
}

TEST(SteadyAreas, EachRectangleIsAnAreaOfItsOwnAndOnlyTheLastSecondCounts) {
    SteadyAreas areas(interval);
    // Two areas changing in turn, each at half the rate: neither is steady.
    for (std::int64_t t = 0; t < 1000 * ms; t += interval) areas.note(QRect(t % 2 ? 0 : 100, 0, 50, 50), t);
    EXPECT_FALSE(areas.any(1000 * ms));
    EXPECT_TRUE(changeFor(areas, QRect(0, 0, 1920, 1080), interval, 1000 * ms));
    EXPECT_TRUE(areas.any(2000 * ms));
    // Once it has stopped changing for a while, it is not steady any more.
    EXPECT_FALSE(areas.any(2400 * ms));
    EXPECT_FALSE(areas.note(QRect(0, 0, 1920, 1080), 3000 * ms));
}

TEST(SteadyAreas, ManyPassingAreasDoNotPushOutTheSteadyOneForLong) {
    SteadyAreas areas(interval);
    bool steady = false;
    for (int k = 0; k < 60; ++k) {
        const std::int64_t t = k * interval;
        steady = areas.note(QRect(0, 1060, 640, 20), t);
        // Text printed between the changes, each line a rectangle of its own.
        for (int line = 0; line < 40; ++line) areas.note(QRect(400, 300 + 13 * line + k, 600, 13), t + ms);
    }
    EXPECT_TRUE(steady);
}

TEST(SteadyAreas, TellsWhereInTheIntervalTheSteadyAreasChange) {
    struct Row {
        std::int64_t place;   // of the changes after an interval's start
        std::int64_t spread;  // the changes come this much later at most, in turn
        std::optional<std::int64_t> phase;
    };
    const std::int64_t origin = 5 * ms;
    // Late and early changes around a place, also around an interval's edge; spread over the
    // whole interval there is no place.
    const Row rows[] = {{10 * ms, 0, 10 * ms},
                        {10 * ms, 12 * ms, 16 * ms},
                        {28 * ms, 12 * ms, 34 * ms - interval},
                        {0, interval, std::nullopt}};
    for (const Row& row : rows) {
        SteadyAreas areas(interval);
        const int steps = 6;
        for (int k = 0; k < 30; ++k)
            areas.note(QRect(0, 1060, 640, 20),
                       origin + k * interval + row.place + row.spread * (k % steps) / (steps - 1));
        const std::optional<std::int64_t> phase = areas.phase(origin + 30 * interval, origin);
        ASSERT_EQ(phase.has_value(), row.phase.has_value()) << row.place / ms;
        if (phase) {
            EXPECT_NEAR(static_cast<double>(*phase), static_cast<double>(*row.phase), 0.5 * ms) << row.place / ms;
        }
    }
    SteadyAreas none(interval);
    none.note(QRect(0, 0, 10, 10), 0);
    EXPECT_FALSE(none.phase(ms, 0));
}

TEST(SteadyAreas, TheGrabsFollowTheSteadyAreaThatChangesMostOften) {
    // A counter at the rate 10 ms into each interval, and a video that shows four of every five
    // intervals' frames 25 ms into them: both steady, their places nearly opposite.
    const QRect counter(0, 1060, 640, 20), video(0, 0, 1920, 1080);
    SteadyAreas areas(interval);
    bool counterFollowed = false, videoFollowed = false;
    for (int k = 0; k < 60; ++k) {
        counterFollowed = areas.note(counter, k * interval + 10 * ms);
        if (k % 5 != 4) videoFollowed = areas.note(video, k * interval + 25 * ms);
    }
    EXPECT_TRUE(counterFollowed);
    EXPECT_FALSE(videoFollowed);
    EXPECT_TRUE(areas.any(60 * interval));
    // Where the video's changes come does not move the counter's place.
    const std::optional<std::int64_t> phase = areas.phase(60 * interval, 0);
    ASSERT_TRUE(phase.has_value());
    EXPECT_NEAR(static_cast<double>(*phase), static_cast<double>(10 * ms), 0.5 * ms);
    // Once the counter has stopped, the video is the one followed.
    for (int k = 60; k < 90; ++k)
        if (k % 5 != 4) videoFollowed = areas.note(video, k * interval + 25 * ms);
    EXPECT_TRUE(videoFollowed);
}
