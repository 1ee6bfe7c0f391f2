/*
 * Checks the rectangle helpers and the rounding in geo against literal values, many of them on or
 * just beside an edge.
 */
#include "platform/core/Geometry.h"

#include <gtest/gtest.h>

using namespace pemblo;

TEST(Geometry, HalfOpenContainmentAndEmptiness) {
    const QRectF r(10, 20, 30, 40);
    struct Row {
        QPointF p;
        bool inside;
    };
    // The right edge is 10 + 30 = 40 and the bottom 20 + 40 = 60; both are outside.
    const Row rows[] = {
        {{10, 20}, true},  {{39.999, 59.999}, true}, {{40, 30}, false},
        {{20, 60}, false}, {{9.999, 30}, false},     {{20, 19.999}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(geo::contains(r, row.p), row.inside) << row.p.x() << "," << row.p.y();
    EXPECT_TRUE(geo::isEmpty(QRectF(0, 0, 0, 5)));
    EXPECT_TRUE(geo::isEmpty(QRectF(0, 0, 5, -1)));
    EXPECT_FALSE(geo::contains(QRectF(0, 0, 0, 0), {0, 0}));
    // Touching edges share no area.
    EXPECT_FALSE(geo::intersects(QRectF(0, 0, 10, 10), QRectF(10, 0, 10, 10)));
    EXPECT_TRUE(geo::intersects(QRectF(0, 0, 10, 10), QRectF(9.5, 9.5, 10, 10)));
    EXPECT_EQ(geo::intersection(QRectF(0, 0, 10, 10), QRectF(5, -5, 10, 10)), QRectF(5, 0, 5, 5));
    EXPECT_FALSE(geo::intersection(QRectF(0, 0, 10, 10), QRectF(20, 20, 1, 1)).has_value());
    // Negative sizes reach back from the origin: 10 - 4 = 6 and 10 - 6 = 4.
    EXPECT_EQ(geo::standardized(QRectF(10, 10, -4, -6)), QRectF(6, 4, 4, 6));
    // Grows outward to whole numbers: x 0.5 to 1.5 becomes 0 to 2.
    EXPECT_EQ(geo::integral(QRectF(0.5, 0.2, 1.0, 1.0)), QRectF(0, 0, 2, 2));
}

TEST(Geometry, RoundsHalvesAwayFromZero) {
    // Half-to-even would turn 2.5 into 2, and floor(v + 0.5) would turn -2.5 into -2.
    const std::pair<double, double> rows[] = {{0.5, 1},   {1.5, 2},     {2.5, 3},     {-0.5, -1},
                                              {-2.5, -3}, {200.5, 201}, {101.5, 102}, {0.49, 0}};
    for (const auto& [v, e] : rows) EXPECT_EQ(geo::roundHalfAway(v), e) << v;
    EXPECT_EQ(geo::roundedInt64(2.5), 3);
    EXPECT_FALSE(geo::roundedInt64(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(geo::roundedInt64(std::nan("")));
    // Finite, but above the int64 maximum of about 9.22e18.
    EXPECT_FALSE(geo::roundedInt64(1e19));
}
