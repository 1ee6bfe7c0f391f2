#pragma once
// Pictures the windows work out from fixed inputs (backdrops, shadows, decoded artwork), kept
// on disk once made, so that a later start reads their pixels instead of drawing or decoding
// them again. An entry is the raw 32-bit pixels behind a short header; a read maps the file
// and the picture shows its pages as they are (no decoding, no copy), unmapped with the last
// image that uses them. Its key is what the caller says the pixels depend on (what drew them,
// size, pixel ratio, tone, the artwork's bytes), joined here to the identity of the code that
// draws (the build ids of the executable and of Qt's painting library), so a new build or
// another Qt never reads pixels an older one drew.
//
// The folder is the user's own (mode 0700, never a link), entries are written whole to a
// temporary file and renamed, and every read checks magic, key, size, length and a checksum
// of the pixels: anything else reads as absent, and the caller draws the picture and keeps it
// again. The folder is held to a size; the entries written longest ago go first.
//
// Off until the application turns it on, so tests and benchmarks compute everything unless
// they ask for it.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace pemblo {

class PixelCache {
public:
    static constexpr qint64 standardCapacity = 64LL * 1024 * 1024;

    // Keeps entries in `folder` (made, mode 0700, when the first entry is written) up to
    // `capacity` bytes; an empty folder turns keeping off. Waits for writes under way.
    static void use(const QString& folder, qint64 capacity = standardCapacity);
    static bool inUse();

    // The picture kept under `key`, with what was kept beside it in `extra`; a null image when
    // keeping is off or no whole, matching entry is there.
    static QImage read(const QByteArray& key, QByteArray* extra = nullptr);
    // Keeps `image` (32 bits a pixel: RGB32, ARGB32 or its premultiplied form, pixel ratio
    // included) and `extra` under `key`. Written on the work pool: from the main thread once
    // the task under way (a window's paint) has ended, so the paint never waits for the disk.
    static void keep(const QByteArray& key, const QImage& image, const QByteArray& extra = {});
    // Until everything handed to keep() so far is written.
    static void waitForWrites();

    // The file an entry of `key` is kept in, for tests.
    static QString fileOf(const QByteArray& key);
};

}  // namespace pemblo
