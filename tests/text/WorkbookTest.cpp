/*
 * Builds workbooks from small string tables and holds the result against exact expected text. The
 * helpers sheetData and cols cut their piece out of what sheetOf returns, and sheetOf builds a
 * whole workbook and takes the worksheet entry out of its archive, so a check on one row or width
 * goes through the full build. Other tests call the limit check, number test, escaping, column
 * naming and file naming directly. One test writes the file to disk and reads it back with unzip
 * and openpyxl, so the markup is also judged by an independent reader. The tests share no state
 * and need no order, but a change in attribute order or whitespace in the markup breaks the exact
 * comparisons.
 */
#include "main/text/ScreenshotTable.h"

#include "ArchiveSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace pemblo;
using ScreenshotTable::Table;

namespace {

// A refused table comes back as "<error>", which no worksheet can equal, so a failed build shows
// up as a mismatch and the missing value is not dereferenced.
QString sheetOf(const Table& table) {
    const auto bytes = ScreenshotTable::workbook(table);
    if (!bytes) return QStringLiteral("<error>");
    return QString::fromUtf8(entryContent(*bytes, "xl/worksheets/sheet1.xml"));
}

// The XML between <sheetData> and </sheetData>.
QString sheetData(const Table& table) {
    const QString sheet = sheetOf(table);
    // 11 is the length of "<sheetData>", so the slice starts just after the tag. For "<error>"
    // both searches give -1, start becomes 10, past the end of the 7 characters, and the result is
    // empty.
    const qsizetype start = sheet.indexOf("<sheetData>") + 11;
    return sheet.mid(start, sheet.indexOf("</sheetData>") - start);
}

// Gives an empty string when the sheet has no cols element, because captured(0) of a failed match
// is empty. The dot does not cross line breaks, so the element has to stay on one line to be
// found.
QString cols(const Table& table) {
    static const QRegularExpression re("<cols>.*</cols>");
    return re.match(sheetOf(table)).captured(0);
}

}  // namespace

TEST(Workbook, RefusesTablesBeyondTheSheetLimits) {
    // Holds only if the build fails and does so with the table-limits error; another failure does
    // not count as a refusal.
    const auto refused = [](const Table& t) {
        const auto r = ScreenshotTable::workbook(t);
        return !r && r.error() == WorkbookError::tableLimits();
    };
    EXPECT_TRUE(refused({}));
    // One row over the limit of 1,048,576. The rows have no cells, so it is the row count alone
    // that refuses the table.
    EXPECT_TRUE(refused(Table(1048577)));
    // The oversized row, and in the next check the oversized cell, comes after valid ones, so
    // looking at the first row or cell is not enough.
    EXPECT_TRUE(refused({{"ok"}, ScreenshotTable::Row(16385)}));
    EXPECT_TRUE(refused({{"ok"}, {"fine", QString(32768, 'x')}}));

    // The largest accepted sizes go to checkLimits alone, which spares building a workbook with a
    // million rows.
    EXPECT_TRUE(ScreenshotTable::checkLimits(Table(1048576)));
    EXPECT_TRUE(ScreenshotTable::checkLimits({ScreenshotTable::Row(16384)}));
    // Each of these characters takes 3 bytes in UTF-8, 98,301 bytes in all, so a limit counted in
    // bytes would wrongly refuse the cell.
    EXPECT_TRUE(ScreenshotTable::checkLimits({{QString(32767, QChar(0x4E2D))}}));
    // UTF-16 code units, not characters: 16,384 characters outside the BMP are 32,768 units.
    QString astral;
    for (int i = 0; i < 16384; ++i) astral += QString::fromUcs4(U"\U0001F600", 1);
    EXPECT_TRUE(refused({{astral}}));

    // The specific error survives being turned into a general Error and back, and its text differs
    // from that of the archive-size error, so the two can be told apart.
    const Error e = WorkbookError::tableLimits();
    EXPECT_EQ(WorkbookError::from(e), WorkbookError::tableLimits());
    EXPECT_FALSE(e.description().isEmpty());
    EXPECT_NE(e.description(), Error(WorkbookError::archiveTooLarge()).description());
}

// A cell becomes a number only if its text would survive the change: "007" would lose its zeros
// and "1e5" its spelling. At most 15 digits pass, counted on both sides of the point, so
// "12345678901.23456" with 11 + 5 = 16 stays text. The full-width zero guards against matching
// Unicode digits, and "12\n" against a pattern whose closing $ also matches before a final line
// break.
TEST(Workbook, NumbersOnlyOnAnExactMatch) {
    const char* numbers[] = {"0", "-12", "3.25", "-0.5", "123456789012345", "12", "3.14159", "-0", "0.000"};
    const char* strings[] = {"007",
                             "1.",
                             ".5",
                             "+1",
                             "1e5",
                             "1,000",
                             "12 ",
                             " 12",
                             "1234567890123456",
                             "12\n",
                             "\n12",
                             "-",
                             "00",
                             "1.5.2",
                             "-01",
                             "12345678901.23456",
                             "０",
                             "1 2"};
    for (const char* n : numbers) EXPECT_TRUE(ScreenshotTable::isNumberCell(n)) << n;
    for (const char* s : strings) EXPECT_FALSE(ScreenshotTable::isNumberCell(QString::fromUtf8(s))) << s;

    // The empty third cell is left out, yet "x" is still D1: addresses come from the position in
    // the row, not from the number of cells written. The break in "12\n" makes that cell text and
    // gives it a second, empty line, hence the height 2 * 16 + 4 = 36.
    EXPECT_EQ(sheetData({{"-0.5", "12\n", "", "x"}}),
              "<row r=\"1\" ht=\"36\" customHeight=\"1\">"
              "<c r=\"A1\" s=\"1\"><v>-0.5</v></c>"
              "<c r=\"B1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">12\n</t></is></c>"
              "<c r=\"D1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t></is></c></row>");
}

// Spreadsheet readers decode _xHHHH_ in cell text as a character, so a literal "_x0041_" would
// come back as "A" unless its first underscore is written as _x005F_. This applies to a lowercase
// x with exactly four hex digits; the near misses stay as they are. A carriage return is written
// as &#13; because XML parsers turn a raw one into a line feed. Characters that XML 1.0 forbids,
// lone surrogates among them, are dropped, while U+FFFD is legal and stays.
TEST(Workbook, EscapesInlineStrings) {
    struct Case {
        QString in, out;
    } cases[] = {
        {"a < b & c", "a &lt; b &amp; c"},
        {"x > y", "x &gt; y"},
        {QString("ding") + QChar(7) + "dong", "dingdong"},
        {"_x0041_", "_x005F_x0041_"},
        {"_xBEEF_ and _x00fF_", "_x005F_xBEEF_ and _x005F_x00fF_"},
        {"_x00g1_ _X0041_ _x041_", "_x00g1_ _X0041_ _x041_"},
        {QString("_") + QChar(1) + "x0041_", "_x005F_x0041_"},  // dropped first, then protected
        {"a\r\nb\rc", "a&#13;\nb&#13;c"},
        {"\"quoted\" 'it's'\ttab", "\"quoted\" 'it's'\ttab"},
        {QString("keep") + QChar(0xFFFD) + QChar(0xFFFE) + QChar(0xFFFF), QString("keep") + QChar(0xFFFD)},
        {QString::fromUcs4(U"emoji \U0001F600"), QString::fromUcs4(U"emoji \U0001F600")},
        {QString("lone") + QChar(0xD800) + "x" + QChar(0xDC00), "lonex"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenshotTable::escapedCellText(c.in), c.out) << c.in.toStdString();
}

// A column is as wide as its widest line in units plus 4, held between 18 and 48, where characters
// from U+2E80 on count as two units in these cases. A row of n lines is 16 * n + 4 high, at most
// 409, and gets no height when n is 1.
TEST(Workbook, ColumnWidthsAndRowHeights) {
    // One empty cell: one column of the default width, one empty row without a height.
    EXPECT_EQ(cols({{""}}), "<cols><col min=\"1\" max=\"1\" width=\"18\" customWidth=\"1\"/></cols>");
    EXPECT_EQ(sheetData({{""}}), "<row r=\"1\"></row>");
    // No cells at all: no cols element, every row still written.
    EXPECT_EQ(cols({{}, {}}), "");
    EXPECT_EQ(sheetData({{}, {}}), "<row r=\"1\"></row><row r=\"2\"></row>");

    struct Width {
        QString text;
        int width;
    } widths[] = {
        {QString(30, QChar(0x4E2D)), 48},                // 60 units, capped
        {QString(10, 'a'), 18},                          // 14 stays at the default
        {QString(20, 'a'), 24},                          // 20 + 4
        {QString(10, QChar(0x4E2D)), 24},                // 20 units + 4
        {QString(10, QChar(0x2E7F)), 18},                // just below the wide threshold: 10 + 4
        {QString(10, QChar(0x2E80)), 24},                // at it: 20 + 4
        {"short\r\n" + QString(30, 'b') + "\nmid", 34},  // the widest line counts
    };
    for (const Width& w : widths) {
        // Column A holds just "x" and must stay at 18 while column B varies, so a width must not
        // leak from one column to the next.
        EXPECT_EQ(cols({{"x", w.text}}), QString("<cols><col min=\"1\" max=\"1\" width=\"18\" customWidth=\"1\"/>"
                                                 "<col min=\"2\" max=\"2\" width=\"%1\" customWidth=\"1\"/></cols>")
                                             .arg(w.width))
            << w.text.toStdString();
    }

    // Lines come from breaks and from wrapping. "\r\n" counts as one break and a lone "\r" as one
    // too. 100 units at 45 to a line need 3 lines, so 3 * 16 + 4 = 52; 26 lines would give 420 and
    // are cut to 409, while 25 give 404 and pass unchanged.
    struct Height {
        Table table;
        QString height;  // empty: no height of its own
    } heights[] = {
        {{{QString(100, 'a')}}, "52"},  // 3 lines of 45 units in a column of 48
        {{{QString(45, 'a')}}, ""},     // fits one line exactly
        {{{"a\nb"}}, "36"},
        {{{"a\r\nb"}}, "36"},
        {{{"a\rb\r"}}, "52"},                         // a trailing break adds an empty line
        {{{"one", "two\nlines", "x"}}, "36"},         // the tallest cell decides
        {{{QString(25, '\n').prepend("x")}}, "409"},  // 26 lines: capped
        {{{QString(24, '\n').prepend("x")}}, "404"},  // 25 lines
    };
    for (const Height& h : heights) {
        const QString data = sheetData(h.table);
        const QString expected = h.height.isEmpty()
                                     ? QString("<row r=\"1\">")
                                     : QString("<row r=\"1\" ht=\"%1\" customHeight=\"1\">").arg(h.height);
        // The expected text for a row without a height includes the closing bracket, so an
        // unwanted ht attribute makes the comparison fail.
        EXPECT_TRUE(data.startsWith(expected)) << data.left(60).toStdString();
    }
    // A cell that outgrows the widest column wraps; a shorter one in the same column does not.
    const QString together = sheetData({{QString(44, 'w')}, {QString(90, 'n')}});
    // The 90-unit cell widens the shared column to 48. There 44 units fit on one line, so row 1
    // has no height, and 90 units fill exactly two lines of 45, so row 2 gets 36.
    EXPECT_TRUE(together.startsWith("<row r=\"1\"><c ")) << together.left(40).toStdString();
    EXPECT_TRUE(together.contains("<row r=\"2\" ht=\"36\" customHeight=\"1\"><c "));
}

// Short rows are not padded to the widest one: row 2 ends after A2 and row 3 has no cells, but the
// cols element still covers both columns of row 1.
TEST(Workbook, WholeWorksheetOfARaggedTable) {
    EXPECT_EQ(
        sheetOf({{"名称", "12"}, {"a\nb"}, {}}),
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetFormatPr defaultColWidth=\"18\" defaultRowHeight=\"16\"/>"
        "<cols><col min=\"1\" max=\"1\" width=\"18\" customWidth=\"1\"/>"
        "<col min=\"2\" max=\"2\" width=\"18\" customWidth=\"1\"/></cols>"
        "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">名称</t></is></c>"
        "<c r=\"B1\" s=\"1\"><v>12</v></c></row>"
        "<row r=\"2\" ht=\"36\" customHeight=\"1\"><c r=\"A2\" s=\"1\" t=\"inlineStr\"><is>"
        "<t xml:space=\"preserve\">a\nb</t></is></c></row>"
        "<row r=\"3\"></row></sheetData></worksheet>");
}

TEST(Workbook, FixedPartsAreByteExactAndInOrder) {
    const auto bytes = ScreenshotTable::workbook({{"x"}});
    ASSERT_TRUE(bytes);
    const auto entries = storedEntries(*bytes);
    // The entries are indexed below, so the archive must have been read before going on.
    ASSERT_TRUE(entries.has_value());
    std::vector<QString> names;
    for (const auto& e : *entries) names.push_back(e.name);
    // The order counts as well as the names, and the checks below pick the parts by these
    // positions.
    EXPECT_EQ(names, (std::vector<QString>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                           "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"}));

    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    EXPECT_EQ((*entries)[0].content,
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
              "<Override PartName=\"/xl/workbook.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>\n"
              "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>\n"
              "<Override PartName=\"/xl/styles.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>\n"
              "</Types>");
    // The relationships form a chain from the package to the workbook and from there to the sheet
    // and styles. Targets are relative to the folder of the part they belong to, so
    // "worksheets/sheet1.xml" in the next relationships part means xl/worksheets/sheet1.xml.
    EXPECT_EQ((*entries)[1].content, "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                         "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // The r:id here must match the Id of the worksheet relationship in the following part, or the
    // sheet cannot be found.
    EXPECT_EQ((*entries)[2].content,
              "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                  "\"><sheets><sheet name=\"Table\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    EXPECT_EQ((*entries)[3].content,
              "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                  "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
                  "/styles\" Target=\"styles.xml\"/></Relationships>");
    // The s="1" on the cells is a zero-based index into cellXfs and picks the second format,
    // aligned to the top with wrapping. Adding a format before it would restyle the cells.
    EXPECT_EQ(
        (*entries)[4].content,
        "<styleSheet xmlns=\"" + main +
            "\">\n"
            "  <fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>\n"
            "  <fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
            "patternType=\"gray125\"/></fill></fills>\n"
            "  <borders count=\"1\"><border/></borders>\n"
            "  <cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>\n"
            "  <cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>\n"
            "    <xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
            "applyAlignment=\"1\"><alignment vertical=\"top\" wrapText=\"1\"/></xf>\n"
            "  </cellXfs>\n"
            "  <cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>\n"
            "</styleSheet>");
    // Building the same table again must give the same bytes, so nothing that differs between
    // calls may enter the archive.
    EXPECT_EQ(*ScreenshotTable::workbook({{"x"}}), *bytes);
}

// Column names count in base 26 without a zero digit: index 27 is the 28th column, 28 = 1 * 26 +
// 2, hence "AB", and 701 is the 702nd, 26 * 26 + 26, hence "ZZ". Negative indexes give an empty
// name. For INT64_MAX, adding one to the index in a signed 64-bit integer would overflow, yet the
// name must still be right.
TEST(Workbook, ColumnNamesAndFileName) {
    const std::pair<std::int64_t, const char*> names[] = {
        {0, "A"},    {25, "Z"},    {26, "AA"},     {27, "AB"}, {51, "AZ"},      {52, "BA"},
        {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}, {-1, ""},   {INT64_MIN, ""}, {INT64_MAX, "CRPXNLSKVLJFHH"}};
    for (const auto& [index, name] : names) EXPECT_EQ(ScreenshotTable::columnName(index), name) << index;

    static const QRegularExpression pattern(
        "^Orvane-\\d{4}-\\d{2}-\\d{2} (\\d{2})\\.\\d{2}\\.\\d{2}-[0-9A-F]{4}\\.xlsx$");
    const auto match = pattern.match(ScreenshotTable::filename());
    ASSERT_TRUE(match.hasMatch()) << ScreenshotTable::filename().toStdString();
    // The pattern accepts two digits of whatever value, so the hour is checked separately:
    // midnight has to be 00, not 24.
    EXPECT_LT(match.captured(1).toInt(), 24);
}

TEST(Workbook, SpreadsheetReaderOpensTheWorkbook) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The rows mix the cases a reader could get wrong: markup characters, a line break inside a
    // cell, digits that must stay text, empty cells, and a text long enough to wrap.
    const Table table = {
        {"名称", "数量", "说明"}, {"苹果", "12", "a < b & c"}, {"a_b", "-0.5", "两行\n文字"},
        {"007", "12\n", ""},      {"", "", QString(100, 'a')},
    };
    const auto bytes = ScreenshotTable::workbook(table);
    ASSERT_TRUE(bytes);
    const QString path = dir.filePath("t.xlsx");
    ASSERT_TRUE(writeFile(path, *bytes));
    EXPECT_EQ(run("unzip", {"-tq", path}).first, 0);

    // Reads a fixed block of 5 rows by 3 columns, which must match the table above. Cells left out
    // of the sheet come back as None and so as null in the JSON.
    const QString script = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Table"]
cells = [[ws.cell(row=r, column=c).value for c in range(1, 4)] for r in range(1, 6)]
a = ws["C3"].alignment
print(json.dumps({"sheets": wb.sheetnames, "cells": cells,
                  "types": [type(ws["B2"].value).__name__, type(ws["B3"].value).__name__],
                  "top": a.vertical, "wrap": bool(a.wrap_text),
                  "width": ws.column_dimensions["C"].width, "height": ws.row_dimensions[5].height}))
)";
    const auto [code, out] = run("/usr/bin/python3", {"-c", script, path});
    ASSERT_EQ(code, 0) << out.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(out.toUtf8()).object();
    // Compact JSON text lets nested arrays be compared in one step and keeps 12 apart from "12"; a
    // value that is not an array turns into "[]".
    const auto json = [](const QJsonValue& v) {
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)).toStdString();
    };
    EXPECT_EQ(json(o["cells"]), QString("[[\"名称\",\"数量\",\"说明\"],[\"苹果\",12,\"a < b & c\"],"
                                        "[\"a_b\",-0.5,\"两行\\n文字\"],[\"007\",\"12\\n\",null],"
                                        "[null,null,\"%1\"]]")
                                    .arg(QString(100, 'a'))
                                    .toStdString());
    // B2 and B3 hold "12" and "-0.5", so the reader must see real numbers there and not text.
    EXPECT_EQ(json(o["types"]), "[\"int\",\"float\"]");
    EXPECT_EQ(json(o["sheets"]), "[\"Table\"]");
    EXPECT_EQ(o["top"].toString(), "top");
    EXPECT_TRUE(o["wrap"].toBool());
    // The 100 characters in C5 would need 104, so column C is capped at 48; at 45 to a line they
    // take three lines, which gives row 5 its 52.
    EXPECT_EQ(o["width"].toDouble(), 48);
    EXPECT_EQ(o["height"].toDouble(), 52);
}

// Filling the table out to a rectangle would mean 16,384 * 20,001, about 328 million cells. The
// build must depend on the cells that exist and succeed, not refuse the table for its outline.
TEST(Workbook, AWideRowAmongManyShortOnesIsSizedFromItsCells) {
    // 16,384 columns wide, 20,001 rows long, but only about 36,000 cells.
    Table table;
    table.push_back(ScreenshotTable::Row(16384, QStringLiteral("x")));
    for (int r = 0; r < 20000; ++r) table.push_back({QStringLiteral("a")});
    const auto bytes = ScreenshotTable::workbook(table);
    ASSERT_TRUE(bytes);
    const QByteArray sheet = entryContent(*bytes, "xl/worksheets/sheet1.xml");
    // XFD is the 16,384th column, so the wide row was written to its end; the next check does the
    // same for the last row, which has one cell and no height.
    EXPECT_TRUE(sheet.contains("<c r=\"XFD1\""));
    EXPECT_TRUE(sheet.contains("<row r=\"20001\"><c r=\"A20001\""));
}
