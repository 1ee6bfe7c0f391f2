#include "main/text/OfflineTextRecognition.h"

#include "main/text/CancellationError.h"
#include "platform/core/Geometry.h"

#include <QColorSpace>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <numeric>
#include <set>

namespace pemblo::OfflineTextRecognition {

namespace {

// One recognised line in whole-image coordinates. `key` is the folded text used for comparing, and
// edgeMargin is the distance to the nearer of its band's top and bottom edges; a small value means
// the line may have been cut. `fragments` holds one piece, or several when wide gaps split the
// line into cells.
struct Line {
    QString text;
    QString key;
    qsizetype keyLength = 0;  // in user-perceived characters
    QRectF bounds;
    double edgeMargin = 0;
    std::vector<ScreenshotTable::Fragment> fragments;
};

// Splits by grapheme, so a letter followed by a combining accent is one element and counts as one
// edit.
std::vector<QString> graphemes(const QString& s) {
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) out.push_back(s.mid(start, end - start));
        start = end;
    }
    return out;
}

qsizetype graphemeCount(const QString& s) {
    qsizetype n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    while (finder.toNextBoundary() != -1)
        if (finder.position() > 0) ++n;
    return n;
}

QRectF offset(const QRectF& r, int top) { return r.translated(0, top); }

// A recognised line of a band as a line of the whole image; nothing for an empty reading.
std::optional<Line> lineFrom(const RecognizedLine& observed, int top, int bandHeight) {
    Line line;
    line.text = observed.text.trimmed();
    if (line.text.isEmpty()) return std::nullopt;
    line.key = comparisonKey(line.text);
    line.keyLength = graphemeCount(line.key);
    line.bounds = offset(observed.bounds, top);
    // Measured in band coordinates, before the shift by `top`: in a band of 1800 rows, a line from
    // 1770 to 1795 has a margin of 5.
    line.edgeMargin = std::min(geo::minY(observed.bounds), bandHeight - geo::maxY(observed.bounds));
    line.fragments = {ScreenshotTable::Fragment(line.text, line.bounds)};

    if (observed.words.size() >= 2) {
        std::vector<ScreenshotTable::Fragment> words;
        for (const RecognizedWord& w : observed.words)
            if (!geo::isEmpty(w.bounds)) words.emplace_back(w.text, offset(w.bounds, top));
        // Only a line whose every word has a box is split, and only where the gap is wide.
        if (words.size() == observed.words.size()) {
            auto joined = ScreenshotTable::cells(std::move(words), 0.85);
            if (joined.size() >= 2) line.fragments = std::move(joined);
        }
    }
    return line;
}

// Edit distance over user-perceived characters.
qsizetype editDistance(const std::vector<QString>& x, const std::vector<QString>& y) {
    std::vector<qsizetype> previous(y.size() + 1);
    std::vector<qsizetype> current(previous.size());
    std::iota(previous.begin(), previous.end(), 0);
    for (size_t i = 1; i <= x.size(); ++i) {
        current[0] = static_cast<qsizetype>(i);
        for (size_t j = 1; j <= y.size(); ++j)
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous.back();
}

}  // namespace

// Alike means that the edits are at most half the longer length: 5 edits pass for 10 characters, 6
// do not. Two empty strings are not alike.
bool readsAlike(const QString& a, const QString& b) {
    const auto x = graphemes(a);
    const auto y = graphemes(b);
    const size_t longer = std::max(x.size(), y.size());
    return longer > 0 && 2 * editDistance(x, y) <= static_cast<qsizetype>(longer);
}

namespace {

bool isDuplicate(const Line& n, const Line& e) {
    const QRectF a = geo::standardized(n.bounds);
    const QRectF b = geo::standardized(e.bounds);
    const auto shared = geo::intersection(a, b);
    const double width = shared ? shared->width() : 0;
    const double height = shared ? shared->height() : 0;
    // Position is tested before text, so equal words elsewhere on the page stay separate. The
    // overlap is measured against the smaller box, which lets a cut copy match the whole line:
    // heights of 20 and 10 need 6 shared.
    if (width < 0.65 * std::min(a.width(), b.width())) return false;
    if (height < 0.6 * std::min(a.height(), b.height())) return false;

    if (n.key == e.key) return true;
    // A copy that reaches its band's edge is what the edge left of the line, read as it could
    // be; at the same place the other band read it whole.
    if (std::min(n.edgeMargin, e.edgeMargin) < 1) return true;
    // Catches a short piece of a long line, which readsAlike would reject: 4 characters out of 20
    // are 16 edits away. The minimum of 4 keeps tiny keys from matching by chance.
    if (n.keyLength >= 4 && e.keyLength >= 4 && (n.key.contains(e.key) || e.key.contains(n.key))) return true;
    if (n.keyLength >= 6 && e.keyLength >= 6 && differsByOneEdit(e.key, n.key)) return true;
    // Two bands read the same pixels of the overlap, and a line read twice may come back with
    // different errors in each copy: at the same place, reads that agree in most of their
    // characters are one line.
    return readsAlike(e.key, n.key);
}

// Merges one band's lines into `merged`; `window` is the range appended by the previous
// successful band, the only lines a new line can duplicate.
void mergeBand(std::vector<Line>& merged, std::vector<Line>&& lines, size_t windowStart, size_t windowEnd,
               double boundary) {
    for (Line& n : lines) {
        if (geo::minY(n.bounds) >= boundary) {
            merged.push_back(std::move(n));
            continue;
        }
        const auto first = merged.begin() + static_cast<std::ptrdiff_t>(windowStart);
        const auto last = merged.begin() + static_cast<std::ptrdiff_t>(windowEnd);
        const auto e = std::find_if(first, last, [&](const Line& m) { return isDuplicate(n, m); });
        if (e == last)
            merged.push_back(std::move(n));
        else if (n.edgeMargin > e->edgeMargin || (n.edgeMargin == e->edgeMargin && n.keyLength > e->keyLength))
            *e = std::move(n);
    }
}

bool overlapsHorizontally(const QRectF& a, const QRectF& b) {
    return geo::minX(a) < geo::maxX(b) && geo::minX(b) < geo::maxX(a);
}

// Negative for a gap between the two.
double verticalOverlap(const QRectF& a, const QRectF& b) {
    return std::min(geo::maxY(a), geo::maxY(b)) - std::max(geo::minY(a), geo::minY(b));
}

using LineRow = std::vector<const Line*>;

// Lines whose centres lie within 0.45 of the smaller height of the row's first line.
std::vector<LineRow> rowsByCentre(std::vector<Line>& lines) {
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return geo::midY(a.bounds) < geo::midY(b.bounds); });
    std::vector<LineRow> rows;
    for (const Line& line : lines) {
        if (!rows.empty()) {
            const Line& first = *rows.back().front();
            const double limit = 0.45 * std::min(first.bounds.height(), line.bounds.height());
            if (std::abs(geo::midY(first.bounds) - geo::midY(line.bounds)) <= limit) {
                rows.back().push_back(&line);
                continue;
            }
        }
        rows.push_back({&line});
    }
    return rows;
}

// Whether `row` holds the lines of cells wrapped across the tall row `host`, whose other cells
// are centred vertically beside them: every line of `row` lies beside lines of the host,
// within their band (their vertical extents overlap) and above or below, not across, the
// host's lines in its own columns; and it continues, on the other side of the band's centre,
// in a line of its column just below or above it, in the host or in the row beyond it. So
// lines beside a row that merely come near it, and the lines of a paragraph, stay rows of
// their own. The least overlap with the band, or a negative number.
double wrappedBeside(const LineRow& row, const LineRow& host, const LineRow* beyond) {
    double least = INFINITY;
    for (const Line* l : row) {
        QRectF band;
        for (const Line* h : host) {
            if (!overlapsHorizontally(l->bounds, h->bounds))
                band = geo::unite(band, h->bounds);
            else if (verticalOverlap(l->bounds, h->bounds) > 0)
                return -1;
        }
        if (geo::isEmpty(band)) return -1;
        const double centre = geo::midY(band);
        const auto continuesAcross = [&](const Line* other) {
            const double height = std::min(l->bounds.height(), other->bounds.height());
            return overlapsHorizontally(l->bounds, other->bounds) &&
                   -verticalOverlap(l->bounds, other->bounds) < height &&
                   (geo::midY(l->bounds) - centre) * (geo::midY(other->bounds) - centre) < 0;
        };
        const bool wrapped = std::any_of(host.begin(), host.end(), continuesAcross) ||
                             (beyond && std::any_of(beyond->begin(), beyond->end(), continuesAcross));
        if (!wrapped) return -1;
        least = std::min(least, verticalOverlap(l->bounds, band));
    }
    return least > 0 ? least : -1;
}

// The visual rows of the lines, top to bottom. Rows form around the centre of their first
// line; then a row of lines wrapped across a neighbouring row joins it. A row that took others
// in joins none, and one that joined takes none in.
std::vector<LineRow> visualRows(std::vector<Line>& lines) {
    std::vector<LineRow> rows = rowsByCentre(lines);
    const size_t n = rows.size();
    std::vector<int> into(n, -1);
    std::vector<bool> host(n, false);
    const auto canHost = [&](size_t i, size_t j) { return !host[i] && into[j] < 0; };
    for (size_t i = 0; i < n; ++i) {
        double best = 0;
        // The row above and the one below (i - 1 wraps past n for the first row).
        for (size_t j : {i - 1, i + 1}) {
            if (j >= n || !canHost(i, j)) continue;
            // The row on the far side of the host.
            const size_t far = 2 * j - i;
            const double overlap = wrappedBeside(rows[i], rows[j], far < n ? &rows[far] : nullptr);
            if (overlap > best) {
                best = overlap;
                into[i] = static_cast<int>(j);
            }
        }
        if (into[i] >= 0) host[static_cast<size_t>(into[i])] = true;
    }
    std::vector<LineRow> out;
    std::vector<size_t> outIndex(n);
    for (size_t i = 0; i < n; ++i) {
        if (into[i] >= 0) continue;
        outIndex[i] = out.size();
        out.push_back(rows[i]);
    }
    // Rows join their hosts in top-to-bottom order, so wrapped lines stay in reading order.
    for (size_t i = 0; i < n; ++i) {
        if (into[i] < 0) continue;
        LineRow& target = out[outIndex[static_cast<size_t>(into[i])]];
        target.insert(target.end(), rows[i].begin(), rows[i].end());
    }
    return out;
}

// One visual row as text and as table fragments. Lines that share columns (a cell wrapped
// onto several lines) are one piece, read top to bottom and joined as the lines of a wrapped
// cell are; the pieces read left to right, joined by a space.
std::pair<QString, std::vector<ScreenshotTable::Fragment>> rowContents(LineRow row) {
    std::stable_sort(row.begin(), row.end(),
                     [](const Line* a, const Line* b) { return geo::minY(a->bounds) < geo::minY(b->bounds); });
    struct Stack {
        QRectF bounds;
        QString text;
        std::vector<ScreenshotTable::Fragment> fragments;
    };
    std::vector<Stack> stacks;
    for (const Line* l : row) {
        const auto it = std::find_if(stacks.begin(), stacks.end(),
                                     [&](const Stack& s) { return overlapsHorizontally(s.bounds, l->bounds); });
        if (it == stacks.end()) {
            stacks.push_back({l->bounds, l->text, l->fragments});
            continue;
        }
        it->bounds = geo::unite(it->bounds, l->bounds);
        it->text = ScreenshotTable::joinedLines(it->text, l->text);
        for (const ScreenshotTable::Fragment& f : l->fragments) {
            const auto above = std::find_if(it->fragments.begin(), it->fragments.end(),
                                            [&](const auto& g) { return overlapsHorizontally(g.bounds, f.bounds); });
            if (above == it->fragments.end()) {
                it->fragments.push_back(f);
            } else {
                above->text = ScreenshotTable::joinedLines(above->text, f.text);
                above->bounds = geo::unite(above->bounds, f.bounds);
            }
        }
    }
    std::stable_sort(stacks.begin(), stacks.end(),
                     [](const Stack& a, const Stack& b) { return geo::minX(a.bounds) < geo::minX(b.bounds); });
    QStringList texts;
    std::vector<ScreenshotTable::Fragment> fragments;
    for (Stack& s : stacks) {
        texts.push_back(s.text);
        fragments.insert(fragments.end(), s.fragments.begin(), s.fragments.end());
    }
    return {texts.join(QLatin1Char(' ')), std::move(fragments)};
}
}  // namespace

// Bands aim at 6 million pixels, within 256 to 1800 rows. Width 1920 gives 3125, so 1800 rows with
// an overlap of 240; width 8000 gives 750 rows and an overlap of 187; width 30000 gives 200,
// raised to 256.
BandPlan BandPlan::forImage(int width, int height) {
    BandPlan plan;
    const int c = 6000000 / std::max(width, 1);
    if (c >= 1800) {
        plan.bandHeight = 1800;
        plan.overlap = 240;
    } else if (c < 256) {
        plan.bandHeight = 256;
        plan.overlap = 64;
    } else {
        plan.bandHeight = c;
        plan.overlap = c >= 960 ? 240 : c / 4;
    }
    plan.step = plan.bandHeight - plan.overlap;
    // The first band covers bandHeight rows and each further one adds `step`. With a step of 1560,
    // height 1800 gives one band, 1801 two and 4000 three. The count is at least 1, even for
    // height 0.
    plan.count = 1 + std::max(0, (height - plan.overlap - 1) / plan.step);
    plan.imageHeight = height;
    return plan;
}

QString comparisonKey(const QString& text) {
    QString widthFolded;
    widthFolded.reserve(text.size());
    for (QChar c : text.trimmed()) {
        const char16_t u = c.unicode();
        // Only the ideographic space and the half-width and full-width forms are normalised; other
        // compatibility characters keep their identity. A full-width "A 1" and a plain "a1" end up
        // with the same key.
        if (u == 0x3000 || (u >= 0xFF00 && u <= 0xFFEF))
            widthFolded += QString(c).normalized(QString::NormalizationForm_KC);
        else
            widthFolded += c;
    }
    QString key;
    key.reserve(widthFolded.size());
    for (QChar c : widthFolded.toCaseFolded())
        if (!c.isSpace()) key += c;
    return key;
}

// Strips the common prefix and then the common suffix, and checks that at most one character is
// left. For "cart" and "cat" the prefix is 2 and the suffix 1, leaving 1. Equal strings pass too;
// two swapped letters, as in "form" and "from", leave 2 and fail.
bool differsByOneEdit(const QString& a, const QString& b) {
    const auto x = graphemes(a);
    const auto y = graphemes(b);
    const size_t m = x.size();
    const size_t n = y.size();
    if ((m > n ? m - n : n - m) > 1) return false;
    const size_t shorter = std::min(m, n);
    size_t p = 0;
    while (p < shorter && x[p] == y[p]) ++p;
    // The suffix stops where the prefix ended, so no character of the shorter string is counted
    // twice.
    size_t s = 0;
    while (s < shorter - p && x[m - 1 - s] == y[n - 1 - s]) ++s;
    return std::max(m, n) - p - s < 2;
}

Expected<Result> read(int width, int height, const Progress& progress, const BandImage& band,
                      const std::stop_token& stop, const RecognizerFactory& makeRecognizer) {
    std::unique_ptr<TextRecognizer> recognizer =
        makeRecognizer ? makeRecognizer() : TextRecognizer::chineseAndEnglish();
    if (!recognizer) return Error(LanguagesUnavailable());

    const BandPlan plan = BandPlan::forImage(width, height);
    Result result;
    std::vector<Line> merged;
    std::set<int> rules;
    size_t windowStart = 0;

    for (int k = 0; k < plan.count; ++k) {
        if (stop.stop_requested()) return Error(CancellationError());
        if (progress) progress(k + 1, plan.count);

        const int top = plan.top(k);
        const int rows = plan.height(k);
        std::vector<Line> lines;
        {
            const Expected<QImage> crop = band(top, rows);
            if (!crop) {
                if (CancellationError::is(crop.error())) return crop.error();
                ++result.failedBands;
                continue;
            }
            auto observed = recognizer->recognize(*crop);
            if (!observed) {
                if (CancellationError::is(observed.error())) return observed.error();
                ++result.failedBands;
                continue;
            }
            for (int y : ScreenshotTable::horizontalRules(*crop, top)) rules.insert(y);
            for (const RecognizedLine& o : *observed)
                if (auto line = lineFrom(o, top, rows)) lines.push_back(std::move(*line));
        }

        const size_t before = merged.size();
        mergeBand(merged, std::move(lines), windowStart, before, top + plan.overlap);
        windowStart = before;
    }

    const std::vector<std::vector<const Line*>> rows = visualRows(merged);
    QStringList textRows;
    std::vector<std::vector<ScreenshotTable::Fragment>> tableRows;
    for (const auto& row : rows) {
        auto [text, fragments] = rowContents(row);
        textRows.push_back(std::move(text));
        tableRows.push_back(std::move(fragments));
    }

    result.text = textRows.join(QLatin1Char('\n'));
    result.table = ScreenshotTable::rows(tableRows, rules);
    return result;
}

Expected<Result> read(const QImage& image, const Progress& progress, const std::stop_token& stop,
                      const RecognizerFactory& makeRecognizer) {
    const int width = image.width();
    const BandImage crop = [&image, width](int top, int height) -> Expected<QImage> {
        QImage band;
        if (top >= 0 && height > 0 && top + height <= image.height()) {
            if (image.colorCount() == 0) {
                // Rows of the source itself, without a copy; the source outlives the band.
                band = QImage(image.constScanLine(top), width, height, image.bytesPerLine(), image.format());
                band.setColorSpace(image.colorSpace());
            } else {
                band = image.copy(0, top, width, height);
            }
        }
        if (band.isNull()) return Error::platform(QStringLiteral("The band image could not be read."));
        return band;
    };
    return read(width, image.height(), progress, crop, stop, makeRecognizer);
}

}  // namespace pemblo::OfflineTextRecognition
