#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QSvgRenderer>

#include <gtest/gtest.h>

// The launcher entry names our executable and an icon that renders.
TEST(DesktopEntry, StartsPembloWithItsIcon) {
    const QString dir = QStringLiteral(PEMBLO_SOURCE_DIR "/resources/desktop/");
    QSettings entry(dir + "pemblo.desktop", QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value("Type").toString(), QStringLiteral("Application"));
    EXPECT_EQ(entry.value("Name").toString(), QStringLiteral("Pemblo"));
    EXPECT_EQ(entry.value("Exec").toString(), QStringLiteral("pemblo"));
    EXPECT_EQ(entry.value("Icon").toString(), QStringLiteral("pemblo"));
    // The class our windows carry (WM_CLASS "pemblo", "Pemblo"), so they group under the entry.
    EXPECT_EQ(entry.value("StartupWMClass").toString(), QStringLiteral("Pemblo"));

    QSvgRenderer icon(dir + "pemblo.svg");
    ASSERT_TRUE(icon.isValid());
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    icon.render(&p);
    p.end();
    EXPECT_EQ(qAlpha(img.pixel(32, 32)), 255);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
}
