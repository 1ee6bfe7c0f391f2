/*
 * Paints known text into white images and keeps the same text beside each image, so that what a
 * recognizer reads can be measured against what was drawn. Two builders lay out plain lines and
 * tables from the metrics of one shared font, and the fixture list calls them with fixed contents.
 * The comparison helpers work on strings alone: one counts edits, one evens out white space, one
 * looks for spaces inside Chinese text. Drawing needs a running QGuiApplication, because Qt's
 * fonts depend on it.
 */
#include "TextFixtureSupport.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The size is in pixels, not points, so the glyphs keep their height whatever the screen's
// resolution. If the family is not installed, Qt substitutes another font and the metrics change
// with it.
QFont cjkFont(int pixelSize) {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

// Lines are not wrapped: one wider than the space right of the margin is cut by the image edge,
// while `text` still holds it whole. The width must therefore fit the longest line.
TextFixture linesFixture(const QString& name, const QStringList& lines, int pixelSize, int width, int lineSpacing) {
    const QFont font = cjkFont(pixelSize);
    const QFontMetrics metrics(font);
    // Zero or less asks for the natural step. At 16 px that is the font's height plus 8.
    const int step = lineSpacing > 0 ? lineSpacing : metrics.height() + pixelSize / 2;
    const int margin = 24;
    QImage image(width, 2 * margin + step * static_cast<int>(lines.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(QColor(0x22, 0x22, 0x22));
    // drawText takes the baseline, so the ascent is added to put the top of line i at margin + i *
    // step.
    for (int i = 0; i < lines.size(); ++i) p.drawText(margin, margin + i * step + metrics.ascent(), lines[i]);
    // Painting ends before the image is copied into the result, so the copy can share the pixels.
    p.end();
    return TextFixture{name, image, lines.join(QLatin1Char('\n')), 0, 0};
}

// Needs at least one row, and a `columnX` entry for each cell of the longest row, because both are
// indexed unchecked. The column count of the fixture comes from the first row alone.
TextFixture tableFixture(const QString& name, const std::vector<QStringList>& cells, int pixelSize,
                         const std::vector<int>& columnX, bool ruled) {
    const QFont font = cjkFont(pixelSize);
    const QFontMetrics metrics(font);
    // Twice the font height leaves half a height free above and below the centred text.
    const int rowHeight = metrics.height() * 2;
    const int margin = 20;
    // The last column gets 260 px to the right of its start: {30, 230, 430} makes an image 690
    // wide.
    const int width = columnX.back() + 260;
    QImage image(width, 2 * margin + rowHeight * static_cast<int>(cells.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    QStringList text;
    for (size_t r = 0; r < cells.size(); ++r) {
        const int top = margin + static_cast<int>(r) * rowHeight;
        if (ruled) {
            // The rule sits on the row's top edge and runs from x = 10 to 10 px before the right
            // edge.
            p.fillRect(margin / 2, top, width - margin, 1, QColor(0x99, 0x99, 0x99));
        }
        p.setPen(QColor(0x11, 0x11, 0x11));
        for (int c = 0; c < cells[r].size(); ++c)
            p.drawText(columnX[static_cast<size_t>(c)], top + (rowHeight - metrics.height()) / 2 + metrics.ascent(),
                       cells[r][c]);
        // A row becomes one line with single spaces between its cells, whatever gaps the columns
        // have in the image.
        text << cells[r].join(QLatin1Char(' '));
    }
    // The loop draws only top edges, so the bottom edge of the table is added here: five rows get
    // six rules.
    if (ruled)
        p.fillRect(margin / 2, margin + rowHeight * static_cast<int>(cells.size()), width - margin, 1,
                   QColor(0x99, 0x99, 0x99));
    p.end();
    return TextFixture{name, image, text.join(QLatin1Char('\n')), static_cast<int>(cells.size()),
                       static_cast<int>(cells.front().size())};
}

std::vector<TextFixture> textFixtures() {
    std::vector<TextFixture> fixtures;
    fixtures.push_back(linesFixture(QStringLiteral("paragraph"),
                                    {QStringLiteral("截图完成后可以直接在编辑器里添加箭头和文字标注。"),
                                     QStringLiteral("长截图会在滚动时自动拼接，并提示当前的图片尺寸。"),
                                     QStringLiteral("识别出的文字可以复制，表格可以导出为工作簿。"),
                                     QStringLiteral("所有内容都在本机处理，不会上传到任何服务器。")},
                                    16, 560));
    fixtures.push_back(linesFixture(QStringLiteral("mixed"),
                                    {QStringLiteral("版本 2.5 已发布，支持 PNG 和 JPEG 格式。"),
                                     QStringLiteral("按 Ctrl+Alt+1 开始区域截图，按 Esc 取消。"),
                                     QStringLiteral("Screen recording saves MP4 files at 30 fps."),
                                     QStringLiteral("共有 128 个文件，总大小约 45 MB。")},
                                    14, 520));
    fixtures.push_back(tableFixture(QStringLiteral("ruled table"),
                                    {{QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("单价")},
                                     {QStringLiteral("苹果"), QStringLiteral("12"), QStringLiteral("3.50")},
                                     {QStringLiteral("香蕉"), QStringLiteral("8"), QStringLiteral("2.25")},
                                     {QStringLiteral("橙子"), QStringLiteral("20"), QStringLiteral("4.10")},
                                     {QStringLiteral("葡萄"), QStringLiteral("5"), QStringLiteral("12.80")}},
                                    15, {30, 230, 430}, true));
    fixtures.push_back(tableFixture(QStringLiteral("unruled table"),
                                    {{QStringLiteral("城市"), QStringLiteral("人口"), QStringLiteral("Area")},
                                     {QStringLiteral("北京"), QStringLiteral("2189"), QStringLiteral("16410")},
                                     {QStringLiteral("上海"), QStringLiteral("2487"), QStringLiteral("6340")},
                                     {QStringLiteral("深圳"), QStringLiteral("1756"), QStringLiteral("1997")}},
                                    18, {30, 250, 470}, false));

    // Tall and narrow: three bands at 20 px, with lines in both overlaps and lines cut by the
    // edges of the bands.
    const QStringList sentences = {
        QStringLiteral("第%1行，长截图拼接成一张图片。"),
        QStringLiteral("Line %1 of the long capture."),
        QStringLiteral("第%1条记录在本机识别完成。"),
    };
    QStringList tall;
    for (int i = 1; i <= 100; ++i) tall << sentences[i % sentences.size()].arg(i);
    // 100 lines at a step of 40, plus two margins of 24, make an image 4048 px high.
    fixtures.push_back(linesFixture(QStringLiteral("tall"), tall, 20, 480, 40));
    return fixtures;
}

// Levenshtein distance kept in two rows instead of a full matrix. For "ab" and "b" the row starts
// as {0, 1}, becomes {1, 1} after 'a' and {2, 1} after 'b', so the result is 1.
int editDistance(const QString& a, const QString& b) {
    // In UCS-4 a character outside the basic plane counts as one edit, not as two surrogates.
    const auto x = a.toUcs4();
    const auto y = b.toUcs4();
    std::vector<int> previous(static_cast<size_t>(y.size()) + 1);
    std::vector<int> current(previous.size());
    // Row zero: reaching the first j characters of `b` from nothing takes j insertions.
    for (size_t j = 0; j < previous.size(); ++j) previous[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int substitution = previous[static_cast<size_t>(j - 1)] + (x[i - 1] == y[j - 1] ? 0 : 1);
            // The cheapest of dropping a character of `a`, adding one of `b`, or going on from the
            // diagonal, which is free when the two are equal.
            current[static_cast<size_t>(j)] =
                std::min({previous[static_cast<size_t>(j)] + 1, current[static_cast<size_t>(j - 1)] + 1, substitution});
        }
        // The old row becomes the buffer for the next pass, which overwrites each of its entries.
        std::swap(previous, current);
    }
    // After the swap the finished row is `previous`. With an empty `a` the loop never ran, and
    // this is the length of `b`.
    return previous.back();
}

// Line feeds count as white space too, so "a \n b " becomes "a b" and a different line break costs
// no edits.
QString collapsedWhiteSpace(const QString& s) { return s.simplified(); }

bool hasSpaceBetweenChinese(const QString& s) {
    // Compiled once, at the first call. Only plain spaces count between the two characters: "中 文"
    // matches, "中 A" does not.
    static const QRegularExpression re(
        QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}] +[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return re.match(s).hasMatch();
}
