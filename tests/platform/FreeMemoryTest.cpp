#include "platform/core/FreeMemory.h"

#include <QFile>
#include <QFont>
#include <QPainterPath>

#include <gtest/gtest.h>

using namespace pemblo;

namespace {

// Resident kilobytes of the font files this process has mapped.
long residentFontKilobytes() {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return -1;
    long total = 0;
    bool font = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty()) continue;
        if (fields[0].contains('-') && !fields[0].endsWith(':')) {
            const QByteArray path = fields.size() >= 6 ? fields[5].toLower() : QByteArray();
            font = path.endsWith(".ttf") || path.endsWith(".ttc") || path.endsWith(".otf");
        } else if (font && fields[0] == "Rss:" && fields.size() >= 2) {
            total += fields[1].toLong();
        }
    }
    return total;
}

QPainterPath outline(const QString& text, int pixelSize, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    QPainterPath path;
    path.addText(0, 40, f, text);
    return path;
}

}  // namespace

TEST(FreeMemory, FontPagesGoAndTheFontsStillDraw) {
    const QString text = QStringLiteral("屏幕采集 Pemblo 2026");
    const QPainterPath regular = outline(text, 31, QFont::Normal);
    const QPainterPath bold = outline(text, 16, QFont::DemiBold);
    ASSERT_FALSE(regular.isEmpty());
    if (residentFontKilobytes() <= 0) GTEST_SKIP() << "no font file mapped";

    releaseFontPages();
    EXPECT_EQ(residentFontKilobytes(), 0);

    // The glyphs are read from the files again, the same as before.
    EXPECT_TRUE(outline(text, 31, QFont::Normal) == regular);
    EXPECT_TRUE(outline(text, 16, QFont::DemiBold) == bold);
    EXPECT_GT(residentFontKilobytes(), 0);
}
