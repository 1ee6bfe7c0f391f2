/*
 * Checks the home window's artwork from the bottom up: decoding the story's layout, loading and
 * caching pictures, painting frames, and the three animated or drawn pieces around it. The frame
 * functions are checked as plain numbers first, then the pictures built from them are compared
 * pixel by pixel, and the widgets last, over real time. Several tests switch state shared by the
 * process (the pixel cache folder, the Reduce Motion override, the artwork root), so each of them
 * puts it back before it ends. Cache tests follow one order: a reference decoded with the cache
 * off, a read that fills it, a wait for the writes, then the read under test.
 */
#include "main/common/PixelCache.h"
#include "main/home/AnimationFrames.h"
#include "main/home/BrandIcon.h"
#include "main/home/CornerIllustration.h"
#include "main/home/FlyingOrvaneBadge.h"
#include "main/home/HomeArtwork.h"
#include "main/home/StoryIllustration.h"
#include "platform/core/Accessibility.h"
#include "platform/core/WorkPool.h"
#include "tests/PixelDifference.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMovie>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace pemblo {
namespace {

constexpr double pi = std::numbers::pi;
const QString builtIn = QStringLiteral(":/images/rose-scarf-fox");

// The arguments are raw JSON pasted in unquoted, so a caller can put a wrong type in place of a
// member. The three-argument arg() substitutes in one pass, so a percent sign inside an argument
// is not expanded again. The member "extra" is there to show that unknown members are tolerated.
QByteArray layoutWith(const QString& rose, const QString& scarfCount = QStringLiteral("12"),
                      const QString& sparkles = QStringLiteral("[]")) {
    return QStringLiteral(R"({"rose": %1, "scarf": [[286, 30, 350, 70], 6], "scarfFrameCount": %2,
        "fox": [[454, 58, 494, 82], 4], "foxFrameCount": 8, "sparkles": %3, "extra": true})")
        .arg(rose, scarfCount, sparkles)
        .toUtf8();
}

TEST(StoryLayout, DecodesTilesAndRefusesBadOnes) {
    const auto good = StoryIllustration::decodeLayout(layoutWith(QStringLiteral("[[52, 18, 100, 98], 12]")));
    ASSERT_TRUE(good);
    // The four numbers are left, top, right and bottom, not a size: 100 - 52 = 48 wide and 98 - 18
    // = 80 high.
    EXPECT_EQ(good->rose.bounds, QRectF(52, 18, 48, 80));
    EXPECT_EQ(good->rose.columns, 12);
    EXPECT_EQ(good->scarfFrameCount, 12);

    // In turn: zero width, zero columns, three edges, bottom above top, no column count, a
    // fractional count, an object for the list, and a string for a number.
    for (const char* bad :
         {"[[10, 10, 10, 40], 3]", "[[10, 10, 20, 40], 0]", "[[10, 10, 20], 3]", "[[10, 40, 20, 10], 3]",
          "[[10, 10, 20, 40]]", "[[10, 10, 20, 40], 2.5]", "{\"x\": 1}", "[[\"10\", 10, 20, 40], 3]"}) {
        const auto result = StoryIllustration::decodeLayout(layoutWith(QString::fromLatin1(bad)));
        // An ASSERT, because the next check reads error(), which a successful result does not
        // have.
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().description(), QStringLiteral("Invalid story tile layout")) << bad;
    }
    // Wrong member types and missing members fail too, with other messages.
    EXPECT_FALSE(StoryIllustration::decodeLayout(
        layoutWith(QStringLiteral("[[52, 18, 100, 98], 12]"), QStringLiteral("\"12\""))));
    // Here the sparkles are an object where a list is needed; the next layout has a rose and
    // nothing else.
    EXPECT_FALSE(StoryIllustration::decodeLayout(
        layoutWith(QStringLiteral("[[52, 18, 100, 98], 12]"), QStringLiteral("12"), QStringLiteral("{}"))));
    EXPECT_FALSE(StoryIllustration::decodeLayout(R"({"rose": [[1, 1, 2, 2], 1]})"));
    EXPECT_FALSE(StoryIllustration::decodeLayout("not json"));
}

TEST(StoryLayout, FrameNumbersFollowTheCounter) {
    // The rose holds frame 0 through counter 23, jumps to 20 at 24, and ends on 68, where it stays
    // however far the counter runs. 68 is the last index of the 69 frames the built-in artwork
    // must have.
    for (auto [n, rose] : {std::pair{0, 0}, {23, 0}, {24, 20}, {25, 20}, {112, 44}, {200, 68}, {5000, 68}})
        EXPECT_EQ(StoryIllustration::roseFrame(n), rose) << n;
    // 37 modulo 12 is 1. The fox does not step at that pace: 37 modulo 8 would be 5, not the 2
    // expected below.
    EXPECT_EQ(StoryIllustration::scarfFrame(37, 12), 1);
    EXPECT_EQ(StoryIllustration::foxFrame(37, 8), 2);

    StoryIllustration::Sparkle star;
    star.major = 0.5;
    star.majorWidth = 0.1;
    star.minor = 0.0;
    star.minorWidth = 0.01;
    // Pulse positions are fractions of a 256-count cycle: 0.5 * 256 = 128, so the main pulse peaks
    // exactly here.
    EXPECT_DOUBLE_EQ(StoryIllustration::pulse(star, 128).opacity, 1.0);
    EXPECT_NEAR(StoryIllustration::pulse(star, 128).zoom, 1.18, 1e-9);
    // At counter 0 its main pulse is far, its minor one at full strength: 0.34 + 0.14.
    EXPECT_NEAR(StoryIllustration::pulse(star, 0).opacity, 0.48, 1e-9);
    // With the minor pulse moved away from counter 0 as well, what remains is the resting sparkle,
    // opacity 0.34 and zoom 0.96, against 1.0 and 1.18 at the peak.
    star.minor = 0.75;
    EXPECT_NEAR(StoryIllustration::pulse(star, 0).opacity, 0.34, 1e-9);
    EXPECT_NEAR(StoryIllustration::pulse(star, 0).zoom, 0.96, 1e-9);
}

TEST(StoryArtwork, BuiltInArtworkLoadsWholeAndFaultsMakeItAbsent) {
    const auto art = StoryIllustration::loadArtwork(builtIn);
    ASSERT_TRUE(art);
    EXPECT_EQ(art->rose.frames.size(), 69u);
    EXPECT_GT(art->scarf.frames.size(), 0u);
    EXPECT_GT(art->fox.frames.size(), 0u);
    EXPECT_GT(art->stars.size(), 10u);
    // The ratio makes a 512 wide illustration 512 * 27 / 128 = 108 high, the size the view test
    // below uses.
    EXPECT_NEAR(StoryIllustration::aspectRatio(), 128.0 / 27.0, 1e-9);

    QTemporaryDir dir;
    // Restores the folder to an intact copy. A failed ASSERT in here leaves the lambda only, and
    // the test goes on.
    auto copyAll = [&] {
        for (const QString& name : QDir(builtIn).entryList(QDir::Files)) {
            // QFile::copy does not overwrite, so a file damaged by an earlier step has to go
            // first.
            QFile::remove(dir.filePath(name));
            ASSERT_TRUE(QFile::copy(builtIn + QLatin1Char('/') + name, dir.filePath(name)));
            // Files copied out of Qt resources are read-only; without this the edits below could
            // not open them.
            QFile(dir.filePath(name)).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    };
    // The file is closed when the lambda returns, so the bytes are on disk before the next load.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    copyAll();
    // The untouched copy must load, so that a later failure can be put down to the one change made
    // before it.
    ASSERT_TRUE(StoryIllustration::loadArtwork(dir.path()));

    // Sparkle rows of the wrong length or cutting nothing are left out; the rest loads.
    QFile layoutFile(builtIn + QStringLiteral("/layout.json"));
    ASSERT_TRUE(layoutFile.open(QIODevice::ReadOnly));
    QByteArray layout = layoutFile.readAll();
    // A second copy, so that layout keeps the original bytes for the scarf count edit further
    // down. Both edits search for the exact spelling in layout.json and change nothing if the file
    // is formatted differently.
    QByteArray edited = layout;
    edited.replace("\"sparkles\": [",
                   "\"sparkles\": [[0, 0, 16, 16, 1, 2, 3, 4, 5], [900, 900, 4, 4, 1, 1, 0.1, 0.1, 0.1, 0.1],");
    write(QStringLiteral("layout.json"), edited);
    // The first added row has nine numbers instead of ten; the second has ten but starts at 900,
    // 900, outside the picture. The star count must therefore stay that of the built-in artwork.
    const auto fewer = StoryIllustration::loadArtwork(dir.path());
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->stars.size(), art->stars.size());

    // Each of these makes the whole artwork absent.
    write(QStringLiteral("layout.json"), layout.replace("\"scarfFrameCount\": 12", "\"scarfFrameCount\": 0"));
    EXPECT_FALSE(StoryIllustration::loadArtwork(dir.path()));
    // Undoes the previous fault, here and after each one below, so that every load meets a single
    // fault.
    copyAll();
    write(QStringLiteral("rose.webp"), "RIFF garbage");
    EXPECT_FALSE(StoryIllustration::loadArtwork(dir.path()));
    copyAll();
    QFile::remove(dir.filePath(QStringLiteral("plate.png")));
    EXPECT_FALSE(StoryIllustration::loadArtwork(dir.path()));
    copyAll();
    {
        // ReadWrite keeps the contents on opening, so the file still begins as a real picture and
        // breaks off after a third. The block closes it before the load.
        QFile f(dir.filePath(QStringLiteral("foxeye.webp")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(f.size() / 3);  // truncated
    }
    EXPECT_FALSE(StoryIllustration::loadArtwork(dir.path()));
    EXPECT_FALSE(StoryIllustration::loadArtwork(dir.filePath(QStringLiteral("nowhere"))));
}

TEST(HomeArtwork, PicturesReadFromThePixelCacheAreTheDecodedOnes) {
    QTemporaryDir cache;
    QTemporaryDir own;
    // Resources cannot be written, so one picture is copied to a real file that can be changed
    // later in the test.
    const QString copied = own.filePath(QStringLiteral("plate.png"));
    ASSERT_TRUE(QFile::copy(builtIn + QStringLiteral("/plate.png"), copied));
    QFile(copied).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString files[] = {builtIn + QStringLiteral("/rose.webp"), builtIn + QStringLiteral("/plate.png"),
                             QStringLiteral(":/images/little-prince-corner.webp"),
                             QStringLiteral(":/images/OrvaneMark.png"), copied};
    for (const QImage::Format format : {QImage::Format_Invalid, QImage::Format_ARGB32_Premultiplied}) {
        for (const QString& file : files) {
            SCOPED_TRACE(file.toStdString() + " format " + std::to_string(format));
            // The reference is decoded while the cache is off, which is why each round ends by
            // switching it off again.
            const QImage decoded = HomeArtwork::read(file, format);
            ASSERT_FALSE(decoded.isNull());
            PixelCache::use(cache.path());
            EXPECT_TRUE(HomeArtwork::read(file, format) == decoded);
            // Writes happen in the background. Without the wait the next read could miss the cache
            // and decode again, and the comparison would show nothing about cached pictures.
            PixelCache::waitForWrites();
            const QImage read = HomeArtwork::read(file, format);
            EXPECT_TRUE(read == decoded);
            EXPECT_EQ(read.format(), decoded.format());
            PixelCache::use(QString());
        }
    }
    // A picture file whose bytes changed is decoded again, not taken from the cache.
    PixelCache::use(cache.path());
    QImage changed = HomeArtwork::read(copied);
    // One opaque pixel is enough to change the file's bytes, and PNG is lossless, so the picture
    // read back must equal this one exactly.
    changed.setPixel(5, 5, qRgba(1, 2, 3, 255));
    ASSERT_TRUE(changed.save(copied, "PNG"));
    PixelCache::waitForWrites();
    EXPECT_TRUE(HomeArtwork::read(copied) == changed);
    // The whole story artwork, from the cache, is the decoded one.
    PixelCache::use(QString());
    const auto decoded = StoryIllustration::loadArtwork(builtIn);
    PixelCache::use(cache.path());
    // Called for its side effect: it fills the cache that the load after the wait reads from.
    StoryIllustration::loadArtwork(builtIn);
    PixelCache::waitForWrites();
    const auto read = StoryIllustration::loadArtwork(builtIn);
    // Switched off before the temporary folder is deleted at the end of the test.
    PixelCache::use(QString());
    ASSERT_TRUE(decoded && read);
    EXPECT_TRUE(read->plate == decoded->plate);
    ASSERT_EQ(read->rose.frames.size(), decoded->rose.frames.size());
    for (std::size_t i = 0; i < read->rose.frames.size(); ++i)
        EXPECT_TRUE(read->rose.frames[i] == decoded->rose.frames[i]);
    for (std::size_t i = 0; i < read->stars.size(); ++i) EXPECT_TRUE(read->stars[i].image == decoded->stars[i].image);
}

// Read ahead at start, the artwork goes to the first illustration that asks and is then held
// by the illustrations alone (closing the home window lets it go); one asked for before the
// worker ran is not loaded a second time to be kept.
TEST(StoryArtwork, ReadAheadIsHandedOverAndNotKept) {
    StoryIllustration::readAhead();
    workPool()->waitForDone();
    auto art = StoryIllustration::artwork();
    ASSERT_TRUE(art);
    // A count of 1 means the read-ahead gave up its own reference. It also needs every earlier
    // holder in this process to be gone.
    EXPECT_EQ(art.use_count(), 1);
    // Let go before the second half, which must start with no artwork alive.
    art.reset();

    StoryIllustration::readAhead();
    // Asked for before waiting, so the worker may run while the artwork is already held; the count
    // must still be 1 once it has finished.
    const auto early = StoryIllustration::artwork();
    workPool()->waitForDone();
    ASSERT_TRUE(early);
    EXPECT_EQ(early.use_count(), 1);
}

TEST(StoryArtwork, AtlasNeedsEveryCell) {
    QImage sheet(100, 50, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::red);
    // The rectangle is the first cell, followed by the columns and the number of frames. Two
    // columns of 50 and two rows of 25 fill the 100 by 50 sheet with exactly four cells; a fifth
    // would start at y = 50.
    const auto atlas = StoryIllustration::cutAtlas(sheet, QRectF(0, 0, 50, 25), 2, 4);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->frames.size(), 4u);
    EXPECT_FALSE(StoryIllustration::cutAtlas(sheet, QRectF(0, 0, 50, 25), 2, 5));  // third row is outside
    EXPECT_FALSE(StoryIllustration::cutAtlas(sheet, QRectF(0, 0, 50, 25), 2, 0));
}

TEST(StoryIllustrationView, FrameClockFollowsRealTimeAndSkipsWhenLate) {
    Accessibility::overrideReduceMotion(false);
    StoryIllustration view;
    view.resize(512, 108);
    view.show();
    QTest::qWait(200);
    const auto early = view.frame();
    EXPECT_GE(early, 3);
    // A blocked main thread does not slow the picture down: the next frame is about a second on.
    QTest::qSleep(1000);
    QTest::qWait(40);
    EXPECT_GE(view.frame() - early, 28);
    view.hide();
    EXPECT_FALSE(view.playing());

    // Set before the second view exists, so that it never starts; its counter must stay at 0.
    Accessibility::overrideReduceMotion(true);
    StoryIllustration still;
    still.show();
    QTest::qWait(120);
    EXPECT_EQ(still.frame(), 0);
    EXPECT_FALSE(still.playing());
    // The override would otherwise carry over into later tests.
    Accessibility::overrideReduceMotion(std::nullopt);
}

// Painting only what changed over the frame before gives the picture a whole repaint gives,
// across the rose's jump, a skipped frame and the sparkles' cycle, on a single and a double
// density screen: the same pixels at the plate's own width (the home window's usual one);
// narrower, where the plate is scaled, within a level of rounding.
TEST(StoryIllustrationView, RepaintingWhatChangedGivesTheWholeFrame) {
    const auto art = StoryIllustration::artwork();
    ASSERT_TRUE(art);
    const QColor background(40, 90, 60);
    // 512 is the plate's own width, and 436 is what StudioHome::illustrationWidth gives for a
    // header 568 wide.
    for (const double width : {512.0, 436.0}) {
        for (const double ratio : {1.0, 2.0}) {
            const QRectF box(0, 0, width, width / StoryIllustration::aspectRatio());
            const auto frame = [&](std::int64_t n) {
                // The image is in device pixels while painting is in logical units: at 436 and
                // ratio 2 the box is 872 by 183.94, rounded to 184 rows. The pixel ratio must be
                // set before the painter begins.
                QImage image((box.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(background);
                QPainter p(&image);
                StoryIllustration::paint(p, box, *art, n);
                return image;
            };
            // At 23 to 24 the rose jumps from frame 0 to 20, and at 24 to 25 it stays on 20, so
            // the change must come from the other parts. 128 to 131 skips two frames, and 255 to
            // 256 crosses the end of the sparkle cycle.
            for (const auto& [from, to] : std::vector<std::pair<std::int64_t, std::int64_t>>{
                     {0, 1}, {23, 24}, {24, 25}, {110, 111}, {128, 131}, {255, 256}, {400, 401}}) {
                const QRegion changed = StoryIllustration::changedArea(box, *art, from, to);
                EXPECT_FALSE(changed.isEmpty());
                QImage repainted = frame(from);
                QPainter p(&repainted);
                p.setClipRegion(changed);
                // The old pixels are cleared first; translucent edges painted over themselves
                // would come out denser than in a whole repaint.
                p.fillRect(box, background);
                StoryIllustration::paint(p, box, *art, to, changed);
                p.end();
                EXPECT_LE(test::largestChannelDifference(repainted, frame(to)), width == 512 ? 0 : 2)
                    << "width " << width << " ratio " << ratio << " frames " << from << " to " << to;
            }
            // The same frame on both sides changes nothing, so there is nothing to repaint.
            EXPECT_TRUE(StoryIllustration::changedArea(box, *art, 7, 7).isEmpty());
        }
    }
}

// Frames drawn from the pictures scaled once to their place look as the pictures scaled at
// every draw do, at the plate's own width and narrower, on a single and a double density
// screen; what is kept for that does not grow as the rose opens.
TEST(StoryIllustrationView, PlacedPicturesLookAsPicturesScaledAtEveryDraw) {
    const auto art = StoryIllustration::artwork();
    ASSERT_TRUE(art);
    for (const double width : {512.0, 436.0}) {
        for (const double ratio : {1.0, 2.0}) {
            const QRectF box(0, 0, width, width / StoryIllustration::aspectRatio());
            const auto blank = [&] {
                QImage image((box.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(QColor(240, 242, 245));
                return image;
            };
            // One store for each width and ratio, carried through all the frames below; its size
            // at the end is what the limit is checked against.
            StoryIllustration::Placements placed;
            // Every frame is painted so that the store goes through the rose's opening and a full
            // sparkle cycle, but only five are compared.
            for (std::int64_t n = 0; n <= 340; ++n) {
                QImage kept = blank();
                QPainter p(&kept);
                StoryIllustration::paint(p, box, *art, n, QRegion(), &placed);
                p.end();
                if (n != 0 && n != 30 && n != 128 && n != 200 && n != 333) continue;
                // Every picture scaled smoothly into its place as it is drawn.
                QImage scaled = blank();
                QPainter q(&scaled);
                q.setRenderHint(QPainter::SmoothPixmapTransform);
                const StoryIllustration::Scene sc = StoryIllustration::scene(box, *art, n);
                // The sparkles lie beneath everything else, so they are drawn first, and the
                // opacity must return to 1 before the plate.
                for (const StoryIllustration::Scene::Item& star : sc.stars) {
                    q.setOpacity(star.opacity);
                    q.drawImage(star.target, *star.image);
                }
                q.setOpacity(1);
                for (const auto* item : {&sc.plate, &sc.rose, &sc.scarf, &sc.fox})
                    q.drawImage(item->target, *item->image);
                q.end();
                EXPECT_LE(test::largestChannelDifference(kept, scaled), 1)
                    << "width " << width << " ratio " << ratio << " frame " << n;
            }
            // The plate, the scarf's and the fox's frames, a few sizes of each sparkle and one
            // rose frame at most.
            EXPECT_LT(placed.size(), static_cast<std::size_t>(2.5 * 1024 * 1024 * ratio * ratio / 4))
                << "width " << width << " ratio " << ratio;
        }
    }
}

TEST(FlyingBadge, FlightGeometry) {
    using B = FlyingOrvaneBadge;
    // A cycle lasts 2: progress runs to 1.25, is held there for the rest, then starts over, so 2.1
    // gives 0.1. Negative times count as 0.
    EXPECT_EQ(B::progress(0.6), 0.6);
    EXPECT_EQ(B::progress(1.5), 1.25);
    EXPECT_NEAR(B::progress(2.1), 0.1, 1e-12);
    EXPECT_EQ(B::progress(-1), 0);

    const auto one = B::pose(1.0);
    // The path is an ellipse run through once in 1.25. At 1.0 the angle is 288 degrees: 8 * sin =
    // -7.61, and -5.5 * (1 - cos) = -3.80, where negative y is up.
    EXPECT_NEAR(one.offset.x(), -7.61, 0.01);
    EXPECT_NEAR(one.offset.y(), -3.80, 0.01);
    EXPECT_NEAR(one.wingDegrees, 0, 1e-9);

    // Halfway round the badge is at the top, 2 * 5.5 = 11 above its place, heading left.
    const auto half = B::pose(0.625);
    EXPECT_NEAR(half.offset.x(), 0, 1e-9);
    EXPECT_NEAR(half.offset.y(), -11, 1e-9);
    EXPECT_NEAR(half.rotation, -pi / 2, 1e-9);

    // Start and end are the same resting pose, so holding at 1.25 and starting again at 0 shows no
    // jump.
    for (double p : {0.0, 1.25}) {
        const auto rest = B::pose(p);
        EXPECT_NEAR(rest.rotation, 0, 1e-9);
        EXPECT_NEAR(rest.offset.x(), 0, 1e-9);
        EXPECT_NEAR(rest.offset.y(), 0, 1e-9);
        EXPECT_NEAR(rest.wingDegrees, 0, 1e-9);
    }
    // Taking off it turns towards the direction of travel, to the right.
    EXPECT_GT(B::pose(0.05).rotation, 0);
    EXPECT_LT(B::pose(0.05).rotation, B::pose(0.15).rotation);
    // At an eighth of the way the angle is 45 degrees and the rotation is the full direction of
    // travel, about 0.97. At 0 that formula would give pi / 2 while the resting badge has 0, so
    // the turn is eased in before this point.
    EXPECT_NEAR(B::pose(0.15625).rotation,
                std::remainder(
                    std::atan2(8 * std::cos(2 * pi * 0.15625 / 1.25), 5.5 * std::sin(2 * pi * 0.15625 / 1.25)), 2 * pi),
                1e-9);
}

TEST(FlyingBadge, HoverFliesAndReduceMotionKeepsItStill) {
    Accessibility::overrideReduceMotion(false);
    FlyingOrvaneBadge badge;
    badge.show();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&badge, &enter);
    EXPECT_TRUE(badge.flying());
    QTest::qWait(500);
    EXPECT_NE(badge.currentPose(), FlyingOrvaneBadge::Pose{});
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&badge, &leave);
    EXPECT_FALSE(badge.flying());
    // Leaving ends the flight at once, but the pose is given time to come back to rest.
    QTest::qWait(300);
    EXPECT_EQ(badge.currentPose(), FlyingOrvaneBadge::Pose{});

    Accessibility::overrideReduceMotion(true);
    QCoreApplication::sendEvent(&badge, &enter);
    EXPECT_FALSE(badge.flying());
    QTest::qWait(100);
    EXPECT_EQ(badge.currentPose(), FlyingOrvaneBadge::Pose{});
    Accessibility::overrideReduceMotion(std::nullopt);
}

TEST(BrandMark, AlwaysTheAskedSizeWhateverItsSource) {
    const QImage mark = BrandIcon::orvane(18);
    EXPECT_EQ(mark.size(), QSize(18, 18));
    // Either of two points may be transparent in the mark, but not both, so an empty picture
    // fails.
    EXPECT_GT(qAlpha(mark.pixel(9, 9)) + qAlpha(mark.pixel(2, 2)), 0);
    // The size is in logical units: 18 at ratio 2 is 36 pixels.
    EXPECT_EQ(BrandIcon::orvane(18, 2.0).size(), QSize(36, 36));

    QTemporaryDir empty;
    HomeArtwork::overrideRoot(empty.path());
    const QImage fallback = BrandIcon::orvane(18);
    // Set back at once, before the checks, so that later tests find the built-in pictures again.
    HomeArtwork::overrideRoot(QString());
    EXPECT_EQ(fallback.size(), QSize(18, 18));
    EXPECT_NE(fallback, mark);  // the viewfinder symbol stands in
}

TEST(CornerPlayer, GenerationTokenKeepsOnePlaybackAndStaleFramesOut) {
    CornerIllustration::Player player(QStringLiteral(":/images/little-prince-corner.webp"));
    ASSERT_FALSE(player.firstFrame().isNull());
    EXPECT_EQ(player.frame(), player.firstFrame());
    player.setPlaying(true);
    const auto first = player.playbackID();
    ASSERT_TRUE(first);
    player.setPlaying(true);
    EXPECT_EQ(player.playbackID(), first);  // starting twice starts one playback
    QTest::qWait(300);
    EXPECT_NE(player.frame(), player.firstFrame());

    player.setPlaying(false);
    EXPECT_EQ(player.frame(), player.firstFrame());
    // Long enough for a tick still pending from the stopped playback to arrive; it must not
    // replace the first frame.
    QTest::qWait(250);
    EXPECT_EQ(player.frame(), player.firstFrame());  // the stopped playback shows nothing more

    player.setPlaying(false);
    player.setPlaying(true);
    // Stopping twice does no harm, and a new start gets a new ID, which tells its frames from
    // those of an earlier playback.
    EXPECT_NE(player.playbackID(), first);
    player.setPlaying(false);

    // Only the pixels that differ between two frames are painted again.
    QImage a(20, 10, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::red);
    QImage b = a.copy();
    EXPECT_TRUE(CornerIllustration::Player::difference(a, b).isEmpty());
    b.setPixel(3, 4, qRgb(0, 0, 255));
    b.setPixel(15, 7, qRgb(0, 0, 255));
    // The result is one rectangle around all differing pixels, both corners included: 13 by 4
    // here. Without a second picture to compare, it is the whole area.
    EXPECT_EQ(CornerIllustration::Player::difference(a, b), QRect(QPoint(3, 4), QPoint(15, 7)));
    EXPECT_EQ(CornerIllustration::Player::difference(a, QImage()), a.rect());

    CornerIllustration::Player missing(QStringLiteral("/nonexistent/corner.webp"));
    // With no picture to show, starting is ignored: no playback ID, and the frame stays null.
    missing.setPlaying(true);
    EXPECT_FALSE(missing.playbackID());
    EXPECT_TRUE(missing.frame().isNull());
}

// The corner's frames, decoded once and kept, are the movie's own, with its delays, and a
// later playback shows them in the movie's order from the cache.
TEST(CornerPlayer, KeptFramesAreTheMoviesAndPlayInItsOrder) {
    const QString file = QStringLiteral(":/images/little-prince-corner.webp");
    QMovie movie(file);
    movie.setCacheMode(QMovie::CacheAll);
    const auto decoded = AnimationFrames::decode(file);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(static_cast<int>(decoded->frames.size()), movie.frameCount());
    for (int i = 0; i < movie.frameCount(); ++i) {
        ASSERT_TRUE(movie.jumpToFrame(i));
        EXPECT_TRUE(decoded->frames[static_cast<std::size_t>(i)] == movie.currentImage()) << "frame " << i;
        EXPECT_GT(decoded->delays[static_cast<std::size_t>(i)], 0);
    }
    // -1 is Qt's value for an endless loop.
    EXPECT_EQ(decoded->loopCount, -1);

    QTemporaryDir cache;
    PixelCache::use(cache.path());
    // The cache folder is new, so nothing may be found yet; what is found later must come from
    // keepLater.
    EXPECT_FALSE(AnimationFrames::kept(file));
    AnimationFrames::keepLater(file);
    // The order matters: the job in the pool hands its pictures to the cache, so waiting for the
    // writes first could find none pending.
    workPool()->waitForDone();
    PixelCache::waitForWrites();
    const auto kept = AnimationFrames::kept(file);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->frames.size(), decoded->frames.size());
    for (std::size_t i = 0; i < kept->frames.size(); ++i)
        EXPECT_TRUE(kept->frames[i] == decoded->frames[i]) << "frame " << i;
    EXPECT_EQ(kept->delays, decoded->delays);
    EXPECT_EQ(kept->loopCount, decoded->loopCount);

    CornerIllustration::Player player(file);
    std::vector<int> shown;
    // Records the index of the frame on show at each change, found by comparing pixels with the
    // kept frames.
    player.changed = [&](const QRect&) {
        for (std::size_t i = 0; i < kept->frames.size(); ++i)
            if (player.frame() == kept->frames[i]) shown.push_back(static_cast<int>(i));
    };
    player.setPlaying(true);
    ASSERT_TRUE(player.frame() == kept->frames[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() >= 4; }, 5000));
    player.setPlaying(false);
    EXPECT_EQ(player.frame(), player.firstFrame());
    // The recorded indices must run 0, 1, 2, 3 and on, with no frame skipped, repeated or out of
    // order.
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], static_cast<int>(i)) << "step " << i;
    PixelCache::use(QString());
}

}  // namespace
}  // namespace pemblo
