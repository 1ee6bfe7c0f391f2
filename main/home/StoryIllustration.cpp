/*
 * Plays a layered animation from still images: a JSON layout gives places and counts, sheets are
 * cut into frames, and a frame counter decides which of them are shown. Loaded artwork is
 * immutable and shared behind a lock, so a worker thread can prepare it before a widget asks for
 * it. For each frame the counter becomes a Scene of images and target rectangles; comparing two
 * scenes gives the rectangles to repaint, and drawing goes through copies already scaled to device
 * pixels. The widget's timer derives the counter from elapsed time and either schedules a repaint
 * or updates a kept picture. Scenes and scaled copies refer to the artwork's images by address, so
 * the artwork has to outlive them.
 */
#include "main/home/StoryIllustration.h"

#include "main/home/HomeArtwork.h"
#include "platform/core/Accessibility.h"
#include "platform/core/WorkPool.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>

namespace pemblo {

namespace {

// One frame in microseconds: 1,000,000 / 32 = 31,250. It is not computed from framesPerSecond, so
// the two have to change together.
constexpr std::int64_t tickMicroseconds = 31'250;

Error layoutError(const QString& text) { return Error(QStringLiteral("StoryIllustration"), 1, text); }

// Reads [[left, top, right, bottom], columns] and turns the edges into a position and size: [[10,
// 20, 110, 70], 4] becomes a 100 x 50 rectangle at (10, 20) with 4 columns.
std::optional<StoryIllustration::Layout::Tile> decodeTile(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2 || !pair[0].isArray() || !pair[1].isDouble()) return std::nullopt;
    const QJsonArray r = pair[0].toArray();
    const double columns = pair[1].toDouble();
    // The upper bound is tested before the cast at the end, so the number is known to fit an int.
    if (r.size() != 4 || columns != std::floor(columns) || columns <= 0 || columns > 1e6) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (!r[i].isDouble()) return std::nullopt;
        v[i] = r[i].toDouble();
    }
    // Empty and reversed rectangles are refused here, so a tile has a positive width and height.
    if (!(v[0] < v[2]) || !(v[1] < v[3])) return std::nullopt;
    return StoryIllustration::Layout::Tile{QRectF(v[0], v[1], v[2] - v[0], v[3] - v[1]), static_cast<int>(columns)};
}

// Accepts whole numbers up to 1e9 either way, which fit an int. Zero and negative counts pass;
// cutAtlas refuses them later.
std::optional<int> decodeInteger(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (d != std::floor(d) || std::abs(d) > 1e9) return std::nullopt;
    return static_cast<int>(d);
}

// The first image of a file, decoded at once.
QImage readImage(const QString& path) { return HomeArtwork::read(path, QImage::Format_ARGB32_Premultiplied); }

// A smooth bump: 1 at x = 0, 0.5 at x = 0.5 and 0 from x = 1 on. Without the cap at 1 the cosine
// would rise again beyond the width.
double cosSquared(double x) {
    const double c = std::cos(std::min(x, 1.0) * std::numbers::pi / 2);
    return c * c;
}

// Starts with every cell marked clear and unmarks a cell at its first pixel that is not zero. In
// premultiplied format a fully transparent pixel is zero in all four channels, so one comparison
// of the whole word is enough.
void markClearCells(StoryIllustration::Artwork& art) {
    constexpr int cell = StoryIllustration::Artwork::clearCell;
    const QImage& plate = art.plate;
    // Rounded up so that a narrower last cell is counted: a plate 20 pixels wide gives (20 + 7) /
    // 8 = 3 columns, the last covering 4 pixels.
    art.clearColumns = (plate.width() + cell - 1) / cell;
    const int rows = (plate.height() + cell - 1) / cell;
    art.clearCells.assign(static_cast<std::size_t>(art.clearColumns * rows), true);
    for (int y = 0; y < plate.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(plate.constScanLine(y));
        for (int x = 0; x < plate.width(); ++x)
            if (line[x] != 0)
                art.clearCells[static_cast<std::size_t>((y / cell) * art.clearColumns + x / cell)] = false;
    }
}

// Whether the plate stretched over `box` adds nothing to `part`: every plate pixel that a
// smoothly scaled pixel there is mixed from is transparent.
bool plateClearOver(const StoryIllustration::Artwork& art, const QRectF& box, const QRect& part) {
    // Without a table or a box width nothing is known, and the answer "not clear" makes the caller
    // draw the plate.
    if (art.clearColumns <= 0 || box.width() <= 0) return false;
    constexpr int cell = StoryIllustration::Artwork::clearCell;
    // View points per plate pixel. The width alone sets it, and it serves both axes, as in
    // scene().
    const double s = box.width() / art.plate.width();
    // Two plate pixels more all round than the part reaches.
    const QRectF onPlate((part.left() - box.left()) / s - 2, (part.top() - box.top()) / s - 2, part.width() / s + 4,
                         part.height() / s + 4);
    const int rows = static_cast<int>(art.clearCells.size()) / art.clearColumns;
    // The cell range is clamped to the table. A part over plate pixels 30 to 50 is widened to 28
    // to 52 and so looks at cells 3 to 6.
    const int x0 = std::max(0, static_cast<int>(std::floor(onPlate.left() / cell)));
    const int y0 = std::max(0, static_cast<int>(std::floor(onPlate.top() / cell)));
    const int x1 = std::min(art.clearColumns - 1, static_cast<int>(std::floor(onPlate.right() / cell)));
    const int y1 = std::min(rows - 1, static_cast<int>(std::floor(onPlate.bottom() / cell)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (!art.clearCells[static_cast<std::size_t>(y * art.clearColumns + x)]) return false;
    return true;
}

}  // namespace

// Checks in a fixed order and returns at the first failure, so one message describes one fault.
// The layout is filled from the tiles and counts only after everything has been read.
Expected<StoryIllustration::Layout> StoryIllustration::decodeLayout(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) return layoutError(parseError.errorString());
    if (!doc.isObject()) return layoutError(QStringLiteral("The story layout is not an object"));
    const QJsonObject o = doc.object();
    // Checked up front so that an absent key is reported by name; further down it would look like
    // a value of the wrong type.
    for (const char* key : {"rose", "scarf", "scarfFrameCount", "fox", "foxFrameCount", "sparkles"})
        if (!o.contains(QLatin1String(key)))
            return layoutError(QStringLiteral("The story layout has no \"%1\"").arg(QLatin1String(key)));
    Layout layout;
    const auto rose = decodeTile(o[QStringLiteral("rose")]);
    const auto scarf = decodeTile(o[QStringLiteral("scarf")]);
    const auto fox = decodeTile(o[QStringLiteral("fox")]);
    if (!rose || !scarf || !fox) return layoutError(QStringLiteral("Invalid story tile layout"));
    const auto scarfCount = decodeInteger(o[QStringLiteral("scarfFrameCount")]);
    const auto foxCount = decodeInteger(o[QStringLiteral("foxFrameCount")]);
    if (!scarfCount || !foxCount) return layoutError(QStringLiteral("A story frame count is not an integer"));
    if (!o[QStringLiteral("sparkles")].isArray())
        return layoutError(QStringLiteral("The story sparkles are not a list"));
    // One value that is not a number fails the whole layout, but a row's length is not checked
    // here: loadArtwork leaves out rows that do not hold ten numbers.
    for (const QJsonValue row : o[QStringLiteral("sparkles")].toArray()) {
        if (!row.isArray()) return layoutError(QStringLiteral("A story sparkle is not a list"));
        std::vector<double> numbers;
        for (const QJsonValue n : row.toArray()) {
            if (!n.isDouble()) return layoutError(QStringLiteral("A story sparkle holds a value that is not a number"));
            numbers.push_back(n.toDouble());
        }
        layout.sparkles.push_back(std::move(numbers));
    }
    layout.rose = *rose;
    layout.scarf = *scarf;
    layout.fox = *fox;
    layout.scarfFrameCount = *scarfCount;
    layout.foxFrameCount = *foxCount;
    return layout;
}

// Frames lie row by row from the sheet's top left corner. `bounds` gives their size, while its
// position belongs to the plate, not the sheet. With 4 columns of 100 x 50, frame 5 is cut at
// (100, 50).
std::optional<StoryIllustration::Atlas> StoryIllustration::cutAtlas(const QImage& sheet, const QRectF& bounds,
                                                                    int columns, int count) {
    if (count < 1 || columns < 1 || sheet.isNull()) return std::nullopt;
    // Fractions are dropped for cutting, but the atlas keeps the exact bounds, and a frame is
    // later stretched over those.
    const int w = static_cast<int>(bounds.width());
    const int h = static_cast<int>(bounds.height());
    if (w < 1 || h < 1) return std::nullopt;
    Atlas atlas{bounds, {}};
    atlas.frames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QRect cell(w * (i % columns), h * (i / columns), w, h);
        // A cell that overhangs the sheet yields a smaller frame; only a cell with nothing on the
        // sheet fails the atlas.
        const QRect inside = cell.intersected(sheet.rect());
        if (inside.isEmpty()) return std::nullopt;
        // copy() gives each frame its own pixels, so the sheet need not stay in memory.
        atlas.frames.push_back(sheet.copy(inside));
    }
    return atlas;
}

// Reads the layout first, as the cutting depends on it. The reason for a failure is dropped:
// callers learn only that there is no artwork.
std::optional<StoryIllustration::Artwork> StoryIllustration::loadArtwork(const QString& folder) {
    QFile file(folder + QStringLiteral("/layout.json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto layout = decodeLayout(file.readAll());
    if (!layout) return std::nullopt;
    Artwork art;
    art.plate = readImage(folder + QStringLiteral("/plate.png"));
    const QImage stars = readImage(folder + QStringLiteral("/stars.png"));
    const QImage roseSheet = readImage(folder + QStringLiteral("/rose.webp"));
    if (art.plate.isNull() || stars.isNull() || roseSheet.isNull()) return std::nullopt;
    // The rose's count comes from the code, not the layout, because roseFrame() returns indexes up
    // to 68 and scene() uses them without a range check.
    auto rose = cutAtlas(roseSheet, layout->rose.bounds, layout->rose.columns, roseFrameCount);
    if (!rose || rose->frames.size() != roseFrameCount) return std::nullopt;
    // These two sheets need no null check of their own: cutAtlas returns nothing for a null sheet.
    auto scarf = cutAtlas(readImage(folder + QStringLiteral("/scarf.webp")), layout->scarf.bounds,
                          layout->scarf.columns, layout->scarfFrameCount);
    auto fox = cutAtlas(readImage(folder + QStringLiteral("/foxeye.webp")), layout->fox.bounds, layout->fox.columns,
                        layout->foxFrameCount);
    if (!scarf || !fox) return std::nullopt;
    markClearCells(art);
    art.rose = std::move(*rose);
    art.scarf = std::move(*scarf);
    art.fox = std::move(*fox);
    for (const std::vector<double>& row : layout->sparkles) {
        // A row holds x, y, width and height on the star sheet, the centre x and y on the plate,
        // then major, majorWidth, minor and minorWidth.
        if (row.size() != 10) continue;
        const QRectF source(row[0], row[1], row[2], row[3]);
        // The sum is finite only if all four numbers are, which has to be known before they are
        // converted to whole pixels.
        if (!source.isValid() || !std::isfinite(row[0] + row[1] + row[2] + row[3])) continue;
        const QRect cut = source.toAlignedRect().intersected(stars.rect());
        if (cut.isEmpty()) continue;
        Sparkle star{stars.copy(cut), QPointF(row[4], row[5]), row[6], row[7], row[8], row[9], {}};
        // Worked out once: each frame would ask for every sparkle's pulse two or three times.
        star.cycle.reserve(256);
        // pulse() does not read `cycle`, so the table can be filled from the sparkle it belongs
        // to. Index n has to stay the pulse of frame n modulo 256, as pulseAt relies on it.
        for (int n = 0; n < 256; ++n) star.cycle.push_back(pulse(star, n));
        art.stars.push_back(std::move(star));
    }
    return art;
}

namespace {

// The built-in artwork while anything holds it, and what a read-ahead loaded for the next
// illustration.
struct KeptArtwork {
    // Guards all the members below. It is held during a load too, so a second caller waits for the
    // first one's result and does not decode again.
    std::mutex lock;
    std::weak_ptr<const StoryIllustration::Artwork> kept;
    std::shared_ptr<const StoryIllustration::Artwork> ahead;
    // Set at the first failed load and not reset, so a missing folder is not read again on every
    // request.
    bool unavailable = false;
    bool readAheadAsked = false;  // and no illustration has asked since

    // Called with the lock held.
    std::shared_ptr<const StoryIllustration::Artwork> get() {
        // While someone still holds the artwork, the same copy is shared; once the last holder
        // lets go, the weak pointer is empty and the files are read anew.
        if (auto art = kept.lock()) return art;
        if (unavailable) return nullptr;
        auto loaded = StoryIllustration::loadArtwork(HomeArtwork::path(QStringLiteral("rose-scarf-fox")));
        if (!loaded) {
            unavailable = true;
            return nullptr;
        }
        auto art = std::make_shared<const StoryIllustration::Artwork>(std::move(*loaded));
        kept = art;
        return art;
    }
};

KeptArtwork& keptArtwork() {
    static KeptArtwork k;
    return k;
}

}  // namespace

// May block: it waits for a worker that is loading, or loads on the calling thread when nothing
// was read ahead.
std::shared_ptr<const StoryIllustration::Artwork> StoryIllustration::artwork() {
    KeptArtwork& k = keptArtwork();
    const std::lock_guard guard(k.lock);
    // Withdraws a read-ahead whose job has not run yet. Otherwise that job would leave a strong
    // reference in `ahead` after the illustration already had its artwork, keeping it in memory
    // with nobody using it.
    k.readAheadAsked = false;
    // Handed over: from now on only the illustrations keep it.
    if (k.ahead) return std::exchange(k.ahead, nullptr);
    return k.get();
}

// What it loads stays in memory until the next artwork() call takes it, so it should be called
// when an illustration is about to follow.
void StoryIllustration::readAhead() {
    {
        KeptArtwork& k = keptArtwork();
        const std::lock_guard guard(k.lock);
        // Set before the job is queued; a job that found the flag false would load nothing. The
        // lock is released first, so starting the job does not hold it.
        k.readAheadAsked = true;
    }
    workPool()->start([] {
        KeptArtwork& k = keptArtwork();
        const std::lock_guard guard(k.lock);
        // An illustration that asked first has it (and may have let it go again).
        if (k.readAheadAsked) k.ahead = k.get();
        // Two calls before the first job runs lead to one load: the second job finds the flag down
        // and leaves `ahead` as it is.
        k.readAheadAsked = false;
    });
}

// Worked out at the first call and then fixed for the life of the process, the fallback included.
double StoryIllustration::aspectRatio() {
    static const double ratio = [] {
        const QSize plate = HomeArtwork::size(HomeArtwork::path(QStringLiteral("rose-scarf-fox/plate.png")));
        return plate.width() > 0 && plate.height() > 0 ? static_cast<double>(plate.width()) / plate.height()
                                                       : fallbackAspectRatio;
    }();
    return ratio;
}

// Holds frame 0 for 24 ticks, jumps to frame 20 and then moves on by 48 frames over 176 ticks. n =
// 100 gives 20 + 38 * 48 / 88 = 40; from n = 200 (6.25 seconds) it stays at 68, the last index.
// Multiplying before dividing keeps the integer steps even.
int StoryIllustration::roseFrame(std::int64_t n) {
    if (n < 24) return 0;
    return static_cast<int>(20 + std::min<std::int64_t>(48, ((n / 2) - 12) * 48 / 88));
}

// Adds two bumps, a strong and a weak one, on a cycle of 256 ticks (8 seconds). Their positions
// and widths are fractions of that cycle.
StoryIllustration::Pulse StoryIllustration::pulse(const Sparkle& s, std::int64_t n) {
    // The second modulo brings negative counters into range as well: -1 becomes 255.
    const double t = static_cast<double>(((n % 256) + 256) % 256) / 256.0;
    // Distance around the cycle, at most 0.5, so that a peak near the end also shows at the start.
    // With t = 0.05 and major = 0.95: 0.6 - 0.5 = 0.1, not 0.9.
    const double dMajor = std::abs(std::fmod(t - s.major + 1.5, 1.0) - 0.5);
    const double dMinor = std::abs(std::fmod(t - s.minor + 1.5, 1.0) - 0.5);
    const double kMajor = cosSquared(dMajor / s.majorWidth);
    const double kMinor = cosSquared(dMinor / (1.5 * s.minorWidth));
    // At rest this gives zoom 0.96 and opacity 0.34, at the major peak alone 1.18 and 1. Where
    // both peaks meet, the zoom reaches 1.22 and the opacity sum of 1.14 is capped at 1.
    return {0.96 + 0.22 * kMajor + 0.04 * kMinor, std::min(0.34 + 0.66 * kMajor + 0.14 * kMinor, 1.0)};
}

namespace {

// Falls back to computing when a sparkle was built without its full table, so a hand-made Sparkle
// works too.
StoryIllustration::Pulse pulseAt(const StoryIllustration::Sparkle& star, std::int64_t n) {
    if (star.cycle.size() != 256) return StoryIllustration::pulse(star, n);
    return star.cycle[static_cast<std::size_t>(((n % 256) + 256) % 256)];
}

// A rectangle of the plate (plate pixels) on the view's box.
QRectF onBox(const QRectF& box, double scale, const QRectF& r) {
    return QRectF(box.left() + r.left() * scale, box.top() + r.top() * scale, r.width() * scale, r.height() * scale);
}

// Where a sparkle is drawn at a pulse, in plate pixels.
QRectF sparkleRect(const StoryIllustration::Sparkle& star, const StoryIllustration::Pulse& k) {
    // Whole sizes let neighbouring pulses share one rectangle, and so one scaled copy: an image 21
    // pixels wide takes only the widths 20 to 26 over its zoom range.
    const double w = std::round(k.zoom * star.image.width());
    const double h = std::round(k.zoom * star.image.height());
    return QRectF(star.center - QPointF(std::floor(w / 2), std::floor(h / 2)), QSizeF(w, h));
}

}  // namespace

// The items point into `art`, which has to stay alive and in place as long as the scene is used.
// The counter must not be negative, since scarfFrame and foxFrame would then give negative
// indexes.
StoryIllustration::Scene StoryIllustration::scene(const QRectF& box, const Artwork& art, std::int64_t n) {
    Scene scene;
    scene.box = box;
    // Such a scene has null images; paint and paintPart return on the same condition before they
    // would use them.
    if (art.plate.width() <= 0) return scene;
    const double s = box.width() / art.plate.width();
    const auto item = [&](const QRectF& plateRect, const QImage& image, double opacity = 1) {
        const QRectF target = onBox(box, s, plateRect);
        return Scene::Item{&image, target, target.toAlignedRect(), opacity};
    };
    scene.stars.reserve(art.stars.size());
    for (const Sparkle& star : art.stars) {
        const Pulse k = pulseAt(star, n);
        scene.stars.push_back(item(sparkleRect(star, k), star.image, k.opacity));
    }
    scene.plate = Scene::Item{&art.plate, box, box.toAlignedRect()};
    scene.rose = item(art.rose.bounds, art.rose.frames[static_cast<std::size_t>(roseFrame(n))]);
    scene.rose.passing = true;
    // At least 1 for an atlas from cutAtlas, so the modulo in scarfFrame does not divide by zero.
    // The same holds for the fox.
    const int scarfCount = static_cast<int>(art.scarf.frames.size());
    scene.scarf = item(art.scarf.bounds, art.scarf.frames[static_cast<std::size_t>(scarfFrame(n, scarfCount))]);
    const int foxCount = static_cast<int>(art.fox.frames.size());
    scene.fox = item(art.fox.bounds, art.fox.frames[static_cast<std::size_t>(foxFrame(n, foxCount))]);
    return scene;
}

// A scale of 2 with a shift of (10, 20) gives 2; a scale of 1.5, a shift of half a pixel or
// unequal axes give none, and the caller then scales while drawing.
std::optional<int> StoryIllustration::Placements::wholeRatio(const QPainter& p) {
    const QTransform t = p.deviceTransform();
    const double k = t.m11();
    if (t.type() > QTransform::TxScale || k != t.m22() || k < 1 || k > 64 || k != std::floor(k) ||
        t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return std::nullopt;
    return static_cast<int>(k);
}

void StoryIllustration::Placements::clear() {
    kept_.clear();
    bytes_ = 0;
}

// Requires a painter for which wholeRatio gave `k`. Its whole-pixel shift cannot change where in a
// device pixel an edge falls, so the shift is left out of the placing and of the key.
void StoryIllustration::Placements::draw(QPainter& p, int k, const QRectF& box, const Scene::Item& item) {
    // Another box or ratio moves and resizes the targets, so the old copies would only take up
    // memory.
    if (k != ratio_ || box != box_) {
        clear();
        ratio_ = k;
        box_ = box;
    }
    const QImage& source = *item.image;
    // With k = 2, a target at x = 10.25 and 20.5 wide covers device pixels 20.5 to 61.5. The copy
    // then spans the whole pixels 20 to 62 and is drawn at x = 10, 21 wide.
    const QRectF device(item.target.topLeft() * k, item.target.size() * k);
    const QRect whole = device.toAlignedRect();
    const QRectF onView(QPointF(whole.topLeft()) / k, QSizeF(whole.size()) / k);
    if (QRectF(whole) == device && whole.size() == source.size()) {
        p.drawImage(onView, source, QRectF(source.rect()));
        return;
    }
    // The image's address stands for the image, so entries must not outlive the artwork. Opacity
    // is no part of the key: the painter applies it when the copy is drawn, and a fading sparkle
    // reuses its copy.
    const Key key{&source, device.x(), device.y(), device.width(), device.height()};
    auto at = kept_.find(key);
    if (at == kept_.end()) {
        if (item.passing) {
            // Drops the previous passing copy before the next is added; the others stay for the
            // next loop.
            for (auto it = kept_.begin(); it != kept_.end();) {
                if (!it->second.passing) {
                    ++it;
                    continue;
                }
                bytes_ -= static_cast<std::size_t>(it->second.image.sizeInBytes());
                it = kept_.erase(it);
            }
        }
        // Scaled onto a clear picture as the frame's painter would scale it onto the view.
        QImage placed(whole.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, and the edges that are only partly covered blend with
        // what is there.
        placed.fill(Qt::transparent);
        QPainter c(&placed);
        c.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moved by whole pixels only, so the fraction stays: in the example above the image starts
        // at 0.5 within the copy.
        c.drawImage(device.translated(-QPointF(whole.topLeft())), source);
        c.end();
        // Counted before the move below, which leaves `placed` empty.
        bytes_ += static_cast<std::size_t>(placed.sizeInBytes());
        at = kept_.emplace(key, Placed{std::move(placed), item.passing}).first;
    }
    p.drawImage(onView, at->second.image, QRectF(at->second.image.rect()));
}

namespace {

// Draws a picture of a frame: placed where the painter's pixels allow it, else scaled as it is
// drawn.
void drawItem(QPainter& p, std::optional<int> ratio, StoryIllustration::Placements& placed, const QRectF& box,
              const StoryIllustration::Scene::Item& item) {
    if (ratio) {
        placed.draw(p, *ratio, box, item);
        return;
    }
    // paintPart does not set the hint itself, so it is turned on here where scaling needs it.
    if (!p.testRenderHint(QPainter::SmoothPixmapTransform)) p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(item.target, *item.image);
}

}  // namespace

// Draws back to front: sparkles, plate, rose, scarf, fox. An empty `area` means the whole box, not
// nothing.
void StoryIllustration::paint(QPainter& p, const QRectF& box, const Artwork& art, std::int64_t n, const QRegion& area,
                              Placements* placements) {
    if (art.plate.width() <= 0) return;
    // Serves callers that pass no placements; its copies last for this paint alone.
    Placements own;
    Placements& placed = placements ? *placements : own;
    const std::optional<int> ratio = Placements::wholeRatio(p);
    const Scene sc = scene(box, art, n);
    const bool oneRect = area.rectCount() == 1;
    const QRect bounds = area.boundingRect();
    const auto within = [&](const Scene::Item& item) {
        return area.isEmpty() || (oneRect ? bounds.intersects(item.bounds) : area.intersects(item.bounds));
    };
    const auto draw = [&](const Scene::Item& item) {
        if (within(item)) drawItem(p, ratio, placed, box, item);
    };
    p.save();
    // Placed copies go pixel for pixel onto the device, so smoothing is needed only when there is
    // no whole ratio.
    p.setRenderHint(QPainter::SmoothPixmapTransform, !ratio);
    for (const Scene::Item& star : sc.stars) {
        if (!within(star)) continue;
        p.setOpacity(star.opacity);
        drawItem(p, ratio, placed, box, star);
    }
    // Otherwise the plate and the sprites would take on the last sparkle's opacity.
    p.setOpacity(1);
    if (area.isEmpty()) {
        drawItem(p, ratio, placed, box, sc.plate);
    } else {
        // Part by part: one draw over the rows of every part would go to Qt's thread pool,
        // which costs more than it saves for a few small parts.
        for (const QRect& part : area) {
            // A region's rectangles do not overlap, so no translucent plate pixel is blended
            // twice.
            p.setClipRect(part);
            drawItem(p, ratio, placed, box, sc.plate);
        }
        // Replaces the clip of the last part; the sprites below may reach into several parts.
        p.setClipRegion(area);
    }
    draw(sc.rose);
    draw(sc.scarf);
    draw(sc.fox);
    p.restore();
}

// Expects the painter at opacity 1 and leaves it there. There is no save and restore, so a
// smoothing hint set by drawItem stays on.
void StoryIllustration::paintPart(QPainter& p, const Scene& sc, const Artwork& art, const QRect& part,
                                  Placements& placed) {
    if (art.plate.width() <= 0) return;
    const std::optional<int> ratio = Placements::wholeRatio(p);
    bool faded = false;
    for (const Scene::Item& star : sc.stars) {
        if (!part.intersects(star.bounds)) continue;
        p.setOpacity(star.opacity);
        drawItem(p, ratio, placed, sc.box, star);
        faded = true;
    }
    if (faded) p.setOpacity(1);
    if (!plateClearOver(art, sc.box, part)) drawItem(p, ratio, placed, sc.box, sc.plate);
    for (const Scene::Item* sprite : {&sc.rose, &sc.scarf, &sc.fox})
        if (part.intersects(sprite->bounds)) drawItem(p, ratio, placed, sc.box, *sprite);
}

std::vector<QRect> StoryIllustration::changedParts(const QRectF& box, const Artwork& art, std::int64_t from,
                                                   std::int64_t to) {
    if (art.plate.width() <= 0 || from == to) return {};
    return changedParts(scene(box, art, from), scene(box, art, to));
}

// Both scenes need the same box and the same artwork, because images are compared by address and
// the result is clipped to the box of `to`.
std::vector<QRect> StoryIllustration::changedParts(const Scene& from, const Scene& to) {
    // The sparkles can't be paired by index, so the whole box counts as changed.
    if (from.stars.size() != to.stars.size()) return {to.box.toAlignedRect()};
    std::vector<QRect> parts;
    // A pixel a smoothly scaled picture reaches into, all round.
    const auto add = [&](const Scene::Item& item) { parts.push_back(item.bounds.adjusted(-1, -1, 1, 1)); };
    const auto moved = [](const Scene::Item& was, const Scene::Item& is) {
        return was.image != is.image || was.opacity != is.opacity || was.target != is.target;
    };
    for (std::size_t i = 0; i < to.stars.size(); ++i) {
        if (!moved(from.stars[i], to.stars[i])) continue;
        // A sparkle changes size, so the old rectangle has to be cleared as well as the new one
        // drawn. The sprites below keep their bounds from frame to frame, and one rectangle covers
        // both.
        add(from.stars[i]);
        add(to.stars[i]);
    }
    for (const auto sprite : {&Scene::rose, &Scene::scarf, &Scene::fox})
        if (moved(from.*sprite, to.*sprite)) add(to.*sprite);
    // Parts that overlap become one: a few plain rectangles repaint faster than the many
    // pieces their exact union falls into.
    for (bool merged = true; merged;) {
        // Starts over after each merge, since the grown rectangle may now touch one already
        // passed. Spans 0-9, 20-29 and 8-21 in one row first become 0-21 and 20-29, then 0-29.
        // Each merge removes a rectangle, so the loop ends.
        merged = false;
        for (std::size_t i = 0; i < parts.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < parts.size() && !merged; ++j)
                if (parts[i].intersects(parts[j])) {
                    parts[i] |= parts[j];
                    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
    }
    // Clipped last, because the extra pixel added all round can reach outside the box.
    const QRect inside = to.box.toAlignedRect();
    std::vector<QRect> kept;
    for (const QRect& part : parts)
        if (const QRect r = part & inside; !r.isEmpty()) kept.push_back(r);
    return kept;
}

QRegion StoryIllustration::changedArea(const QRectF& box, const Artwork& art, std::int64_t from, std::int64_t to) {
    QRegion area;
    for (const QRect& part : changedParts(box, art, from, to)) area += part;
    return area;
}

StoryIllustration::StoryIllustration(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The view paints only its pictures; what lies beneath shows through their transparent pixels.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Each tick sets the wait for the next one, so delays do not add up.
    clock_.setSingleShot(true);
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, &StoryIllustration::tick);
}

// Counting resumes from the frame shown: `base_` keeps it and the elapsed time starts at zero.
// `running_` has to be set before tick(), which returns at once without it.
void StoryIllustration::startClock() {
    if (running_ || paused_ || Accessibility::reduceMotion()) return;
    running_ = true;
    base_ = frame_;
    start_.start();
    tick();
}

void StoryIllustration::stopClock() {
    running_ = false;
    clock_.stop();
}

// Stops in both cases; startClock itself refuses while paused, so only letting go starts the clock
// again.
void StoryIllustration::setPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    stopClock();
    if (isVisible()) startClock();
}

void StoryIllustration::motionSettingChanged() {
    stopClock();
    if (isVisible()) startClock();
}

void StoryIllustration::tick() {
    if (!running_) return;
    // Nothing to draw for while the window is hidden.
    if (!isVisible()) {
        stopClock();
        return;
    }
    const std::int64_t elapsed = start_.nsecsElapsed() / 1000;
    // Whole frames since the start. After 100,000 microseconds k is 3, so a base of 10 shows frame
    // 13; a late tick skips frames and does not slow the story down.
    const std::int64_t k = elapsed / tickMicroseconds;
    if (frame_ != base_ + k) {
        const std::int64_t was = std::exchange(frame_, base_ + k);
        // Only what moved is painted again: the plate stands still.
        if (hasArtwork()) {
            if (picture_.active())
                picture_.show(refreshPicture());
            else
                update(changedArea(QRectF(rect()), *art_, was, frame_));  // with the window under it
        }
    }
    // Time left until the next frame begins: 4 * 31,250 - 100,000 = 25,000 microseconds, a wait of
    // 25 ms. Rounding up (31.25 becomes 32 ms) keeps the timer from being set short of the frame's
    // start, and the minimum of 1 ms keeps it from firing without pause.
    const std::int64_t next = (k + 1) * tickMicroseconds - elapsed;
    clock_.start(static_cast<int>(std::max<std::int64_t>(1, (next + 999) / 1000)));
}

void StoryIllustration::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startClock();
}

void StoryIllustration::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopClock();
    // Frees the scaled copies while hidden; the next drawing makes them again. The artwork itself
    // stays held.
    placed_.clear();
}

void StoryIllustration::setKeepsPicture(bool keeps) {
    // Without artwork it paints nothing, so nothing of its own.
    picture_.setActive(keeps && hasArtwork());
    // Marks the picture as stale, so the next refreshPicture() draws it whole.
    pictureFrame_ = -1;
}

// Compares with the scene last put into the picture, not with the previous tick, so frames skipped
// in between are covered too. A new size or a stale mark reports the whole view as changed.
std::vector<QRect> StoryIllustration::refreshPicture() {
    if (!picture_.active() || !hasArtwork()) return {};
    std::vector<QRect> changed;
    const QRectF box(rect());
    // A picture that went stale is drawn whole whatever changed.
    if (pictureFrame_ < 0 || pictureScene_.box != box) {
        pictureScene_ = scene(box, *art_, frame_);
        changed.push_back(rect());
    } else if (pictureFrame_ != frame_) {
        Scene now = scene(box, *art_, frame_);
        changed = changedParts(pictureScene_, now);
        pictureScene_ = std::move(now);
    }
    // Set together with `pictureScene_`; the next comparison is right only while the two match.
    pictureFrame_ = frame_;
    return picture_.refresh(
        changed, [this](QPainter& p, const QRect& part) { paintPart(p, pictureScene_, *art_, part, placed_); });
}

// The artwork, once obtained, is kept for the widget's life, which keeps the addresses in
// `pictureScene_` and `placed_` valid. After a failure it asks again each time, which costs little
// because the failure is remembered.
bool StoryIllustration::hasArtwork() {
    if (!art_) art_ = artwork();
    return art_ != nullptr;
}

void StoryIllustration::paintEvent(QPaintEvent* event) {
    if (!hasArtwork()) return;
    if (picture_.takingBeneath()) return;
    picture_.painted(event->region());
    QPainter p(this);
    // Uses the same scaled copies as refreshPicture, so changing between the two ways of drawing
    // does not scale everything again.
    paint(p, QRectF(rect()), *art_, frame_, event->region(), &placed_);
}

}  // namespace pemblo
