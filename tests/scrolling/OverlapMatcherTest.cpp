#include "main/scrolling/OverlapMatcher.h"

#include "ScrollingSupport.h"

#include <gtest/gtest.h>

using namespace pemblo;
using pemblo::test::noisePlane;
using pemblo::test::planeRows;

namespace {

std::string describe(const ScrollMatch& m) {
    switch (m.kind()) {
        case ScrollMatch::Kind::forward: return "forward(" + std::to_string(m.overlap()) + ")";
        case ScrollMatch::Kind::duplicate: return "duplicate";
        case ScrollMatch::Kind::backward: return "backward";
        case ScrollMatch::Kind::uncertain: return "uncertain";
    }
    return "?";
}

LumaPlane uniform(std::int64_t w, std::int64_t h, std::uint8_t v) {
    return LumaPlane(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), v));
}

LumaPlane offset(const LumaPlane& plane, int delta) {
    LumaPlane out = plane;
    for (auto& v : out.pixels) v = static_cast<std::uint8_t>(v + delta);
    return out;
}

// Rows that repeat every `period` rows.
LumaPlane stripes(std::int64_t w, std::int64_t h, std::int64_t period) {
    const LumaPlane cell = noisePlane(w, period, 7);
    LumaPlane out(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h)));
    for (std::int64_t y = 0; y < h; ++y)
        std::copy_n(cell.pixels.begin() + (y % period) * w, w, out.pixels.begin() + y * w);
    return out;
}

// 46 columns give exactly 20 sample columns (3, 5, ..., 41). Even columns alternate between two
// levels and never change down the plane, so each sample column has the same horizontal
// gradient in both planes; odd columns rise by one level per row. In the next plane the sample
// columns listed in `raised` are `step` levels brighter. Under shift s a sample then differs by
// |s| (or |s - step| in a raised column) with equal gradients, so every score is known exactly.
std::pair<LumaPlane, LumaPlane> rampPair(int raisedColumns, int step) {
    const std::int64_t w = 46, h = 48;
    LumaPlane p(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h)));
    LumaPlane n = p;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * w + x);
            if (x % 2 == 0) {
                p.pixels[i] = n.pixels[i] = (x / 2) % 2 ? 90 : 40;
            } else {
                p.pixels[i] = static_cast<std::uint8_t>(100 + y);
                const int sampleIndex = static_cast<int>(x - 3) / 2;  // 0 ... 19 for x = 3 ... 41
                const bool raised = x >= 3 && x <= 41 && sampleIndex < raisedColumns;
                n.pixels[i] = static_cast<std::uint8_t>(100 + y + (raised ? step : 0));
            }
        }
    return {p, n};
}

}  // namespace

TEST(OverlapMatcher, ResultsForShiftedIdenticalAndUnsuitablePlanes) {
    const LumaPlane tall = noisePlane(64, 200, 1);
    const LumaPlane p = planeRows(tall, 60, 72);
    struct Row {
        const char* name;
        LumaPlane previous, next;
        ScrollMatch expected;
    };
    const Row rows[] = {
        {"identical", p, p, ScrollMatch::duplicate()},
        {"content up 40 rows", p, planeRows(tall, 100, 72), ScrollMatch::forward(32)},
        {"content down 40 rows", p, planeRows(tall, 20, 72), ScrollMatch::backward()},
        {"up one row", p, planeRows(tall, 61, 72), ScrollMatch::duplicate()},
        {"down one row", p, planeRows(tall, 59, 72), ScrollMatch::duplicate()},
        {"up two rows", p, planeRows(tall, 62, 72), ScrollMatch::forward(70)},
        {"down two rows", p, planeRows(tall, 58, 72), ScrollMatch::backward()},
        {"shorter next plane, up 10", p, planeRows(tall, 70, 40), ScrollMatch::forward(62)},
        {"largest shift with minimum overlap", p, planeRows(tall, 112, 72), ScrollMatch::forward(20)},
        {"overlap below the minimum", p, planeRows(tall, 113, 72), ScrollMatch::uncertain()},
        {"width 11", noisePlane(11, 72, 2), noisePlane(11, 72, 2), ScrollMatch::uncertain()},
        {"width 12", planeRows(noisePlane(12, 200, 3), 0, 72), planeRows(noisePlane(12, 200, 3), 30, 72),
         ScrollMatch::forward(42)},
        {"different widths", noisePlane(64, 72, 4), noisePlane(63, 72, 4), ScrollMatch::uncertain()},
        {"previous 23 rows", planeRows(tall, 0, 23), planeRows(tall, 0, 72), ScrollMatch::uncertain()},
        {"next 23 rows", planeRows(tall, 0, 72), planeRows(tall, 0, 23), ScrollMatch::uncertain()},
        {"uniform", uniform(64, 72, 128), uniform(64, 72, 128), ScrollMatch::uncertain()},
        {"repeating every 8 rows", stripes(64, 72, 8), stripes(64, 72, 8), ScrollMatch::uncertain()},
        {"unrelated noise", noisePlane(64, 72, 5), noisePlane(64, 72, 6), ScrollMatch::uncertain()},
    };
    for (const auto& r : rows)
        EXPECT_EQ(describe(OverlapMatcher::match(r.previous, r.next)), describe(r.expected)) << r.name;
}

TEST(OverlapMatcher, ScoreMustStayBelowEighteen) {
    // A uniform brightness offset keeps the gradients, so the true shift scores the offset.
    const LumaPlane p = noisePlane(64, 72, 11);
    EXPECT_EQ(OverlapMatcher::match(p, offset(p, 17)), ScrollMatch::duplicate());
    EXPECT_EQ(OverlapMatcher::match(p, offset(p, 18)), ScrollMatch::uncertain());
}

TEST(OverlapMatcher, RunnerUpMustTrailByThreeAndAHalf) {
    // 17 of 20 columns unchanged, 3 raised by 10: best shift 0 scores 1.5; the nearest shift
    // outside the +-4 window (5) scores (17 * 5 + 3 * 5) / 20 = 5.0: a gap of exactly 3.5.
    {
        const auto [p, n] = rampPair(3, 10);
        EXPECT_EQ(OverlapMatcher::match(p, n), ScrollMatch::duplicate());
    }
    // 4 raised columns: 2.0 against 5.0, a gap of 3.0.
    {
        const auto [p, n] = rampPair(4, 10);
        EXPECT_EQ(OverlapMatcher::match(p, n), ScrollMatch::uncertain());
    }
}

TEST(OverlapMatcher, MemberwisePlanesWithTooFewPixelsAreUncertain) {
    LumaPlane broken(64, 72, std::vector<std::uint8_t>(100, 50));
    EXPECT_EQ(OverlapMatcher::match(broken, broken), ScrollMatch::uncertain());
}
