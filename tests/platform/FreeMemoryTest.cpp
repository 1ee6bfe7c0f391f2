#include "platform/core/FreeMemory.h"
#include "platform/core/LocalDate.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDBusSignature>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLibrary>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>

using namespace pemblo;

namespace {

// Resident kilobytes of this process's mappings whose line in smaps (address, permissions,
// offset, device, inode, path) `counts`.
template <typename Counts>
long residentKilobytes(Counts counts) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return -1;
    long total = 0;
    bool counted = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty()) continue;
        if (fields[0].contains('-') && !fields[0].endsWith(':')) {
            counted = counts(fields);
        } else if (counted && fields[0] == "Rss:" && fields.size() >= 2) {
            total += fields[1].toLong();
        }
    }
    return total;
}

// Of the font files this process has mapped.
long residentFontKilobytes() {
    return residentKilobytes([](const QList<QByteArray>& fields) {
        const QByteArray path = fields.size() >= 6 ? fields[5].toLower() : QByteArray();
        return path.endsWith(".ttf") || path.endsWith(".ttc") || path.endsWith(".otf");
    });
}

QPainterPath outline(const QString& text, int pixelSize, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    QPainterPath path;
    path.addText(0, 40, f, text);
    return path;
}

// Of the mappings that are read-only copies of files.
long residentReadOnlyFileKilobytes() {
    return residentKilobytes([](const QList<QByteArray>& fields) {
        return fields.size() >= 6 && fields[5].startsWith('/') && fields[1] == "r--p";
    });
}

// Of the code of the loaded libraries whose file names begin with `name`.
long residentCodeKilobytes(const QByteArray& name) {
    return residentKilobytes([&](const QList<QByteArray>& fields) {
        return fields.size() >= 6 && fields[1] == "r-xp" &&
               fields[5].mid(fields[5].lastIndexOf('/') + 1).startsWith(name);
    });
}

QImage decoded(const QByteArray& encoded) {
    QBuffer buffer;
    buffer.setData(encoded);
    return QImageReader(&buffer).read();
}

// The text as the raster engine draws it, antialiased from the glyph cache.
QImage drawn(const QString& text, const QFont& font) {
    QImage image(360, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, 360, 48), Qt::AlignCenter, text);
    return image;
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

TEST(FreeMemory, FontEnginesGoAndTextDrawsTheSameAfter) {
    const QString text = QStringLiteral("屏幕采集 Pemblo 2026");
    // Fonts made before the engines go, one of them also measured: they load their engines
    // again on their next use.
    QFont regular;
    regular.setPixelSize(22);
    QFont bold = regular;
    bold.setWeight(QFont::DemiBold);
    const QImage regularBefore = drawn(text, regular);
    const QImage boldBefore = drawn(text, bold);
    const int width = QFontMetrics(bold).horizontalAdvance(text);
    ASSERT_GT(width, 0);
    const std::size_t inUse = mallinfo2().uordblks;

    releaseFontEngines();
    // The faces, shaping tables and glyph caches of both fonts: well over a few hundred kB
    // (a sanitizer's allocator reports no heap to tell it by).
    if (inUse > 0) {
        EXPECT_LT(mallinfo2().uordblks + 256 * 1024, inUse);
    }

    EXPECT_EQ(drawn(text, regular), regularBefore);
    EXPECT_EQ(drawn(text, bold), boldBefore);
    EXPECT_EQ(QFontMetrics(bold).horizontalAdvance(text), width);
    // Fonts made afterwards too.
    QFont later;
    later.setPixelSize(22);
    EXPECT_EQ(drawn(text, later), regularBefore);
}

TEST(FreeMemory, LoaderTablesGoAndTheLibrariesStillWork) {
    QFont font;
    font.setPixelSize(22);
    const QImage text = drawn(QStringLiteral("屏幕采集 Pemblo 2026"), font);
    const long before = residentReadOnlyFileKilobytes();
    ASSERT_GT(before, 0);
    releaseLoaderTables();
    // Qt's own tables alone are some hundred kilobytes.
    EXPECT_LT(residentReadOnlyFileKilobytes() + 100, before);
    // Nothing the libraries use after their load has gone.
    EXPECT_EQ(drawn(QStringLiteral("屏幕采集 Pemblo 2026"), font), text);
    // A library loaded afterwards is bound against those whose tables went.
    QLibrary xml(QStringLiteral("Qt6Xml"), 6);
    if (!xml.load()) GTEST_SKIP() << "no Qt XML library to load";
    EXPECT_NE(xml.resolve("_ZN12QDomDocumentC1Ev"), nullptr);
    releaseLoaderTables();
}

TEST(FreeMemory, LibraryCodeGoesAndTheLibrariesStillWork) {
    QImage picture(96, 64, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgba(x * 2, y * 3, (x ^ y) & 0xff, 128 + y));
    const QByteArray others("libQt6Core");
    struct Case {
        QByteArray format, library;
    };
    for (const Case& c : {Case{"png", "libpng16"}, Case{"webp", "libwebp.so"}}) {
        SCOPED_TRACE(c.format.toStdString());
        if (!QImageWriter::supportedImageFormats().contains(c.format)) continue;
        QByteArray encoded;
        QBuffer buffer(&encoded);
        QImageWriter writer(&buffer, c.format);
        writer.setQuality(100);
        ASSERT_TRUE(writer.write(picture));
        const QImage before = decoded(encoded);
        ASSERT_FALSE(before.isNull());
        ASSERT_GT(residentCodeKilobytes(c.library), 0);
        const long othersBefore = residentCodeKilobytes(others);

        releaseLibraryCode({c.library.constData(), "libqwebp"});
        EXPECT_EQ(residentCodeKilobytes(c.library), 0);
        // Libraries not named keep theirs.
        EXPECT_GT(residentCodeKilobytes(others), othersBefore / 2);

        // Read again from the files: the same picture, and the code is back.
        EXPECT_EQ(decoded(encoded), before);
        EXPECT_GT(residentCodeKilobytes(c.library), 0);
    }
}

TEST(FreeMemory, DatesAreWrittenTheSameAfterIcuCodeHasGone) {
    const QDateTime date(QDate(2026, 12, 31), QTime(16, 5), QTimeZone("Asia/Shanghai"));
    const QList<QLocale> locales{QLocale(QLocale::Chinese, QLocale::China),
                                 QLocale(QLocale::English, QLocale::UnitedStates)};
    QStringList before;
    for (const QLocale& locale : locales) before += LocalDate::format(date, QStringLiteral("MMMdjmm"), locale);
    ASSERT_FALSE(before.front().isEmpty());
    ASSERT_GT(residentCodeKilobytes("libicui18n"), 0);

    releaseLibraryCode({"libicui18n.so", "libicuuc.so", "libicudata.so"});
    EXPECT_EQ(residentCodeKilobytes("libicui18n"), 0);
    EXPECT_EQ(residentCodeKilobytes("libicuuc"), 0);

    QStringList after;
    for (const QLocale& locale : locales) after += LocalDate::format(date, QStringLiteral("MMMdjmm"), locale);
    EXPECT_EQ(after, before);
}

TEST(FreeMemory, LibrariesLetGoOfAtRestStillWork) {
    struct Case {
        const char* what;
        std::function<QByteArray()> use;
        QList<QByteArray> libraries;
    };
    const QByteArray text = QByteArrayLiteral("屏幕采集 Pemblo 2026").repeated(64);
    const QList<Case> cases{
        {"hashing", [&] { return QCryptographicHash::hash(text, QCryptographicHash::Blake2b_256).toHex(); }, {"libb2"}},
        {"session bus signatures",
         [] {
             return QDBusSignature(QStringLiteral("a{sv}")).signature().toLatin1() + ' ' +
                    QByteArray::number(QDBusSignature(QStringLiteral("(ii")).signature().isEmpty());
         },
         {"libQt6DBus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = c.use();
        ASSERT_FALSE(before.isEmpty());
        for (const QByteArray& library : c.libraries) ASSERT_GT(residentCodeKilobytes(library), 0) << library.data();

        returnMemoryAtRest(true);
        for (const QByteArray& library : c.libraries) EXPECT_EQ(residentCodeKilobytes(library), 0) << library.data();

        EXPECT_EQ(c.use(), before);
    }
}
