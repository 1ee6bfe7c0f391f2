/*
 * Rebuilds a table from positioned text fragments and finds thin horizontal lines in an image. In
 * rows(), cells() first joins the fragments of each visual row, columnsOf() then takes column
 * boundaries from the rows with the most cells, and each row is laid out on those columns. Lines
 * that wrapped inside a cell are finally merged into the row above, judged by spacing and by the
 * rules passed in. Rules and fragments must therefore share the same whole-image coordinates.
 */
#include "main/text/ScreenshotTable.h"

#include "platform/core/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pemblo::ScreenshotTable {

namespace {

char32_t firstScalar(const QString& s) {
    if (s.isEmpty()) return 0;
    if (s.size() >= 2 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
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
bool joinsWithoutSpace(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

QRectF unionOf(const std::vector<Fragment>& cells) {
    QRectF r;
    for (const Fragment& c : cells) r = geo::unite(r, c.bounds);
    return r;
}

// One visual row laid out on the table's columns. values gets one entry per column, which makes
// the output rows equally long.
struct GridRow {
    std::vector<QString> values;
    QRectF bounds;
};

}  // namespace

std::vector<Fragment> cells(std::vector<Fragment> fragments, double gapRatio) {
    // The loop compares a fragment only with the last cell, so it needs left-to-right order; equal
    // left edges keep their input order.
    std::stable_sort(fragments.begin(), fragments.end(), [](const Fragment& a, const Fragment& b) {
        return geo::minX(a.bounds) < geo::minX(b.bounds);
    });
    std::vector<Fragment> out;
    out.reserve(fragments.size());
    for (Fragment& f : fragments) {
        if (!out.empty()) {
            Fragment& c = out.back();
            const double gap = geo::minX(f.bounds) - geo::maxX(c.bounds);
            // The cell's bounds are the union so far. Heights 20 and 24 with ratio 0.4 give a
            // limit of 8: a gap of 7 joins, 8 starts a new cell, and an overlap joins because its
            // gap is negative.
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
        // Samples the centre of each squeezed column, in 64 bits against overflow: width 960 and
        // 96 columns give x = 5, 15, 25 and so on.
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
    // Comparing with the rows two above and two below limits the thickness found. On an even
    // background a two-pixel line is reported at both its rows, a three-pixel line only at its
    // middle row, and a four-pixel line not at all.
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
            if (v >= std::max(a, b) + 5) ++lighter;
            else if (v <= std::min(a, b) - 5) ++darker;
        }
        // At least 60 percent of the columns must differ in the same direction, with skipped
        // columns still in the total: 58 of 96.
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
        // Boundaries 100 and 200 put x = 99 in column 0 and x = 100 in column 1. The clamp needs
        // count >= 1.
        const auto n = static_cast<size_t>(std::count_if(boundaries.begin(), boundaries.end(), [x](double b) { return b <= x; }));
        return std::min(n, count - 1);
    }
};

// Only rows with the largest cell count set the boundaries, since there cell k can be taken as
// column k. Shorter candidates still count towards the proof.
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
        // Right edges 90 and 100 with left edges 120 and 130 leave a gutter from 100 to 120, so
        // the boundary is 110. Without a common gutter, the median keeps one outlying row from
        // deciding.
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
        return std::none_of(row.begin(), row.end(), [b](const Fragment& c) {
            return geo::minX(c.bounds) < b && b < geo::maxX(c.bounds);
        });
    };
    // Two rows must split at the same boundary, each with a whole cell on both sides and none
    // across it; one such row is not enough evidence.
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

Table rows(const std::vector<std::vector<Fragment>>& fragmentRows, const std::set<int>& rules) {
    const size_t n = fragmentRows.size();
    std::vector<std::vector<Fragment>> cellRows;
    cellRows.reserve(n);
    for (const auto& r : fragmentRows) cellRows.push_back(cells(r, 0.4));

    std::vector<size_t> candidates;
    for (size_t i = 0; i < n; ++i)
        if (cellRows[i].size() >= 2) candidates.push_back(i);
    if (candidates.size() < 2) return {};

    // A row of items above the table (a menu bar, a title read in pieces) has two cells too,
    // but not the table's columns: placed by the columns of the rows below it, at least half
    // of its cells would share a column with another. Such leading rows are no part of it.
    size_t start = 0;
    while (candidates.size() - start >= 3) {
        const std::vector<size_t> below(candidates.begin() + static_cast<ptrdiff_t>(start) + 1, candidates.end());
        const Columns columns = columnsOf(cellRows, below);
        if (!columns.proven) break;
        std::set<size_t> used;
        for (const Fragment& c : cellRows[candidates[start]]) used.insert(columns.columnAt(geo::midX(c.bounds)));
        // Four cells that fall into two columns drop the row, since 4 > 4 fails; with three
        // columns used it stays and the search ends.
        if (2 * used.size() > cellRows[candidates[start]].size()) break;
        ++start;
    }
    candidates.erase(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(start));
    const size_t first = candidates.front();
    const size_t last = candidates.back();
    const Columns columns = columnsOf(cellRows, candidates);
    if (!columns.proven) return {};
    const size_t columnCount = columns.count;

    std::vector<GridRow> grid(n);
    for (size_t i = 0; i < n; ++i) {
        GridRow& g = grid[i];
        const auto& rowCells = cellRows[i];
        g.bounds = unionOf(rowCells);
        // A full row is taken by position, so a cell whose centre strays over a boundary keeps its
        // column. Other rows are placed by cell centre.
        if (rowCells.size() == columnCount) {
            for (const Fragment& c : rowCells) g.values.push_back(c.text);
            continue;
        }
        g.values.assign(columnCount, QString());
        for (const Fragment& c : rowCells) {
            QString& v = g.values[columns.columnAt(geo::midX(c.bounds))];
            if (!v.isEmpty()) v += QLatin1Char(' ');
            v += c.text;
        }
    }

    // Needs i >= 1. Centres 40 apart with heights 20 and 24 give 2.0; the floor of 1 keeps flat
    // rows from dividing by zero.
    const auto pitch = [&](size_t i) {
        const QRectF& a = grid[i - 1].bounds;
        const QRectF& b = grid[i].bounds;
        return (geo::midY(b) - geo::midY(a)) / std::max(1.0, std::min(b.height(), a.height()));
    };
    const auto hasRuleBefore = [&](size_t i) {
        // Rounds inwards to whole pixel rows: a bottom at 99.4 and a top at 110.7 search 100 to
        // 110. Vertically overlapping rows leave no room for a rule.
        const auto lo = static_cast<long long>(std::ceil(geo::maxY(grid[i - 1].bounds)));
        const auto hi = static_cast<long long>(std::floor(geo::minY(grid[i].bounds)));
        if (hi < lo) return false;
        const auto it = rules.lower_bound(static_cast<int>(std::max<long long>(lo, INT32_MIN)));
        return it != rules.end() && *it <= hi;
    };

    std::vector<size_t> starts;
    for (size_t i = first + 1; i <= last; ++i)
        if (!grid[i].values[0].isEmpty()) starts.push_back(i);
    std::vector<double> startPitches;
    for (size_t i : starts) startPitches.push_back(pitch(i));
    const double threshold = continuationThreshold(startPitches);
    const size_t ruledStarts =
        static_cast<size_t>(std::count_if(starts.begin(), starts.end(), hasRuleBefore));
    // When three quarters of the row starts have a rule above them, a missing rule itself suggests
    // a wrapped line, so a wider pitch is accepted.
    const bool ruled = columnCount >= 3 && starts.size() >= 2 && 4 * ruledStarts >= 3 * starts.size();
    const double pitchLimit = ruled ? 2.5 : threshold;

    Table out;
    out.push_back(grid[first].values);
    // Goes on past the last candidate so that single-cell wrapped lines of the final row are still
    // merged; the first other row there ends the table.
    for (size_t i = first + 1; i < n; ++i) {
        std::vector<QString>& previous = out.back();
        const std::vector<QString>& values = grid[i].values;
        bool shared = false;
        for (size_t c = 0; c < columnCount && !shared; ++c)
            shared = !previous[c].isEmpty() && !values[c].isEmpty();
        // The shared test asks for a column filled in both rows, so that text below an empty cell
        // is not taken for wrapped text. The pitch is measured from the visual row directly above,
        // even if that was merged too, which lets a cell wrap over several lines.
        const bool continuation =
            values[0].isEmpty() && !hasRuleBefore(i) && shared && pitch(i) <= pitchLimit;
        if (continuation) {
            for (size_t c = 0; c < columnCount; ++c) {
                if (values[c].isEmpty()) continue;
                QString& p = previous[c];
                if (p.isEmpty()) {
                    p = values[c];
                    continue;
                }
                if (!(joinsWithoutSpace(lastScalar(p)) && joinsWithoutSpace(firstScalar(values[c]))))
                    p += QLatin1Char(' ');
                p += values[c];
            }
            continue;
        }
        if (i > last) break;
        out.push_back(values);
    }
    return out;
}

}  // namespace pemblo::ScreenshotTable
