/*
 * Turns a recognised table into the bytes of an .xlsx workbook with one sheet. workbook() first
 * lets checkLimits refuse a table that a sheet cannot hold, then measures the cells, settles the
 * column widths, derives the row heights from those widths and writes the sheet XML, where
 * isNumberCell decides between a numeric cell and escaped inline text. The constant XML parts
 * refer to one another by path and relationship id, so a renamed part has to change in several
 * places. zipPackage packs the parts, and nothing here touches the disk.
 */
#include "main/text/ScreenshotTable.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>

namespace pemblo::ScreenshotTable {

namespace {

// Also the narrowest a column gets, because workbook() only widens from this value. Column widths
// count characters, row heights points.
constexpr int kDefaultColumnWidth = 18;
constexpr int kWidthMargin = 4;
constexpr int kWidestColumn = 48;
// Subtracted from the column width when wraps are estimated: a column of 18 is reckoned to hold 15
// per line, which errs towards taller rows rather than clipped text.
constexpr int kWrapAllowance = 3;
constexpr int kLineHeight = 16;
constexpr int kHeightMargin = 4;
// Caps the row height: 25 lines give 16 * 25 + 4 = 404 points, while 26 would give 420 and are cut
// to 409.
constexpr int kTallestRow = 409;
// Code points from the CJK radicals upwards count as two columns, emoji included; Latin, Greek and
// Cyrillic letters count as one.
constexpr char32_t kWideThreshold = 0x2E80;
// A double carries 15 significant decimal digits faithfully. Longer digit strings, such as card or
// order numbers, stay text so that no digit is rounded away.
constexpr int kMostDigits = 15;

// The size of an .xlsx worksheet, whose last column is XFD, and the longest text one cell may
// hold. Cell length is compared in UTF-16 units, before escaping.
constexpr qsizetype kMaxRows = 1048576;
constexpr size_t kMaxCells = 16384;
constexpr qsizetype kMaxCellLength = 32767;

#define PEMBLO_MAIN_NS "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
#define PEMBLO_REL_NS "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define PEMBLO_PKG_REL_NS "http://schemas.openxmlformats.org/package/2006/relationships"

// Each PartName must match an entry name given to zipPackage at the end of workbook(), apart from
// the leading slash.
const char kContentTypes[] =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>\n"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>\n"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>\n"
    "</Types>";

const char kPackageRels[] = "<Relationships xmlns=\"" PEMBLO_PKG_REL_NS
                            "\">"
                            "<Relationship Id=\"rId1\" Type=\"" PEMBLO_REL_NS
                            "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                            "</Relationships>";

const char kWorkbook[] = "<workbook xmlns=\"" PEMBLO_MAIN_NS "\" xmlns:r=\"" PEMBLO_REL_NS
                         "\">"
                         "<sheets><sheet name=\"Table\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                         "</workbook>";

// Targets are relative to the xl folder. rId1 is the id that the sheet element in kWorkbook refers
// to, so the two must change together.
const char kWorkbookRels[] = "<Relationships xmlns=\"" PEMBLO_PKG_REL_NS
                             "\">"
                             "<Relationship Id=\"rId1\" Type=\"" PEMBLO_REL_NS
                             "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                             "<Relationship Id=\"rId2\" Type=\"" PEMBLO_REL_NS
                             "/styles\" Target=\"styles.xml\"/>"
                             "</Relationships>";

// The second xf in cellXfs, index 1, is the wrapping, top-aligned style that the cells select with
// s="1". Reordering the xf elements would change how every written cell looks. The count
// attributes have to follow the number of children.
const char kStyles[] =
    "<styleSheet xmlns=\"" PEMBLO_MAIN_NS
    "\">\n"
    "  <fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>\n"
    "  <fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>\n"
    "  <borders count=\"1\"><border/></borders>\n"
    "  <cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>\n"
    "  <cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>\n"
    "    <xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
    "<alignment vertical=\"top\" wrapText=\"1\"/></xf>\n"
    "  </cellXfs>\n"
    "  <cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>\n"
    "</styleSheet>";

// The display widths of a cell's lines (CR LF and lone CR count as line feeds).
std::vector<int> lineWidths(const QString& text) {
    // Starts with one line of width 0, so even an empty cell yields an entry and the max_element
    // call in workbook() has something to point at. "ab\n" gives {2, 0}.
    std::vector<int> widths(1, 0);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r') {
            if (i + 1 < n && text[i + 1].unicode() == u'\n') ++i;
            widths.push_back(0);
            continue;
        }
        if (c == u'\n') {
            widths.push_back(0);
            continue;
        }
        // A valid surrogate pair is measured as one character; an unpaired half falls through as
        // its own value, which lies above the threshold and counts two.
        char32_t scalar = c;
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            ++i;
        }
        widths.back() += scalar >= kWideThreshold ? 2 : 1;
    }
    return widths;
}

void appendInt(QString& out, qsizetype v) { out += QString::number(v); }

}  // namespace

Expected<void, WorkbookError> checkLimits(const Table& table) {
    // An empty table is refused too, so workbook() works with at least one row. A row without
    // cells still passes.
    if (table.empty() || static_cast<qsizetype>(table.size()) > kMaxRows) return WorkbookError::tableLimits();
    for (const Row& row : table) {
        if (row.size() > kMaxCells) return WorkbookError::tableLimits();
        for (const QString& cell : row)
            if (cell.size() > kMaxCellLength) return WorkbookError::tableLimits();
    }
    return {};
}

// Accepts an optional minus, digits, and optionally a point followed by digits. "-0.5" and "120"
// pass; "+5", ".5", "1.", "1,000" and "1e3" remain text, as does anything with surrounding spaces.
bool isNumberCell(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (i < n && text[i] == u'-') ++i;
    const qsizetype integerStart = i;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i;
    const qsizetype integerDigits = i - integerStart;
    if (integerDigits == 0) return false;
    // A leading zero before further digits marks a code rather than a quantity: "007" stored as a
    // number would lose its zeros. "0" and "0.7" are still numbers.
    if (integerDigits > 1 && text[integerStart] == u'0') return false;
    qsizetype digits = integerDigits;
    if (i < n && text[i] == u'.') {
        ++i;
        const qsizetype fractionStart = i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i;
        if (i == fractionStart) return false;
        digits += i - fractionStart;
    }
    // Digits on both sides of the point count towards the limit, including a leading zero. Any
    // leftover character makes the cell text.
    return i == n && digits <= kMostDigits;
}

QString escapedCellText(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    const qsizetype n = text.size();
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    // Characters XML cannot carry are dropped first, so the escape below sees the kept text.
    QString kept;
    kept.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // Pairs are kept whole and unpaired halves dropped, because a lone surrogate has no valid
        // UTF-8 form and would spoil the sheet part.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && text[i + 1].isLowSurrogate()) {
                kept += text[i];
                kept += text[i + 1];
                ++i;
            }
            continue;
        }
        if (QChar::isLowSurrogate(c)) continue;
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD))
            kept += text[i];
    }
    const qsizetype m = kept.size();
    for (qsizetype i = 0; i < m; ++i) {
        const QChar c = kept[i];
        switch (c.unicode()) {
            case u'_':
                // Spreadsheet readers decode _xHHHH_ as a character, so a literal one has its
                // first underscore written as _x005F_: "_x0041_" becomes "_x005F_x0041_". Only
                // that underscore is consumed, so in "_x0041_x0042_" the shared middle underscore
                // is examined in turn and escaped as well.
                if (i + 6 < m && kept[i + 1] == u'x' && isHex(kept[i + 2]) && isHex(kept[i + 3]) &&
                    isHex(kept[i + 4]) && isHex(kept[i + 5]) && kept[i + 6] == u'_')
                    out += QLatin1String("_x005F_");
                else
                    out += c;
                break;
            case u'&': out += QLatin1String("&amp;"); break;
            case u'<': out += QLatin1String("&lt;"); break;
            case u'>': out += QLatin1String("&gt;"); break;
            // An XML parser turns a raw carriage return into a line feed; the character reference
            // preserves it.
            case u'\r': out += QLatin1String("&#13;"); break;
            default: out += c;
        }
    }
    return out;
}

// Bijective base 26: there is no zero digit, hence the n - 1 in both steps. Index 0 gives "A" and
// 25 "Z"; for 26, n = 27 yields "A", then n = 1 yields another, making "AA". A negative index
// gives an empty name.
QString columnName(std::int64_t index) {
    if (index < 0) return {};
    QString name;
    // index + 1 cannot overflow for a non-negative int64 short of the maximum; work unsigned.
    auto n = static_cast<std::uint64_t>(index) + 1;
    while (n > 0) {
        name.prepend(QChar(static_cast<char16_t>(u'A' + (n - 1) % 26)));
        n = (n - 1) / 26;
    }
    return name;
}

QString filename() {
    // Dots separate the time fields because a colon is not allowed in Windows file names.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    // Four hexadecimal digits make it unlikely that two names proposed within the same second
    // coincide.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(4);
    return QStringLiteral("Orvane-") + stamp + QLatin1Char('-') + id + QStringLiteral(".xlsx");
}

Expected<QByteArray, WorkbookError> workbook(const Table& table) {
    if (auto limits = checkLimits(table); !limits) return limits.error();

    // Line widths, computed once per cell for both the column widths and the row heights.
    std::vector<std::vector<std::vector<int>>> widths(table.size());
    size_t columnCount = 0;
    qsizetype textLength = 0;
    qsizetype cellCount = 0;
    for (size_t r = 0; r < table.size(); ++r) {
        const Row& row = table[r];
        columnCount = std::max(columnCount, row.size());
        widths[r].reserve(row.size());
        cellCount += static_cast<qsizetype>(row.size());
        for (const QString& cell : row) {
            widths[r].push_back(lineWidths(cell));
            textLength += cell.size();
        }
    }

    // The widths must be final before any row is written, since the wrap estimate divides by them.
    // A widest line of 30 gives a column of 34; one of 60 stops at 48 and wraps.
    std::vector<int> columnWidth(columnCount, kDefaultColumnWidth);
    for (const auto& row : widths) {
        for (size_t j = 0; j < row.size(); ++j) {
            const int widest = *std::max_element(row[j].begin(), row[j].end());
            columnWidth[j] = std::max(columnWidth[j], std::min(widest + kWidthMargin, kWidestColumn));
        }
    }

    std::vector<QString> letters(columnCount);
    for (size_t j = 0; j < columnCount; ++j) letters[j] = columnName(static_cast<std::int64_t>(j));

    QString sheet;
    // Only an estimate to spare reallocations; escaping may push the text beyond it and the string
    // then grows as usual.
    sheet.reserve(256 + static_cast<qsizetype>(columnCount) * 64 + static_cast<qsizetype>(table.size()) * 24 +
                  textLength + cellCount * 48);
    // The literals 18 and 16 repeat kDefaultColumnWidth and kLineHeight and have to be changed
    // along with them.
    sheet += QLatin1String("<worksheet xmlns=\"" PEMBLO_MAIN_NS
                           "\">"
                           "<sheetFormatPr defaultColWidth=\"18\" defaultRowHeight=\"16\"/>");
    // A cols element must have at least one col child, so it is left out when all rows are empty.
    if (columnCount > 0) {
        sheet += QLatin1String("<cols>");
        for (size_t j = 0; j < columnCount; ++j) {
            const auto i = static_cast<qsizetype>(j + 1);
            sheet += QLatin1String("<col min=\"");
            appendInt(sheet, i);
            sheet += QLatin1String("\" max=\"");
            appendInt(sheet, i);
            sheet += QLatin1String("\" width=\"");
            appendInt(sheet, columnWidth[j]);
            sheet += QLatin1String("\" customWidth=\"1\"/>");
        }
        sheet += QLatin1String("</cols>");
    }
    sheet += QLatin1String("<sheetData>");
    for (size_t r = 0; r < table.size(); ++r) {
        const Row& row = table[r];
        const QString number = QString::number(r + 1);
        int lines = 0;
        for (size_t j = 0; j < row.size(); ++j) {
            const int perLine = columnWidth[j] - kWrapAllowance;
            int need = 0;
            // Rounds up to whole lines, with an empty line still taking one. In a column of 48,
            // perLine is 45, so a width of 100 needs (100 + 44) / 45 = 3 lines. The tallest cell
            // sets the row's height.
            for (int w : widths[r][j]) need += std::max(1, (w + perLine - 1) / perLine);
            lines = std::max(lines, need);
        }
        sheet += QLatin1String("<row r=\"");
        sheet += number;
        sheet += QLatin1Char('"');
        // Single-line rows carry no height and fall back to the sheet default.
        if (lines > 1) {
            sheet += QLatin1String(" ht=\"");
            appendInt(sheet, std::min(kLineHeight * lines + kHeightMargin, kTallestRow));
            sheet += QLatin1String("\" customHeight=\"1\"");
        }
        sheet += QLatin1Char('>');
        for (size_t j = 0; j < row.size(); ++j) {
            const QString& text = row[j];
            // Leaving out empty cells shifts nothing, because each written cell names its own
            // reference, such as C12.
            if (text.isEmpty()) continue;
            sheet += QLatin1String("<c r=\"");
            sheet += letters[j];
            sheet += number;
            if (isNumberCell(text)) {
                // The text goes in unescaped: isNumberCell admits only digits, a minus and a
                // point.
                sheet += QLatin1String("\" s=\"1\"><v>");
                sheet += text;
                sheet += QLatin1String("</v></c>");
            } else {
                sheet += QLatin1String("\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">");
                sheet += escapedCellText(text);
                sheet += QLatin1String("</t></is></c>");
            }
        }
        sheet += QLatin1String("</row>");
    }
    sheet += QLatin1String("</sheetData></worksheet>");

    return zipPackage({
        {QStringLiteral("[Content_Types].xml"), QByteArray(kContentTypes)},
        {QStringLiteral("_rels/.rels"), QByteArray(kPackageRels)},
        {QStringLiteral("xl/workbook.xml"), QByteArray(kWorkbook)},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), QByteArray(kWorkbookRels)},
        {QStringLiteral("xl/styles.xml"), QByteArray(kStyles)},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8()},
    });
}

}  // namespace pemblo::ScreenshotTable
