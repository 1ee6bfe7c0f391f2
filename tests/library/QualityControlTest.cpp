/*
 * Drives the quality picker as a user would, with clicks and keys, and checks the level, texts and
 * glass style it shows. Opening the control creates a list whose focus moves separately from the
 * chosen value; a choice there calls the write callback, updates the level and closes the list.
 * Disabling the control also closes it. The row style is painted into an image and judged by its
 * pixels.
 */
#include "main/library/QualityControl.h"
#include "main/library/ScreenshotExportPreset.h"
#include "main/library/VideoQuality.h"
#include "platform/core/Accessibility.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace pemblo;

namespace {

// Keeps the latest value and a log of the writes, so a repeated choice of the same value can still
// be seen. The callback captures this, so a Picker must not move; the control is declared last and
// destroyed first, before the members its callback uses.
struct Picker {
    explicit Picker(ScreenshotExportPreset start) : value(start) {
        control.reset(QualityControl::make<ScreenshotExportPreset>(QString::fromUtf8("截图导出画质"),
                                                                   QStringLiteral("screenshot-quality"), start,
                                                                   [this](ScreenshotExportPreset p) {
                                                                       value = p;
                                                                       writes.push_back(p);
                                                                   }));
        control->resize(260, 35);
        control->show();
    }
    ScreenshotExportPreset value;
    std::vector<ScreenshotExportPreset> writes;
    std::unique_ptr<QualityControl> control;
};

}  // namespace

TEST(QualityControl, ButtonShowsLevelAndLabel) {
    struct Row {
        ScreenshotExportPreset preset;
        std::int64_t level;
        const char* label;
    };
    // The level runs against the order of the options: the first of three lights three bars and
    // the last lights one.
    for (const Row r : {Row{ScreenshotExportPreset::original, 3, "原始像素 · PNG / 100%"},
                        Row{ScreenshotExportPreset::balanced, 2, "均衡 · PNG / 75%"},
                        Row{ScreenshotExportPreset::compact, 1, "体积优先 · JPEG / 50%"}}) {
        Picker p(r.preset);
        EXPECT_EQ(p.control->level(), r.level);
        EXPECT_EQ(p.control->property("accessibilityValue").toString(), QString::fromUtf8(r.label));
        EXPECT_EQ(p.control->accessibleName(), QString::fromUtf8("截图导出画质"));
        EXPECT_EQ(p.control->objectName(), QStringLiteral("screenshot-quality"));
        EXPECT_EQ(p.control->glassStyle().radius, 15);
        EXPECT_EQ(p.control->glassStyle().tone, GlassTone::clear);
    }
    // A value that is none of the options (an older preference) lights every bar.
    QualityControl unknown(QStringLiteral("t"), QStringLiteral("id"), {{"a", "1", "a · 1"}, {"b", "2", "b · 2"}},
                           std::nullopt);
    // With two options, every bar means level 2. No option matches, so the accessibility value is
    // empty and does not name a quality that was not chosen.
    EXPECT_EQ(unknown.level(), 2);
    EXPECT_EQ(unknown.property("accessibilityValue").toString(), QString());
}

TEST(QualityControl, KeyboardInTheListMovesFocusOnlyAndChooses) {
    Picker p(ScreenshotExportPreset::balanced);
    QTest::mouseClick(p.control.get(), Qt::LeftButton);
    ASSERT_TRUE(p.control->expanded());
    EXPECT_EQ(p.control->glassStyle().tone, GlassTone::selected);
    OptionList* list = p.control->list();
    ASSERT_NE(list, nullptr);
    // Rows count from zero, so balanced, the second option, is row 1.
    EXPECT_EQ(list->focused(), 1);
    EXPECT_TRUE(list->row(1)->focusedRow());
    EXPECT_EQ(list->row(0)->width(), 248);
    EXPECT_EQ(list->row(0)->height(), 45);
    struct Step {
        Qt::Key key;
        int focused;
    };
    // Focus stops at both ends and does not wrap. From row 1, Down goes to 2 and a second Down
    // stays there; Up then gives 1, 0 and 0 again. Right and Left leave it where it is, and none
    // of these keys closes the list.
    for (const Step s : {Step{Qt::Key_Down, 2}, Step{Qt::Key_Down, 2}, Step{Qt::Key_Right, 2}, Step{Qt::Key_Up, 1},
                         Step{Qt::Key_Up, 0}, Step{Qt::Key_Up, 0}, Step{Qt::Key_Left, 0}}) {
        QTest::keyClick(list, s.key);
        EXPECT_EQ(list->focused(), s.focused) << s.key;
        EXPECT_TRUE(p.control->expanded());
    }
    EXPECT_TRUE(p.writes.empty());
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(p.control->expanded());
    EXPECT_EQ(p.control->glassStyle().tone, GlassTone::clear);
    EXPECT_TRUE(p.writes.empty());

    // Every opening starts at the current preset; Return chooses the focused row.
    p.control->open();
    // Asks the control for its list again after reopening, since the earlier pointer belongs to
    // the list that was closed.
    EXPECT_EQ(p.control->list()->focused(), 1);
    QTest::keyClick(p.control->list(), Qt::Key_Down);
    QTest::keyClick(p.control->list(), Qt::Key_Return);
    EXPECT_FALSE(p.control->expanded());
    // One Down from row 1 reaches row 2, compact. Return produces the single write so far, as
    // moving the focus and pressing Escape wrote nothing.
    ASSERT_EQ(p.writes.size(), 1u);
    EXPECT_EQ(p.value, ScreenshotExportPreset::compact);
    EXPECT_EQ(p.control->level(), 1);

    // Choosing the current preset again writes it and closes.
    p.control->open();
    p.control->list()->row(2)->click();
    EXPECT_FALSE(p.control->expanded());
    ASSERT_EQ(p.writes.size(), 2u);
    EXPECT_EQ(p.writes.back(), ScreenshotExportPreset::compact);

    // A click on the button while open closes the list.
    p.control->open();
    QTest::mouseClick(p.control.get(), Qt::LeftButton);
    EXPECT_FALSE(p.control->expanded());
}

TEST(QualityControl, DisablingClosesTheListAndTheChevronFollows) {
    // With motion reduced, the chevron takes its final angle at once. Otherwise the exact checks
    // for 180 and 0 could read a value in the middle of the animation.
    Accessibility::overrideReduceMotion(true);
    // No write callback is given, which is enough here because no option is chosen.
    std::unique_ptr<QualityControl> control(QualityControl::make<VideoQuality>(
        QString::fromUtf8("录屏画质"), QStringLiteral("recording-quality"), VideoQuality::balanced, nullptr));
    control->resize(260, 35);
    control->show();
    control->open();
    EXPECT_EQ(control->chevronRotation(), 180);
    control->setEnabled(false);
    EXPECT_FALSE(control->expanded());
    EXPECT_EQ(control->glassStyle().tone, GlassTone::clear);
    EXPECT_EQ(control->chevronRotation(), 0);
    // Disabled, it does not open.
    control->open();
    EXPECT_FALSE(control->expanded());
    EXPECT_DOUBLE_EQ(control->faceOpacity(), 0.49);
    // The override is shared by the whole process, so it is removed for the tests that follow.
    Accessibility::overrideReduceMotion(std::nullopt);
}

TEST(QualityRowStyle, BackgroundByState) {
    // The fill at the row's centre for each state: green when selected (whatever else), white
    // while hovered or pressed, none otherwise; the focus outline only at the edge.
    struct Row {
        bool selected, focused, hovered, pressed;
        int fill;  // 0 none, 1 green, 2 white
    };
    const Row rows[] = {{false, false, false, false, 0}, {true, false, true, false, 1},  {false, false, true, false, 2},
                        {false, false, false, true, 2},  {false, true, false, false, 0}, {true, true, false, true, 1}};
    for (const Row& r : rows) {
        QImage img(60, 30, QImage::Format_ARGB32_Premultiplied);
        // In mid grey all channels are equal, so a green tint shows as green above red, while a
        // white one lifts them together.
        img.fill(QColor(128, 128, 128));
        QPainter p(&img);
        QualityRowStyle::paint(p, QRectF(0, 0, 60, 30), r.selected, r.focused, r.hovered, r.pressed);
        // Painting has to end before the pixels are read, so that the image holds the finished
        // result.
        p.end();
        const QColor centre = img.pixelColor(30, 15);
        // An unchanged centre means no fill. Green more than 10 above red means the selected fill,
        // and the margin keeps small rounding differences from counting as green; whatever else
        // changed the pixel counts as white.
        const int fill = centre == QColor(128, 128, 128) ? 0 : centre.green() > centre.red() + 10 ? 1 : 2;
        EXPECT_EQ(fill, r.fill) << r.selected << r.focused << r.hovered << r.pressed;
        const QColor edge = img.pixelColor(30, 0);
        // A fill reaches the top edge too, so the edge changes for a filled or a focused row. The
        // row that is focused and nothing else shows the outline alone: its edge changes while its
        // centre stays grey.
        EXPECT_EQ(edge != QColor(128, 128, 128), r.fill != 0 || r.focused);
    }
}
