/*
 * Paints imitation screens into images and keeps, beside each image, the text and table that a
 * perfect reading would give. A Page paints through one QPainter and notes each recorded text
 * under its row's centre; finish() then ends the painting and joins the notes into the truth, so
 * it has to be the last call on a page. The fixture builders differ in layout, and the functions
 * at the end turn a reading and its truth into an error rate, a share of exact cells or a shape
 * check. Widths come from font metrics, so the pictures depend on the installed font.
 */
#include "ScreenFixtureSupport.h"

#include "TextFixtureSupport.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

using pemblo::ScreenshotTable::Table;

namespace {

// Sizes are in pixels, so the layout does not hang on the screen's resolution. If the named family
// is not installed, Qt picks another, which changes both the glyphs and the measured widths.
QFont cjkFont(int pixelSize, bool bold = false) {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A page drawn item by item. Every text is placed by the vertical centre of its row; texts of
// one visual row share that centre exactly, and rows lie at least a line apart, so the truth
// is the texts grouped by centre, left to right.
class Page {
public:
    // The painter stays open on image_ from here until finish(), so the methods below can draw at
    // once without opening it themselves. The fill comes first because a new QImage holds
    // undefined pixels.
    Page(int width, int height, QColor ground = Qt::white) : image_(width, height, QImage::Format_RGB32) {
        image_.fill(ground);
        painter_.begin(&image_);
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setRenderHint(QPainter::TextAntialiasing);
    }

    QPainter& painter() { return painter_; }

    // Draws `text` with its left edge at x and its ink centred on y; returns its right edge.
    int text(int x, int y, int px, QColor colour, const QString& text, bool bold = false, bool truth = true) {
        const QFont font = cjkFont(px, bold);
        painter_.setFont(font);
        painter_.setPen(colour);
        // drawText() takes a baseline, which lies below the centre of the ink by roughly 0.38 of
        // the size: at 14 px, 0.38 * 14 = 5.32 rounds to 5, so a row centred on 58 has its
        // baseline at 63.
        const int baseline = y + static_cast<int>(std::lround(0.38 * px));
        painter_.drawText(x, baseline, text);
        // The exact y is the key: two texts at 58 and 59 would become two rows of the truth. With
        // `truth` off the text is painted but not recorded.
        if (truth) items_[y].push_back({x, text});
        return x + QFontMetrics(font).horizontalAdvance(text);
    }

    // Text centred horizontally in [left, right].
    void centred(int left, int right, int y, int px, QColor colour, const QString& s, bool bold = false) {
        // Measured with the same size and weight that text() will use, as bold glyphs may be
        // wider. A text 56 px wide in [16, 120] starts at 16 + (104 - 56) / 2 = 40; one wider than
        // the space spills over both edges.
        const int w = QFontMetrics(cjkFont(px, bold)).horizontalAdvance(s);
        text(left + (right - left - w) / 2, y, px, colour, s, bold);
    }

    // Right-aligned text ending at `right`.
    void right(int right, int y, int px, QColor colour, const QString& s, bool bold = false) {
        const int w = QFontMetrics(cjkFont(px, bold)).horizontalAdvance(s);
        text(right - w, y, px, colour, s, bold);
    }

    // A text of the truth's row at y that the page shows some other way (a cell's lines
    // wrapped above and below the row's centre).
    void truth(int x, int y, const QString& text) { items_[y].push_back({x, text}); }

    void fill(int x, int y, int w, int h, QColor c) { painter_.fillRect(x, y, w, h, c); }

    void roundRect(int x, int y, int w, int h, int radius, QColor fillColour, QColor border = Qt::transparent) {
        painter_.setPen(border == Qt::transparent ? QPen(Qt::NoPen) : QPen(border, 1));
        painter_.setBrush(fillColour);
        // The half-pixel inset puts the 1 px border on pixel centres, so antialiasing does not
        // smear it over two: x 16 and w 104 give edges at 16.5 and 119.5, and the border stays
        // within 16 to 120.
        painter_.drawRoundedRect(QRectF(x + 0.5, y + 0.5, w - 1, h - 1), radius, radius);
        painter_.setBrush(Qt::NoBrush);
    }

    void circle(int cx, int cy, int r, QColor c) {
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(c);
        painter_.drawEllipse(QPoint(cx, cy), r, r);
        painter_.setBrush(Qt::NoBrush);
    }

    // A small line-art icon, as interfaces put next to labels.
    void icon(int x, int y, QColor c, int kind) {
        painter_.setPen(QPen(c, 1.5));
        painter_.setBrush(Qt::NoBrush);
        // The remainder lets callers pass a loop index as the kind, and y is the icon's centre, as
        // it is for text(). Nothing goes into items_, so characters read out of an icon count as
        // errors.
        switch (kind % 4) {
            case 0: painter_.drawRoundedRect(QRectF(x + 1, y - 7, 14, 14), 2, 2); break;
            case 1: painter_.drawEllipse(QPointF(x + 8, y), 7, 7); break;
            case 2: {
                QPainterPath path;
                path.moveTo(x + 1, y + 6);
                path.lineTo(x + 8, y - 7);
                path.lineTo(x + 15, y + 6);
                path.closeSubpath();
                painter_.drawPath(path);
                break;
            }
            default:
                painter_.drawRect(QRectF(x + 1, y - 6, 14, 12));
                painter_.drawLine(QPointF(x + 1, y - 2), QPointF(x + 15, y - 2));
                break;
        }
    }

    // An icon of several strokes, as title bars and file lists put before a name: an
    // application tile with a white sheet on it, a sheet with lines of text, a picture with a
    // sun and a mountain, a folder.
    void richIcon(int x, int y, int kind) {
        painter_.setBrush(Qt::NoBrush);
        switch (kind % 4) {
            case 0:
                painter_.setPen(Qt::NoPen);
                painter_.setBrush(QColor(0x1f, 0x8a, 0x4c));
                painter_.drawRoundedRect(QRectF(x, y - 8, 16, 16), 3, 3);
                painter_.setBrush(Qt::NoBrush);
                painter_.setPen(QPen(Qt::white, 1.2));
                for (int i = 0; i < 3; ++i)
                    painter_.drawLine(QPointF(x + 4, y - 4 + 4 * i), QPointF(x + 12, y - 4 + 4 * i));
                break;
            case 1:
                painter_.setPen(QPen(QColor(0x5f, 0x66, 0x70), 1.2));
                painter_.drawRect(QRectF(x + 2.5, y - 7.5, 11, 15));
                for (int i = 0; i < 3; ++i)
                    painter_.drawLine(QPointF(x + 5, y - 3 + 3 * i), QPointF(x + 11, y - 3 + 3 * i));
                break;
            case 2:
                painter_.setPen(QPen(QColor(0x2f, 0x6b, 0xff), 1.2));
                painter_.drawRect(QRectF(x + 0.5, y - 6.5, 15, 13));
                painter_.drawEllipse(QPointF(x + 11, y - 2.5), 1.5, 1.5);
                painter_.drawPolyline(QPolygonF({QPointF(x + 2, y + 5), QPointF(x + 6, y), QPointF(x + 10, y + 5)}));
                break;
            default: {
                painter_.setPen(QPen(QColor(0xe8, 0x8b, 0x1a), 1.2));
                QPainterPath folder;
                folder.moveTo(x + 0.5, y + 6.5);
                folder.lineTo(x + 0.5, y - 6.5);
                folder.lineTo(x + 6, y - 6.5);
                folder.lineTo(x + 8, y - 4.5);
                folder.lineTo(x + 15.5, y - 4.5);
                folder.lineTo(x + 15.5, y + 6.5);
                folder.closeSubpath();
                painter_.drawPath(folder);
                break;
            }
        }
    }

    // Ending the painter first completes the drawing before image_ is copied into the fixture.
    // items_ is a map ordered by centre, so the rows come out top to bottom whatever order they
    // were drawn in. Nothing may be drawn after this, as the painter is closed.
    ScreenFixture finish(const QString& name, Table table = {}) {
        painter_.end();
        QStringList rows;
        for (auto& [y, row] : items_) {
            // Texts may be recorded in any order, so a row is put left to right here; those with
            // equal x keep the order they were recorded in.
            std::stable_sort(row.begin(), row.end(), [](const Item& a, const Item& b) { return a.x < b.x; });
            QStringList texts;
            for (const Item& item : row) texts << item.text;
            rows << texts.join(QLatin1Char(' '));
        }
        return ScreenFixture{name, image_, rows.join(QLatin1Char('\n')), std::move(table)};
    }

private:
    struct Item {
        int x;
        QString text;
    };
    // Declared before painter_ so that it is destroyed after it: members go in reverse order, and
    // a painter must not outlive the image it paints on.
    QImage image_;
    QPainter painter_;
    std::map<int, std::vector<Item>> items_;
};

const QColor kInk(0x1f, 0x23, 0x28);
const QColor kGrey(0x8a, 0x8f, 0x98);
const QColor kBlue(0x2f, 0x6b, 0xff);
const QColor kLine(0xe3, 0xe5, 0xe8);

// Regions beside each other share row centres, and the truth joins them: at y 120 the sidebar's
// title, the page heading and the update time form a single row, left to right. Moving one of them
// by a pixel splits that row.
ScreenFixture desktopPage() {
    Page page(1920, 1080);
    page.fill(0, 0, 1920, 32, QColor(0xf3, 0xf3, 0xf3));
    int x = 16;
    for (const char* item : {"文件", "编辑", "视图", "工具", "帮助"})
        x = page.text(x, 16, 14, kInk, QString::fromUtf8(item)) + 24;
    page.text(1800, 16, 14, kInk, QStringLiteral("张伟"));

    // Toolbar: a filled button, outlined buttons, a search field with grey placeholder.
    page.fill(0, 84, 1920, 1, kLine);
    // The pattern for the buttons here: a box from y 42 and 32 tall has its centre at 58, and the
    // label is centred between 16 and 16 + 104 = 120. Box and label are separate calls, so both
    // must change together.
    page.roundRect(16, 42, 104, 32, 6, kBlue);
    page.centred(16, 120, 58, 14, Qt::white, QStringLiteral("新建项目"));
    page.roundRect(132, 42, 72, 32, 6, Qt::white, QColor(0xc9, 0xcd, 0xd4));
    page.centred(132, 204, 58, 14, kInk, QStringLiteral("打开"));
    page.roundRect(216, 42, 120, 32, 6, Qt::white, QColor(0xc9, 0xcd, 0xd4));
    page.centred(216, 336, 58, 14, kInk, QStringLiteral("导出为 PDF"));
    page.roundRect(1400, 42, 320, 32, 16, QColor(0xf5, 0xf6, 0xf7), QColor(0xdd, 0xdf, 0xe3));
    page.icon(1414, 58, kGrey, 1);
    page.text(1440, 58, 13, kGrey, QStringLiteral("搜索文件、命令或设置"));

    // Sidebar with icons, a selected item in white on blue and grey section titles.
    page.fill(0, 85, 240, 965, QColor(0xf7, 0xf7, 0xf8));
    page.fill(240, 85, 1, 965, kLine);
    page.text(20, 120, 12, kGrey, QStringLiteral("快速访问"));
    const char* places[] = {"最近打开", "我的文档", "共享给我", "回收站"};
    for (int i = 0; i < 4; ++i) {
        // Centres 160, 200, 240 and 280; the last three are also the centres of the card texts to
        // the right, so those place names open rows that go on with the cards.
        const int y = 160 + 40 * i;
        const bool selected = i == 1;
        if (selected) page.roundRect(8, y - 16, 224, 32, 6, kBlue);
        page.icon(20, y, selected ? Qt::white : QColor(0x5f, 0x66, 0x70), i);
        page.text(46, y, 14, selected ? Qt::white : kInk, QString::fromUtf8(places[i]));
    }
    page.text(20, 330, 12, kGrey, QStringLiteral("收藏夹"));
    page.icon(20, 370, QColor(0xe8, 0x8b, 0x1a), 0);
    page.text(46, 370, 14, kInk, QStringLiteral("设计稿 V2"));
    page.icon(20, 410, QColor(0x1a, 0xa3, 0x6e), 3);
    page.text(46, 410, 14, kInk, QStringLiteral("周报 2024"));

    // Content: heading, figure cards, an activity list, a paragraph, buttons, a status bar.
    page.text(280, 120, 22, kInk, QStringLiteral("项目概览"), true);
    page.text(1560, 120, 12, kGrey, QStringLiteral("最后更新于 2024-03-18 14:32"));
    const char* labels[] = {"本月收入", "同比增长", "退款率", "活跃用户"};
    const char* values[] = {"12,480.50", "+12.4%", "-3.5%", "1,234"};
    const char* notes[] = {"较上月 +8.2%", "较去年 +2.1%", "较上月 -0.6%", "较上周 +56"};
    for (int i = 0; i < 4; ++i) {
        const int left = 280 + 400 * i;
        page.roundRect(left, 172, 376, 128, 8, Qt::white, kLine);
        page.text(left + 20, 200, 13, kGrey, QString::fromUtf8(labels[i]));
        page.text(left + 20, 240, 24, i == 2 ? QColor(0xd9, 0x36, 0x36) : kInk, QString::fromUtf8(values[i]), true);
        page.text(left + 20, 280, 12, kGrey, QString::fromUtf8(notes[i]));
    }
    page.text(280, 330, 16, kInk, QStringLiteral("成员动态"), true);
    const char* names[] = {"王芳", "李雷", "Zhang Wei", "赵敏"};
    const char* actions[] = {"更新了首页设计稿", "提交了第 12 周周报", "Merged pull request #128",
                             "将预算调整为 3.5 万元"};
    const char* times[] = {"10 分钟前", "1 小时前", "3 hours ago", "昨天 18:05"};
    const QColor avatars[] = {QColor(0xf5, 0x9e, 0x0b), QColor(0x10, 0xb9, 0x81), QColor(0x63, 0x66, 0xf1),
                              QColor(0xec, 0x48, 0x99)};
    for (int i = 0; i < 4; ++i) {
        // The first two of these rows, at 370 and 410, line up with the two sidebar entries under
        // the second grey title, which therefore come before the names in the truth.
        const int y = 370 + 40 * i;
        page.circle(294, y, 12, avatars[i]);
        page.text(320, y, 14, kInk, QString::fromUtf8(names[i]));
        page.text(480, y, 14, QColor(0x4b, 0x52, 0x5c), QString::fromUtf8(actions[i]));
        page.text(1600, y, 12, kGrey, QString::fromUtf8(times[i]));
    }
    page.fill(280, 510, 1600, 1, kLine);
    page.text(280, 540, 14, kInk, QStringLiteral("本项目用于整理季度数据，所有文件都保存在本机，不会上传到服务器。"));
    page.text(280, 570, 14, kInk, QStringLiteral("If the export fails, check that the disk has at least 2.5 GB free."));
    page.roundRect(280, 604, 80, 32, 6, Qt::white, QColor(0xc9, 0xcd, 0xd4));
    page.centred(280, 360, 620, 14, kInk, QStringLiteral("取消"));
    page.roundRect(376, 604, 112, 32, 6, kBlue);
    page.centred(376, 488, 620, 14, Qt::white, QStringLiteral("确认提交"));
    page.roundRect(504, 604, 112, 32, 6, QColor(0xe5, 0x48, 0x4d));
    page.centred(504, 616, 620, 14, Qt::white, QStringLiteral("删除项目"));
    page.roundRect(280, 672, 16, 16, 3, Qt::white, QColor(0x9a, 0xa0, 0xa8));
    page.text(304, 680, 14, kInk, QStringLiteral("记住我的选择"));
    page.roundRect(480, 670, 36, 20, 10, kBlue);
    page.circle(506, 680, 8, Qt::white);
    page.text(526, 680, 14, kInk, QStringLiteral("自动同步"));

    page.fill(0, 1050, 1920, 30, QColor(0xf3, 0xf3, 0xf3));
    page.text(16, 1065, 12, QColor(0x5f, 0x66, 0x70), QStringLiteral("就绪"));
    page.text(120, 1065, 12, QColor(0x5f, 0x66, 0x70), QStringLiteral("共 24 个文件"));
    page.text(1680, 1065, 12, QColor(0x5f, 0x66, 0x70), QStringLiteral("UTF-8"));
    page.text(1790, 1065, 12, QColor(0x5f, 0x66, 0x70), QStringLiteral("行 12，列 4"));
    return page.finish(QStringLiteral("desktop page"));
}

ScreenFixture mixedParagraph() {
    Page page(760, 200);
    const char* lines[] = {
        "版本 3.2.1 于 2024 年 5 月发布，新增 OCR 与 PDF 导出功能。",
        "按 Ctrl+Shift+A 截取区域，按 Esc 取消；默认保存为 PNG 格式。",
        "The export keeps 12.5% of the original size at 1920 x 1080.",
        "共 128 个文件，总大小约 45.6 MB，平均每个 0.36 MB。",
        "温度下降了 -3.5 度，湿度为 67%，风速 4.2 m/s。",
    };
    for (int i = 0; i < 5; ++i) page.text(20, 30 + 34 * i, 14, kInk, QString::fromUtf8(lines[i]));
    return page.finish(QStringLiteral("mixed paragraph"));
}

ScreenFixture lightOnDark() {
    Page page(900, 320, QColor(0x1e, 0x1f, 0x22));
    page.text(24, 30, 13, QColor(0x9d, 0xa1, 0xa8), QStringLiteral("终端：构建输出"));
    page.text(24, 66, 14, QColor(0xe6, 0xe6, 0xe6), QStringLiteral("编译完成，用时 12.4 秒，共 3 个警告。"));
    page.text(24, 98, 14, QColor(0xe6, 0xe6, 0xe6), QStringLiteral("Build finished in 12.4 s with 3 warnings."));
    page.text(24, 130, 14, QColor(0x6a, 0xd4, 0x8a), QStringLiteral("测试通过 248 项，失败 0 项，覆盖率 87.5%。"));
    page.fill(0, 160, 900, 56, kBlue);
    page.text(24, 188, 14, Qt::white, QStringLiteral("新版本 2.6 已就绪，点击此处立即更新"));
    page.roundRect(24, 244, 96, 32, 6, QColor(0xe5, 0x48, 0x4d));
    page.centred(24, 120, 260, 14, Qt::white, QStringLiteral("删除"));
    page.roundRect(136, 244, 120, 32, 6, QColor(0x16, 0xa3, 0x4a));
    page.centred(136, 256, 260, 14, Qt::white, QStringLiteral("保存更改"));
    // Shares the centre 260 with both button labels, so the truth's last row holds three texts.
    page.text(300, 260, 12, QColor(0x9d, 0xa1, 0xa8), QStringLiteral("已用空间 3.5 GB / 10 GB"));
    return page.finish(QStringLiteral("light on dark"));
}

// Chat bubbles: a name in small grey type over the bubble, avatars beside them.
struct Message {
    bool mine;
    // Null marks a timestamp, which has no sender. For own messages the name is not drawn but must
    // not be null, so they carry an empty string.
    const char* name;
    const char* text;
};

// y is the top of the next message, not a centre. The return value is the y below the last one,
// where the caller can go on, and avatarColour is a reference so that the cycle of four colours
// continues over several calls.
int chat(Page& page, int width, int y, const std::vector<Message>& messages, int& avatarColour) {
    const QColor colours[] = {QColor(0xf5, 0x9e, 0x0b), QColor(0x3b, 0x82, 0xf6), QColor(0x10, 0xb9, 0x81),
                              QColor(0xa8, 0x55, 0xf7)};
    for (const Message& m : messages) {
        if (!m.name) {
            // A timestamp centred between the messages.
            page.centred(0, width, y + 8, 12, QColor(0x99, 0x99, 0x99), QString::fromUtf8(m.text));
            y += 40;
            continue;
        }
        const QString text = QString::fromUtf8(m.text);
        const int textWidth = QFontMetrics(cjkFont(14)).horizontalAdvance(text);
        const int bubbleWidth = textWidth + 28;
        if (!m.mine) {
            page.roundRect(16, y, 40, 40, 6, colours[avatarColour++ % 4]);
            page.text(68, y + 8, 12, QColor(0x88, 0x88, 0x88), QString::fromUtf8(m.name));
            page.roundRect(68, y + 20, bubbleWidth, 40, 6, Qt::white);
            page.text(82, y + 40, 14, QColor(0x11, 0x11, 0x11), text);
            // 20 px for the name, 40 for the bubble and 16 of space. Name and text have centres 32
            // px apart, y + 8 and y + 40, so they are two rows of the truth.
            y += 76;
        } else {
            page.roundRect(width - 56, y, 40, 40, 6, QColor(0x64, 0x74, 0x8b));
            page.roundRect(width - 68 - bubbleWidth, y, bubbleWidth, 40, 6, QColor(0x95, 0xec, 0x69));
            // The bubble's left edge plus 14: with width 720 and a text 200 px wide, the bubble is
            // 228 wide and starts at 424, and the text starts at 438.
            page.text(width - 54 - bubbleWidth, y + 20, 14, QColor(0x11, 0x11, 0x11), text);
            y += 56;
        }
    }
    return y;
}

ScreenFixture chatBubbles() {
    const int width = 720;
    Page page(width, 620, QColor(0xed, 0xed, 0xed));
    int colour = 0;
    // Two timestamps of 40 px, three received messages of 76 and three own ones of 56 take 476 px.
    // From 16 they end at 492, within the page's 620.
    chat(page, width, 16,
         {{false, nullptr, "昨天 21:35"},
          {false, "王芳", "今晚的会议改到八点了吗？"},
          {true, "", "是的，改到 20:00，地点不变。"},
          {false, "李雷", "我把报价单发群里了，总价 12,480.50 元。"},
          {true, "", "收到，折扣是 8.5 折吗？"},
          {false, nullptr, "上午 09:12"},
          {false, "王芳", "Please send the final PDF before 10:30."},
          {true, "", "OK，马上发。"}},
         colour);
    return page.finish(QStringLiteral("chat bubbles"));
}

// A window's menu bar and a bold title at x, above a table.
void spreadsheetWindow(Page& page, int width, std::initializer_list<const char*> menu, int x, const QString& title) {
    // Menu and title go into the page's text but not into the table that callers pass to finish(),
    // so a table reading that takes in either is wrong.
    page.fill(0, 0, width, 30, QColor(0xf3, 0xf3, 0xf3));
    int itemX = 12;
    for (const char* item : menu) itemX = page.text(itemX, 15, 13, kInk, QString::fromUtf8(item)) + 22;
    page.text(x, 70, 16, kInk, title, true);
}

// A table drawn as spreadsheet-like grids are: a window's menu and a title above it, every
// cell ruled (vertical rules too) or only a striped ground, numbers right-aligned.
ScreenFixture table(const QString& name, const Table& cells, const std::vector<int>& columnX, bool ruled) {
    const int rowHeight = 34;
    const int top = 110;
    // columnX has one entry more than there are columns, the last being the table's right edge:
    // the five columns of the ruled table have six values, and 812 + 40 makes its page 852 px
    // wide.
    const int width = columnX.back() + 40;
    const int height = top + rowHeight * static_cast<int>(cells.size()) + 30;
    Page page(width, height);
    spreadsheetWindow(page, width, {"文件", "编辑", "插入", "格式", "数据"}, columnX.front(),
                      QStringLiteral("2024 年第三季度销售汇总"));

    const int left = columnX.front() - 12;
    const int right = columnX.back();
    for (size_t r = 0; r < cells.size(); ++r) {
        const int rowTop = top + static_cast<int>(r) * rowHeight;
        if (r == 0)
            page.fill(left, rowTop, right - left, rowHeight, QColor(0xf0, 0xf2, 0xf5));
        else if (!ruled && r % 2 == 0)
            page.fill(left, rowTop, right - left, rowHeight, QColor(0xf8, 0xf9, 0xfb));
        if (ruled) page.fill(left, rowTop, right - left, 1, QColor(0xc8, 0xcc, 0xd2));
        for (size_t c = 0; c < cells[r].size(); ++c) {
            const QString& s = cells[r][c];
            // The cells of a row share this centre and thus one row of the truth. Figures end at
            // columnX[c + 1] - 24, which is 12 px before the next vertical rule. An empty figure
            // cell draws nothing but stays an empty string in the table.
            const int y = rowTop + rowHeight / 2;
            // The first column and the header read left-aligned, the figures right-aligned.
            if (c == 0 || r == 0)
                page.text(columnX[c], y, 13, kInk, s, r == 0);
            else if (!s.isEmpty())
                page.right(columnX[c + 1] - 24, y, 13, kInk, s);
        }
    }
    if (ruled) {
        const int bottom = top + rowHeight * static_cast<int>(cells.size());
        page.fill(left, bottom, right - left, 1, QColor(0xc8, 0xcc, 0xd2));
        for (size_t c = 0; c < columnX.size(); ++c) {
            const int rx = c == 0 ? left : columnX[c] - 12;
            page.fill(rx, top, 1, bottom - top, QColor(0xc8, 0xcc, 0xd2));
        }
    }
    return page.finish(name, cells);
}

ScreenFixture ruledTable() {
    // The total has no unit price: the page text shows four values in that row while the table
    // keeps five cells, so a reading must leave the gap in the right column.
    return table(QStringLiteral("ruled table"),
                 {{"产品", "销量", "单价（元）", "金额（元）", "同比"},
                  {"笔记本电脑", "1,250", "4,999.00", "6,248,750.00", "+12.4%"},
                  {"无线鼠标", "8,430", "89.90", "757,857.00", "-3.5%"},
                  {"机械键盘", "2,015", "349.50", "704,242.50", "0.8%"},
                  {"显示器 27 英寸", "967", "1,699.00", "1,642,933.00", "-12.0%"},
                  {"USB-C 扩展坞", "3,306", "219.00", "724,014.00", "+25.1%"},
                  {"合计", "15,968", "", "10,077,796.50", "+6.2%"}},
                 {32, 212, 352, 512, 692, 812}, true);
}

ScreenFixture unruledTable() {
    // With `ruled` false, only the header's ground, the stripes and the alignment of the texts
    // show where rows and columns lie.
    return table(QStringLiteral("unruled table"),
                 {{"城市", "人口（万）", "GDP（亿元）", "增速"},
                  {"北京", "2,185.8", "43,760.7", "5.2%"},
                  {"上海", "2,487.5", "47,218.7", "5.0%"},
                  {"深圳", "1,779.0", "34,606.4", "6.0%"},
                  {"广州", "1,882.7", "30,355.7", "4.6%"},
                  {"重庆", "3,191.4", "30,145.8", "6.1%"},
                  {"天津", "1,364.0", "16,737.3", "-0.3%"}},
                 {32, 172, 332, 492, 592}, false);
}

// A ruled task list whose rows are as tall as their tallest cell: a remark wrapped onto two
// lines, the other cells of its row centred vertically beside it.
ScreenFixture wrappedCellTable() {
    struct Row {
        std::vector<QStringList> cells;  // each cell's lines
    };
    const std::vector<Row> rows = {
        {{{"任务"}, {"负责人"}, {"状态"}, {"截止日期"}, {"备注"}}},
        {{{"登录页改版"}, {"王芳"}, {"进行中"}, {"2024-05-20"}, {"按计划推进"}}},
        {{{"支付接口"}, {"李雷"}, {"延期"}, {"2024-06-03"}, {"需求变更，", "延期两周"}}},
        {{{"数据看板"}, {"赵敏"}, {"已完成"}, {"2024-04-28"}, {"已上线"}}},
        {{{"推送服务"}, {"Zhang Wei"}, {"待开始"}, {"2024-06-15"}, {"Waiting for", "API review"}}},
        {{{"权限管理"}, {"陈晨"}, {"进行中"}, {"2024-05-30"}, {"本周联调"}}},
    };
    const std::vector<int> columnX = {32, 172, 292, 392, 532, 712};
    const int px = 13;
    const int linePitch = 19;
    const int padding = 10;
    const int top = 110;
    std::vector<int> heights;
    for (const Row& r : rows) {
        qsizetype lines = 1;
        for (const QStringList& c : r.cells) lines = std::max(lines, c.size());
        // One line gives 2 * 10 + 13 + 0 + 1 = 34 px; two lines add the pitch of 19 and give 53.
        heights.push_back(2 * padding + px + linePitch * static_cast<int>(lines - 1) + 1);
    }
    // The heights are summed before the page exists because its size is fixed at construction: 110
    // + 4 * 34 + 2 * 53 = 352, and the page is 382 tall.
    const int bottom = top + std::accumulate(heights.begin(), heights.end(), 0);
    const int width = columnX.back() + 40;
    Page page(width, bottom + 30);
    spreadsheetWindow(page, width, {"文件", "编辑", "视图", "帮助"}, columnX.front(),
                      QStringLiteral("第二季度任务进度"));
    const int left = columnX.front() - 12;
    const int right = columnX.back();
    const QColor rule(0xc8, 0xcc, 0xd2);
    Table truth;
    int rowTop = top;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r == 0) page.fill(left, rowTop, right - left, heights[r], QColor(0xf0, 0xf2, 0xf5));
        page.fill(left, rowTop, right - left, 1, rule);
        const int mid = rowTop + heights[r] / 2;
        std::vector<QString> values;
        for (size_t c = 0; c < rows[r].cells.size(); ++c) {
            const QStringList& lines = rows[r].cells[c];
            const int n = static_cast<int>(lines.size());
            // Spreads the lines evenly about the row's centre: one line has offset 0, two have -9
            // and 9, as 19 / 2 is cut to 9. Lines of a wrapped cell are painted with `truth` off,
            // or each would become a row of its own.
            for (int i = 0; i < n; ++i)
                page.text(columnX[c], mid + (2 * i - (n - 1)) * linePitch / 2, px, kInk, lines[i], r == 0, n == 1);
            QString joined = lines.join(QLatin1Char(' '));
            if (n > 1) {
                // A Chinese remark broken after its full-width comma is joined with nothing
                // between, an English one with the space that the line break replaced, giving
                // "Waiting for API review".
                joined = lines.front().endsWith(QChar(0xFF0C)) ? lines.join(QString()) : joined;
                page.truth(columnX[c], mid, joined);
            }
            values.push_back(joined);
        }
        truth.push_back(values);
        rowTop += heights[r];
    }
    page.fill(left, bottom, right - left, 1, rule);
    for (size_t c = 0; c < columnX.size(); ++c) page.fill(c == 0 ? left : columnX[c] - 12, top, 1, bottom - top, rule);
    return page.finish(QStringLiteral("wrapped cell table"), truth);
}

// A table with a header of two levels: a year over its three sub-columns, and the region and
// growth labels centred over both header rows, as a spreadsheet's merged cells show them.
ScreenFixture twoLevelHeaderTable(bool ruled) {
    const Table body = {
        {"华东", "1,280.5", "1,456.2", "2,736.7", "8.5%"}, {"华南", "986.3", "1,102.8", "2,089.1", "6.2%"},
        {"华北", "1,045.0", "998.6", "2,043.6", "-1.4%"},  {"西南", "612.7", "701.3", "1,314.0", "12.1%"},
        {"东北", "420.9", "433.5", "854.4", "2.3%"},
    };
    const std::vector<int> columnX = {32, 152, 292, 432, 572, 692};
    const int px = 13;
    const int rowHeight = 34;
    const int headerTop = 110;
    const int bodyTop = headerTop + 2 * rowHeight;
    const int bottom = bodyTop + rowHeight * static_cast<int>(body.size());
    const int width = columnX.back() + 40;
    Page page(width, bottom + 30);
    spreadsheetWindow(page, width, {"文件", "编辑", "插入", "数据"}, columnX.front(),
                      QStringLiteral("各地区销售额（万元）"));
    const int left = columnX.front() - 12;
    const int right = columnX.back();
    const QColor rule(0xc8, 0xcc, 0xd2);
    const auto cellLeft = [&](size_t c) { return c == 0 ? left : columnX[c] - 12; };
    // A cell ends where the next begins, save the last, which ends at the table's edge:
    // cellRight(3) is 572 - 12 = 560, the same as cellLeft(4), and cellRight(4) is 692.
    const auto cellRight = [&](size_t c) { return c + 1 == columnX.size() - 1 ? right : columnX[c + 1] - 12; };
    page.fill(left, headerTop, right - left, 2 * rowHeight, QColor(0xf0, 0xf2, 0xf5));

    // The header: the labels of the first and last column span both rows; the year spans the
    // three middle columns, its sub-columns below it. Header labels are centred in their cells.
    const int upper = headerTop + rowHeight / 2;
    const int lower = headerTop + rowHeight + rowHeight / 2;
    // The boundary of the two header rows, at 144, with the year at 127 and the sub-headers at
    // 161. The header therefore gives three rows of page text, the year, then region and growth,
    // then the sub-headers, though the table has only two.
    const int both = headerTop + rowHeight;
    page.centred(cellLeft(0), cellRight(0), both, px, kInk, QStringLiteral("地区"), true);
    page.centred(cellLeft(1), cellRight(3), upper, px, kInk, QStringLiteral("2023年"), true);
    const char* sub[] = {"上半年", "下半年", "全年"};
    for (size_t c = 1; c <= 3; ++c)
        page.centred(cellLeft(c), cellRight(c), lower, px, kInk, QString::fromUtf8(sub[c - 1]), true);
    page.centred(cellLeft(4), cellRight(4), both, px, kInk, QStringLiteral("增长率"), true);
    for (size_t r = 0; r < body.size(); ++r) {
        const int rowTop = bodyTop + static_cast<int>(r) * rowHeight;
        if (!ruled && r % 2 == 1) page.fill(left, rowTop, right - left, rowHeight, QColor(0xf8, 0xf9, 0xfb));
        if (ruled && r > 0) page.fill(left, rowTop, right - left, 1, rule);
        const int y = rowTop + rowHeight / 2;
        page.text(columnX[0], y, px, kInk, body[r][0]);
        for (size_t c = 1; c < body[r].size(); ++c) page.right(cellRight(c) - 12, y, px, kInk, body[r][c]);
    }
    if (ruled) {
        page.fill(left, headerTop, right - left, 1, rule);
        // Runs from 140 to 560 only, so that the region and growth cells are not cut in two.
        page.fill(cellLeft(1), headerTop + rowHeight, cellRight(3) - cellLeft(1), 1, rule);
        page.fill(left, bodyTop, right - left, 1, rule);
        page.fill(left, bottom, right - left, 1, rule);
        for (size_t c = 0; c < columnX.size(); ++c) {
            const int rx = c == 0 ? left : c == columnX.size() - 1 ? right : columnX[c] - 12;
            // The year's cell is one across its three columns.
            const int from = c == 2 || c == 3 ? headerTop + rowHeight : headerTop;
            page.fill(rx, from, 1, bottom - from, rule);
        }
    } else {
        // Without a grid, this is the one stroke that ties the year to its three columns; it stops
        // 8 px short on either side, running from 148 to 552.
        page.fill(cellLeft(1) + 8, headerTop + rowHeight, cellRight(3) - cellLeft(1) - 16, 1, rule);
    }
    // A merged cell's label stands in its upper left cell and the other cells it covers are empty,
    // so both header rows keep five entries and the table is an even 2 + 5 rows of five.
    Table truth = {{"地区", "2023年", "", "", "增长率"}, {"", "上半年", "下半年", "全年", ""}};
    truth.insert(truth.end(), body.begin(), body.end());
    return page.finish(ruled ? QStringLiteral("two-level header ruled") : QStringLiteral("two-level header"), truth);
}

}  // namespace

std::vector<ScreenFixture> tableLayoutFixtures() {
    return {wrappedCellTable(), twoLevelHeaderTable(true), twoLevelHeaderTable(false)};
}

ScreenFixture wordSpaceFixture() {
    // Words as interfaces show them, at 12 to 16 px: spaces between Latin words, between
    // Chinese and Latin words where the text has one, and none where it has none.
    const QStringList lines = {
        QStringLiteral("Marketing Team"),     QStringLiteral("low fat"),          QStringLiteral("推进 API 网关"),
        QStringLiteral("Open in new window"), QStringLiteral("上传 PDF 文件"),    QStringLiteral("使用PNG格式保存"),
        QStringLiteral("Q3 budget review"),   QStringLiteral("登录 GitHub 账号"), QStringLiteral("version 2.5 notes"),
    };
    Page page(1100, 40 + 40 * static_cast<int>(lines.size()));
    const int sizes[] = {12, 13, 14, 15, 16};
    for (int i = 0; i < lines.size(); ++i) {
        const int y = 30 + 40 * i;
        // Each text appears three times in its row, two steps apart in the cycle of sizes: the
        // first line at 12, 14 and 16 px, the fourth at 15, 12 and 14. The truth row likewise
        // holds the text three times.
        page.text(24, y, sizes[i % 5], kInk, lines[i]);
        page.text(400, y, sizes[(i + 2) % 5], QColor(0x4b, 0x52, 0x5c), lines[i]);
        page.text(760, y, sizes[(i + 4) % 5], kInk, lines[i]);
    }
    return page.finish(QStringLiteral("word spaces"));
}

ScreenFixture lookAlikeFixture() {
    // Common words of menus, buttons, names and a chat, among them characters that the engine
    // confuses with look-alikes (空 宝, 苹 芋, 麦 妻, 崩溃 贿演), each size from 12 to 16 px.
    const QStringList words = QString::fromUtf8(
                                  "清空回收站 苹果手机 麦克风 程序崩溃 存储空间 空白页面 苹果 "
                                  "麦当劳 应用崩溃了 复制 粘贴 剪切 撤销 重做 全选 查找 替换 "
                                  "设置 帮助 退出 确定 取消 保存 删除 下载 上传 分享 刷新 "
                                  "登录 注册 搜索 返回 王芳 李雷 张伟 刘洋 陈静 杨帆 赵敏 "
                                  "黄磊 通知中心 个人资料 账号安全 隐私设置 消息免打扰 视频通话 "
                                  "语音输入 扬声器 文件传输 网络异常 重新连接 检查更新")
                                  .split(QLatin1Char(' '));
    const QStringList chat = {
        QStringLiteral("麦克风好像坏了，你能听到吗？"),
        QStringLiteral("刚才程序崩溃了，我重启一下。"),
        QStringLiteral("记得清空缓存，空间不够了。"),
        QStringLiteral("晚上一起去买苹果和麦片吧。"),
    };
    const int sizes[] = {12, 13, 14, 15, 16};
    const int perRow = 6;
    // Rounds up so that a part-filled row is counted: 52 words at 6 a row give (52 + 5) / 6 = 9
    // rows, the last with 4 words.
    const int rowsPerSize = (static_cast<int>(words.size()) + perRow - 1) / perRow;
    Page page(1000, 30 + 5 * (rowsPerSize + static_cast<int>(chat.size())) * 30 + 20);
    int y = 30;
    for (int px : sizes) {
        for (int r = 0; r < rowsPerSize; ++r, y += 30)
            for (int c = 0; c < perRow && r * perRow + c < words.size(); ++c)
                page.text(24 + 160 * c, y, px, kInk, words[r * perRow + c]);
        for (const QString& line : chat) {
            page.text(24, y, px, QColor(0x11, 0x11, 0x11), line);
            y += 30;
        }
    }
    return page.finish(QStringLiteral("look-alike words"));
}

ScreenFixture iconFixture() {
    // A window's title bar and a file list, each name led by an icon of several strokes.
    Page page(900, 300);
    page.fill(0, 0, 900, 32, QColor(0xf3, 0xf3, 0xf3));
    page.richIcon(10, 16, 0);
    page.text(34, 16, 13, kInk, QStringLiteral("季度报告.xlsx - 表格"));
    const char* names[] = {"会议纪要.docx", "产品截图.png", "设计资料", "预算表.xlsx", "合同扫描件.pdf"};
    const char* sizes[] = {"24 KB", "1.2 MB", "", "86 KB", "3.4 MB"};
    const int kinds[] = {1, 2, 3, 0, 1};
    for (int i = 0; i < 5; ++i) {
        const int y = 70 + 40 * i;
        page.richIcon(20, y, kinds[i]);
        page.text(46, y, 14, kInk, QString::fromUtf8(names[i]));
        // The folder has no size. Recording an empty text would put a second space into the joined
        // truth row, so the column is skipped.
        if (*sizes[i]) page.text(400, y, 13, kGrey, QString::fromUtf8(sizes[i]));
        page.text(560, y, 13, kGrey, QStringLiteral("2024-05-%1").arg(10 + i));
    }
    return page.finish(QStringLiteral("icons"));
}

std::vector<ScreenFixture> screenFixtures() {
    std::vector<ScreenFixture> out;
    out.push_back(desktopPage());
    out.push_back(mixedParagraph());
    out.push_back(lightOnDark());
    out.push_back(chatBubbles());
    out.push_back(ruledTable());
    out.push_back(unruledTable());
    return out;
}

ScreenFixture longPageFixture() {
    const int width = 1200;
    const int height = 9000;
    Page page(width, height);
    const QStringList sentences = {
        QStringLiteral("长截图会在滚动时自动拼接，拼接后的图片可以直接识别文字。"),
        QStringLiteral("本季度的营业收入为 3,482.6 万元，同比增长 12.4%，环比下降 -1.8%。"),
        QStringLiteral("The stitched page is read in bands of about six million pixels."),
        QStringLiteral("识别完成后，文字可以复制到剪贴板，表格可以导出为工作簿。"),
        QStringLiteral("用户反馈的问题中，有 68% 与网络设置有关，其余 32% 与账号有关。"),
        QStringLiteral("Please keep at least 2.5 GB of free space before exporting."),
        QStringLiteral("所有处理都在本机完成，图片和文字都不会上传到任何服务器。"),
        QStringLiteral("会议纪要：下周二 14:30 在三楼会议室讨论第 4 版设计方案。"),
    };
    const std::vector<std::vector<Message>> chats = {
        {{false, "王芳", "这篇文章的第二部分还需要修改吗？"}, {true, "", "需要，数据部分改成 2024 年的。"}},
        {{false, "李雷", "报表里的金额是 1,280.75 元，对吗？"}, {true, "", "对的，税率按 6% 计算。"}},
        {{false, "Zhang Wei", "Can we ship version 2.5 on Friday?"}, {true, "", "可以，周五 10:00 发布。"}},
    };
    int y = 40;
    int section = 1;
    int colour = 0;
    size_t next = 0;
    // A section takes 44 + 9 * 29 + 20 px, then 132 for its two messages and 24 of space, 481 in
    // all. Starting at 40, the 18th begins at 8217 and ends at 8698. The margin of 400 is less
    // than a section, so work this sum out again when a step changes.
    while (y < height - 400) {
        page.text(40, y, 20, kInk, QStringLiteral("第 %1 节 阅读记录").arg(section), true);
        y += 44;
        for (int i = 0; i < 9; ++i) {
            // next runs on across sections: with 9 lines drawn from 8 sentences, the second
            // section starts at sentence 9 % 8 = 1, so neighbouring sections do not read alike.
            page.text(40, y, 16, QColor(0x33, 0x33, 0x33), sentences[static_cast<int>(next++ % sentences.size())]);
            y += 29;
        }
        y += 20;
        const int chatTop = y - 10;
        page.fill(0, chatTop, width, 2, kLine);
        y = chat(page, width, y, chats[static_cast<size_t>(section) % chats.size()], colour) + 24;
        page.fill(0, y - 16, width, 2, kLine);
        ++section;
    }
    return page.finish(QStringLiteral("long page"));
}

ScreenFixture seamFixture(const std::vector<int>& offsets, std::vector<SeamLine>* lines) {
    const int width = 1200;
    Page page(width, 3700);
    // Bands of 1800 rows every 1560 rows: edges at the tops 1560 and 3120 and at the bottoms
    // 1800 and 3360.
    const int edges[] = {1560, 1800, 3120, 3360};
    // offsets must not be empty, as its size is the divisor here. Three offsets give columns 400
    // px wide.
    const int columnWidth = width / static_cast<int>(offsets.size());
    for (int e = 0; e < 4; ++e) {
        for (size_t i = 0; i < offsets.size(); ++i) {
            const int px = 14;
            // The letter names the edge and the number the column, so a lost or doubled line can
            // be told from the rest: at the second edge, column 2 counted from 0 reads "B号
            // 合计24.4%".
            const QString text =
                QStringLiteral("%1号 合计%2.4%").arg(QChar(u'A' + e)).arg(10 + 7 * static_cast<int>(i));
            // The ink of a 14 px line spans about 15 rows around its centre.
            const int top = edges[e] + offsets[i];
            // An offset of 0 puts the line's top at the edge, -8 puts the edge through its centre,
            // and about -15 leaves the line just above it. Columns with different offsets have
            // different centres and so become separate rows of the truth.
            page.text(20 + columnWidth * static_cast<int>(i), top + 8, px, kInk, text);
            if (lines) lines->push_back({edges[e], offsets[i], text});
        }
    }
    return page.finish(QStringLiteral("seam"));
}

QString scoringForm(const QString& text) {
    QString out;
    // Compatibility normalisation turns full-width forms into plain ones, "，" into "," and "（"
    // into "(", and spaces are dropped, so neither spacing nor character width counts as an error.
    for (QChar c : text.normalized(QString::NormalizationForm_KC))
        if (!c.isSpace()) out += c;
    return out;
}

double characterErrorRate(const QString& recognized, const QString& truth) {
    const QString x = scoringForm(recognized);
    const QString y = scoringForm(truth);
    // Guards the division below: with an empty truth, an empty reading scores 0 and any other
    // scores 1.
    if (y.isEmpty()) return x.isEmpty() ? 0 : 1;
    // A distance of 3 over 60 characters gives 0.05. The result is not capped at 1, so a long
    // reading of a short truth can exceed it.
    return editDistance(x, y) / static_cast<double>(y.toUcs4().size());
}

double cellAccuracy(const Table& recognized, const Table& truth) {
    int cells = 0;
    int exact = 0;
    for (size_t r = 0; r < truth.size(); ++r) {
        for (size_t c = 0; c < truth[r].size(); ++c) {
            ++cells;
            // The bounds are tested first, so a cell missing from the reading counts as wrong
            // instead of being read past the end. The loops follow the truth, so surplus rows and
            // cells go unnoticed here; sameShape() finds those.
            if (r < recognized.size() && c < recognized[r].size() &&
                scoringForm(recognized[r][c]) == scoringForm(truth[r][c]))
                ++exact;
        }
    }
    // With 34 of 35 cells exact the score is about 0.97; a truth without cells scores 1 whatever
    // was read.
    return cells ? exact / static_cast<double>(cells) : 1;
}

bool sameShape(const Table& recognized, const Table& truth) {
    // Equal row counts are settled first, which keeps recognized[r] below in range. Lengths are
    // then compared row by row, as the rows of a table may differ in length.
    if (recognized.size() != truth.size()) return false;
    for (size_t r = 0; r < truth.size(); ++r)
        if (recognized[r].size() != truth[r].size()) return false;
    return true;
}
