/*
 * Runs the on-disk picture cache in temporary folders and checks that it returns what was kept,
 * treats damaged or foreign files as absent, keeps its folder private and drops old entries when
 * full. The cache is one state for the whole process: CacheFolder points it at a fresh folder and
 * turns it off at the end. Tests write through kept(), which waits for pending writes, so a read
 * or a look at the file straight after sees the result.
 */
#include "main/common/PixelCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

using namespace pemblo;

namespace {

// A picture whose every pixel differs from its neighbours, so a shifted or damaged copy shows.
QImage pattern(int w, int h, QImage::Format format, double ratio, int seed = 0) {
    // The format must have 32 bits a pixel, because the rows are written as QRgb.
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = format == QImage::Format_RGB32 ? 255 : (x * 37 + y * 11 + seed) % 256;
            // No channel exceeds its alpha, as premultiplied formats require. With alpha 0 the
            // remainder is by 1, which leaves every channel 0 instead of dividing by zero.
            const auto c = [&](int k) { return (x * k + y * (k + 3) + seed) % (a + 1); };
            line[x] = qRgba(c(5), c(7), c(13), a);
        }
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

// Turns the cache on in a folder of its own for one test, and off again after.
class CacheFolder {
public:
    // The cache has to create this nested folder itself; only the temporary directory above it
    // exists yet.
    explicit CacheFolder(qint64 capacity = PixelCache::standardCapacity) { PixelCache::use(folder(), capacity); }
    // Runs before dir_ is destroyed, so the cache is already off when its folder is deleted.
    ~CacheFolder() { PixelCache::use(QString()); }
    QString folder() const { return dir_.filePath(QStringLiteral("cache/pemblo")); }
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

void kept(const QByteArray& key, const QImage& image, const QByteArray& extra = {}) {
    PixelCache::keep(key, image, extra);
    PixelCache::waitForWrites();
}

// The ratio is compared by itself because QImage's equality does not cover it. The null check
// comes first and ends the helper, not the test that called it.
void expectSame(const QImage& read, const QImage& drawn) {
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.format(), drawn.format());
    EXPECT_EQ(read.devicePixelRatio(), drawn.devicePixelRatio());
    EXPECT_TRUE(read == drawn);
}

}  // namespace

TEST(PixelCache, ReadsBackThePixelsFormatRatioAndExtraItKept) {
    const CacheFolder cache;
    struct Row {
        const char* key;
        QImage image;
        QByteArray extra;
    };
    // Sizes and extras are uneven on purpose: odd widths, an extra of 1001 bytes that is no
    // multiple of four, and a part cut out of a larger picture.
    const Row rows[] = {
        {"opaque at 1", pattern(37, 21, QImage::Format_RGB32, 1), {}},
        {"premultiplied at 2",
         pattern(64, 30, QImage::Format_RGB32, 2).convertToFormat(QImage::Format_ARGB32_Premultiplied),
         QByteArrayLiteral("delays 83 84")},
        {"straight alpha, odd width", pattern(3, 5, QImage::Format_ARGB32, 1.5), QByteArray(1001, 'x')},
        {"a copy of part of a picture", pattern(50, 40, QImage::Format_ARGB32_Premultiplied, 2).copy(7, 3, 31, 17), {}},
    };
    // Everything is kept before anything is read, so entries that overwrote one another would
    // show.
    for (const Row& r : rows) kept(r.key, r.image, r.extra);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        // Starts with other content to prove that read() replaces it, also with nothing when the
        // entry was kept without an extra.
        QByteArray extra("stale");
        expectSame(PixelCache::read(r.key, &extra), r.image);
        EXPECT_EQ(extra, r.extra);
    }
    // A picture read is the caller's own: drawing on it leaves what is kept as it was.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        QImage read = PixelCache::read(r.key);
        read.fill(Qt::red);
        expectSame(PixelCache::read(r.key), r.image);
    }
    // The folder is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(cache.folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing under a key that was never kept, nor in another format than 32 bits a pixel.
    EXPECT_TRUE(PixelCache::read("never kept").isNull());
    // Keeping an unsupported format is no error: the call returns and the key simply stays absent.
    kept("eight bits", QImage(8, 8, QImage::Format_Grayscale8));
    EXPECT_TRUE(PixelCache::read("eight bits").isNull());
}

TEST(PixelCache, ADamagedOrForeignEntryReadsAsAbsentAndIsWrittenAgain) {
    const CacheFolder cache;
    const QImage drawn = pattern(40, 24, QImage::Format_ARGB32_Premultiplied, 2);
    // Same size, format and ratio as the first picture and only other pixels, so nothing but the
    // key can tell the two entries apart.
    const QImage other = pattern(40, 24, QImage::Format_ARGB32_Premultiplied, 2, 9);
    const QByteArray key = "the entry";
    const QString file = PixelCache::fileOf(key);
    // Flips two bits of the byte at this offset, so the value always changes whatever it was.
    // Reading the byte moves the position on, hence the second seek.
    const auto change = [&](qint64 at) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(at);
        char byte = 0;
        f.getChar(&byte);
        f.seek(at);
        f.putChar(static_cast<char>(byte ^ 0x21));
    };
    struct Row {
        const char* damage;
        std::function<void()> apply;
    };
    // The offsets count from an 80-byte header followed by rows of 40 * 4 = 160 bytes. The changed
    // pixel byte is at 80 + 1600 + 5 = 1685: row 10, second pixel, second byte. Growing the file
    // by 4 leaves all the original bytes intact, so only its length gives it away.
    const Row rows[] = {
        {"cut short", [&] { QFile::resize(file, QFileInfo(file).size() - 1); }},
        {"cut to its header", [&] { QFile::resize(file, 80); }},
        {"longer", [&] { QFile::resize(file, QFileInfo(file).size() + 4); }},
        {"a pixel changed", [&] { change(80 + 40 * 4 * 10 + 5); }},
        {"the magic changed", [&] { change(0); }},
        {"the size changed", [&] { change(16); }},
        {"another key's entry under its name",
         [&] {
             kept("another key", other);
             // QFile::copy does not overwrite, so the old file has to go first.
             QFile::remove(file);
             QFile::copy(PixelCache::fileOf("another key"), file);
         }},
        {"a link to a whole copy",
         [&] {
             // The bytes behind the link are whole and belong to the right key, so being a link is
             // the only reason left to refuse the entry.
             QFile::copy(file, file + QStringLiteral(".copy"));
             QFile::remove(file);
             QFile::link(file + QStringLiteral(".copy"), file);
         }},
    };
    // Each round begins with a good entry that reads back, so the failed read after it is due to
    // this row's damage alone.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.damage);
        kept(key, drawn);
        expectSame(PixelCache::read(key), drawn);
        r.apply();
        EXPECT_TRUE(PixelCache::read(key).isNull());
        // What the caller then draws again takes the entry's place.
        kept(key, drawn);
        expectSame(PixelCache::read(key), drawn);
        // The new entry must replace the link itself, not be written through it.
        EXPECT_FALSE(QFileInfo(file).isSymLink());
        QFile::remove(file + QStringLiteral(".copy"));
    }
}

TEST(PixelCache, UsesOnlyAFolderOfItsOwnAndNeverALink) {
    const QImage drawn = pattern(16, 16, QImage::Format_RGB32, 1);
    const CacheFolder cache;
    {
        // Ours but open to others: closed to them before anything is kept.
        ASSERT_TRUE(QDir().mkpath(cache.folder()));
        // Sets the mode outright, because what mkpath leaves depends on the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(cache.folder()).constData(), 0755), 0);
        kept("a", drawn);
        expectSame(PixelCache::read("a"), drawn);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(cache.folder()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    {
        // A link in the folder's place: neither written through nor read.
        const QString elsewhere = cache.root() + QStringLiteral("/elsewhere");
        const QString linked = cache.root() + QStringLiteral("/linked");
        // The folder behind the link is ours and gets mode 0700, so its permissions give no reason
        // to refuse it; only the link does.
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
        ASSERT_TRUE(QFile::link(elsewhere, linked));
        PixelCache::use(linked);
        kept("b", drawn);
        EXPECT_TRUE(PixelCache::read("b").isNull());
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
    }
    // Off: nothing kept, nothing read.
    PixelCache::use(QString());
    EXPECT_FALSE(PixelCache::inUse());
    kept("c", drawn);
    EXPECT_TRUE(PixelCache::read("c").isNull());
}

TEST(PixelCache, TheEntriesWrittenLongestAgoGoOnceTheFolderIsFull) {
    const QImage drawn = pattern(64, 64, QImage::Format_RGB32, 1);
    // One entry without an extra takes 80 + 16384 = 16464 bytes. The capacity of two and a half
    // entries is 41160, so two fit (32928) and a third (49392) goes over.
    const qint64 entry = 80 + 64 * 64 * 4;
    const CacheFolder cache(entry * 5 / 2);
    // Sets the modification time far in the past and leaves the access time alone. Entries written
    // in quick succession could otherwise carry the same time, and their order would be undecided.
    const auto age = [](const QByteArray& key, int seconds) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000 + seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(PixelCache::fileOf(key)).constData(), times, 0), 0);
    };
    kept("oldest", drawn);
    age("oldest", 1);
    kept("older", drawn);
    age("older", 2);
    // Keeps its real time, later than both set ones. Dropping one entry is enough to fit again, so
    // "older" has to survive.
    kept("newest", drawn);
    EXPECT_TRUE(PixelCache::read("oldest").isNull());
    expectSame(PixelCache::read("older"), drawn);
    expectSame(PixelCache::read("newest"), drawn);
}
