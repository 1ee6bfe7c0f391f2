// A scrolling capture of a live window: the X11 capture service streams a viewer of a tall
// page (another process) into LongCaptureOutput while wheel clicks scroll it down.

#include "main/capture/CaptureArea.h"
#include "main/capture/DesktopCapture.h"
#include "main/scrolling/LongCaptureOutput.h"
#include "platform/core/Screens.h"

#include "ScrollingSupport.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace pemblo;
using namespace std::chrono_literals;

namespace {

template <class P>
bool eventually(P predicate, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return predicate();
}

std::optional<Error> await(const std::function<void(Completion)>& call) {
    std::promise<std::optional<Error>> done;
    call([&done](std::optional<Error> e) { done.set_value(std::move(e)); });
    return done.get_future().get();
}

}  // namespace

TEST(LongCaptureX11, StitchesTheLiveStreamOfAScrollingViewer) {
    if (qEnvironmentVariable("PEMBLO_TEST_LAYOUT") != QStringLiteral("dual"))
        GTEST_SKIP() << "needs the X server of scripts/test";
    const QString reference = QStringLiteral(PEMBLO_TEST_DIR "/fixtures/viewer-reference.png");
    const QImage page(reference);
    ASSERT_FALSE(page.isNull());
    const QRect region(200, 150, 320, 200);  // Qt (X11) coordinates on LEFT

    QProcess viewer;
    viewer.start(QStringLiteral(PEMBLO_BINARY_DIR "/tests/scrolling/RecordScrollFixture"),
                 {QStringLiteral("view"), reference, QString::number(region.x()), QString::number(region.y()),
                  QString::number(region.width()), QString::number(region.height())});
    ASSERT_TRUE(viewer.waitForStarted());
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
            auto still = DesktopCapture::still(area);
            return still && test::sameRgb(*still, page.copy(0, 0, 320, 200));
        },
        5000ms));

    auto output = LongCaptureOutput::create();
    std::mutex mutex;
    std::vector<StitchUpdate> updates;
    std::int64_t height = 0;
    std::vector<Error> failures;
    output->setChange([&](std::optional<QImage>, std::int64_t, std::int64_t h, StitchUpdate u) {
        std::lock_guard lock(mutex);
        updates.push_back(u);
        height = h;
    });
    output->setFailure([&](const Error& e) {
        std::lock_guard lock(mutex);
        failures.push_back(e);
    });
    auto stream = ScreenCapture::shared().makeStream(input->filter, input->configuration, output);
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &output->queue()));
    ASSERT_FALSE(await([&](Completion c) { stream->startCapture(std::move(c)); }));

    auto heightIs = [&](std::int64_t h) {
        std::lock_guard lock(mutex);
        return height == h;
    };
    ASSERT_TRUE(eventually([&] { return heightIs(200); }, 5000ms));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(region.center().x()),
                                                  QString::number(region.center().y())});
    constexpr int clicks = 5;  // 60 rows each
    for (int i = 1; i <= clicks; ++i) {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("5")});
        ASSERT_TRUE(eventually([&] { return heightIs(200 + 60 * i); }, 3000ms)) << "click " << i;
    }
    EXPECT_FALSE(await([&](Completion c) { stream->stopCapture(std::move(c)); }));

    std::optional<QImage> image;
    output->render([&](std::optional<QImage> i) { image = std::move(i); });
    output->queue().sync([] {});
    ASSERT_TRUE(image);
    QString where;
    EXPECT_TRUE(test::sameRgb(*image, page.copy(0, 0, 320, 200 + 60 * clicks), &where)) << where.toStdString();
    std::lock_guard lock(mutex);
    EXPECT_EQ(updates, std::vector<StitchUpdate>(clicks + 1, StitchUpdate::appended));
    EXPECT_TRUE(failures.empty());
}
