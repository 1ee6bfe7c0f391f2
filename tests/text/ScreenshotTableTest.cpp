#include "main/text/ScreenshotTable.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

using namespace pemblo;
using ScreenshotTable::Fragment;
using ScreenshotTable::Table;

namespace {

struct Cell {
    double x;
    double width;
    QString text;
};

// One visual row: fragments at the given columns, all `height` high, top at `y`.
std::vector<Fragment> rowAt(double y, const std::vector<Cell>& cells, double height = 20) {
    std::vector<Fragment> row;
    row.reserve(cells.size());
    for (const Cell& c : cells) row.emplace_back(c.text, QRectF(c.x, y, c.width, height));
    return row;
}

// A three-column layout: name at 10, description at 200, price at 400.
std::vector<Fragment> item(double y, const QString& name, const QString& description, const QString& price) {
    std::vector<Cell> cells;
    if (!name.isEmpty()) cells.push_back({10, 80, name});
    if (!description.isEmpty()) cells.push_back({200, 120, description});
    if (!price.isEmpty()) cells.push_back({400, 50, price});
    return rowAt(y, cells);
}

Table table(std::initializer_list<std::vector<QString>> rows) { return Table(rows); }

}  // namespace

TEST(ScreenshotTableCells, JoinsFragmentsOnlyAcrossGapsNarrowerThanTheRatio) {
    struct Case {
        double gap;
        size_t cells;
    } cases[] = {{7, 1}, {8, 2}, {-5, 1}, {30, 2}};
    for (const Case& c : cases) {
        // Given out of order: cells sort them left to right first.
        const auto out = ScreenshotTable::cells(
            {Fragment("b", QRectF(50 + c.gap, 0, 30, 20)), Fragment("a", QRectF(20, 2, 30, 24))}, 0.4);
        ASSERT_EQ(out.size(), c.cells) << "gap " << c.gap;
        if (c.cells == 1) {
            EXPECT_EQ(out[0].text, "a b");
            EXPECT_EQ(out[0].bounds, QRectF(20, 0, 30 + std::max(30 + c.gap, 0.0), 26));
        } else {
            EXPECT_EQ(out[0].text, "a");
            EXPECT_EQ(out[1].text, "b");
        }
    }
}

TEST(ScreenshotTableRules, FindsThinRulesOverMostOfTheWidth) {
    struct Case {
        const char* name;
        int width, height;
        int firstRow, thickness;
        int ruledColumns;  // from the left
        bool lightOnDark;
        std::vector<int> expected;  // absolute rows, top = 1000
    } cases[] = {
        {"one pixel", 40, 20, 7, 1, 40, false, {1007}},
        {"two pixels", 40, 20, 7, 2, 40, false, {1007, 1008}},
        {"three pixels give the middle", 40, 20, 7, 3, 40, false, {1008}},
        {"four pixels are a bar", 40, 20, 7, 4, 40, false, {}},
        {"half the width", 40, 20, 7, 1, 20, false, {}},
        {"sixty per cent", 40, 20, 7, 1, 24, false, {1007}},
        {"light on dark", 40, 20, 7, 1, 40, true, {1007}},
        {"lowest row checked", 40, 20, 17, 1, 40, false, {1017}},
        {"too near the edge", 40, 20, 1, 1, 40, false, {}},
        {"four rows high", 40, 4, 2, 1, 40, false, {}},
        {"wide image is sampled", 1000, 30, 12, 1, 1000, false, {1012}},
        {"wide image, half", 1000, 30, 12, 1, 500, false, {}},
    };
    for (const Case& c : cases) {
        QImage image(c.width, c.height, QImage::Format_RGB32);
        image.fill(c.lightOnDark ? QColor(40, 40, 40) : Qt::white);
        QPainter p(&image);
        p.fillRect(0, c.firstRow, c.ruledColumns, c.thickness, c.lightOnDark ? Qt::white : Qt::black);
        p.end();
        EXPECT_EQ(ScreenshotTable::horizontalRules(image, 1000), c.expected) << c.name;
    }
    // A transparent band is read over white: a faint rule on it still counts.
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QPainter p(&clear);
    p.fillRect(0, 9, 40, 1, QColor(0, 0, 0, 128));
    p.end();
    EXPECT_EQ(ScreenshotTable::horizontalRules(clear, 0), std::vector<int>{9});
}

TEST(ScreenshotTableRows, WhatIsNoTable) {
    EXPECT_TRUE(ScreenshotTable::rows({}).empty());
    // A single row of several cells.
    EXPECT_TRUE(ScreenshotTable::rows({item(0, "a", "b", "c")}).empty());
    // Rows of one cell each.
    EXPECT_TRUE(ScreenshotTable::rows({item(0, "a", "", ""), item(30, "b", "", ""), item(60, "c", "", "")}).empty());
    // Two-cell rows whose columns no boundary separates cleanly in two rows.
    EXPECT_TRUE(ScreenshotTable::rows(
                    {rowAt(0, {{0, 100, "a"}, {300, 50, "b"}}), rowAt(30, {{0, 320, "long long"}, {400, 50, "c"}})})
                    .empty());
}

TEST(ScreenshotTableRows, DropsATitleAboveACleanLayout) {
    std::vector<std::vector<Fragment>> rows = {rowAt(0, {{10, 300, "Quarterly report"}})};
    for (int i = 0; i < 5; ++i)
        rows.push_back(item(40 + 30 * i, QString("n%1").arg(i), QString("d%1").arg(i), QString::number(i)));
    EXPECT_EQ(ScreenshotTable::rows(rows),
              table({{"n0", "d0", "0"}, {"n1", "d1", "1"}, {"n2", "d2", "2"}, {"n3", "d3", "3"}, {"n4", "d4", "4"}}));
}

TEST(ScreenshotTableRows, RowsThatDoNotFitTheColumnsBelowDoNotStartTheTable) {
    // Above the layout: a menu bar of five items within the first column, then a title read
    // in two pieces across the middle column. Neither fits the columns of the rows below.
    const std::vector<Fragment> menu =
        rowAt(0, {{10, 28, "File"}, {60, 28, "Edit"}, {110, 28, "View"}, {160, 28, "Data"}, {210, 28, "Help"}});
    const std::vector<Fragment> title = rowAt(40, {{200, 60, "Quarterly"}, {270, 60, "report"}});
    std::vector<std::vector<Fragment>> rows = {menu, title};
    for (int i = 0; i < 3; ++i)
        rows.push_back(item(80 + 30 * i, QString("n%1").arg(i), QString("d%1").arg(i), QString::number(i)));
    const Table expected = table({{"n0", "d0", "0"}, {"n1", "d1", "1"}, {"n2", "d2", "2"}});
    EXPECT_EQ(ScreenshotTable::rows(rows), expected);
    // Each alone, too.
    rows.erase(rows.begin() + 1);
    EXPECT_EQ(ScreenshotTable::rows(rows), expected);
    rows.erase(rows.begin());
    rows.insert(rows.begin(), title);
    EXPECT_EQ(ScreenshotTable::rows(rows), expected);
    // A header with a cell per column fits and stays.
    rows.front() = rowAt(40, {{10, 50, "Name"}, {200, 50, "Text"}, {400, 50, "Price"}});
    EXPECT_EQ(ScreenshotTable::rows(rows).front(), (std::vector<QString>{"Name", "Text", "Price"}));
}

TEST(ScreenshotTableRows, PlacesCellsOfShortRowsByTheirCentres) {
    const auto rows = std::vector<std::vector<Fragment>>{
        rowAt(0, {{10, 80, "a"}, {200, 80, "b"}, {400, 50, "c"}, {600, 60, "note"}}),
        rowAt(30, {{10, 80, "d"}, {200, 80, "e"}, {400, 50, "f"}}),
        rowAt(60, {{10, 80, "g"}, {200, 80, "h"}, {600, 60, "i"}}),
        rowAt(90, {{10, 80, "j"}, {200, 80, "k"}, {400, 50, "l"}, {600, 60, "m"}}),
    };
    EXPECT_EQ(ScreenshotTable::rows(rows),
              table({{"a", "b", "c", "note"}, {"d", "e", "f", ""}, {"g", "h", "", "i"}, {"j", "k", "l", "m"}}));
}

TEST(ScreenshotTableRows, OverlappingColumnEdgesUseTheMedianMidpoint) {
    // Edges overlap between rows (maxX of the first column 130 > minX of the second 90), so
    // the boundary is the upper median of the midpoints 85, 105, 105, 135, not the gutter 110.
    const auto rows = std::vector<std::vector<Fragment>>{
        rowAt(0, {{0, 100, "a"}, {110, 90, "1"}}),  rowAt(30, {{94, 20, "x"}}),  // centre 104: first column
        rowAt(60, {{0, 130, "b"}, {140, 60, "2"}}), rowAt(90, {{96, 20, "y"}}),  // centre 106: second column
        rowAt(120, {{0, 80, "c"}, {90, 110, "3"}}), rowAt(150, {{0, 95, "d"}, {115, 85, "4"}}),
    };
    EXPECT_EQ(ScreenshotTable::rows(rows),
              table({{"a", "1"}, {"x", ""}, {"b", "2"}, {"", "y"}, {"c", "3"}, {"d", "4"}}));
}

TEST(ScreenshotTableRows, MergesWrappedCellsIntoTheRowAbove) {
    struct Case {
        QString first, second, joined;
    } cases[] = {
        {"超长的描述", "继续", "超长的描述继续"},
        {"long text", "more", "long text more"},
        {"描述", "abc", "描述 abc"},
        {"全角（", "ＡＢ", "全角（ＡＢ"},
        {"𠀀", "字", "𠀀 字"},  // U+20000 lies outside the joined blocks
    };
    for (const Case& c : cases) {
        const auto rows = std::vector<std::vector<Fragment>>{
            item(0, "Name", "Description", "Price"),
            item(30, "A", c.first, "10"),
            item(52, "", c.second, ""),  // pitch 1.1
            item(82, "B", "plain", "20"),
            item(112, "C", "last", "30"),
            item(134, "", "tail", ""),  // below the last candidate row, still a continuation
        };
        EXPECT_EQ(ScreenshotTable::rows(rows), table({{"Name", "Description", "Price"},
                                                      {"A", c.joined, "10"},
                                                      {"B", "plain", "20"},
                                                      {"C", "last tail", "30"}}))
            << c.joined.toStdString();
    }
}

TEST(ScreenshotTableRows, WhatEndsOrSplitsContinuations) {
    const auto base = [] {
        return std::vector<std::vector<Fragment>>{
            item(0, "Name", "Description", "Price"), item(30, "A", "first", "10"), item(52, "", "wrapped", ""),
            item(82, "B", "second", "20"),           item(112, "C", "third", ""),
        };
    };
    const Table head = table({{"Name", "Description", "Price"}});

    // A rule between the two image rows: the wrapped row is a row of its own.
    {
        auto rows = base();
        EXPECT_EQ(ScreenshotTable::rows(rows, {51}), table({{"Name", "Description", "Price"},
                                                            {"A", "first", "10"},
                                                            {"", "wrapped", ""},
                                                            {"B", "second", "20"},
                                                            {"C", "third", ""}}));
        // A rule row outside the gap between the rows does not count.
        EXPECT_EQ(ScreenshotTable::rows(rows, {49, 53})[1], (std::vector<QString>{"A", "first wrapped", "10"}));
    }
    struct Trailing {
        const char* name;
        std::vector<Fragment> row;
        std::set<int> rules;
        bool merged;
    } trailing[] = {
        {"wrapped below the last row", item(134, "", "more", ""), {}, true},
        {"a rule before it ends the table", item(134, "", "more", ""), {133}, false},
        {"first column filled ends the table", item(134, "Total", "", ""), {}, false},
        {"text only where the row above is empty", item(134, "", "", "99"), {}, false},
        {"too far below", item(200, "", "more", ""), {}, false},
    };
    for (const Trailing& t : trailing) {
        auto rows = base();
        rows.push_back(t.row);
        rows.push_back(item(160, "", "after", ""));  // never looked at once the table ended
        const Table out = ScreenshotTable::rows(rows, t.rules);
        ASSERT_EQ(out.size(), 4u) << t.name;
        EXPECT_EQ(out[0], head[0]) << t.name;
        EXPECT_EQ(out[3][1], t.merged ? QString("third more after") : QString("third")) << t.name;
    }
}

TEST(ScreenshotTableRows, RuledTablesAllowAWiderPitch) {
    // Rows 20 high every 50 pixels (pitch 2.5) with a rule before every start row: ruled, so a
    // wrapped line 50 below its row is still merged; without the rules it is a row of its own.
    std::vector<std::vector<Fragment>> rows;
    std::set<int> rules;
    for (int i = 0; i < 4; ++i) {
        rows.push_back(item(100 * i, QString("n%1").arg(i), QString("d%1").arg(i), "1"));
        rows.push_back(item(100 * i + 50, "", QString("w%1").arg(i), ""));
        if (i > 0) rules.insert(100 * i - 15);
    }
    const Table ruled = ScreenshotTable::rows(rows, rules);
    ASSERT_EQ(ruled.size(), 4u);
    EXPECT_EQ(ruled[2], (std::vector<QString>{"n2", "d2 w2", "1"}));
    EXPECT_EQ(ScreenshotTable::rows(rows).size(), 7u);  // the last wrapped line ends the table
}

TEST(ScreenshotTableRows, ContinuationThreshold) {
    EXPECT_EQ(ScreenshotTable::continuationThreshold({}), 2.15 * 0.87);
    EXPECT_LT(ScreenshotTable::continuationThreshold({}), 1.8705);
    EXPECT_DOUBLE_EQ(ScreenshotTable::continuationThreshold({3.1, 1.0, 3.0, 1.2}), 1.2 * 0.87);
    EXPECT_EQ(ScreenshotTable::continuationThreshold({5, 5, 5}), 2.15);
}

TEST(ScreenshotTableRows, HeadersOfTwoLevelsKeepTheirLevels) {
    // Five columns at 10, 150, 290, 430, 570; text 13 high; body rows every 34 pixels. The
    // header: "Region" and "Growth" centred over both header rows, "2023" centred over the
    // three middle columns, its sub-columns below it.
    const auto header = [](double y, const std::vector<Cell>& cells) { return rowAt(y, cells, 13); };
    std::vector<std::vector<Fragment>> rows = {
        header(0, {{330, 40, "2023"}}),
        header(17, {{10, 50, "Region"}, {570, 50, "Growth"}}),
        header(34, {{150, 30, "H1"}, {290, 30, "H2"}, {430, 40, "Year"}}),
    };
    for (int i = 0; i < 4; ++i)
        rows.push_back(rowAt(
            68 + 34 * i,
            {{10, 40, QString("r%1").arg(i)}, {150, 50, "1.0"}, {290, 50, "2.0"}, {430, 50, "3.0"}, {570, 40, "4%"}},
            13));
    const Table expected = {{"Region", "2023", "", "", "Growth"}, {"", "H1", "H2", "Year", ""},
                            {"r0", "1.0", "2.0", "3.0", "4%"},    {"r1", "1.0", "2.0", "3.0", "4%"},
                            {"r2", "1.0", "2.0", "3.0", "4%"},    {"r3", "1.0", "2.0", "3.0", "4%"}};
    EXPECT_EQ(ScreenshotTable::rows(rows), expected);
    // With a rule under the header: ruled tables allow wider steps between continuation lines,
    // and the second level still stays a row of its own.
    std::set<int> rules;
    for (int i = 0; i <= 4; ++i) rules.insert(64 + 34 * i);
    EXPECT_EQ(ScreenshotTable::rows(rows, rules), expected);

    // A label over two sub-columns only goes to the first of them; a label centred over one
    // column stays in it.
    rows[0] = header(0, {{215, 40, "2023"}, {570 - 140, 40, "Note"}});
    const Table two = ScreenshotTable::rows(rows);
    ASSERT_GE(two.size(), 2u);
    EXPECT_EQ(two[0], (std::vector<QString>{"Region", "2023", "", "Note", "Growth"}));
}

TEST(ScreenshotTableRows, CellsBesideAWrappedCellAreOneRow) {
    // The last cell of the middle row wraps onto two lines, one above and one below the row's
    // centre line; the other cells are centred between them.
    std::vector<std::vector<Fragment>> rows = {
        item(0, "Name", "Description", "Note"), item(34, "A", "first", "ok"),
        rowAt(60, {{400, 50, "needs"}}, 13),    rowAt(70, {{10, 80, "B"}, {200, 120, "second"}}, 13),
        rowAt(80, {{400, 50, "review"}}, 13),   item(110, "C", "third", "done"),
        item(144, "D", "fourth", "done"),
    };
    EXPECT_EQ(ScreenshotTable::rows(rows), table({{"Name", "Description", "Note"},
                                                  {"A", "first", "ok"},
                                                  {"B", "second", "needs review"},
                                                  {"C", "third", "done"},
                                                  {"D", "fourth", "done"}}));
}
