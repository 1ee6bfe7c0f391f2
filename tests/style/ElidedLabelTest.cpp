/*
 * Puts the label in a row with no margins behind a stretch and resizes the row below and above the
 * label's size hint, comparing the displayed text with the kept full text each time.
 */
#include "main/style/ElidedLabel.h"

#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace pemblo;

TEST(ElidedLabel, ShowsTheWholeTextWhenItFitsAndElidesToTheWidthItIsGiven) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* label = new ElidedLabel(Qt::ElideMiddle);
    layout->addWidget(label);
    const QString text = QStringLiteral("完成后可直接拖动标记或控制点");
    label->setFullText(text);
    const int whole = label->sizeHint().width();

    // Created narrow, then given room: the text is whole again (not elided once for good).
    for (const int width : {60, whole + 400, whole / 2, whole + 1}) {
        row.resize(width, 30);
        row.show();
        // The layout runs at once and pending events are handled, so the label has its new width
        // before its text is read.
        layout->activate();
        QCoreApplication::processEvents();
        if (width >= whole) {
            EXPECT_EQ(label->text(), text) << width;
        } else {
            EXPECT_NE(label->text(), text) << width;
            EXPECT_TRUE(label->text().contains(QChar(0x2026))) << width;
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << width;
        }
    }
    EXPECT_EQ(label->fullText(), text);
}
