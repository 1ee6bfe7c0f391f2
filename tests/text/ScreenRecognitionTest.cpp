// Real screens read end to end: rendered desktop, chat and table screens scored against their
// truth, and lines that the edges of the bands cut at every offset read exactly once.

#include "main/text/OfflineTextRecognition.h"

#include "ScreenFixtureSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <map>

namespace otr = pemblo::OfflineTextRecognition;

namespace {

std::string tableText(const pemblo::ScreenshotTable::Table& table) {
    std::string out;
    for (const auto& row : table) {
        for (const QString& cell : row) out += cell.toStdString() + " | ";
        out += "\n";
    }
    return out;
}

}  // namespace

TEST(ScreenRecognition, ReadsScreensAndTheirTables) {
    // Highest character error rate per screen (white space aside).
    const std::map<QString, double> limits = {
        {"desktop page", 0.03}, {"mixed paragraph", 0.02}, {"light on dark", 0.02},
        {"chat bubbles", 0.02}, {"ruled table", 0.02},     {"unruled table", 0.02},
    };
    for (const ScreenFixture& f : screenFixtures()) {
        SCOPED_TRACE(f.name.toStdString());
        const auto result = otr::read(f.image);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->failedBands, 0);
        EXPECT_LE(characterErrorRate(result->text, f.text), limits.at(f.name)) << result->text.toStdString();
        if (f.table.empty()) continue;
        // The menu bar and the title above are no rows; every figure keeps its decimal point,
        // sign, thousands separators and percent sign.
        EXPECT_TRUE(sameShape(result->table, f.table)) << tableText(result->table);
        EXPECT_GE(cellAccuracy(result->table, f.table), 0.9) << tableText(result->table);
        for (size_t r = 1; r < f.table.size() && r < result->table.size(); ++r)
            for (size_t c = 1; c < f.table[r].size() && c < result->table[r].size(); ++c)
                EXPECT_EQ(scoringForm(result->table[r][c]), scoringForm(f.table[r][c]));
    }
}

TEST(ScreenRecognition, LinesAtBandEdgesAreReadOnce) {
    // Offsets of a line's top from each band edge: cut by a band's bottom, cut by the next
    // band's top, just clear of either.
    const std::vector<int> offsets = {-14, -9, -4, 0, 5, 12};
    std::vector<SeamLine> lines;
    const ScreenFixture f = seamFixture(offsets, &lines);
    const auto result = otr::read(f.image);
    ASSERT_TRUE(result);
    const QString text = scoringForm(result->text);
    QString rest = text;
    for (const SeamLine& line : lines) {
        EXPECT_EQ(text.count(scoringForm(line.text)), 1)
            << "edge " << line.edge << ", offset " << line.offset << ": " << line.text.toStdString() << "\n"
            << result->text.toStdString();
        rest.remove(scoringForm(line.text));
    }
    // Nor is anything else left: no remains of a cut line beside its whole copy.
    EXPECT_EQ(rest.toStdString(), "") << result->text.toStdString();
}

TEST(ScreenRecognition, ReadsLargeBoldHeadings) {
    // Strokes this wide come out hollow at full size; the headings are read at half the size.
    for (int px : {48, 64}) {
        QImage image(1000, 3 * px, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(px);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0x1f, 0x23, 0x28));
        painter.drawText(20, 2 * px, QStringLiteral("年度报告 Annual 2024"));
        painter.end();
        const auto result = otr::read(image);
        ASSERT_TRUE(result);
        EXPECT_EQ(scoringForm(result->text), QStringLiteral("年度报告Annual2024")) << px << " px";
    }
}

TEST(ScreenRecognition, ReadsTablesAsTheirLayoutsShowThem) {
    // A row grown by a cell wrapped onto two lines, and headers of two levels with merged
    // cells: the table keeps its shape, a wrapped cell's lines are one cell, a merged cell's
    // text stands in its first column and row, the other cells of the merge are empty. Every
    // cell is read exactly, "延期" at 13 px (not "延其") and "API" in a cell of capitals (not
    // "APl") among them.
    for (const ScreenFixture& f : tableLayoutFixtures()) {
        SCOPED_TRACE(f.name.toStdString());
        const auto result = otr::read(f.image);
        ASSERT_TRUE(result);
        ASSERT_TRUE(sameShape(result->table, f.table)) << tableText(result->table);
        EXPECT_EQ(cellAccuracy(result->table, f.table), 1.0) << tableText(result->table);
        for (size_t r = 0; r < f.table.size(); ++r)
            for (size_t c = 0; c < f.table[r].size(); ++c)
                EXPECT_EQ(result->table[r][c].isEmpty(), f.table[r][c].isEmpty()) << r << ", " << c << "\n"
                                                                                  << tableText(result->table);
    }
}

TEST(ScreenRecognition, KeepsTheSpacesTheScreenShows) {
    // Spaces between Latin words and between Chinese and Latin words where the text has them,
    // none where it has none, at 12 to 16 px.
    const ScreenFixture f = wordSpaceFixture();
    const auto result = otr::read(f.image);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text.toStdString(), f.text.toStdString());
}

TEST(ScreenRecognition, ReadsCommonWordsWithoutTheirLookAlikes) {
    // At 12 px the middle strokes of "账号安全" run on as long as a rule: the line stays whole.
    // Words read as look-alikes outside the dictionary ("存储宝间", "帮克风") are read again.
    const ScreenFixture f = lookAlikeFixture();
    const auto result = otr::read(f.image);
    ASSERT_TRUE(result);
    EXPECT_LE(characterErrorRate(result->text, f.text), 0.01) << result->text.toStdString();
}

TEST(ScreenRecognition, IconsBeforeNamesAreNoText) {
    const ScreenFixture f = iconFixture();
    const auto result = otr::read(f.image);
    ASSERT_TRUE(result);
    EXPECT_EQ(scoringForm(result->text).toStdString(), scoringForm(f.text).toStdString());
}
