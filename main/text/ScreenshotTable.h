#pragma once
// Tables found in recognised text: joining positioned fragments into cells, finding thin
// horizontal rules in a band image, rebuilding rows and columns, and writing a table as an
// XLSX workbook (a stored ZIP archive of six XML parts).
//
// All geometry is in pixels of the whole image, origin top-left, y down. Every operation is a
// pure function on values and may run on any thread.

#include "main/text/WorkbookError.h"
#include "platform/core/Expected.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace pemblo::ScreenshotTable {

// A positioned piece of recognised text.
struct Fragment {
    Fragment() = default;
    Fragment(QString t, QRectF b) : text(std::move(t)), bounds(b) {}
    QString text;
    QRectF bounds;

    friend bool operator==(const Fragment&, const Fragment&) = default;
};

using Row = std::vector<QString>;
using Table = std::vector<Row>;

// Joins fragments into cells, left to right: a fragment joins the cell on its left when the
// gap between them is less than `gapRatio` times the smaller of the two heights.
std::vector<Fragment> cells(std::vector<Fragment> fragments, double gapRatio);

// The text of a cell whose lines are `upper` and `lower`: joined without a space between CJK
// text (the ideographs and the full-width forms), with one space otherwise.
QString joinedLines(const QString& upper, const QString& lower);

// Absolute pixel rows (top + y) that carry a thin horizontal rule in `image`, ascending.
std::vector<int> horizontalRules(const QImage& image, int top);

// The table rebuilt from the fragments of each visual row (top to bottom, each row holding at
// least one fragment) and the rows of detected rules; empty when the text is no table.
Table rows(const std::vector<std::vector<Fragment>>& fragmentRows, const std::set<int>& rules = {});

// The continuation threshold for the given start-row pitches (exposed for tests).
double continuationThreshold(std::vector<double> startPitches);

// --- Workbook export ---

// The bytes of an XLSX file with one sheet "Table" holding `table`.
Expected<QByteArray, WorkbookError> workbook(const Table& table);

// The sheet limits: at least 1 and at most 1,048,576 rows, at most 16,384 cells in a row and
// 32,767 UTF-16 code units in a cell.
Expected<void, WorkbookError> checkLimits(const Table& table);

// Whether a cell text is written as a number.
bool isNumberCell(const QString& text);

// A cell text as the content of an inline string: XML-illegal characters dropped, "_xHHHH_"
// sequences protected, markup characters and carriage returns escaped.
QString escapedCellText(const QString& text);

// The proposed file name: "Orvane-yyyy-MM-dd HH.mm.ss-XXXX.xlsx".
QString filename();

// Spreadsheet column letters of a 0-based index (bijective base 26); "" for a negative index.
QString columnName(std::int64_t index);

// --- ZIP container ---

struct ZipEntry {
    QString name;
    QByteArray content;  // UTF-8 text
};

// The bytes of a ZIP archive of stored entries, in the given order.
Expected<QByteArray, WorkbookError> zipPackage(const std::vector<ZipEntry>& entries);

}  // namespace pemblo::ScreenshotTable
