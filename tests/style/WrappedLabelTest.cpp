/*
 * Runs one series of changes over a WrappedLabel and a word-wrapping QLabel side by side, and
 * compares their heightForWidth() at the same widths after each change. Neither label is rebuilt
 * between steps, so the changes pile up and each is tested on top of the earlier ones. QLabel
 * supplies the expected heights, so no pixel value is tied to the installed fonts.
 */
#include "main/style/WrappedLabel.h"

#include <QFont>

#include <gtest/gtest.h>

#include <functional>

using namespace pemblo;

// The height a wrapped label gives for a width is QLabel's own, also after anything it depends
// on has changed since the label last answered for that width.
TEST(WrappedLabel, AnswersAsQLabelForEveryWidthAfterEachChange) {
    WrappedLabel label(QStringLiteral("选择一种方式，在任意窗口框选你要保留的内容。"));
    QLabel plain(label.text());
    plain.setWordWrap(true);
    // Starts and ends with 40, so the first query after a change repeats the last width asked
    // before it, where a remembered height would show.
    const int widths[] = {40, 90, 139, 260, 644, 90, 40};

    struct Change {
        const char* what;
        std::function<void(QLabel&)> apply;
    };
    // Order matters: "plain format" follows "rich text" so that the same string goes from parsed
    // markup to literal tags.
    const Change changes[] = {
        {"as made", [](QLabel&) {}},
        {"longer text", [](QLabel& l) { l.setText(l.text() + QStringLiteral("边滚动边拼接，可回到上次位置续截")); }},
        {"larger font",
         [](QLabel& l) {
             QFont f = l.font();
             f.setPixelSize(21);
             l.setFont(f);
         }},
        {"bolder font",
         [](QLabel& l) {
             QFont f = l.font();
             f.setWeight(QFont::Bold);
             l.setFont(f);
         }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(9, 6, 9, 6); }},
        {"margin", [](QLabel& l) { l.setMargin(5); }},
        {"indent", [](QLabel& l) { l.setIndent(12); }},
        {"frame",
         [](QLabel& l) {
             l.setFrameStyle(QFrame::Box | QFrame::Plain);
             l.setLineWidth(3);
         }},
        {"rich text", [](QLabel& l) { l.setText(QStringLiteral("<b>框选屏幕</b>，标记后复制或保存")); }},
        {"plain format", [](QLabel& l) { l.setTextFormat(Qt::PlainText); }},
        {"no wrapping", [](QLabel& l) { l.setWordWrap(false); }},
        {"empty", [](QLabel& l) { l.setText(QString()); }},
    };
    for (const Change& change : changes) {
        change.apply(label);
        change.apply(plain);
        for (const int width : widths)
            EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << change.what << " at " << width;
    }
}
