/*
 * Drives LongCaptureOutput with made-up frames cut from generated pages and checks what it reports
 * and renders. A fake stream queues samples on the output's own serial queue, a recorder collects
 * the change and failure callbacks, and settle() lets the queue run empty before a test looks at
 * the results. The later tests cover the limits, stream errors, and renders that are still queued
 * when the output is released or its queue is shut down.
 */
#include "main/common/CaptureFailure.h"
#include "main/scrolling/LongCaptureOutput.h"

#include "ScrollingSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace pemblo;
using namespace std::chrono_literals;
using pemblo::test::frameAt;
using pemblo::test::makePage;

namespace {

// A stream that hands samples to its output on the output's queue, as the capture service does.
class FakeStream final : public ScreenStream {
public:
    explicit FakeStream(std::shared_ptr<LongCaptureOutput> output) : output_(std::move(output)) {}
    // Registration has no effect here, since the output is already fixed by the constructor.
    Expected<void> addStreamOutput(std::shared_ptr<StreamOutput>, StreamOutputType, SerialQueue*) override {
        return {};
    }
    void startCapture(Completion completion) override { completion(std::nullopt); }
    void stopCapture(Completion completion) override { completion(std::nullopt); }

    void deliver(StreamSample sample, StreamOutputType type = StreamOutputType::screen) {
        // The queued block holds its own shared pointer, so the output lives until the sample is
        // handled. The stream itself is captured as a bare `this` and must outlive the block,
        // which is why the tests settle before it goes out of scope.
        std::shared_ptr<StreamOutput> output = output_;
        output_->queue().async(
            [this, output, sample = std::move(sample), type] { output->stream(*this, sample, type); });
    }
    void deliverFrame(const QImage& image, FrameStatus status = FrameStatus::complete) {
        StreamSample s;
        s.image = image;
        s.frameStatus = status;
        deliver(std::move(s));
    }
    // Waits until everything delivered so far has been handled.
    void settle() {
        // The queue is serial, so an empty block run synchronously returns only after the blocks
        // queued before it. Calling this from the queue itself would wait on itself.
        output_->queue().sync([] {});
    }

private:
    std::shared_ptr<LongCaptureOutput> output_;
};

// One change callback as it arrived. Only the size of the preview is kept, and `onQueue` records
// whether the call was made on the output's queue.
struct Report {
    std::optional<QSize> preview;
    std::int64_t width, height;
    StitchUpdate update;
    bool onQueue;
};

// Records every report of an output.
struct Recorder {
    std::mutex mutex;
    std::vector<Report> changes;
    std::vector<Error> failures;

    // Both callbacks capture this recorder by address, so it has to stay in place as long as the
    // output may still report.
    void attach(LongCaptureOutput& output) {
        LongCaptureOutput* raw = &output;
        output.setChange([this, raw](std::optional<QImage> preview, std::int64_t w, std::int64_t h, StitchUpdate u) {
            std::lock_guard lock(mutex);
            changes.push_back(
                {preview ? std::optional<QSize>(preview->size()) : std::nullopt, w, h, u, raw->queue().isCurrent()});
        });
        output.setFailure([this](const Error& e) {
            std::lock_guard lock(mutex);
            failures.push_back(e);
        });
    }
    // Copies just the kinds of update, in order of arrival, so that a test can compare the whole
    // sequence at once.
    std::vector<StitchUpdate> updates() {
        std::lock_guard lock(mutex);
        std::vector<StitchUpdate> out;
        for (const auto& c : changes) out.push_back(c.update);
        return out;
    }
};

using U = StitchUpdate;

}  // namespace

TEST(LongCaptureOutput, ReportsEachChangeOnceAsTheShellExpects) {
    const QImage page = makePage(640, 3000, 21);
    // This frame is 600 wide while the page is 640, and it comes from a different page, so it
    // cannot continue the capture.
    const QImage mismatch = frameAt(makePage(600, 400, 22), 0, 360);
    // Frames by name: a top on the page, or -1 for a frame that cannot be joined.
    struct Row {
        const char* name;
        std::vector<int> tops;
        std::vector<StitchUpdate> expected;
    };
    // The rows pin down which repeats stay silent. A run of recoveries is reported once, and
    // `unchanged` is reported only as the way out of a recovery: tops 0, 0, 120, 120 give two
    // `appended` and nothing else, while 0, -1, 0, 0 give `appended`, `recovery` and a single
    // `unchanged`.
    const Row rows[] = {
        {"first frame", {0}, {U::appended}},
        {"three recoveries in a row", {0, -1, -1, -1}, {U::appended, U::recovery}},
        {"recovery then unchanged", {0, -1, 0}, {U::appended, U::recovery, U::unchanged}},
        {"recovery, appended, recovery", {0, -1, 120, -1}, {U::appended, U::recovery, U::appended, U::recovery}},
        {"unchanged after appended", {0, 0, 120, 120}, {U::appended, U::appended}},
        {"unchanged twice after a recovery",
         {0, -1, 0, 0, -1, 0},
         {U::appended, U::recovery, U::unchanged, U::recovery, U::unchanged}},
    };
    for (const auto& r : rows) {
        // A new output for each row, because stitched rows and the last reported state carry over
        // from frame to frame.
        auto output = LongCaptureOutput::create();
        Recorder recorder;
        recorder.attach(*output);
        FakeStream stream(output);
        for (int top : r.tops) stream.deliverFrame(top < 0 ? mismatch : frameAt(page, top, 360));
        stream.settle();
        EXPECT_EQ(recorder.updates(), r.expected) << r.name;
        // Read without the lock: the queue has been settled and nothing more is delivered.
        for (const auto& c : recorder.changes) {
            EXPECT_TRUE(c.onQueue) << r.name;
            // The width stays that of the stitched image even when the report was caused by the
            // narrower frame.
            EXPECT_EQ(c.width, 640) << r.name;
            EXPECT_EQ(c.preview.has_value(), c.update == U::appended) << r.name;
        }
        EXPECT_TRUE(recorder.failures.empty()) << r.name;
    }
}

TEST(LongCaptureOutput, FirstFrameReportsASmallPreviewAndItsOwnSize) {
    auto output = LongCaptureOutput::create();
    Recorder recorder;
    recorder.attach(*output);
    FakeStream stream(output);
    const QImage page = makePage(640, 3000, 23);
    stream.deliverFrame(frameAt(page, 0, 360));
    stream.deliverFrame(frameAt(page, 150, 360));
    stream.settle();
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes[0].preview, QSize(200, 113));  // 360 * 200 / 640 = 112.5
    EXPECT_EQ(recorder.changes[0].width, 640);
    EXPECT_EQ(recorder.changes[0].height, 360);
    EXPECT_EQ(recorder.changes[1].preview, QSize(200, 159));  // 510 * 200 / 640 = 159.4
    // The second frame starts 150 rows further down, so it adds 150 rows to the first 360.
    EXPECT_EQ(recorder.changes[1].height, 510);

    // A narrow capture is never enlarged.
    auto narrow = LongCaptureOutput::create();
    Recorder narrowRecorder;
    narrowRecorder.attach(*narrow);
    FakeStream narrowStream(narrow);
    narrowStream.deliverFrame(frameAt(makePage(120, 400, 24), 0, 240));
    narrowStream.settle();
    ASSERT_EQ(narrowRecorder.changes.size(), 1u);
    // At 120 wide it is already below the preview width of 200 and keeps its size.
    EXPECT_EQ(narrowRecorder.changes[0].preview, QSize(120, 240));
}

TEST(LongCaptureOutput, IgnoresAudioIncompleteAndInvalidSamples) {
    auto output = LongCaptureOutput::create();
    Recorder recorder;
    recorder.attach(*output);
    FakeStream stream(output);
    const QImage frame = frameAt(makePage(640, 400, 25), 0, 360);

    // Complete in every other respect, so the audio type is the only reason to ignore it.
    StreamSample audio;
    audio.image = frame;
    audio.frameStatus = FrameStatus::complete;
    stream.deliver(audio, StreamOutputType::audio);
    for (FrameStatus status :
         {FrameStatus::idle, FrameStatus::blank, FrameStatus::suspended, FrameStatus::started, FrameStatus::stopped})
        stream.deliverFrame(frame, status);
    // Sent as a screen sample this time, which leaves the cleared `valid` flag as the only
    // difference from a good frame.
    StreamSample invalid = audio;
    invalid.valid = false;
    stream.deliver(invalid);
    StreamSample noAttachments;
    noAttachments.image = frame;
    stream.deliver(noAttachments);
    StreamSample noImage;
    noImage.frameStatus = FrameStatus::complete;
    stream.deliver(noImage);
    stream.settle();
    EXPECT_TRUE(recorder.changes.empty());
    EXPECT_TRUE(recorder.failures.empty());

    // Starts with an image so that an empty result proves the callback ran, and that none of the
    // ignored samples was stitched.
    std::optional<QImage> rendered = QImage(1, 1, QImage::Format_RGB32);
    output->render([&](std::optional<QImage> image) { rendered = std::move(image); });
    stream.settle();
    EXPECT_FALSE(rendered.has_value());
}

TEST(LongCaptureOutput, FullIsReportedOnceAndLaterFramesAreDropped) {
    const QImage page = makePage(160, 3000, 26);
    // The second argument limits the height to 500 rows. Tops 0, 100 and 200 reach 240, 340 and
    // 440; top 300 would need 540, so it is answered with `full` and the image stays at 440. The
    // last two frames produce no report.
    auto output = LongCaptureOutput::create(ScrollStitcher::defaultPixelLimit, 500);
    Recorder recorder;
    recorder.attach(*output);
    FakeStream stream(output);
    for (int top : {0, 100, 200, 300, 400, 0}) stream.deliverFrame(frameAt(page, top, 240));
    // Dropped before it is looked at: an unreadable frame raises no failure any more.
    StreamSample unreadable;
    unreadable.image = QImage(0, 0, QImage::Format_RGB32);
    unreadable.frameStatus = FrameStatus::complete;
    stream.deliver(unreadable);
    stream.settle();
    EXPECT_EQ(recorder.updates(), (std::vector<StitchUpdate>{U::appended, U::appended, U::appended, U::full}));
    EXPECT_EQ(recorder.changes.back().height, 440);
    EXPECT_FALSE(recorder.changes.back().preview.has_value());
    EXPECT_TRUE(recorder.failures.empty());
}

TEST(LongCaptureOutput, StitchingErrorsAreReportedEveryTime) {
    // The first argument limits the pixels. A single frame of 160 x 240 has 38,400, far above 100,
    // so even the first one fails.
    auto output = LongCaptureOutput::create(100);
    Recorder recorder;
    recorder.attach(*output);
    FakeStream stream(output);
    const QImage frame = frameAt(makePage(160, 400, 27), 0, 240);
    stream.deliverFrame(frame);
    stream.deliverFrame(frame);
    stream.settle();
    // Unlike `full`, this error does not silence the output: the second, identical frame is tried
    // and reported again.
    ASSERT_EQ(recorder.failures.size(), 2u);
    EXPECT_EQ(CaptureFailure::from(recorder.failures[0]), CaptureFailure::tooLarge());
    EXPECT_TRUE(recorder.changes.empty());
}

TEST(LongCaptureOutput, StreamStopErrorGoesToFailure) {
    auto output = LongCaptureOutput::create();
    Recorder recorder;
    recorder.attach(*output);
    FakeStream stream(output);
    const Error lost = Error::platform(QStringLiteral("display lost"));
    // Called directly on the test's thread, and the failure is expected to be recorded by the time
    // it returns, so there is no settle().
    output->streamDidStopWithError(stream, lost);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0], lost);
    EXPECT_TRUE(recorder.changes.empty());
}

TEST(LongCaptureOutput, StitchesWithoutCallbacks) {
    // No recorder is attached, so the frames, the stop error and the render all have to work with
    // neither callback set.
    auto output = LongCaptureOutput::create();
    FakeStream stream(output);
    const QImage page = makePage(640, 3000, 28);
    for (int top : {0, 120, 240}) stream.deliverFrame(frameAt(page, top, 360));
    output->streamDidStopWithError(stream, Error::platform(QStringLiteral("gone")));
    std::optional<QImage> image;
    output->render([&](std::optional<QImage> i) { image = std::move(i); });
    stream.settle();
    ASSERT_TRUE(image);
    // 360 rows from the first frame and 120 from each of the next two make 600. The stop error
    // does not discard what was stitched.
    EXPECT_EQ(image->size(), QSize(640, 600));
}

TEST(LongCaptureOutput, RenderGivesTheWholeImageAndCompletesExactlyOnce) {
    EXPECT_EQ(LongCaptureOutput::queueLabel(), QStringLiteral("com.quorvex.long"));
    const QImage page = makePage(640, 3000, 29);

    // Before any frame: nothing. After frames: exactly width x height, on the queue.
    {
        auto output = LongCaptureOutput::create();
        EXPECT_EQ(output->queue().label(), QStringLiteral("com.quorvex.long"));
        FakeStream stream(output);
        std::atomic<int> calls{0};
        // A placeholder image, so that an empty result can only come from the callback.
        std::optional<QImage> image = QImage(1, 1, QImage::Format_RGB32);
        output->render([&](std::optional<QImage> i) {
            image = std::move(i);
            ++calls;
        });
        stream.settle();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(image.has_value());

        Recorder recorder;
        recorder.attach(*output);
        // Each step of 130 rows overlaps the frame before by 230; the last frame ends at 390 + 360
        // = 750.
        for (int top : {0, 130, 260, 390}) stream.deliverFrame(frameAt(page, top, 360));
        bool onQueue = false;
        output->render([&](std::optional<QImage> i) {
            image = std::move(i);
            onQueue = output->queue().isCurrent();
            ++calls;
        });
        stream.settle();
        EXPECT_EQ(calls, 2);
        ASSERT_TRUE(image);
        EXPECT_TRUE(onQueue);
        EXPECT_EQ(image->width(), recorder.changes.back().width);
        EXPECT_EQ(image->height(), recorder.changes.back().height);
        EXPECT_EQ(image->size(), QSize(640, 750));
        // Matching size is not enough: the stitched rows must equal the top 750 rows of the page,
        // which shows up any seam that is off by a row.
        EXPECT_TRUE(test::sameRgb(*image, page.copy(0, 0, 640, 750)));
    }

    // Released while a render is queued behind a busy queue: the render still delivers.
    {
        std::atomic<int> calls{0};
        std::optional<QImage> image;
        std::atomic<bool> release{false};
        {
            auto output = LongCaptureOutput::create();
            FakeStream stream(output);
            stream.deliverFrame(frameAt(page, 0, 360));
            stream.settle();
            // Occupies the serial queue until `release` is set, so the render below is certain to
            // be still waiting when the output's last outside owners go.
            output->queue().async([&] {
                while (!release) std::this_thread::sleep_for(1ms);
            });
            output->render([&](std::optional<QImage> i) {
                image = std::move(i);
                ++calls;
            });
        }  // the stream and the shell let go here
        release = true;
        // The output is out of reach here, so settle() cannot be used; this polls for about 2 s at
        // least. `calls` is raised after `image` is stored, so seeing 1 means that the image is
        // ready.
        for (int i = 0; i < 2000 && calls == 0; ++i) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(640, 360));
    }

    // The queue stops and drops the queued render: completed with nothing, once.
    {
        auto output = LongCaptureOutput::create();
        std::atomic<bool> release{false};
        std::atomic<int> calls{0};
        std::optional<QImage> image = QImage(1, 1, QImage::Format_RGB32);
        output->queue().async([&] {
            while (!release) std::this_thread::sleep_for(1ms);
        });
        output->render([&](std::optional<QImage> i) {
            image = std::move(i);
            ++calls;
        });
        // The shutdown gets a thread of its own because this one has to stay free to release the
        // block that occupies the queue.
        std::thread stopper([&] { output->queue().shutdown(SerialQueue::Shutdown::drop); });
        while (!output->queue().isShutDown()) std::this_thread::sleep_for(1ms);
        // Released only after the queue reports that it is shut down; earlier, the waiting render
        // could run normally and deliver, which is not the case under test.
        release = true;
        stopper.join();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(image.has_value());

        // Asked after the queue stopped: completed at once, with nothing.
        output->render([&](std::optional<QImage> i) {
            image = std::move(i);
            ++calls;
        });
        // Nothing is waited for between the request and this check, so the completion has to come
        // from within render() itself.
        EXPECT_EQ(calls, 2);
        EXPECT_FALSE(image.has_value());
    }
}
