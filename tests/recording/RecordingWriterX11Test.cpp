// A short recording of the X server's screen through the real capture service.

#include "main/recording/RecordingWriter.h"
#include "platform/capture/ScreenCapture.h"
#include "tests/movie/MovieProbe.h"
#include "tests/recording/ClickSupport.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>

using namespace pemblo;
using namespace pemblo::test;

namespace {

// Hands `call` a completion that stores its error and raises a flag, then runs the event loop for
// up to 5 s until the flag is seen. The result is true only when the completion came in time and
// carried no error, so a timeout and a reported error look the same to the caller.
bool waitFor(const std::function<void(Completion)>& call) {
    std::atomic<bool> done{false};
    std::optional<Error> error;
    call([&](std::optional<Error> e) {
        // The error is stored before the flag goes up; the waiting side reads `error` only after
        // it has seen `done`.
        error = std::move(e);
        done = true;
    });
    return QTest::qWaitFor([&] { return done.load(); }, 5000) && !error;
}

// A window that shows a new picture in every 1/30 s of the host clock: four blocks, black or
// white, give the frame's number modulo 16.
class FrameCounter final : public QWidget {
public:
    // Integer division gives 33,333,333 ns, so three pictures end at 99,999,999 ns and not at a
    // full 100 ms.
    static constexpr std::int64_t interval = HostClock::nanosPerSecond / 30;
    // No frame and no window manager: the test captures a fixed rectangle of the screen, so the
    // widget must sit exactly where setGeometry puts it.
    FrameCounter() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }
    void start() {
        // Picture numbers count from here. The first tick normally finds number 0, which is
        // already on screen, and so only arms the timer.
        start_ = HostClock::now();
        tick();
    }
    // Reads the number back from a decoded frame by sampling the middle of each block: in a frame
    // 200 wide, x = 25, 75, 125 and 175 at half height. Dark means a set bit, as in paintEvent, so
    // black, white, black, white gives 1 + 4 = 5. The threshold of 128 leaves room for grey levels
    // shifted by encoding.
    static int codeAt(const QImage& frame) {
        int code = 0;
        for (int bit = 0; bit < 4; ++bit)
            if (qGray(frame.pixel(frame.width() * (2 * bit + 1) / 8, frame.height() / 2)) < 128) code |= 1 << bit;
        return code;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The extra pixel of width covers gaps left by integer division; the next block paints
        // over it.
        for (int bit = 0; bit < 4; ++bit)
            p.fillRect(QRect(width() * bit / 4, 0, width() / 4 + 1, height()),
                       (shown_ >> bit) & 1 ? Qt::black : Qt::white);
    }

private:
    // Derives the picture from the clock instead of counting ticks, so a late timer skips to the
    // current number and does not fall behind for good. At 70 ms, 70,000,000 / 33,333,333 gives
    // picture 2.
    void tick() {
        const std::int64_t elapsed = HostClock::now() - start_;
        if (elapsed / interval != shown_) {
            shown_ = elapsed / interval;
            // repaint() draws at once, whereas update() would wait for the event loop and could
            // merge two pictures into one.
            repaint();
        }
        // Sleeps until the next picture is due, with 1 ms added because the division rounds down.
        // At 70 ms, 29,999,999 ns remain, which becomes 29 + 1 = 30 ms; without the addition the
        // timer could fire just before the change.
        timer_.start(static_cast<int>(((shown_ + 1) * interval - elapsed) / 1'000'000 + 1));
    }
    QTimer timer_;
    std::int64_t start_ = 0;
    std::int64_t shown_ = 0;
};

// Loops that keep `count` cores busy at normal priority while they exist.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            // Only shells that really started are kept, so running() tells the test whether the
            // intended load exists.
            if (p->waitForStarted(5000)) loops_.push_back(std::move(p));
        }
    }
    // Each loop runs forever by itself, so it is killed and then waited for before its QProcess is
    // destroyed.
    ~BusyLoops() {
        for (auto& p : loops_) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    std::size_t running() const { return loops_.size(); }

private:
    std::vector<std::unique_ptr<QProcess>> loops_;
};

// A stream of the left display for `writer` with `config`, its screen (and with audio, its
// sound) going to the writer.
std::shared_ptr<ScreenStream> streamFor(const std::shared_ptr<RecordingWriter>& writer,
                                        const StreamConfiguration& config) {
    auto content = ScreenCapture::shared().shareableContent(false, true);
    if (!content) return nullptr;
    const ShareableDisplay* display = nullptr;
    // The left display is the one whose frame begins at x = 0; if several do, the last in the list
    // is taken. The pointer refers into `content`, which therefore has to stay alive until the
    // filter is built.
    for (const auto& d : content->displays)
        if (d.frame.x() == 0) display = &d;
    if (!display) return nullptr;
    auto stream = ScreenCapture::shared().makeStream(ContentFilter(*display, {}), config, writer);
    // Screen and audio are both delivered on the writer's own queue.
    if (!stream->addStreamOutput(writer, StreamOutputType::screen, &writer->queue())) return nullptr;
    if (config.capturesAudio() && !stream->addStreamOutput(writer, StreamOutputType::audio, &writer->queue()))
        return nullptr;
    return stream;
}

// Two layers of result: an empty optional means that finish() did not complete within 5 s, while a
// filled one holds the path or the error that the writer reported.
std::optional<Expected<QString>> finishAndWait(RecordingWriter& writer) {
    std::atomic<bool> done{false};
    std::optional<Expected<QString>> result;
    writer.finish([&](Expected<QString> r) {
        result = std::move(r);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done.load(); }, 5000)) return std::nullopt;
    return result;
}

}  // namespace

TEST(RecordingWriterX11, KeepsEveryChangeOfAScreenThatChangesEveryFrameOnABusyMachine) {
    FrameCounter counter;
    counter.setGeometry(40, 40, 200, 100);
    counter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&counter));
    counter.start();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".recording-busy.mp4"));
    auto created = RecordingWriter::create(path, 200, 100, false);
    ASSERT_TRUE(created.hasValue());
    auto writer = created.value();
    // As a recording asks for it: the pointer shown, three pictures waiting at most.
    StreamConfiguration config;
    // The source rectangle matches the counter's geometry, and the output has the same size, so
    // the four blocks fill the whole movie frame as codeAt expects.
    config.setSourceRect(QRectF(40, 40, 200, 100));
    config.setWidth(200);
    config.setHeight(100);
    config.setShowsCursor(true);
    config.setQueueDepth(3);
    config.setMinimumFrameInterval(MediaTime{1, 30});
    auto stream = streamFor(writer, config);
    ASSERT_NE(stream, nullptr);
    {
        // The load lives only in this block: it is up before the capture starts, lasts until the
        // stop has been waited for, and is gone before the movie is finished and decoded.
        BusyLoops busy(4);
        ASSERT_EQ(busy.running(), 4u);
        ASSERT_TRUE(waitFor([&](Completion c) { stream->startCapture(std::move(c)); }));
        QTest::qWait(3000);
        waitFor([&](Completion c) { stream->stopCapture(std::move(c)); });
    }
    const auto result = finishAndWait(*writer);
    ASSERT_TRUE(result && result->hasValue());

    // Each frame of the movie stands for one 1/30 s of a screen that changed in every one:
    // each should show a picture of its own.
    const auto frames = decodeVideoFrames(path);
    // Three seconds at 30 frames per second make about 90 frames; 60 is a floor that keeps the
    // ratio below meaningful.
    ASSERT_GE(frames.size(), 60u);
    // The first frame has no predecessor and counts as distinct.
    std::size_t distinct = 1;
    // Only neighbours are compared, so the wrap from 15 to 0 still counts as a change. Two
    // neighbours exactly 16 pictures apart would pass for a repeat.
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (FrameCounter::codeAt(frames[i]) != FrameCounter::codeAt(frames[i - 1])) ++distinct;
    // With 90 frames the bound is 85.5, so at least 86 must differ from the one before and four
    // repeats are tolerated.
    EXPECT_GE(static_cast<double>(distinct), 0.95 * static_cast<double>(frames.size()))
        << distinct << " distinct of " << frames.size() << " frames";
}

// Records a red window that turns green halfway, with sound, and then checks the finished file:
// its size, frame rate, time grid, duration, and the colours at both ends.
TEST(RecordingWriterX11, RecordsTheScreenAtAConstantRateThroughTheCaptureService) {
    Swatch swatch;
    swatch.colour = Qt::red;
    swatch.setGeometry(40, 40, 200, 150);
    swatch.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&swatch));

    auto content = ScreenCapture::shared().shareableContent(false, true);
    ASSERT_TRUE(content.hasValue());
    const ShareableDisplay* display = nullptr;
    for (const auto& d : content->displays)
        if (d.frame.x() == 0) display = &d;
    ASSERT_NE(display, nullptr);

    StreamConfiguration config;
    config.setSourceRect(QRectF(40, 40, 200, 150));
    config.setWidth(200);
    config.setHeight(150);
    // Without the pointer, nothing but the swatch is expected at the sampled pixel.
    config.setShowsCursor(false);
    config.setCapturesAudio(true);
    config.setQueueDepth(8);
    config.setMinimumFrameInterval(MediaTime{1, 30});

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".recording-x11.mp4"));
    auto created = RecordingWriter::create(path, 200, 150, true);
    ASSERT_TRUE(created.hasValue());
    auto writer = created.value();
    // The failure callback may run on another thread, so the list is written and read under this
    // lock.
    std::mutex mutex;
    std::vector<Error> failures;
    writer->setFailure([&](const Error& e) {
        std::lock_guard lock(mutex);
        failures.push_back(e);
    });
    auto stream = ScreenCapture::shared().makeStream(ContentFilter(*display, {}), config, writer);
    ASSERT_TRUE(stream->addStreamOutput(writer, StreamOutputType::screen, &writer->queue()).hasValue());
    ASSERT_TRUE(stream->addStreamOutput(writer, StreamOutputType::audio, &writer->queue()).hasValue());

    ASSERT_TRUE(waitFor([&](Completion c) { stream->startCapture(std::move(c)); }));
    // Started after the capture has confirmed its start and read after the stop was waited for, so
    // `recorded` is roughly 1.2 s plus the time the stop took.
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(600);
    swatch.colour = Qt::green;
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
    // The result is touched only after this wait has succeeded; before that, the optional may
    // still be empty.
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
    // About 1.2 s at 30 frames per second would give some 36 packets, so 20 is a loose lower
    // bound.
    ASSERT_GE(times.size(), 20u);
    for (std::size_t i = 0; i < times.size(); ++i) {
        // A time on the grid becomes a whole number when multiplied by 30: 0.1 s gives 3, while
        // 0.05 s gives 1.5 and fails.
        EXPECT_NEAR(times[i] * 30, std::round(times[i] * 30), 1e-3) << i;
        // Strictly rising times on the grid also rule out two packets in the same slot.
        if (i > 0) {
            EXPECT_GT(times[i], times[i - 1]);
        }
    }
    EXPECT_NEAR(movie.video->duration, recorded, 0.35);
    const auto frames = decodeVideoFrames(path);
    ASSERT_FALSE(frames.empty());
    // The centre of the 200 x 150 picture. The limits of 200 and 60 allow for colours that
    // encoding has changed a little.
    const QColor first = frames.front().pixelColor(100, 75);
    const QColor last = frames.back().pixelColor(100, 75);
    EXPECT_GT(first.red(), 200);
    EXPECT_LT(first.green(), 60);
    EXPECT_GT(last.green(), 200);
    EXPECT_LT(last.red(), 60);
}
