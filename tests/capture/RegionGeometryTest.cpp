/*
 * Checks the pure arithmetic behind the region overlay: moving and resizing a selection, placing
 * its toolbar and placing the size label. The tests call RegionGeometry with tables of rectangles
 * on one screen and compare the exact results. Coordinates grow upwards, so a rectangle's y is its
 * bottom edge and "below" means a smaller y.
 */
#include "main/capture/RegionGeometry.h"

#include <gtest/gtest.h>

using namespace pemblo;

namespace {
const QRectF kScreen(0, 0, 1440, 900);
}

TEST(RegionGeometry, AdjustedMovesAndResizesWithinBounds) {
    using E = RegionEdges;
    struct Row {
        const char* what;
        QRectF r;
        QPointF d;
        RegionEdges edges;
        QRectF expected;
    };
    // Its right edge is at 300 and its top at 250, the fixed edges that the resize rows measure
    // from.
    const QRectF s(100, 100, 200, 150);
    // A move keeps the size and limits the position: 1000 + 200 would be 1200, but 1440 - 400
    // leaves 1040. A resize keeps the opposite edge: with the right edge at 300 and a least width
    // of 8, the left edge stops at 292.
    const Row rows[] = {
        {"move inside", s, {10, -20}, E(), {110, 80, 200, 150}},
        {"move slides along the right edge", {1000, 100, 400, 300}, {200, 0}, E(), {1040, 100, 400, 300}},
        {"move slides along the bottom and left", s, {-500, -500}, E(), {0, 0, 200, 150}},
        {"move slides along the top", s, {0, 2000}, E(), {100, 750, 200, 150}},
        {"left edge stops 8 before the right", s, {500, 0}, E::left, {292, 100, 8, 150}},
        {"left edge stops at the bounds", s, {-300, 0}, E::left, {0, 100, 300, 150}},
        {"right edge stops at the bounds", s, {5000, 0}, E::right, {100, 100, 1340, 150}},
        {"right edge stops 8 after the left", s, {-1000, 0}, E::right, {100, 100, 8, 150}},
        {"top edge", s, {0, 30}, E::top, {100, 100, 200, 180}},
        {"bottom edge stops 8 below the top", s, {0, 400}, E::bottom, {100, 242, 200, 8}},
        {"corner drags both edges", s, {-5, -6}, E::left | E::bottom, {95, 94, 205, 156}},
        {"other axis of the offset is ignored", s, {40, 40}, E::right, {100, 100, 240, 150}},
        {"opposite corner", s, {10, 10}, E::right | E::top, {100, 100, 210, 160}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RegionGeometry::adjusted(row.r, row.d, row.edges, kScreen), row.expected) << row.what;
    // The last argument replaces the least size of 8: 300 - 32 = 268.
    EXPECT_EQ(RegionGeometry::adjusted(s, {500, 0}, E::left, kScreen, 32), QRectF(268, 100, 32, 150));
}

TEST(RegionGeometry, ToolbarGoesBelowAboveBesideOrAtTheBottom) {
    struct Row {
        const char* what;
        QRectF selection;
        QRectF expected;
    };
    const QSizeF z(360, 40);
    // Below the selection the toolbar ends at its right edge, 8 under it: x = 500 - 360 = 140, y =
    // 300 - 8 - 40 = 252. With a bottom at 56 this gives y = 8, just enough; at 20 it does not
    // fit, so it goes above, at 220 + 8 = 228.
    const Row rows[] = {
        {"below", {100, 300, 400, 200}, {140, 252, 360, 40}},
        {"above", {100, 20, 400, 200}, {140, 228, 360, 40}},
        {"whole screen: bottom, right-aligned", {0, 0, 1440, 900}, {1072, 8, 360, 40}},
        {"tall selection on the right: beside it on the left", {1000, 0, 300, 900}, {632, 8, 360, 40}},
        {"tall selection on the left: beside it on the right", {10, 0, 300, 900}, {318, 8, 360, 40}},
        {"tall selection lower down: top aligned with its bottom", {10, 40, 300, 860}, {318, 40, 360, 40}},
        {"kept 8 from the left edge", {0, 300, 100, 100}, {8, 252, 360, 40}},
        {"kept 8 from the right edge", {1100, 300, 340, 100}, {1072, 252, 360, 40}},
        {"exactly 8 of room below", {100, 56, 400, 200}, {140, 8, 360, 40}},
    };
    for (const Row& row : rows) EXPECT_EQ(RegionGeometry::toolbar(row.selection, kScreen, z), row.expected) << row.what;
}

TEST(RegionGeometry, LabelPillKeepsToTheScreen) {
    struct Row {
        const char* what;
        QSizeF text;
        double centreX, baseY;
        QRectF expected;
    };
    // The pill is the text plus 20 in width and 10 in height. At the right edge 1430 - 60 = 1370
    // would end at 1490, so it is moved back to end at 1438, which gives x = 1318.
    const Row rows[] = {
        // A label of a rectangle at x 0 is centred on 52: 52 - 30 - 10 = 12, which stays.
        {"left edge, 60 wide", {60, 15}, 52, 300, {12, 300, 80, 25}},
        {"left edge, 120 wide: raised to 8", {120, 15}, 52, 300, {8, 300, 140, 25}},
        {"right edge: ends 2 before it", {100, 15}, 1430, 300, {1318, 300, 120, 25}},
        {"below the screen: raised to 3", {100, 15}, 700, -20, {640, 3, 120, 25}},
        {"centred", {200, 15}, 720, 835, {610, 835, 220, 25}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RegionGeometry::labelPill(row.text, row.centreX, row.baseY, kScreen), row.expected) << row.what;
}
