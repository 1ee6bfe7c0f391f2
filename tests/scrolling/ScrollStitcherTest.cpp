/*
 * Checks ScrollStitcher, which joins overlapping frames of a scrolled page into one long image.
 * Most tests draw a synthetic page, cut frames from it at known rows and offer them in order, so
 * both the update for each frame and the exact joined pixels can be predicted. The stitcher keeps
 * state between frames: the first join settles the direction, and reaching a limit is permanent.
 * Cases with different sequences therefore start from a fresh stitcher.
 */
#include "main/common/CaptureFailure.h"
#include "main/common/PembloError.h"
#include "main/scrolling/ScrollStitcher.h"

#include "ScrollingSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pemblo;
using pemblo::test::frameAt;
using pemblo::test::makePage;
using pemblo::test::sameRgb;

namespace {

// The switch has no default label, so a compiler can warn when an enumerator is not covered. The
// fallback after it serves values outside the enumeration.
const char* name(StitchUpdate u) {
    switch (u) {
        case StitchUpdate::unchanged: return "unchanged";
        case StitchUpdate::appended: return "appended";
        case StitchUpdate::recovery: return "recovery";
        case StitchUpdate::full: return "full";
    }
    return "?";
}

// Offers the frames of `page` at the given tops and returns what each did.
std::vector<std::string> feed(ScrollStitcher& stitcher, const QImage& page, const std::vector<int>& tops,
                              int frameHeight) {
    std::vector<std::string> out;
    for (int top : tops) {
        const auto update = stitcher.add(frameAt(page, top, frameHeight));
        // An error becomes text in the same list, so a failed comparison prints the reason at the
        // position of the frame that caused it, and the remaining frames are still offered.
        out.push_back(update ? name(*update) : "error: " + update.error().description().toStdString());
    }
    return out;
}

// The expected result of n frames that all do the same, for comparison with what feed returns.
std::vector<std::string> repeat(const char* what, std::size_t n) { return std::vector<std::string>(n, what); }

}  // namespace

TEST(ScrollStitcher, FirstFrameIsTheFirstStrip) {
    ScrollStitcher stitcher;
    EXPECT_EQ(stitcher.pixelLimit(), 42'000'000);
    EXPECT_EQ(stitcher.heightLimit(), 30'000);
    const QImage page = makePage(1920, 1080, 1);
    ASSERT_EQ(*stitcher.add(page), StitchUpdate::appended);
    EXPECT_EQ(stitcher.width(), 1920);
    EXPECT_EQ(stitcher.height(), 1080);
    ASSERT_EQ(stitcher.strips().size(), 1u);
    EXPECT_EQ(stitcher.strips()[0].image, page);
    // One frame gives no movement to compare, so no direction is known yet. The list of recent
    // planes is empty too, because the newest frame's plane is held apart from it in luminance().
    EXPECT_FALSE(stitcher.direction().has_value());
    EXPECT_TRUE(stitcher.recent().empty());
    ASSERT_TRUE(stitcher.luminance().has_value());
    // The plane is 128 columns wide and keeps the frame's proportions: 1080 * 128 / 1920 = 72
    // rows.
    EXPECT_EQ(stitcher.luminance()->width, 128);
    EXPECT_EQ(stitcher.luminance()->height, 72);
}

TEST(ScrollStitcher, JoinsDownwardAndUpwardSequencesRowForRow) {
    // Steps that are not multiples of the plane's row size, so the refinement must find them.
    const QImage page = makePage(640, 3000, 2);
    struct Row {
        const char* name;
        std::vector<int> tops;
        int firstRow, lastRow;  // the page rows the long image must show
        std::optional<int> direction;
    };
    const Row rows[] = {
        {"down", {0, 97, 211, 300, 413, 501, 640, 701, 843, 1000}, 0, 1360, 1},
        {"up", {2000, 1903, 1789, 1700, 1587, 1499, 1360, 1299, 1157, 1000}, 1000, 2360, -1},
        {"down with pauses", {100, 100, 177, 177, 177, 301}, 100, 661, 1},
    };
    for (const auto& r : rows) {
        ScrollStitcher stitcher;
        std::vector<std::string> expected;
        // No top is negative, so the first frame never counts as a repeat and is expected to be
        // appended.
        int last = -1;
        for (int top : r.tops) {
            // A pause offers the same rows twice. In the third case the tops 100, 100, 177 give
            // appended, unchanged, appended.
            expected.push_back(top == last ? "unchanged" : "appended");
            last = top;
        }
        EXPECT_EQ(feed(stitcher, page, r.tops, 360), expected) << r.name;
        EXPECT_EQ(stitcher.direction(), r.direction) << r.name;
        const auto image = stitcher.render();
        ASSERT_TRUE(image) << r.name;
        QString where;
        // Comparing with the page itself shows a join that is off by a single row, which the
        // update names alone would not reveal. In the third case rows 100 to 660 must appear, 561
        // in all.
        EXPECT_TRUE(sameRgb(*image, page.copy(0, r.firstRow, 640, r.lastRow - r.firstRow), &where))
            << r.name << ": " << where.toStdString();
        EXPECT_EQ(stitcher.height(), r.lastRow - r.firstRow) << r.name;
        for (std::size_t i = 1; i < stitcher.strips().size(); ++i) {
            EXPECT_EQ(stitcher.strips()[i - 1].image.width(), 640);
            // The alpha check covers downward captures only, and starts at the second strip.
            if (r.direction == 1) {
                EXPECT_FALSE(stitcher.strips()[i].image.hasAlphaChannel());
            }
        }
    }
}

TEST(ScrollStitcher, RefusesFramesThatCannotBeJoined) {
    const QImage page = makePage(640, 3000, 3);
    const QImage other = makePage(640, 3000, 4);
    struct Row {
        const char* name;
        std::vector<QImage> frames;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"other width", {frameAt(page, 0, 360), frameAt(makePage(600, 400, 3), 0, 360)}, {"appended", "recovery"}},
        {"unrelated content", {frameAt(page, 0, 360), frameAt(other, 0, 360)}, {"appended", "recovery"}},
        {"scrolled too far", {frameAt(page, 0, 360), frameAt(page, 330, 360)}, {"appended", "recovery"}},
        {"down then up",
         {frameAt(page, 500, 360), frameAt(page, 600, 360), frameAt(page, 550, 360)},
         {"appended", "appended", "recovery"}},
        {"up then down",
         {frameAt(page, 500, 360), frameAt(page, 400, 360), frameAt(page, 450, 360)},
         {"appended", "appended", "recovery"}},
        {"first frame alone locks nothing",
         {frameAt(page, 500, 360), frameAt(page, 400, 360)},
         {"appended", "appended"}},
    };
    for (const auto& r : rows) {
        ScrollStitcher stitcher;
        std::vector<std::string> got;
        // Overwritten before each add, so after the loop it holds the height before the last
        // frame. For "down then up" that is 460: 360 rows from the first frame and 100 from the
        // second.
        std::int64_t heightBefore = 0;
        for (const QImage& f : r.frames) {
            heightBefore = stitcher.height();
            const auto u = stitcher.add(f);
            got.push_back(u ? name(*u) : "error");
        }
        EXPECT_EQ(got, r.expected) << r.name;
        // A refused frame must leave the long image as it was. The case that ends in an append is
        // skipped here, since its height rightly grows.
        if (r.expected.back() == "recovery") {
            EXPECT_EQ(stitcher.height(), heightBefore) << r.name;
        }
    }
}

TEST(ScrollStitcher, RefusesContentCapturedBeforeAnEarlierJoin) {
    // The page repeats every 400 rows: the frame at 400 shows the same as the first frame yet
    // continues the frame at 300 downwards.
    const QImage page = makePage(640, 1200, 5, 400);
    ScrollStitcher stitcher;
    // The frame at 400 overlaps the one at 300 by 260 rows and would fit as a downward step. It is
    // refused because its content equals that of the first frame, whose plane is still remembered.
    EXPECT_EQ(feed(stitcher, page, {0, 100, 200, 300, 400}, 360),
              (std::vector<std::string>{"appended", "appended", "appended", "appended", "recovery"}));
    // The last accepted frame starts at 300, so the height is 300 + 360.
    EXPECT_EQ(stitcher.height(), 660);
    // Four frames were joined, but the newest one is not among the recent planes.
    EXPECT_EQ(stitcher.recent().size(), 3u);
}

TEST(ScrollStitcher, KeepsTheLast24AnchorPlanes) {
    const QImage page = makePage(320, 4000, 6);
    ScrollStitcher stitcher;
    std::vector<int> tops;
    tops.reserve(30);
    for (int i = 0; i < 30; ++i) tops.push_back(i * 60);
    // Each step of 60 leaves 140 of the 200 rows shared, so all 30 frames join and the list of
    // planes has to drop its oldest entries.
    EXPECT_EQ(feed(stitcher, page, tops, 200), repeat("appended", 30));
    ASSERT_EQ(stitcher.recent().size(), 24u);
    // The newest frame, index 29, is not in the list, which leaves indices 0 to 28 as candidates.
    // The last 24 of these are 5 to 28, so the front must be the frame taken at row 300. Its plane
    // is rebuilt here with the same width of 128.
    const auto sixth = LumaPlane::make(frameAt(page, 5 * 60, 200), 128);
    ASSERT_TRUE(sixth);
    EXPECT_EQ(stitcher.recent().front(), *sixth);
}

TEST(ScrollStitcher, NewRowsBelowTwoAddNothing) {
    // At 120 x 240 the plane keeps every pixel, so a shift of one or two rows reaches the end.
    const QImage page = makePage(120, 1000, 7);
    struct Row {
        int shift;
        const char* expected;
        std::int64_t height;
    };
    const Row rows[] = {{0, "unchanged", 240}, {1, "unchanged", 240}, {2, "appended", 242}, {-2, "appended", 242}};
    for (const auto& r : rows) {
        ScrollStitcher stitcher;
        // A shift of one row is treated as no movement and leaves the height at 240, while two
        // rows in either direction are joined and give 242.
        EXPECT_EQ(feed(stitcher, page, {300, 300 + r.shift}, 240), (std::vector<std::string>{"appended", r.expected}))
            << r.shift;
        EXPECT_EQ(stitcher.height(), r.height) << r.shift;
    }
    // Refinement itself: one row of news is one row.
    const QImage upper = frameAt(page, 300, 240);
    const QImage lower = frameAt(page, 301, 240);
    // The frames share page rows 301 to 539, which is 239 rows. The estimate of 237 is
    // deliberately two short, so the search has to move away from it.
    EXPECT_EQ(*ScrollStitcher::refine(upper, lower, 237), 239);
}

// In a single colour every overlap matches equally well, so the search has nothing to prefer and
// the estimate must stand, once it is brought into range.
TEST(ScrollStitcher, RefinementWithoutTextureKeepsTheEstimate) {
    QImage flat(300, 200, QImage::Format_RGB32);
    flat.fill(QColor(90, 120, 200));
    struct Row {
        std::int64_t approximate, expected;
    };
    // Clamped to 0 ... lower height; an empty window (hi < lo) also falls back.
    const Row rows[] = {{150, 150}, {-20, 0}, {250, 200}, {1, 1}, {0, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(*ScrollStitcher::refine(flat, flat, r.approximate), r.expected) << r.approximate;
    // With texture the window is searched: the true overlap 170 is found from 165.
    const QImage page = makePage(300, 800, 8);
    // The second frame starts 30 rows lower, so 200 - 30 = 170 rows are shared.
    EXPECT_EQ(*ScrollStitcher::refine(frameAt(page, 100, 200), frameAt(page, 130, 200), 165), 170);
}

TEST(ScrollStitcher, HeightLimitEndsTheCaptureForGood) {
    const QImage page = makePage(160, 3000, 9);
    ScrollStitcher stitcher(ScrollStitcher::defaultPixelLimit, 600);
    // The frame at 300 brings the height to 540. The next would make it 640, over the limit of
    // 600, and is refused whole rather than cut to fit. Later frames get the same answer, even the
    // one at 0.
    EXPECT_EQ(feed(stitcher, page, {0, 100, 200, 300, 400, 500, 0}, 240),
              (std::vector<std::string>{"appended", "appended", "appended", "appended", "full", "full", "full"}));
    EXPECT_TRUE(stitcher.reachedLimit());
    EXPECT_EQ(stitcher.height(), 540);
    // Not examined at all: even a frame that cannot be analysed is just refused.
    EXPECT_EQ(*stitcher.add(QImage()), StitchUpdate::full);
    // Reaching the limit does not discard the capture: what was joined before can still be
    // rendered.
    EXPECT_EQ(stitcher.render()->height(), 540);
}

TEST(ScrollStitcher, PixelLimitMayBeReachedExactly) {
    const QImage page = makePage(160, 3000, 10);
    ScrollStitcher stitcher(160 * 540);
    // The first four frames fill the limit exactly, 300 + 240 = 540 rows of 160 pixels. The frame
    // at 302 would add just two rows, the smallest step that counts as news, and is refused.
    EXPECT_EQ(feed(stitcher, page, {0, 100, 200, 300, 302}, 240),
              (std::vector<std::string>{"appended", "appended", "appended", "appended", "full"}));
    EXPECT_EQ(stitcher.height(), 540);
    EXPECT_EQ(stitcher.width() * stitcher.height(), stitcher.pixelLimit());
}

TEST(ScrollStitcher, FirstFrameOverThePixelLimitIsTooLarge) {
    const QImage page = makePage(160, 1000, 11);
    // One pixel less than the 160 x 240 frame needs, so the very first frame cannot fit.
    ScrollStitcher stitcher(160 * 240 - 1);
    const auto refused = stitcher.add(frameAt(page, 0, 240));
    ASSERT_FALSE(refused);
    // With nothing captured yet the answer is an error, not the update "full", which would end a
    // capture that never began.
    EXPECT_EQ(CaptureFailure::from(refused.error()), CaptureFailure::tooLarge());
    EXPECT_EQ(stitcher.width(), 0);
    EXPECT_TRUE(stitcher.strips().empty());
    EXPECT_FALSE(stitcher.render().has_value());
    // Still empty: a smaller frame starts it; one of exactly the limit is accepted too.
    EXPECT_EQ(*stitcher.add(frameAt(page, 0, 200)), StitchUpdate::appended);
    ScrollStitcher exact(160 * 240);
    EXPECT_EQ(*exact.add(frameAt(page, 0, 240)), StitchUpdate::appended);
}

TEST(ScrollStitcher, UnreadableFrameFailsAndChangesNothing) {
    ScrollStitcher stitcher;
    const auto first = stitcher.add(QImage());
    ASSERT_FALSE(first);
    EXPECT_TRUE(PembloError::from(first.error()).has_value());
    // The width is taken from the first accepted frame, so zero shows that the failed one left no
    // trace.
    EXPECT_EQ(stitcher.width(), 0);
}

TEST(ScrollStitcher, RenderScalesDownNeverUpWithSeamlessStrips) {
    ScrollStitcher empty;
    EXPECT_FALSE(empty.render().has_value());
    EXPECT_FALSE(empty.render(200).has_value());

    QImage tall(1000, 5000, QImage::Format_RGB32);
    tall.fill(Qt::white);
    ScrollStitcher single;
    ASSERT_EQ(*single.add(tall), StitchUpdate::appended);
    struct Row {
        std::optional<std::int64_t> maxWidth;
        QSize expected;
    };
    // The height follows the width: 333 of 1000 columns give 5000 * 0.333 = 1665 rows. A width of
    // 2000 is not scaled up, and 0 still gives an image of one pixel.
    const Row rows[] = {{200, {200, 1000}},   {2000, {1000, 5000}}, {std::nullopt, {1000, 5000}},
                        {1000, {1000, 5000}}, {333, {333, 1665}},   {0, {1, 1}}};
    for (const auto& r : rows) {
        const auto image = single.render(r.maxWidth);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), r.expected) << r.maxWidth.value_or(-1);
        EXPECT_FALSE(image->hasAlphaChannel());
    }

    // Many strips at an awkward scale: every output row is drawn (the page is never black).
    const QImage page = makePage(640, 3000, 12);
    ScrollStitcher stitcher;
    std::vector<int> tops;
    tops.reserve(20);
    for (int i = 0; i < 20; ++i) tops.push_back(i * 131);
    EXPECT_EQ(feed(stitcher, page, tops, 360), repeat("appended", 20));
    for (std::int64_t maxWidth : {213, 200, 77, 639}) {
        const auto image = stitcher.render(maxWidth);
        ASSERT_TRUE(image);
        const double g = static_cast<double>(maxWidth) / 640.0;
        // The total height is scaled and rounded once, not strip by strip, so rounding errors
        // cannot add up. Here 2489 + 360 = 2849 rows at width 77 give 342.77, hence 343.
        ASSERT_EQ(image->height(), std::llround(static_cast<double>(stitcher.height()) * g));
        const QImage rgb = image->convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            int black = 0;
            // The mask drops the top byte, which holds no colour in RGB32.
            for (int x = 0; x < rgb.width(); ++x) black += (line[x] & 0xFFFFFF) == 0;
            // An entirely black row would be one that no strip covered, such as a gap left by
            // rounding two neighbouring edges apart.
            ASSERT_LT(black, rgb.width()) << "row " << y << " at width " << maxWidth;
        }
    }
}

TEST(ScrollStitcher, UpwardCaptureShowsTheEarliestFrameAtTheBottom) {
    const QImage page = makePage(640, 2000, 13);
    ScrollStitcher stitcher;
    EXPECT_EQ(feed(stitcher, page, {1000, 880, 760}, 360), repeat("appended", 3));
    const auto image = stitcher.render();
    ASSERT_TRUE(image);
    // The strips run in page order, not in order of capture: the first frame stays whole as the
    // last strip, and later ones are put above it. The image covers rows 760 to 1359, so its
    // lowest 360 rows are that first frame.
    EXPECT_TRUE(sameRgb(image->copy(0, image->height() - 360, 640, 360), frameAt(page, 1000, 360)));
    EXPECT_TRUE(sameRgb(image->copy(0, 0, 640, 360), frameAt(page, 760, 360)));
    EXPECT_TRUE(sameRgb(stitcher.strips().back().image, frameAt(page, 1000, 360)));
}

TEST(ScrollStitcher, JoinsFullHdFramesMovedByFractionsOfAPlaneRow) {
    // A 1080-row frame gives 72 plane rows of 15 frame rows; these steps leave the content
    // 0.4 to 0.6 of a plane row off the plane's grid.
    const QImage page = makePage(1920, 2400, 14);
    ScrollStitcher stitcher;
    // The first step of 83 rows is 5.53 plane rows, so a match on the plane alone cannot give the
    // exact overlap and the full-size frames must settle it.
    EXPECT_EQ(feed(stitcher, page, {0, 83, 180, 291, 399, 608}, 1080), repeat("appended", 6));
    const auto image = stitcher.render();
    ASSERT_TRUE(image);
    QString where;
    EXPECT_TRUE(sameRgb(*image, page.copy(0, 0, 1920, 608 + 1080), &where)) << where.toStdString();
}

TEST(ScrollStitcher, JoinsWideLowRegions) {
    // Lower than 0.19 of their width: in proportion, their planes would have under 24 rows.
    const struct { int width, height; } regions[] = {{1920, 350}, {1200, 200}, {800, 120}};
    for (const auto& r : regions) {
        const QImage page = makePage(r.width, 1200, 7);
        const std::vector<int> tops{0, 60, 113, 180, 241, 300};
        ScrollStitcher stitcher;
        // In proportion, 1920 x 350 would give only 23 plane rows and 800 x 120 only 19. The
        // largest step, 67 rows, leaves the lowest region just 53 shared rows to match.
        EXPECT_EQ(feed(stitcher, page, tops, r.height), repeat("appended", tops.size())) << r.width << "x" << r.height;
        const auto image = stitcher.render();
        ASSERT_TRUE(image);
        QString where;
        EXPECT_TRUE(sameRgb(*image, page.copy(0, 0, r.width, 300 + r.height), &where))
            << r.width << "x" << r.height << ": " << where.toStdString();
    }
}
