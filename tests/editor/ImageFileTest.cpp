/*
 * Checks that reading an image file gives back upright pixels or nothing, and that a label is cut
 * from a path. The helpers build their data in memory: Qt encodes noise images, and the JPEG and
 * PNG bytes are then patched to carry a rotation or a false size. The first test writes such bytes
 * into a temporary folder and reads them back from there, while the label test works on strings
 * alone.
 */
#include "main/editor/ImageFile.h"
#include "tests/QtPrinters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <random>

using namespace pemblo;

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The generator starts from a fixed seed, so a given size yields the same pixels in each run and a
// failure can be repeated.
QImage noise(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 random(3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, static_cast<QRgb>(random()) | 0xFF000000u);
    return image;
}

// A JPEG whose EXIF orientation says "turn 90 degrees clockwise to show".
QByteArray rotatedJpeg(const QImage& image) {
    QByteArray jpeg = encoded(image, "JPEG");
    const QByteArray app1 = QByteArray::fromHex(
        "FFE10022"          // APP1, 34 bytes
        "457869660000"      // "Exif\0\0"
        "4D4D002A00000008"  // big-endian TIFF header, first IFD at 8
        "0001"
        "0112000300000001"
        "00060000"
        "00000000");  // one entry: Orientation = 6
    // The segment goes right behind the two-byte start marker. Its length of 34 is made up of 2
    // bytes for the length itself, 6 for the Exif tag, 8 for the header, 2 for the entry count, 12
    // for the entry and 4 for the next offset.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

quint32 crc32(const QByteArray& data) {
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data) {
        c ^= static_cast<quint8>(byte);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

// A PNG whose header claims another size; the pixel data stays that of a tiny image.
QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray png = encoded(noise(2, 2), "PNG");
    uchar* ihdr = reinterpret_cast<uchar*>(png.data()) + 12;  // after the signature and the length
    qToBigEndian(width, ihdr + 4);
    qToBigEndian(height, ihdr + 8);
    // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, and is stored
    // right behind them. It has to be computed after both sizes are written, or the file could be
    // refused for its checksum instead of its size.
    qToBigEndian(crc32(png.mid(12, 17)), ihdr + 17);
    return png;
}

}  // namespace

TEST(ImageFile, ReadsWhatQtDecodesUprightAndRefusesTheRest) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(QDir(dir.path()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QImage wide = noise(40, 20);

    const auto tiny = ImageFile::read(write("one.png", encoded(noise(1, 1), "PNG")));
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->size(), QSize(1, 1));

    const auto photo = ImageFile::read(write("photo.jpg", rotatedJpeg(wide)));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->size(), QSize(20, 40));

    const auto bmp = ImageFile::read(write("picture.bmp", encoded(wide, "BMP")));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->convertToFormat(QImage::Format_RGB32), wide);

    // A long screenshot is larger than the reader's default allocation limit of 128 MB.
    QImage longShot(1920, 20000, QImage::Format_RGB32);
    // Decoded at 4 bytes a pixel this is 1920 x 20000 x 4 = 153,600,000 bytes.
    longShot.fill(QColor(240, 240, 236));
    const auto opened = ImageFile::read(write("long.png", encoded(longShot, "PNG")));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), QSize(1920, 20000));

    const QByteArray png = encoded(noise(200, 200), "PNG");
    EXPECT_FALSE(ImageFile::read(write("cut.png", png.left(png.size() / 2))));
    EXPECT_FALSE(ImageFile::read(write("huge.png", pngClaiming(20000, 20000))));
    EXPECT_FALSE(ImageFile::read(write("notes.png", "not an image at all")));
    EXPECT_FALSE(ImageFile::read(write("empty.png", {})));
    EXPECT_FALSE(ImageFile::read(dir.path()));
    EXPECT_FALSE(ImageFile::read(QDir(dir.path()).filePath("missing.png")));
}

TEST(ImageFile, LabelIsTheNameWithoutItsLastExtension) {
    EXPECT_EQ(ImageFile::label("/a/b/Holiday photo.JPG"), "Holiday photo");
    EXPECT_EQ(ImageFile::label("/a/archive.tar.png"), "archive.tar");
    EXPECT_EQ(ImageFile::label("/a/.hidden"), ".hidden");
    EXPECT_EQ(ImageFile::label("/a/plain"), "plain");
}
