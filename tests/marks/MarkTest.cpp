/*
 * Checks the value and geometry side of marks without painting anything. The first tests cover the
 * lookups of tools and colours, then come point-to-segment distance and the chain that starts from
 * a mark's points: extent and arrow shape, then handles and hit tests, then the copies that
 * adjusted() returns for moves and handle drags. Later tests lean on numbers settled by earlier
 * ones, so a change to how far an extent grows also shifts the expected hits and move limits.
 * Expected values are mostly written out as literals for a thickness of 4, while text widths are
 * taken from MarkFont.
 */
#include "main/marks/Mark.h"
#include "main/marks/MarkFont.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pemblo;

namespace {

// Nearly all expectations below assume the default thickness of 4: half a stroke is 2, half a
// highlight is 10, a text line is 25 high and an arrow wing is 13.6 long. Changing the default
// means recomputing those literals.
Mark make(MarkTool tool, std::vector<QPointF> points, double thickness = 4) {
    return Mark(tool, MarkColor::coral, thickness, std::move(points));
}

// The absolute tolerance of 1e-9 absorbs rounding from trigonometry and curve sampling, yet is far
// too small to hide a real shift in position.
void expectNear(const QPointF& a, const QPointF& b, const char* what) {
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
}

// Compares position and size rather than corners, so a rectangle that was not normalised fails on
// a negative width or height even if it covers the same area.
void expectRect(const QRectF& a, const QRectF& b, const std::string& what) {
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
    EXPECT_NEAR(a.width(), b.width(), 1e-9) << what;
    EXPECT_NEAR(a.height(), b.height(), 1e-9) << what;
}

}  // namespace

// Raw values must survive a round trip through fromRawValue(), and allCases() must keep this
// order, because the three arrays are matched to it by index.
TEST(MarkTool, RawValuesTitlesAndIcons) {
    const char* raws[] = {"select", "pen", "arrow", "box", "highlight", "text", "mosaic"};
    const char* titles[] = {"选择标记", "画笔", "箭头", "矩形", "高亮", "文本", "马赛克"};
    const char* icons[] = {"cursorarrow", "pencil", "arrow.up.right", "rectangle", "highlighter", "textformat"};
    const auto all = MarkTool::allCases();
    ASSERT_EQ(all.size(), 7u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), QString::fromUtf8(raws[i]));
        EXPECT_EQ(MarkTool::fromRawValue(QString::fromUtf8(raws[i])), all[i]);
        EXPECT_EQ(all[i].title(), QString::fromUtf8(titles[i]));
        // There are only six icon names for seven tools. The guard stops the loop reading past the
        // array at mosaic, which comes last and has no icon.
        if (i < 6) {
            EXPECT_EQ(all[i].icon(), QString::fromUtf8(icons[i]));
        }
    }
    EXPECT_EQ(MarkTool(MarkTool::mosaic).icon(), std::nullopt);
    // The lookup is exact: a different case, a leading space, an empty string and an unknown word
    // each yield no tool rather than a default.
    for (const char* bad : {"Pen", "PEN", " pen", "", "eraser"})
        EXPECT_EQ(MarkTool::fromRawValue(QString::fromUtf8(bad)), std::nullopt) << bad;
}

TEST(MarkColor, PresetsTitlesAndEquality) {
    const std::uint32_t rgbs[] = {0xF74557, 0xFFBA2B, 0x3B85FF, 0x2EBF73, 0xFFFFFF, 0x000000};
    const char* names[] = {"珊瑚红", "琥珀黄", "蓝色", "绿色", "白色", "黑色"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(MarkColor::allCases()[i], MarkColor(rgbs[i], 1));
        // The title is looked up by RGB alone, so a preset at opacity 0.3 still has its name.
        EXPECT_EQ(MarkColor(rgbs[i], 0.3).title(), QString::fromUtf8(names[i]));
    }
    // A colour that is not a preset is titled with six upper-case hex digits, padded with zeros:
    // 255 becomes #0000FF.
    EXPECT_EQ(MarkColor(255).title(), QStringLiteral("#0000FF"));
    EXPECT_EQ(MarkColor(0xabcdef).title(), QStringLiteral("#ABCDEF"));
    EXPECT_EQ(MarkColor(0x012345, 0.5).title(), QStringLiteral("#012345"));

    // Equality includes opacity but id() does not, so two colours that compare unequal can share
    // an id. Code that needs to tell opacities apart cannot rely on the id.
    EXPECT_NE(MarkColor(0xF74557, 0.5), MarkColor::coral);
    EXPECT_EQ(MarkColor(0xF74557, 0.5).id(), MarkColor::coral.id());
    // Only the low 24 bits are kept: 0x1F74557 loses its leading 1 and becomes 0xF74557.
    EXPECT_EQ(MarkColor(0x1F74557).rgb(), 0xF74557u);

    const QColor c = MarkColor(0x336699, 0.25).qColor();
    EXPECT_EQ(c.red(), 0x33);
    EXPECT_EQ(c.green(), 0x66);
    EXPECT_EQ(c.blue(), 0x99);
    // QColor stores alpha as an integer, so 0.25 does not come back exactly and needs a tolerance.
    EXPECT_NEAR(c.alphaF(), 0.25, 1e-3);
}

TEST(MarkColor, FromAnyColour) {
    struct Row {
        QColor colour;
        std::uint32_t rgb;
    };
    const Row rows[] = {
        {QColor::fromRgbF(1.2f, 0, 0), 0xFF0000},              // extended range is clamped
        {QColor::fromRgbF(-0.1f, 0.5f, 1), 0x0080FF},          // 127.5 rounds away from zero
        {QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.1f), 0x336699},  // the colour's own alpha is ignored
        {QColor::fromHsv(120, 255, 255), 0x00FF00},            // other colour models convert
        {QColor(0x12, 0x34, 0x56), 0x123456},
    };
    for (const auto& r : rows) {
        const auto colour = MarkColor::fromColor(r.colour, 0.5);
        ASSERT_TRUE(colour.has_value()) << r.colour.name().toStdString();
        EXPECT_EQ(colour->rgb(), r.rgb) << r.colour.name().toStdString();
        // The opacity comes from the second argument, whatever alpha the source colour has.
        EXPECT_EQ(colour->opacity, 0.5);
    }
    // A default-constructed QColor is invalid and gives no colour at all, not black.
    EXPECT_EQ(MarkColor::fromColor(QColor(), 1), std::nullopt);
}

// The point is projected onto the segment and the foot is kept between the ends. For (13, 4) the
// foot would be at x = 13, is held at (10, 0), and the distance is that of a 3-4-5 triangle. The
// first case has a segment of zero length, where projecting would divide by zero.
TEST(Distance, ToSegment) {
    EXPECT_DOUBLE_EQ(distance({3, 4}, {0, 0}, {0, 0}), 5);
    EXPECT_DOUBLE_EQ(distance({5, 3}, {0, 0}, {10, 0}), 3);   // foot inside the segment
    EXPECT_DOUBLE_EQ(distance({-3, 4}, {0, 0}, {10, 0}), 5);  // clamped to the start
    EXPECT_DOUBLE_EQ(distance({13, 4}, {0, 0}, {10, 0}), 5);  // clamped to the end
}

// The size is 5 x thickness but at least 15: 2.5 would give 12.5 and is raised to 15, while 4
// gives 20.
TEST(Mark, TextSizeHasAFloor) {
    EXPECT_EQ(make(MarkTool::text, {}, 2.5).textSize(), 15);
    EXPECT_EQ(make(MarkTool::text, {}, 4).textSize(), 20);
    EXPECT_EQ(make(MarkTool::text, {}, 7).textSize(), 35);
}

// A mark may have no points, so these methods must cope before reading a first or last one. The
// hit test must also fail at (0, 0) with a tolerance of 100, although the empty extent lies
// exactly there.
TEST(Mark, WithoutPointsIsInert) {
    for (const MarkTool tool : MarkTool::allCases()) {
        const Mark m = make(tool, {});
        EXPECT_EQ(m.extent(), QRectF(0, 0, 0, 0)) << tool.rawValue().toStdString();
        EXPECT_TRUE(m.handles().empty());
        EXPECT_TRUE(m.arrowhead().empty());
        EXPECT_FALSE(m.hits({0, 0}, 100));
    }
}

// The extent is the bounding box of the points, in whatever order they come, grown by half the
// drawn width. The box row spans (10, 10) to (40, 30) and grows by 2 on each side to (8, 8, 34,
// 24). A flat mosaic keeps its zero height.
TEST(Mark, ExtentByTool) {
    struct Row {
        MarkTool tool;
        std::vector<QPointF> points;
        QRectF extent;
    };
    const Row rows[] = {
        {MarkTool::pen, {{12, 12}, {28, 20}, {20, 28}}, {10, 10, 20, 20}},  // grown by 0.5 x 4
        {MarkTool::pen, {{50, 50}}, {48, 48, 4, 4}},
        {MarkTool::highlight, {{20, 20}, {40, 20}}, {10, 10, 40, 20}},  // grown by 2.5 x 4
        {MarkTool::box, {{40, 30}, {10, 10}}, {8, 8, 34, 24}},
        {MarkTool::mosaic, {{40, 30}, {10, 10}}, {10, 10, 30, 20}},  // not grown
        {MarkTool::mosaic, {{10, 10}, {40, 10}}, {10, 10, 30, 0}},
    };
    for (const auto& r : rows) expectRect(make(r.tool, r.points).extent(), r.extent, r.tool.rawValue().toStdString());

    // An arrow's extent holds its head.
    const Mark arrow = make(MarkTool::arrow, {{10, 50}, {90, 50}});
    const auto head = arrow.arrowhead();
    // The wings lie equally far above and below the shaft, about 6.76 here, so they and not the
    // shaft set the height: 2 x 6.76 plus 2 of padding on each side.
    const double headHalf = std::abs(head[0].y() - 50);
    expectRect(arrow.extent(), QRectF(8, 50 - headHalf - 2, 84, 2 * headHalf + 4), "arrow");
}

// Lines are counted by their breaks, so an empty text still has one line and a trailing break
// opens another: "ab\n" is 2 x 25 = 50 high. Width is that of the widest line, measured with the
// same helper so that the result does not depend on the installed font.
TEST(Mark, TextExtentCountsLines) {
    struct Row {
        const char* text;
        int lines;
        const char* widest;
    };
    const Row rows[] = {
        {"", 1, ""}, {"ab", 1, "ab"}, {"m\n\nm", 3, "m"}, {"ab\n", 2, "ab"}, {"x\nwide line", 2, "wide line"},
    };
    for (const auto& r : rows) {
        Mark m = make(MarkTool::text, {{5, 7}});
        m.text = QString::fromUtf8(r.text);
        const QRectF e = m.extent();
        EXPECT_EQ(e.topLeft(), QPointF(5, 7)) << r.text;
        EXPECT_DOUBLE_EQ(e.height(), r.lines * 20 * 1.25) << r.text;
        EXPECT_DOUBLE_EQ(e.width(), MarkFont::lineWidth(QString::fromUtf8(r.widest), 20)) << r.text;
    }
    EXPECT_GT(MarkFont::lineWidth(QStringLiteral("ab"), 20), 0);
    // Font metrics need not scale exactly with size, hence the wide tolerance.
    EXPECT_NEAR(MarkFont::lineWidth(QStringLiteral("ab"), 40), 2 * MarkFont::lineWidth(QStringLiteral("ab"), 20), 2);
}

TEST(Mark, ArrowGeometry) {
    // Tail equal to tip: theta is 0, both wings to the left of the tip.
    const Mark dot = make(MarkTool::arrow, {{50, 50}, {50, 50}}, 4);
    // The wing length is 3.4 x thickness with a floor of 10, here 13.6. Each wing runs back from
    // the tip at 0.52 radians to either side of the arrow's direction.
    const double length = std::max(3.4 * 4, 10.0);
    const auto wings = dot.arrowhead();
    ASSERT_EQ(wings.size(), 2u);
    expectNear(wings[0], {50 - length * std::cos(0.52), 50 + length * std::sin(0.52)}, "wing 0");
    expectNear(wings[1], {50 - length * std::cos(0.52), 50 - length * std::sin(0.52)}, "wing 1");

    // A thin arrow's head has the floor length 10.
    const Mark thin = make(MarkTool::arrow, {{0, 0}, {100, 0}}, 1);
    expectNear(thin.arrowhead()[0], {100 - 10 * std::cos(-0.52), -10 * std::sin(-0.52)}, "thin");

    // Bend at the midpoint: control point there too, 21 collinear samples.
    Mark straight = make(MarkTool::arrow, {{0, 0}, {40, 20}});
    straight.bend = QPointF(20, 10);
    // The control point is twice the bend minus the midpoint of the ends, which makes the
    // quadratic curve pass through the bend itself. For a bend on the midpoint that is (40, 20) -
    // (20, 10) = (20, 10).
    expectNear(straight.arrowControl(*straight.bend), {20, 10}, "control");
    const auto path = straight.arrowPath();
    ASSERT_EQ(path.size(), 21u);
    for (const auto& q : path) EXPECT_NEAR(q.y(), q.x() / 2, 1e-9);
    expectNear(path.front(), {0, 0}, "first");
    expectNear(path.back(), {40, 20}, "last");

    // A bent arrow passes through its bend at t = 0.5, and its head points along the tangent.
    Mark curved = make(MarkTool::arrow, {{0, 0}, {100, 0}});
    curved.bend = QPointF(50, 40);
    // Of the 21 samples, index 10 is t = 0.5. With the control at (50, 80), the height there is
    // half of 80, which is the bend's 40.
    expectNear(curved.arrowPath()[10], {50, 40}, "through bend");
    expectNear(curved.arrowControl(*curved.bend), {50, 80}, "control of bend");
    const auto head = curved.arrowhead();
    // The tangent at the tip runs from the control point (50, 80) to (100, 0), not from the tail.
    const double theta = std::atan2(0 - 80, 100 - 50);
    expectNear(head[0], QPointF(100, 0) - length * QPointF(std::cos(theta - 0.52), std::sin(theta - 0.52)),
               "curved wing");

    // Without a bend the arrow path is its points.
    EXPECT_EQ(make(MarkTool::arrow, {{0, 0}, {5, 5}, {9, 9}}).arrowPath().size(), 3u);
}

// The order of handles is a contract, since adjusted() takes an index into it. An arrow gives
// tail, tip, then bend, with the midpoint standing in while no bend is set. Box and mosaic give
// corners clockwise from the top left, regardless of how the points were dragged out.
TEST(Mark, HandlesAndMoveHandle) {
    const auto arrow = make(MarkTool::arrow, {{10, 10}, {50, 30}}).handles();
    ASSERT_EQ(arrow.size(), 3u);
    EXPECT_EQ(arrow[2], QPointF(30, 20));
    Mark bent = make(MarkTool::arrow, {{10, 10}, {50, 30}});
    bent.bend = QPointF(0, 90);
    EXPECT_EQ(bent.handles()[2], QPointF(0, 90));

    const std::vector<QPointF> corners{{10, 20}, {40, 20}, {40, 50}, {10, 50}};
    EXPECT_EQ(make(MarkTool::box, {{40, 50}, {10, 20}}).handles(), corners);
    EXPECT_EQ(make(MarkTool::mosaic, {{10, 50}, {40, 20}}).handles(), corners);
    for (const MarkTool tool : {MarkTool::pen, MarkTool::highlight, MarkTool::text, MarkTool::select})
        EXPECT_TRUE(make(tool, {{1, 1}, {5, 5}}).handles().empty()) << tool.rawValue().toStdString();

    // The move handle sits at the top centre of the grown extent (10, 10, 20, 20), not of the raw
    // points.
    EXPECT_EQ(make(MarkTool::pen, {{12, 12}, {28, 28}}).moveHandle(), QPointF(20, 10));
}

// Tolerance adds to half the stroke width: a box edge at y = 10 is hit at 15 (2 + 3) but not at
// 16. A mosaic is hit inside or near a corner, by straight distance: (52, 52) is 2.83 away and
// counts within 4, (53, 53) is 4.24 away and does not. Rectangle tests include the minimum edge
// and exclude the maximum, so the pen is hit at y = 7 but not at 13, though both are 3 from the
// stroke.
TEST(Mark, HitTests) {
    const Mark box = make(MarkTool::box, {{10, 10}, {50, 50}});  // pad 2
    const Mark mosaic = make(MarkTool::mosaic, {{10, 10}, {50, 50}});
    const Mark pen = make(MarkTool::pen, {{10, 10}, {50, 10}});
    const Mark dot = make(MarkTool::pen, {{10, 10}});
    const Mark arrow = make(MarkTool::arrow, {{10, 50}, {90, 50}});
    Mark text = make(MarkTool::text, {{10, 10}});
    text.text = QStringLiteral("hello");
    struct Row {
        const Mark* mark;
        QPointF p;
        double tolerance;
        bool hits;
        const char* what;
    };
    const auto wing = arrow.arrowhead()[0];
    const Row rows[] = {
        {&box, {30, 10}, 0, true, "box edge"},
        {&box, {30, 15}, 3, true, "box within pad + tolerance of an edge"},
        {&box, {30, 16}, 3, false, "box just beyond pad + tolerance"},
        {&box, {30, 30}, 8, false, "box inside away from the border"},
        {&mosaic, {30, 30}, 8, true, "mosaic inside"},
        {&mosaic, {10, 30}, 0, true, "mosaic minimum edge belongs to it"},
        {&mosaic, {50, 30}, 0, false, "mosaic maximum edge does not"},
        {&mosaic, {30, 52}, 4, false, "mosaic near an edge, away from corners"},
        {&mosaic, {52, 52}, 4, true, "mosaic within tolerance of a corner"},
        {&mosaic, {53, 53}, 4, false, "mosaic beyond tolerance of a corner"},
        {&pen, {30, 7}, 1, true, "pen at pad + tolerance, on the grown extent's minimum edge"},
        {&pen, {30, 13}, 1, false, "pen at pad + tolerance, on the grown extent's maximum edge"},
        {&pen, {30, 12.9}, 1, true, "pen within pad + tolerance"},
        {&dot, {7, 10}, 1, true, "dot at the bound"},
        {&dot, {10, 6.9}, 1, false, "dot beyond"},
        {&arrow, {50, 52}, 0, true, "arrow shaft"},
        {&arrow, {50, 60}, 4, false, "arrow off the shaft"},
        {&arrow, {(wing.x() + 90) / 2, (wing.y() + 50) / 2}, 0, true, "arrow wing"},
        {&text, {12, 20}, 0, true, "anywhere in a text block"},
        {&text, {9, 20}, 0, false, "left of a text block"},
        {&text, {9, 20}, 2, true, "within tolerance of a text block"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.mark->hits(r.p, r.tolerance), r.hits) << r.what;
    // A select mark is not hit even in the middle of its points.
    EXPECT_FALSE(make(MarkTool::select, {{10, 10}, {20, 20}}).hits({15, 15}, 10));
}

// Without a handle index the whole mark moves by the pointer's travel, cut back per axis so that
// the extent stays on the canvas. This extent spans 10 to 30 of 100, so a shift may run from -10
// to 70: -50 becomes -10 and 200 becomes 70.
TEST(Mark, MovesStayInsideTheCanvas) {
    const Mark pen = make(MarkTool::pen, {{12, 12}, {28, 28}});  // extent (10, 10, 20, 20)
    struct Row {
        QPointF delta;
        QPointF shift;
    };
    const Row rows[] = {{{-50, 0}, {-10, 0}}, {{200, 200}, {70, 70}}, {{5, -3}, {5, -3}}, {{0, -100}, {0, -10}}};
    for (const auto& r : rows) {
        const Mark moved = pen.adjusted({50, 50}, QPointF(50, 50) + r.delta, std::nullopt, {100, 100});
        expectNear(moved.points[0], QPointF(12, 12) + r.shift, "first");
        expectNear(moved.points[1], QPointF(28, 28) + r.shift, "last");
    }

    // A mark sticking out over the left edge cannot go further out but can come back.
    const Mark out = make(MarkTool::pen, {{-8, 50}, {20, 50}});
    // The extent already starts at -10. Forcing it fully inside would make the mark jump by 10 on
    // any drag, so the allowed range has to include a shift of 0.
    EXPECT_EQ(out.adjusted({0, 0}, {-30, 0}, std::nullopt, {100, 100}).points[0], QPointF(-8, 50));
    EXPECT_EQ(out.adjusted({0, 0}, {30, 0}, std::nullopt, {100, 100}).points[0], QPointF(22, 50));

    // Moving shifts the bend too and keeps every other field.
    Mark arrow(MarkTool::arrow, MarkColor(0x123456, 0.5), 7, {{20, 20}, {40, 40}}, QStringLiteral("t"), QPointF(30, 20),
               8);
    const Mark moved = arrow.adjusted({0, 0}, {5, 5}, std::nullopt, {100, 100});
    EXPECT_EQ(moved.bend, QPointF(35, 25));
    EXPECT_EQ(moved.color, arrow.color);
    EXPECT_EQ(moved.thickness(), 7);
    EXPECT_EQ(moved.text, QStringLiteral("t"));
    EXPECT_EQ(moved.blockSize, 8);
    EXPECT_EQ(moved.tool(), MarkTool::arrow);
}

// Each drag starts exactly on its handle, so the handle ends where the pointer does. Index 2 of an
// arrow sets the bend and leaves both end points alone.
TEST(Mark, HandleDrags) {
    const QSizeF canvas(100, 80);
    const Mark arrow = make(MarkTool::arrow, {{10, 10}, {50, 30}});
    EXPECT_EQ(arrow.adjusted({10, 10}, {15, 12}, 0, canvas).points.front(), QPointF(15, 12));
    EXPECT_EQ(arrow.adjusted({50, 30}, {60, 40}, 1, canvas).points.back(), QPointF(60, 40));
    const Mark bent = arrow.adjusted({30, 20}, {30, 60}, 2, canvas);
    EXPECT_EQ(bent.bend, QPointF(30, 60));
    EXPECT_EQ(bent.points, arrow.points);
    // Beyond the canvas a handle stops at its edge.
    EXPECT_EQ(arrow.adjusted({50, 30}, {500, -500}, 1, canvas).points.back(), QPointF(100, 0));

    // A box corner dragged past the opposite corner: [opposite, q], normalised again.
    const Mark box = make(MarkTool::box, {{10, 10}, {40, 30}});
    // Corner 2 is (40, 30) and its opposite is corner 0, which stays fixed. The stored points keep
    // the order [fixed, dragged] even when that is upside down; handles() sorts them out, so the
    // dragged corner is now index 0.
    const Mark flipped = box.adjusted({40, 30}, {0, 0}, 2, canvas);
    EXPECT_EQ(flipped.points, (std::vector<QPointF>{{10, 10}, {0, 0}}));
    EXPECT_EQ(flipped.handles()[0], QPointF(0, 0));
    EXPECT_EQ(flipped.handles()[2], QPointF(10, 10));
    const Mark mosaic = make(MarkTool::mosaic, {{10, 10}, {40, 30}});
    // Corner 1 is opposite corner 3 at (10, 30), and the dragged y of -9 is held at 0.
    EXPECT_EQ(mosaic.adjusted({40, 10}, {45, -9}, 1, canvas).points, (std::vector<QPointF>{{10, 30}, {45, 0}}));

    // A handle index a mark does not have changes nothing.
    const Mark pen = make(MarkTool::pen, {{10, 10}, {20, 20}});
    // A pen has no handles and a box has indices 0 to 3, so both indices are out of range and must
    // be checked before use.
    EXPECT_EQ(pen.adjusted({10, 10}, {30, 30}, 0, canvas).points, pen.points);
    EXPECT_EQ(box.adjusted({10, 10}, {30, 30}, 4, canvas).points, box.points);
}
