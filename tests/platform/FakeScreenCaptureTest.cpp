// The synthetic screen that other tests capture from.

#include "CaptureSupport.h"

#include "platform/core/SerialQueue.h"
#include "tests/support/FakeScreenCapture.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace pemblo;
using namespace pemblo::test;

// Idle samples repeat until the content changes, so a run with one change must hold exactly two
// complete ones: the first grey picture and the red one.
TEST(FakeScreenCapture, StreamDeliversTheContentThenIdleUntilItChanges) {
    FakeScreenCapture fake;
    auto content = fake.shareableContent(false, false);
    ASSERT_TRUE(content.hasValue());
    const ContentFilter filter(content->displays.front(), content->applications);
    StreamConfiguration config;
    // The source rectangle has the output's size, so nothing is scaled.
    config.setSourceRect(QRectF(100, 100, 64, 32));
    config.setWidth(64);
    config.setHeight(32);
    config.setQueueDepth(3);
    config.setMinimumFrameInterval(MediaTime{1, 100});

    // Declared before the stream, so it is destroyed after it; the stream is given its raw
    // address.
    SerialQueue queue(QStringLiteral("test.fake"));
    auto output = std::make_shared<CollectingOutput>();
    auto stream = fake.makeStream(filter, config, output);
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &queue).hasValue());
    ASSERT_EQ(startAndWait(*stream), std::nullopt);
    ASSERT_TRUE(output->waitFor([&] { return output->screenSamples().size() >= 5; }, 3000));

    QImage changed(1920, 1080, QImage::Format_RGB32);
    changed.fill(Qt::red);
    fake.setContent(1, changed);
    // The status is tested first, so the image is read only for complete samples. The whole
    // picture is red, so the crop's corner is enough.
    const auto isRed = [](const StreamSample& s) {
        return s.frameStatus == FrameStatus::complete && s.image.pixelColor(0, 0) == QColor(Qt::red);
    };
    ASSERT_TRUE(output->waitFor(
        [&] {
            // Each call returns a new copy, so begin and end must come from one.
            const auto all = output->screenSamples();
            return std::any_of(all.begin(), all.end(), isRed);
        },
        3000));
    EXPECT_EQ(stopAndWait(*stream), std::nullopt);
    // Waits behind the work already on the queue, so samples handed over before the stop are in
    // the list read next.
    queue.sync([] {});

    const auto samples = output->screenSamples();
    EXPECT_EQ(samples.front().frameStatus, FrameStatus::complete);
    EXPECT_EQ(samples.front().image.size(), QSize(64, 32));
    EXPECT_EQ(samples.front().image.pixelColor(0, 0), QColor(128, 128, 128));
    int complete = 0;
    for (const StreamSample& s : samples) complete += s.frameStatus == FrameStatus::complete;
    EXPECT_EQ(complete, 2);
}

// One object serves as both the stream's delegate and its audio output, so the pushed sample and
// the later error are collected in the same place.
TEST(FakeScreenCapture, StopWithErrorReachesTheDelegateAndAudioTheAudioOutput) {
    FakeScreenCapture fake;
    auto content = fake.shareableContent(false, false);
    ASSERT_TRUE(content.hasValue());
    StreamConfiguration config;
    config.setCapturesAudio(true);
    SerialQueue queue(QStringLiteral("test.fake"));
    auto output = std::make_shared<CollectingOutput>();
    auto stream = fake.makeStream(ContentFilter(content->displays.front(), {}), config, output);
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::audio, &queue).hasValue());
    ASSERT_EQ(startAndWait(*stream), std::nullopt);

    auto buffer = std::make_shared<AudioBuffer>();
    // 960 values in the 10,000,000 ns expected below are 96,000 a second, which fits two channels
    // at 48 kHz.
    buffer->samples.assign(960, 0.25f);
    fake.pushAudio(buffer, 1234);
    ASSERT_TRUE(output->waitFor([&] { return output->audioSamples().size() == 1; }, 3000));
    EXPECT_EQ(output->audioSamples().front().presentationTimeNanos, 1234);
    EXPECT_EQ(output->audioSamples().front().durationNanos, 10'000'000);

    const Error gone = Error::platform(QStringLiteral("gone"));
    fake.stopStreamsWithError(gone);
    ASSERT_TRUE(output->waitFor([&] { return output->stopError().has_value(); }, 3000));
    EXPECT_EQ(*output->stopError(), gone);
}
