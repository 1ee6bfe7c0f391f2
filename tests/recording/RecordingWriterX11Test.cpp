// A short recording of the X server's screen through the real capture service.

#include "main/recording/RecordingWriter.h"
#include "platform/capture/ScreenCapture.h"
#include "tests/movie/MovieProbe.h"
#include "tests/recording/ClickSupport.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace pemblo;
using namespace pemblo::test;

namespace {

// Turns a call that reports through a completion into a plain bool. It passes in a completion that
// records the outcome, then polls for up to 5 seconds; the result is false both on a timeout and
// when the completion brought an error.
bool waitFor(const std::function<void(Completion)>& call) {
    std::atomic<bool> done{false};
    std::optional<Error> error;
    // The error is stored before the flag is set, so whoever sees the flag as true can also read
    // the error.
    call([&](std::optional<Error> e) {
        error = std::move(e);
        done = true;
    });
    // Qt events keep being processed during the wait, and the error is looked at only once the
    // flag was seen.
    return QTest::qWaitFor([&] { return done.load(); }, 5000) && !error;
}

}  // namespace

TEST(RecordingWriterX11, RecordsTheScreenAtAConstantRateThroughTheCaptureService) {
    Swatch swatch;
    swatch.colour = Qt::red;
    // The same rectangle as the capture's source rect below, so the swatch should fill the whole
    // picture.
    swatch.setGeometry(40, 40, 200, 150);
    swatch.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&swatch));

    auto content = ScreenCapture::shared().shareableContent(false, true);
    ASSERT_TRUE(content.hasValue());
    // Points into the list held by content, which must therefore outlive its use in the filter. If
    // several displays start at x = 0, the last one wins.
    const ShareableDisplay* display = nullptr;
    for (const auto& d : content->displays)
        if (d.frame.x() == 0) display = &d;
    ASSERT_NE(display, nullptr);

    StreamConfiguration config;
    config.setSourceRect(QRectF(40, 40, 200, 150));
    // Output size equals the source rect and the size given to the writer, so one point maps to
    // one video pixel.
    config.setWidth(200);
    config.setHeight(150);
    config.setShowsCursor(false);
    config.setCapturesAudio(true);
    config.setQueueDepth(8);
    config.setMinimumFrameInterval(MediaTime{1, 30});

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".recording-x11.mp4"));
    auto created = RecordingWriter::create(path, 200, 150, true);
    ASSERT_TRUE(created.hasValue());
    auto writer = created.value();
    std::mutex mutex;
    std::vector<Error> failures;
    writer->setFailure([&](const Error& e) {
        std::lock_guard lock(mutex);
        failures.push_back(e);
    });
    auto stream = ScreenCapture::shared().makeStream(ContentFilter(*display, {}), config, writer);
    // Both outputs deliver on the writer's own queue, so picture and sound samples reach it one
    // after another.
    ASSERT_TRUE(stream->addStreamOutput(writer, StreamOutputType::screen, &writer->queue()).hasValue());
    ASSERT_TRUE(stream->addStreamOutput(writer, StreamOutputType::audio, &writer->queue()).hasValue());

    ASSERT_TRUE(waitFor([&](Completion c) { stream->startCapture(std::move(c)); }));
    // Timed from the completed start to the end of the stop, so it covers both 600 ms waits: at
    // least 1.2 s, or about 36 slots at 30 fps.
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(600);
    swatch.colour = Qt::green;
    // This only schedules a repaint; the event processing in the next wait carries it out.
    swatch.update();
    QTest::qWait(600);
    waitFor([&](Completion c) { stream->stopCapture(std::move(c)); });
    const double recorded = static_cast<double>(wall.elapsed()) / 1000.0;

    std::atomic<bool> done{false};
    std::optional<Expected<QString>> result;
    writer->finish([&](Expected<QString> r) {
        result = std::move(r);
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    ASSERT_TRUE(result->hasValue()) << result->error().description().toStdString();
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(failures.empty());
    }

    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.video);
    EXPECT_EQ(movie.video->width, 200);
    EXPECT_EQ(movie.video->height, 150);
    EXPECT_DOUBLE_EQ(movie.video->frameRate, 30.0);
    // Every frame on the 1/30 s grid, covering the time the stream ran.
    const auto& times = movie.video->packetTimes;
    ASSERT_GE(times.size(), 20u);
    // A time of 0.1 s gives 3 and passes, while 0.11 s gives 3.3 and fails. Strictly rising times
    // rule out two frames in one slot.
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i] * 30, std::round(times[i] * 30), 1e-3) << i;
        if (i > 0) {
            EXPECT_GT(times[i], times[i - 1]);
        }
    }
    EXPECT_NEAR(movie.video->duration, recorded, 0.35);
    const auto frames = decodeVideoFrames(path);
    ASSERT_FALSE(frames.empty());
    // The centre of the 200 by 150 picture, red at first and green at the end; the loose limits
    // allow for lossy encoding.
    const QColor first = frames.front().pixelColor(100, 75);
    const QColor last = frames.back().pixelColor(100, 75);
    EXPECT_GT(first.red(), 200);
    EXPECT_LT(first.green(), 60);
    EXPECT_GT(last.green(), 200);
    EXPECT_LT(last.red(), 60);
}
