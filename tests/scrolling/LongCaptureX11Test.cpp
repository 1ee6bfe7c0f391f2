// A scrolling capture of a live window: the X11 capture service streams a viewer of a tall
// page (another process) into LongCaptureOutput while wheel clicks scroll it down.

#include "main/capture/CaptureArea.h"
#include "main/capture/DesktopCapture.h"
#include "main/scrolling/LongCaptureOutput.h"
#include "platform/core/Screens.h"

#include "ScrollingSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace pemblo;
using namespace std::chrono_literals;

namespace {

// Polls on the calling thread with 10 ms pauses. The extra call after the loop means the predicate
// runs at least once, even with a zero limit, and gets a last chance if the final sleep overran
// the deadline.
template <class P>
bool eventually(P predicate, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return predicate();
}

// Turns a completion-style call into a blocking one: the calling thread waits on the future until
// the completion sets the promise, so nullopt means success. There is no timeout, and the
// completion must come exactly once, since a second set_value would throw.
std::optional<Error> await(const std::function<void(Completion)>& call) {
    std::promise<std::optional<Error>> done;
    call([&done](std::optional<Error> e) { done.set_value(std::move(e)); });
    return done.get_future().get();
}

// Streams `region` (Qt/X11 coordinates on LEFT) of a viewer showing `reference` from its top
// into LongCaptureOutput while wheel clicks scroll it down 60 rows each; the long image must
// be the page's top rows exactly.
void stitchesTheLiveViewer(const QString& reference, const QRect& region, int clicks) {
    const QImage page(reference);
    ASSERT_FALSE(page.isNull());
    const int w = region.width(), h = region.height();

    QProcess viewer;
    viewer.start(QStringLiteral(PEMBLO_BINARY_DIR "/tests/scrolling/RecordScrollFixture"),
                 {QStringLiteral("view"), reference, QString::number(region.x()), QString::number(region.y()),
                  QString::number(w), QString::number(h)});
    ASSERT_TRUE(viewer.waitForStarted());
    // The ASSERT macros return from the function early, so the viewer is stopped by a destructor.
    // Being declared after the process, this guard runs first and waits for the exit before the
    // QProcess itself is destroyed.
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.kill();
            p.waitForFinished();
        }
    } stopViewer{viewer};

    std::optional<ScreenInfo> left;
    for (const ScreenInfo& s : Screens::shared().screens())
        if (s.qtGeometry.contains(QPointF(region.topLeft()))) left = s;
    ASSERT_TRUE(left);
    const CaptureArea area(left->displayID, left->frame, Screens::shared().desktopFromQt(QRectF(region)));
    auto input = DesktopCapture::input(area);
    ASSERT_TRUE(input) << input.error().description().toStdString();
    // The viewer shows the top of its page.
    ASSERT_TRUE(eventually(
        [&] {
            // A failed still or one that differs in any pixel is simply retried. Streaming before
            // the page is painted could make an unpainted window the first rows of the long image.
            auto still = DesktopCapture::still(area);
            return still && test::sameRgb(*still, page.copy(0, 0, w, h));
        },
        5000ms));

    auto output = LongCaptureOutput::create();
    // Guards the three variables below, which the output's callbacks write while this thread polls
    // them.
    std::mutex mutex;
    std::vector<StitchUpdate> updates;
    std::int64_t height = 0;
    std::vector<Error> failures;
    output->setChange([&](const std::optional<QImage>&, std::int64_t, std::int64_t newHeight, StitchUpdate u) {
        std::lock_guard lock(mutex);
        updates.push_back(u);
        height = newHeight;
    });
    output->setFailure([&](const Error& e) {
        std::lock_guard lock(mutex);
        failures.push_back(e);
    });
    auto stream = ScreenCapture::shared().makeStream(input->filter, input->configuration, output);
    // The output is attached before the capture starts, with its own queue for the samples, so the
    // first frame already has a receiver.
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &output->queue()));
    ASSERT_FALSE(await([&](Completion c) { stream->startCapture(std::move(c)); }));

    auto heightIs = [&](std::int64_t expected) {
        std::lock_guard lock(mutex);
        return height == expected;
    };
    // The first frame alone must bring the height to h before anything scrolls. Otherwise a click
    // could move the top rows out of view before they were captured.
    ASSERT_TRUE(eventually([&] { return heightIs(h); }, 5000ms));
    // X11 sends wheel clicks to the window under the pointer, so the pointer has to be inside the
    // region first. Button 5 is wheel down.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(region.center().x()),
                                                  QString::number(region.center().y())});
    for (int i = 1; i <= clicks; ++i) {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("5")});
        // Waiting for the exact height keeps successive frames one click apart, so h - 60 rows
        // still overlap. For the 200-row region the heights go 200, 260, 320 and so on to 500
        // after five clicks.
        ASSERT_TRUE(eventually([&] { return heightIs(h + 60 * i); }, 3000ms)) << "click " << i;
    }
    EXPECT_FALSE(await([&](Completion c) { stream->stopCapture(std::move(c)); }));

    std::optional<QImage> image;
    output->render([&](std::optional<QImage> i) { image = std::move(i); });
    // The empty task waits for the work queued before it, so the render callback has filled the
    // image before it is read.
    output->queue().sync([] {});
    ASSERT_TRUE(image);
    QString where;
    EXPECT_TRUE(test::sameRgb(*image, page.copy(0, 0, w, h + 60 * clicks), &where)) << where.toStdString();
    std::lock_guard lock(mutex);
    // One update for the first frame and one per click: five clicks give six. A click stitched in
    // two parts would reach the right height above but fail here, as would any reported update
    // other than appended.
    EXPECT_EQ(updates, std::vector<StitchUpdate>(clicks + 1, StitchUpdate::appended));
    EXPECT_TRUE(failures.empty());
}

}  // namespace

TEST(LongCaptureX11, StitchesTheLiveStreamOfAScrollingViewer) {
    if (qEnvironmentVariable("PEMBLO_TEST_LAYOUT") != QStringLiteral("dual"))
        GTEST_SKIP() << "needs the X server of scripts/test";
    stitchesTheLiveViewer(QStringLiteral(PEMBLO_TEST_DIR "/fixtures/viewer-reference.png"), QRect(200, 150, 320, 200),
                          5);
}

TEST(LongCaptureX11, StitchesWideLowRegions) {
    if (qEnvironmentVariable("PEMBLO_TEST_LAYOUT") != QStringLiteral("dual"))
        GTEST_SKIP() << "needs the X server of scripts/test";
    // Regions lower than about 0.19 of their width, over pages of the fixtures' kind.
    for (const QRect& region : {QRect(0, 150, 1920, 350), QRect(200, 150, 1200, 200), QRect(300, 400, 800, 120)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(region.width()).arg(region.height()).toStdString());
        QTemporaryDir dir;
        const QString reference = dir.filePath("page.png");
        ASSERT_EQ(QProcess::execute(
                      QStringLiteral(PEMBLO_BINARY_DIR "/tests/scrolling/RecordScrollFixture"),
                      {QStringLiteral("reference"), reference, QString::number(region.width()), QStringLiteral("800")}),
                  0);
        // A failed ASSERT in the helper returns from the helper alone, so the remaining regions
        // still run. The viewer has been stopped by the time the temporary directory is removed.
        stitchesTheLiveViewer(reference, region, 4);
    }
}
