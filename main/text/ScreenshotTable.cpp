#include "main/text/ScreenshotTable.h"

#include "platform/core/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pemblo::ScreenshotTable {

namespace {

char32_t firstScalar(const QString& s) {
    if (s.isEmpty()) return 0;
    if (s.size() >= 2 && s[0].isHighSurrogate() && s[1].isLowSurrogate()) return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

char32_t lastScalar(const QString& s) {
    const qsizetype n = s.size();
    if (n == 0) return 0;
    if (n >= 2 && s[n - 1].isLowSurrogate() && s[n - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(s[n - 2], s[n - 1]);
    return s[n - 1].unicode();
}

// The CJK blocks from the radicals supplement to the unified ideographs, and the half-width
// and full-width forms: text in them is written without spaces.
bool joinsWithoutSpace(char32_t c) { return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF); }

QRectF unionOf(const std::vector<Fragment>& cells) {
    QRectF r;
    for (const Fragment& c : cells) r = geo::unite(r, c.bounds);
    return r;
}

}  // namespace

QString joinedLines(const QString& upper, const QString& lower) {
    if (upper.isEmpty()) return lower;
    if (lower.isEmpty()) return upper;
    if (joinsWithoutSpace(lastScalar(upper)) && joinsWithoutSpace(firstScalar(lower))) return upper + lower;
    return upper + QLatin1Char(' ') + lower;
}

std::vector<Fragment> cells(std::vector<Fragment> fragments, double gapRatio) {
    std::stable_sort(fragments.begin(), fragments.end(),
                     [](const Fragment& a, const Fragment& b) { return geo::minX(a.bounds) < geo::minX(b.bounds); });
    std::vector<Fragment> out;
    out.reserve(fragments.size());
    for (Fragment& f : fragments) {
        if (!out.empty()) {
            Fragment& c = out.back();
            const double gap = geo::minX(f.bounds) - geo::maxX(c.bounds);
            if (std::min(f.bounds.height(), c.bounds.height()) * gapRatio > gap) {
                c.text += QLatin1Char(' ');
                c.text += f.text;
                c.bounds = geo::unite(c.bounds, f.bounds);
                continue;
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<int> horizontalRules(const QImage& image, int top) {
    const int width = image.width();
    const int height = image.height();
    if (height < 5 || width <= 0) return {};
    const int columns = std::min(width, 96);

    // Nearest-pixel squeeze to `columns` columns, rows one to one, composed over white.
    std::vector<int> sourceX(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        const std::int64_t x = (2 * static_cast<std::int64_t>(c) + 1) * width / (2 * columns);
        sourceX[static_cast<size_t>(c)] = static_cast<int>(std::min<std::int64_t>(x, width - 1));
    }
    std::vector<std::uint8_t> grey(static_cast<size_t>(columns) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = grey.data() + static_cast<size_t>(y) * static_cast<size_t>(columns);
        for (int c = 0; c < columns; ++c) {
            const QRgb p = image.pixel(sourceX[static_cast<size_t>(c)], y);
            const int a = qAlpha(p);
            const int g = qGray(p);
            row[c] = static_cast<std::uint8_t>((g * a + 255 * (255 - a) + 127) / 255);
        }
    }

    std::vector<int> rules;
    for (int y = 2; y <= height - 3; ++y) {
        const std::uint8_t* above = grey.data() + static_cast<size_t>(y - 2) * static_cast<size_t>(columns);
        const std::uint8_t* line = grey.data() + static_cast<size_t>(y) * static_cast<size_t>(columns);
        const std::uint8_t* below = grey.data() + static_cast<size_t>(y + 2) * static_cast<size_t>(columns);
        int lighter = 0;
        int darker = 0;
        for (int c = 0; c < columns; ++c) {
            const int a = above[c];
            const int b = below[c];
            if (std::abs(a - b) > 5) continue;
            const int v = line[c];
            if (v >= std::max(a, b) + 5)
                ++lighter;
            else if (v <= std::min(a, b) - 5)
                ++darker;
        }
        if (5 * std::max(lighter, darker) >= 3 * columns) rules.push_back(top + y);
    }
    return rules;
}

// A pitch is the distance between row centres in units of text height. The limit lies 13 percent
// below the lower-quartile pitch, so closely set wrapped lines fall under it. Pitches 2.0, 2.2,
// 2.4 and 3.0 select index 1 and give 2.2 * 0.87 = 1.914.
double continuationThreshold(std::vector<double> startPitches) {
    if (startPitches.empty()) return 2.15 * 0.87;
    std::sort(startPitches.begin(), startPitches.end());
    return std::min(startPitches[startPitches.size() / 4] * 0.87, 2.15);
}

namespace {

// The columns that the given candidate rows (at least two cells each) make: their count, the
// boundaries between them, and whether a boundary splits two of the rows cleanly.
struct Columns {
    size_t count = 0;
    std::vector<double> boundaries;
    bool proven = false;

    // The column of a cell whose horizontal centre lies at x.
    size_t columnAt(double x) const {
        const auto n =
            static_cast<size_t>(std::count_if(boundaries.begin(), boundaries.end(), [x](double b) { return b <= x; }));
        return std::min(n, count - 1);
    }
};

Columns columnsOf(const std::vector<std::vector<Fragment>>& cellRows, const std::vector<size_t>& candidates) {
    Columns out;
    for (size_t i : candidates) out.count = std::max(out.count, cellRows[i].size());
    std::vector<size_t> fullRows;
    for (size_t i : candidates)
        if (cellRows[i].size() == out.count) fullRows.push_back(i);

    // Column boundaries: the middle of the gutter when the full rows leave one, otherwise the
    // (upper) median of the rows' own midpoints.
    for (size_t k = 1; k < out.count; ++k) {
        double maxRight = -INFINITY;
        double minLeft = INFINITY;
        std::vector<double> midpoints;
        for (size_t i : fullRows) {
            const double right = geo::maxX(cellRows[i][k - 1].bounds);
            const double left = geo::minX(cellRows[i][k].bounds);
            maxRight = std::max(maxRight, right);
            minLeft = std::min(minLeft, left);
            midpoints.push_back((right + left) * 0.5);
        }
        if (minLeft >= maxRight) {
            out.boundaries.push_back((maxRight + minLeft) * 0.5);
        } else {
            std::sort(midpoints.begin(), midpoints.end());
            out.boundaries.push_back(midpoints[midpoints.size() / 2]);
        }
    }
    std::sort(out.boundaries.begin(), out.boundaries.end());

    const auto splitsCleanly = [&](const std::vector<Fragment>& row, double b) {
        if (geo::maxX(row.front().bounds) > b || geo::minX(row.back().bounds) < b) return false;
        return std::none_of(row.begin(), row.end(),
                            [b](const Fragment& c) { return geo::minX(c.bounds) < b && b < geo::maxX(c.bounds); });
    };
    out.proven = std::any_of(out.boundaries.begin(), out.boundaries.end(), [&](double b) {
        int split = 0;
        for (size_t i : candidates) {
            if (splitsCleanly(cellRows[i], b) && ++split == 2) return true;
        }
        return false;
    });
    return out;
}

}  // namespace

namespace {

// The candidate rows (two cells or more) that start the table: a row of items above it (a
// menu bar, a title read in pieces) has two cells too, but not the table's columns: placed by
// the columns of the rows below it, at least half of its cells would share a column with
// another. Such leading rows are no part of it.
void dropLeadingRows(const std::vector<std::vector<Fragment>>& cellRows, std::vector<size_t>& candidates) {
    size_t start = 0;
    while (candidates.size() - start >= 3) {
        const std::vector<size_t> below(candidates.begin() + static_cast<ptrdiff_t>(start) + 1, candidates.end());
        const Columns columns = columnsOf(cellRows, below);
        if (!columns.proven) break;
        std::set<size_t> used;
        for (const Fragment& c : cellRows[candidates[start]]) used.insert(columns.columnAt(geo::midX(c.bounds)));
        if (2 * used.size() > cellRows[candidates[start]].size()) break;
        ++start;
    }
    candidates.erase(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(start));
}

// One image row placed in the table's columns. `centres` holds the horizontal centre of the
// (first) cell placed in each column, NaN where none was.
struct PlacedRow {
    std::vector<QString> values;
    std::vector<double> centres;
    QRectF bounds;
    bool full = false;  // it had a cell for every column
};

PlacedRow place(const std::vector<Fragment>& rowCells, const Columns& columns) {
    std::vector<QString> values(columns.count);
    std::vector<double> centres(columns.count, NAN);
    const bool full = rowCells.size() == columns.count;
    for (size_t k = 0; k < rowCells.size(); ++k) {
        const Fragment& c = rowCells[k];
        const size_t column = full ? k : columns.columnAt(geo::midX(c.bounds));
        if (values[column].isEmpty())
            centres[column] = geo::midX(c.bounds);
        else
            values[column] += QLatin1Char(' ');
        values[column] += c.text;
    }
    return PlacedRow{std::move(values), std::move(centres), unionOf(rowCells), full};
}

bool hasText(const PlacedRow& row) {
    return std::any_of(row.values.begin(), row.values.end(), [](const QString& v) { return !v.isEmpty(); });
}

// The table being rebuilt: its rows as placed, the rules, and the measures of neighbouring
// rows that the merging rules use.
class Grid {
public:
    Grid(std::vector<PlacedRow> rows, const std::set<int>& rules) : rows_(std::move(rows)), rules_(rules) {}

    std::vector<PlacedRow>& rows() { return rows_; }
    size_t size() const { return rows_.size(); }
    const PlacedRow& operator[](size_t i) const { return rows_[i]; }

    // The vertical step from row i - 1 to row i in units of the smaller row height.
    double pitch(size_t i) const {
        const QRectF& a = rows_[i - 1].bounds;
        const QRectF& b = rows_[i].bounds;
        return (geo::midY(b) - geo::midY(a)) / std::max(1.0, std::min(b.height(), a.height()));
    }

    // Whether a rule row lies between the bottom of row i - 1 and the top of row i.
    bool hasRuleBefore(size_t i) const {
        const auto lo = static_cast<long long>(std::ceil(geo::maxY(rows_[i - 1].bounds)));
        const auto hi = static_cast<long long>(std::floor(geo::minY(rows_[i].bounds)));
        if (hi < lo) return false;
        const auto it = rules_.lower_bound(static_cast<int>(std::max<long long>(lo, INT32_MIN)));
        return it != rules_.end() && *it <= hi;
    }

    // Whether row i holds cells that span the rows above and below it (labels centred over two
    // header rows, the cells beside a wrapped one): it lies midway between them, half a
    // `typicalPitch` or less from each, no rule crosses the gaps, and its columns are empty in
    // both.
    bool spansNeighbours(size_t i, double typicalPitch) const {
        if (i == 0 || i + 1 >= rows_.size()) return false;
        const PlacedRow& above = rows_[i - 1];
        const PlacedRow& row = rows_[i];
        const PlacedRow& below = rows_[i + 1];
        if (!hasText(above) || !hasText(below) || !hasText(row)) return false;
        for (size_t c = 0; c < row.values.size(); ++c)
            if (!row.values[c].isEmpty() && (!above.values[c].isEmpty() || !below.values[c].isEmpty())) return false;
        if (hasRuleBefore(i) || hasRuleBefore(i + 1)) return false;
        if (pitch(i) > 0.7 * typicalPitch || pitch(i + 1) > 0.7 * typicalPitch) return false;
        const double up = geo::midY(row.bounds) - geo::midY(above.bounds);
        const double down = geo::midY(below.bounds) - geo::midY(row.bounds);
        return std::abs(up - down) <= 0.25 * (up + down);
    }

    // Row i's cells go into the row above it, as a spreadsheet keeps a merged cell in its
    // top-left cell.
    void mergeIntoRowAbove(size_t i) {
        PlacedRow& above = rows_[i - 1];
        const PlacedRow& row = rows_[i];
        for (size_t c = 0; c < row.values.size(); ++c) {
            if (row.values[c].isEmpty()) continue;
            above.values[c] = row.values[c];
            above.centres[c] = row.centres[c];
        }
        above.bounds = geo::unite(above.bounds, row.bounds);
        rows_.erase(rows_.begin() + static_cast<ptrdiff_t>(i));
    }

private:
    std::vector<PlacedRow> rows_;
    const std::set<int>& rules_;
};

// The upper median of the pitches of the rows that start a table row (first column filled).
double typicalPitch(const Grid& grid, size_t first, size_t last) {
    std::vector<double> pitches;
    for (size_t i = first + 1; i <= last; ++i)
        if (!grid[i].values[0].isEmpty()) pitches.push_back(grid.pitch(i));
    if (pitches.empty()) return 0;
    std::sort(pitches.begin(), pitches.end());
    return pitches[pitches.size() / 2];
}

// A header label centred over several sub-columns of the row below it (a group label over its
// sub-columns) goes to the first of them, as a spreadsheet stores a merged cell. Only rows
// above the first row with a cell in every column are headers, and the sub-columns are the
// header's own.
void placeGroupLabels(std::vector<PlacedRow>& rows, const Columns& columns, double left, double right) {
    const size_t count = columns.count;
    const auto edge = [&](size_t k) { return k == 0 ? left : k == count ? right : columns.boundaries[k - 1]; };
    for (size_t i = 0; i + 1 < rows.size() && !rows[i + 1].full; ++i) {
        PlacedRow& row = rows[i];
        const PlacedRow& below = rows[i + 1];
        for (size_t c = 0; c < count; ++c) {
            if (row.values[c].isEmpty() || std::isnan(row.centres[c])) continue;
            // The columns around c that this row leaves empty.
            size_t from = c;
            while (from > 0 && row.values[from - 1].isEmpty()) --from;
            size_t to = c;
            while (to + 1 < count && row.values[to + 1].isEmpty()) ++to;
            size_t spanFrom = c;
            size_t spanWidth = 1;
            for (size_t a = from; a <= c; ++a) {
                for (size_t b = std::max(c, a + 1); b <= to; ++b) {
                    const double l = edge(a);
                    const double r = edge(b + 1);
                    const bool centred = std::abs(row.centres[c] - (l + r) * 0.5) <= 0.12 * (r - l);
                    bool subColumns = true;
                    for (size_t k = a; k <= b; ++k) subColumns = subColumns && !below.values[k].isEmpty();
                    if (centred && subColumns && b - a + 1 > spanWidth) {
                        spanFrom = a;
                        spanWidth = b - a + 1;
                    }
                }
            }
            if (spanFrom == c) continue;
            row.values[spanFrom] = std::move(row.values[c]);
            row.centres[spanFrom] = row.centres[c];
            row.values[c].clear();
            row.centres[c] = NAN;
        }
    }
}

// Whether row v continues row p, the last table row (a cell wrapped onto the next image row):
// its first column is empty, no rule lies between, it shares a filled column with p, and it
// lies near enough. A row of two cells or more that fills a column p leaves empty is a row of
// its own (a header's second level).
bool continues(const std::vector<QString>& p, const PlacedRow& v, bool ruleBefore, double pitch, double pitchLimit) {
    if (!v.values[0].isEmpty() || ruleBefore || pitch > pitchLimit) return false;
    bool shared = false;
    size_t filled = 0;
    bool newColumn = false;
    for (size_t c = 0; c < v.values.size(); ++c) {
        if (v.values[c].isEmpty()) continue;
        ++filled;
        if (p[c].isEmpty())
            newColumn = true;
        else
            shared = true;
    }
    return shared && !(filled >= 2 && newColumn);
}

}  // namespace

Table rows(const std::vector<std::vector<Fragment>>& fragmentRows, const std::set<int>& rules) {
    const size_t n = fragmentRows.size();
    std::vector<std::vector<Fragment>> cellRows;
    cellRows.reserve(n);
    for (const auto& r : fragmentRows) cellRows.push_back(cells(r, 0.4));

    std::vector<size_t> candidates;
    for (size_t i = 0; i < n; ++i)
        if (cellRows[i].size() >= 2) candidates.push_back(i);
    if (candidates.size() < 2) return {};
    dropLeadingRows(cellRows, candidates);
    const Columns columns = columnsOf(cellRows, candidates);
    if (!columns.proven) return {};

    std::vector<PlacedRow> placed;
    placed.reserve(n);
    double left = INFINITY;
    double right = -INFINITY;
    for (const auto& r : cellRows) {
        placed.push_back(place(r, columns));
        if (placed.back().full) {
            left = std::min(left, geo::minX(placed.back().bounds));
            right = std::max(right, geo::maxX(placed.back().bounds));
        }
    }
    Grid grid(std::move(placed), rules);
    size_t first = candidates.front();
    size_t last = candidates.back();

    // Rows whose cells span their neighbours join the row above; so does the first table row
    // when it spans the row above it and the next.
    const double typical = typicalPitch(grid, first, last);
    if (typical > 0) {
        if (first > 0 && grid.spansNeighbours(first, typical)) {
            grid.mergeIntoRowAbove(first--);
            --last;
        }
        for (size_t i = first + 1; i < last; ++i) {
            if (!grid.spansNeighbours(i, typical)) continue;
            grid.mergeIntoRowAbove(i--);
            --last;
        }
    }
    std::vector<PlacedRow> tableRows(grid.rows().begin() + static_cast<ptrdiff_t>(first), grid.rows().end());
    placeGroupLabels(tableRows, columns, left, right);
    std::copy(tableRows.begin(), tableRows.end(), grid.rows().begin() + static_cast<ptrdiff_t>(first));

    std::vector<size_t> starts;
    for (size_t i = first + 1; i <= last; ++i)
        if (!grid[i].values[0].isEmpty()) starts.push_back(i);
    std::vector<double> startPitches;
    startPitches.reserve(starts.size());
    for (size_t i : starts) startPitches.push_back(grid.pitch(i));
    const double threshold = continuationThreshold(startPitches);
    const auto ruledStarts = static_cast<size_t>(
        std::count_if(starts.begin(), starts.end(), [&](size_t i) { return grid.hasRuleBefore(i); }));
    const bool ruled = columns.count >= 3 && starts.size() >= 2 && 4 * ruledStarts >= 3 * starts.size();
    const double pitchLimit = ruled ? 2.5 : threshold;

    Table out;
    out.push_back(grid[first].values);
    for (size_t i = first + 1; i < grid.size(); ++i) {
        const std::vector<QString>& values = grid[i].values;
        std::vector<QString>& previous = out.back();
        if (continues(previous, grid[i], grid.hasRuleBefore(i), grid.pitch(i), pitchLimit)) {
            for (size_t c = 0; c < columns.count; ++c)
                if (!values[c].isEmpty()) previous[c] = joinedLines(previous[c], values[c]);
            continue;
        }
        if (i > last) break;
        out.push_back(values);
    }
    return out;
}

}  // namespace pemblo::ScreenshotTable
