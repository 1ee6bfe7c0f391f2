/*
 * Checks the colour panel: converting between RGB, hex text and hue, saturation and brightness,
 * and the rules that keep its text field, spectrum, sliders and buttons in step. The static
 * conversions are tested on bare numbers first. The other tests build a live panel whose two
 * callbacks record what was applied or sampled, then drive it through its methods, key events and
 * the accessibility interface. State carries on from step to step within a test, so the order of
 * its blocks matters.
 */
#include "main/editor/MarkColorControls.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace pemblo;

namespace {

// Holds a shown panel and the last values its callbacks reported; an empty optional means the
// callback has not run since the start or the last reset. The callbacks capture this object's
// address, so it must stay where it was built. The panel is the last member and is therefore
// destroyed first, while the optionals it writes to still exist.
struct Panel {
    explicit Panel(std::uint32_t rgb, double opacity = 1) {
        controls = std::make_unique<MarkColorControls>(
            rgb, opacity, palette::deskAccent, palette::deskInk, QStringLiteral("Saturation"),
            QStringLiteral("Opacity"), QStringLiteral("Sample"), QStringLiteral("Apply"),
            [this](std::uint32_t c, double o) {
                applied = std::pair{c, o};
            },
            [this](double o) { sampled = o; });
        controls->setFixedWidth(234);
        controls->show();
    }
    std::optional<std::pair<std::uint32_t, double>> applied;
    std::optional<double> sampled;
    std::unique_ptr<MarkColorControls> controls;
};

}  // namespace

TEST(MarkColorControls, ComponentsAndHexText) {
    struct Row {
        std::uint32_t rgb;
        double hue, saturation, brightness;
    };
    // Hue is a fraction of the full circle, so green is 1/3 and magenta 5/6. Greys, black and
    // white have no hue of their own and report 0, and the brightness of 0x808080 is 128 / 255.
    for (const Row r : {Row{0xFF0000, 0, 1, 1}, Row{0x00FF00, 1.0 / 3, 1, 1}, Row{0x0000FF, 2.0 / 3, 1, 1},
                        Row{0xFF00FF, 5.0 / 6, 1, 1}, Row{0x808080, 0, 0, 128.0 / 255}, Row{0x000000, 0, 0, 0},
                        Row{0xFFFFFF, 0, 0, 1}}) {
        const auto c = MarkColorControls::components(r.rgb);
        EXPECT_NEAR(c.hue, r.hue, 1e-12) << std::hex << r.rgb;
        EXPECT_NEAR(c.saturation, r.saturation, 1e-12) << std::hex << r.rgb;
        EXPECT_NEAR(c.brightness, r.brightness, 1e-12) << std::hex << r.rgb;
        EXPECT_LT(c.hue, 1.0);
        // Every 24-bit colour comes back from its components.
        EXPECT_EQ(MarkColorControls::hexText(c), QStringLiteral("#%1").arg(r.rgb, 6, 16, QLatin1Char('0')).toUpper());
    }
    for (std::uint32_t rgb : {0x123456u, 0xF74557u, 0xFFBA2Bu, 0x3B85FFu, 0x2EBF73u, 0x010203u, 0xFEFDFCu})
        EXPECT_EQ(MarkColorControls::hexText(MarkColorControls::components(rgb)),
                  QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper());
    // The largest hue the panel uses is just below a full turn. The blue channel is then about
    // 0.000006 x 255, which rounds to 0, so the text is pure red.
    EXPECT_EQ(MarkColorControls::hexText({0.999999, 1, 1}), QStringLiteral("#FF0000"));
}

TEST(MarkColorControls, HexParsing) {
    struct Row {
        const char* text;
        std::optional<std::uint32_t> rgb;
    };
    // Outer blanks and one leading # are dropped, and exactly six hex digits must remain. The last
    // two rows are six characters long and could pass as numbers with a sign or a prefix, but
    // their + and x are not hex digits.
    for (const Row r : {Row{"#1a2B3c", 0x1A2B3C}, Row{"  #1a2B3c \n", 0x1A2B3C}, Row{"1A2B3C", 0x1A2B3C},
                        Row{"##1A2B3C", std::nullopt}, Row{"#1A2B3", std::nullopt}, Row{"#1A2B3C4", std::nullopt},
                        Row{"#12 456", std::nullopt}, Row{"#abc", std::nullopt}, Row{"", std::nullopt},
                        Row{"#GG0000", std::nullopt}, Row{"+12345", std::nullopt}, Row{"0x1234", std::nullopt}})
        EXPECT_EQ(MarkColorControls::parseHex(QString::fromUtf8(r.text)), r.rgb) << r.text;
}

TEST(MarkColorControls, OpensWithTheInitialColour) {
    Panel black(0x000000);
    EXPECT_EQ(black.controls->hex(), QStringLiteral("#000000"));
    EXPECT_EQ(black.controls->hexField()->text(), QStringLiteral("#000000"));
    const QSizeF size(234, 112);
    // Black lies at the bottom left corner, (0, 112), and the thumb's centre is held 9 points
    // inside both edges, which gives (9, 103). White is at the top left and gives (9, 9).
    EXPECT_EQ(MarkColorControls::thumbCenter(black.controls->hsb(), size), QPointF(9, 112 - 9));
    Panel white(0xFFFFFF);
    EXPECT_EQ(white.controls->hex(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(MarkColorControls::thumbCenter(white.controls->hsb(), size), QPointF(9, 9));
    EXPECT_FALSE(white.controls->editingHex());
}

TEST(MarkColorControls, TypingKeepsTheTextAndAGreyKeepsTheHue) {
    Panel p(0x3B85FF);
    p.controls->typeHex(QStringLiteral("#0000ff"));
    EXPECT_NEAR(p.controls->hsb().hue, 2.0 / 3, 1e-12);
    p.controls->typeHex(QStringLiteral("808080"));
    // Converted alone, 0x808080 has hue 0. The panel keeps the blue hue of the step before, so
    // that raising the saturation again leads back to blue and not to red.
    EXPECT_NEAR(p.controls->hsb().hue, 2.0 / 3, 1e-12);
    EXPECT_EQ(p.controls->hsb().saturation, 0);
    EXPECT_NEAR(p.controls->hsb().brightness, 128.0 / 255, 1e-12);
    // The text stays as typed, without # and in its own case; rewriting it here would disturb the
    // user in the middle of typing.
    EXPECT_EQ(p.controls->hex(), QStringLiteral("808080"));
    EXPECT_TRUE(p.controls->applyButton()->isEnabled());
    p.controls->pressApply();
    ASSERT_TRUE(p.applied);
    EXPECT_EQ(p.applied->first, 0x808080u);

    // Partial or garbage text disables apply and leaves the colour as it was.
    p.applied.reset();
    for (const char* bad : {"#abc", "zzzzzz", "#12 456"}) {
        p.controls->typeHex(QString::fromUtf8(bad));
        EXPECT_FALSE(p.controls->applyButton()->isEnabled()) << bad;
        EXPECT_NEAR(p.controls->hsb().brightness, 128.0 / 255, 1e-12) << bad;
        // Pressing through the method does not depend on the button being enabled, so the callback
        // has to stay silent here too.
        p.controls->pressApply();
        EXPECT_FALSE(p.applied) << bad;
    }
    p.controls->typeHex(QStringLiteral("#abcdef"));
    EXPECT_TRUE(p.controls->applyButton()->isEnabled());

    // Real typing into the field follows the same rule.
    p.controls->hexField()->setFocus();
    // With all the text selected the first key replaces it, so the field holds just the typed
    // digits. Five of them are no colour yet, and the sixth completes 0x123456.
    p.controls->hexField()->selectAll();
    QTest::keyClicks(p.controls->hexField(), QStringLiteral("12345"));
    EXPECT_EQ(p.controls->hex(), QStringLiteral("12345"));
    EXPECT_FALSE(p.controls->applyButton()->isEnabled());
    QTest::keyClicks(p.controls->hexField(), QStringLiteral("6"));
    EXPECT_TRUE(p.controls->applyButton()->isEnabled());
    EXPECT_EQ(p.controls->rgb(), 0x123456u);
}

TEST(MarkColorControls, SpectrumDragSlidersAndButtons) {
    Panel p(0x3B85FF, 0.5);
    const QSizeF size = p.controls->spectrum()->size();
    ASSERT_EQ(size.height(), 112);
    // Above the spectrum: white; below it: black; the right edge: hue 0.999999.
    p.controls->dragSpectrum(QPointF(size.width() / 3, -20));
    // The spectrum's upper half runs from saturation 0 at the top to 1 in the middle at full
    // brightness, and the lower half darkens to black. Points outside are clamped to the nearest
    // edge. A quarter of the way down therefore gives saturation 0.25 x 2 = 0.5, as checked below.
    EXPECT_EQ(p.controls->hex(), QStringLiteral("#FFFFFF"));
    p.controls->dragSpectrum(QPointF(size.width() / 3, size.height() + 20));
    EXPECT_EQ(p.controls->hex(), QStringLiteral("#000000"));
    p.controls->dragSpectrum(QPointF(size.width(), size.height() / 2));
    EXPECT_EQ(p.controls->hsb().hue, 0.999999);
    EXPECT_EQ(p.controls->hex(), QStringLiteral("#FF0000"));
    p.controls->dragSpectrum(QPointF(-5, size.height() / 4));
    EXPECT_EQ(p.controls->hsb().hue, 0);
    EXPECT_DOUBLE_EQ(p.controls->hsb().saturation, 0.5);
    EXPECT_EQ(p.controls->hsb().brightness, 1);
    // Degenerate sizes stay defined.
    const auto zero = MarkColorControls::spectrumAt(0, 0, QSizeF(0, 0), 0.3);
    // Dividing by a width and height of 0 would give NaN, which equals nothing and would fail both
    // checks.
    EXPECT_EQ(zero.hue, 0);
    EXPECT_EQ(zero.saturation, 0);

    // Dragging while the field is edited takes the focus and overwrites the text.
    p.controls->hexField()->setFocus();
    p.controls->typeHex(QStringLiteral("#12"));
    p.controls->dragSpectrum(QPointF(size.width() / 2, size.height() / 2));
    EXPECT_FALSE(p.controls->editingHex());
    // Half the width is hue 0.5 and half the height is full saturation and brightness, hence cyan.
    // The unfinished text is replaced because the drag has ended the editing.
    EXPECT_EQ(p.controls->hex(), QStringLiteral("#00FFFF"));

    // The saturation slider rewrites the hex, the opacity slider does not.
    p.controls->setSaturation(0);
    EXPECT_EQ(p.controls->hex(), QStringLiteral("#FFFFFF"));
    p.controls->setOpacity(0.25);
    EXPECT_EQ(p.controls->hex(), QStringLiteral("#FFFFFF"));
    // The track is inset by 7 on both sides, so the value is (x - 7) / (width - 14): for 50 of 100
    // that is 43 / 86. At width 10 the span would be -4; taken as 1 it gives (8 - 7) / 1 = 1.
    EXPECT_EQ(MarkColorControls::sliderValue(7, 100), 0);
    EXPECT_EQ(MarkColorControls::sliderValue(93, 100), 1);
    EXPECT_DOUBLE_EQ(MarkColorControls::sliderValue(50, 100), 43.0 / 86);
    EXPECT_EQ(MarkColorControls::sliderValue(8, 10), 1);  // a span below 1 counts as 1

    // Keyboard steps of 0.05, clamped.
    p.controls->setOpacity(0.98);
    // One step would lead to 0.98 + 0.05 = 1.03, and further down to 0.03 - 0.05 = -0.02; both
    // stop at the end of the range.
    QTest::keyClick(p.controls->opacityRow(), Qt::Key_Right);
    EXPECT_EQ(p.controls->opacity(), 1);
    p.controls->setOpacity(0.03);
    QTest::keyClick(p.controls->opacityRow(), Qt::Key_Left);
    EXPECT_EQ(p.controls->opacity(), 0);

    p.controls->setOpacity(0.5);
    EXPECT_EQ(p.controls->opacityRow()->accessibleDescription(), QStringLiteral("50%"));
    // One accessibility element per row: a slider with the caption, the percentage and steps.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(p.controls->opacityRow());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::Slider);
    // The caption and the percentage are not separate children, so a screen reader meets one
    // slider and not three elements.
    EXPECT_EQ(row->childCount(), 0);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Opacity"));
    EXPECT_EQ(row->text(QAccessible::Value), QStringLiteral("50%"));
    ASSERT_NE(row->actionInterface(), nullptr);
    row->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(p.controls->opacity(), 0.55);
    row->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(p.controls->opacity(), 0.5);
    // Stepping saturation also rewrites the hex.
    QAccessibleInterface* saturation = QAccessible::queryAccessibleInterface(p.controls->saturationRow());
    ASSERT_NE(saturation, nullptr);
    saturation->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(p.controls->hsb().saturation, 0.05);
    // Saturation went to 0 and the colour to white, but the hue of 0.5 was kept. Red is now 255 x
    // (1 - 0.05) = 242.25, rounded to F2, while green and blue stay full.
    EXPECT_EQ(p.controls->hex(), QStringLiteral("#F2FFFF"));  // the hue is still cyan
    EXPECT_EQ(p.controls->opacityRow()->accessibleName(), QStringLiteral("Opacity"));
    p.controls->pressSample();
    // Sampling hands over the current opacity alone; the colour is still to be picked.
    EXPECT_EQ(p.sampled, 0.5);
    p.controls->pressApply();
    ASSERT_TRUE(p.applied);
    EXPECT_EQ(p.applied->first, 0xF2FFFFu);
    EXPECT_EQ(p.applied->second, 0.5);
}
