// The capture set-up against the fake screen-capture service: one display of 960x540 points
// at two pixels a point.

#include "main/capture/DesktopCapture.h"
#include "main/common/CaptureFailure.h"
#include "main/library/VideoQuality.h"
#include "platform/capture/CaptureErrors.h"
#include "tests/support/FakeScreenCapture.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>

using namespace pemblo;

namespace {

// The fake offers this one display, so displayID + 1 serves below as a display that is gone.
constexpr std::uint32_t displayID = 7;
const QRectF screenFrame(0, 0, 960, 540);

// Puts a fake service in place of the shared ScreenCapture for the length of one test.
// DesktopCapture's calls take no service argument, so the shared pointer is how the fake reaches
// them, and a test changes what they see by setting displays, pictures or errors on the fake.
class DesktopCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShareableDisplay d;
        d.displayID = displayID;
        d.frame = screenFrame;
        // Width and height stay in points; this factor turns them into pixels. The 960x540 points
        // here are a picture of 1920x1080 pixels.
        d.pointPixelScale = 2.0;
        d.width = 960;
        d.height = 540;
        fake.setDisplays({d});
        // This process is listed twice, with other processes before and between. The filter must
        // therefore pick by process number, take both entries and keep their order; stopping at
        // the first match would lose the helper.
        fake.setApplications({{getpid() + 1, QStringLiteral("other")},
                              {getpid(), QStringLiteral("Pemblo")},
                              {getpid() + 2, QStringLiteral("another")},
                              {getpid(), QStringLiteral("Pemblo helper")}});
        ScreenCapture::setShared(&fake);
    }
    // The fake is a member of the fixture and dies with it, so the shared pointer must be reset
    // before that or it would dangle.
    void TearDown() override { ScreenCapture::setShared(nullptr); }

    // An area given by its size; placed 10 points from the left and 20 from the bottom.
    static CaptureArea area(double width, double height, std::uint32_t id = displayID) {
        // Desktop rectangles have their origin at the bottom left, so y = 20 is the distance from
        // the bottom edge of the screen.
        return CaptureArea(id, screenFrame, QRectF(10, 20, width, height));
    }

    FakeScreenCapture fake;
};

TEST_F(DesktopCaptureTest, ConfigurationFollowsTheAreaTheQualityAndTheAudioFlag) {
    // The expected sizes come from VideoQuality itself, fed with the pixel size of the matching
    // row: 1500 x 900 points at scale 2 are 3000 x 1800. The test thus checks that the quality is
    // applied to pixels, not to points.
    const auto balanced = VideoQuality(VideoQuality::balanced).dimensions(3000, 1800);
    const auto compact = VideoQuality(VideoQuality::compact).dimensions(201, 102);
    struct Row {
        const char* name;
        double width, height;
        std::optional<VideoQuality> quality;
        bool audio;
        std::int64_t pixelWidth, pixelHeight;
        bool cursor;
        int fps;
    };
    // Pixel sizes are points times 2, then rounded: 100.25 gives 200.5 and so 201, 50.75 gives
    // 101.5 and so 102. A width of 0.4 gives 0.8, rounds to 1 and is raised to 2, as is a height
    // of 0.
    const Row rows[] = {
        {"halves round away from zero", 100.25, 50.75, std::nullopt, false, 201, 102, false, 8},
        {"at least two pixels", 0.4, 0, std::nullopt, false, 2, 2, false, 8},
        {"whole points", 300, 200, std::nullopt, false, 600, 400, false, 8},
        {"a quality caps the size", 1500, 900, VideoQuality::balanced, false, balanced.first, balanced.second, true,
         30},
        {"24 frames a second", 100.25, 50.75, VideoQuality::compact, false, compact.first, compact.second, true, 24},
        {"with audio", 300, 200, VideoQuality::original, true, 600, 400, true, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CaptureArea a = area(row.width, row.height);
        std::optional<DesktopCapture::Recording> recording;
        // Rows without a quality pass no recording at all; they expect a hidden cursor and 8
        // frames a second, while a recording shows the cursor and brings its own rate and size
        // rule.
        if (row.quality)
            recording = DesktopCapture::Recording{
                row.quality->fps(), [q = *row.quality](std::int64_t w, std::int64_t h) { return q.dimensions(w, h); }};
        auto in = DesktopCapture::input(a, recording, row.audio);
        ASSERT_TRUE(in.hasValue());
        const StreamConfiguration& c = in->configuration;
        EXPECT_EQ(c.sourceRect(), a.sourceRect());
        EXPECT_EQ(c.width(), row.pixelWidth);
        EXPECT_EQ(c.height(), row.pixelHeight);
        EXPECT_EQ(c.pixelFormat(), 0x42475241u);
        EXPECT_EQ(c.colorSpaceName(), srgbColorSpaceName());
        EXPECT_EQ(c.showsCursor(), row.cursor);
        EXPECT_EQ(c.capturesAudio(), row.audio);
        EXPECT_TRUE(c.excludesCurrentProcessAudio());
        EXPECT_EQ(c.sampleRate(), 48000);
        EXPECT_EQ(c.channelCount(), 2);
        EXPECT_EQ(c.queueDepth(), 3);
        EXPECT_EQ(c.minimumFrameInterval(), (MediaTime{1, row.fps}));

        // The filter: the area's display without this process, in the content's order.
        EXPECT_EQ(in->filter.display().displayID, displayID);
        EXPECT_FLOAT_EQ(in->filter.pointPixelScale(), 2.0f);
        // The count is asserted first because the next lines index the list.
        ASSERT_EQ(in->filter.excludedApplications().size(), 2u);
        EXPECT_EQ(in->filter.excludedApplications()[0].applicationName, QStringLiteral("Pemblo"));
        EXPECT_EQ(in->filter.excludedApplications()[1].applicationName, QStringLiteral("Pemblo helper"));
        EXPECT_TRUE(in->filter.exceptingWindows().empty());
    }
}

// Each case must come back as an error value, and the kind of error tells the caller whether the
// display is gone, the service refused or the size is unusable.
TEST_F(DesktopCaptureTest, FailuresComeBeforeAnyConfiguration) {
    // A display that is no longer shareable.
    auto gone = DesktopCapture::input(area(100, 100, displayID + 1));
    ASSERT_FALSE(gone.hasValue());
    EXPECT_EQ(CaptureFailure::from(gone.error()), CaptureFailure::unavailable());
    EXPECT_EQ(gone.error().description(), QStringLiteral("选中的显示器已断开，请重新框选。"));

    // The content query's own error is passed on unchanged.
    const Error denied(QStringLiteral("platform"), 3, QStringLiteral("denied"));
    // The error stays set on the fake until it is cleared, so input and still both meet it. Were
    // it left in place, the size cases further down would get this error instead of their own.
    fake.setShareableContentError(denied);
    auto refused = DesktopCapture::input(area(100, 100));
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error(), denied);
    auto noStill = DesktopCapture::still(area(100, 100));
    ASSERT_FALSE(noStill.hasValue());
    EXPECT_EQ(noStill.error(), denied);
    fake.setShareableContentError(std::nullopt);

    // Sizes that make no picture.
    for (double width : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        auto bad = DesktopCapture::input(area(width, 10));
        ASSERT_FALSE(bad.hasValue());
        EXPECT_TRUE(bad.error().is(captureErrorDomain(), static_cast<int>(CaptureErrorCode::invalidConfiguration)));
    }
}

TEST_F(DesktopCaptureTest, StillIsTheAreaAtTheDisplaysPixelDensity) {
    // A display picture with a marker at points (20, 30)-(30, 40) from the top-left.
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is handed to the fake.
    QPainter(&screen).fillRect(QRect(40, 60, 20, 20), QColor(0, 0, 255));
    fake.setContent(displayID, screen);

    // 100.25 x 50.75 points whose top-left is at point (10, 540 - 20 - 50.75).
    const CaptureArea a(displayID, screenFrame, QRectF(10, 540 - 30 - 50.75, 100.25, 50.75));
    // The area's top edge is at 459.25 + 50.75 = 510, 30 points below the top of the screen, which
    // is pixel row 60; its left edge is pixel column 40 / 2 = 20. The marker at pixel (40, 60)
    // thus lands at (20, 0) in the still.
    auto still = DesktopCapture::still(a);
    ASSERT_TRUE(still.hasValue());
    EXPECT_EQ(still->size(), QSize(201, 102));
    EXPECT_EQ(still->pixelColor(20 + 2, 0 + 2), QColor(0, 0, 255));  // marker's corner at (20, 0) px
    EXPECT_EQ(still->pixelColor(0, 0), QColor(Qt::white));

    // The content query now succeeds and the picture itself fails; that later error must also
    // arrive unchanged.
    const Error failed = Error::platform(QStringLiteral("no picture"));
    fake.setCaptureImageError(failed);
    auto refused = DesktopCapture::still(a);
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error(), failed);
}

}  // namespace
