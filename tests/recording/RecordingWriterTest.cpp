#include "main/recording/RecordingWriter.h"

#include "main/common/CaptureFailure.h"
#include "main/common/Localization.h"
#include "platform/movie/MovieWriter.h"
#include "tests/movie/MovieProbe.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace pemblo;
using namespace pemblo::test;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t second = 1'000'000'000;
constexpr std::int64_t interval30 = second / 30;  // the timer's interval at 30 fps
constexpr std::int64_t start = 1'000 * second;    // host time when the first frame arrives

class NoStream final : public ScreenStream {
public:
    Expected<void> addStreamOutput(std::shared_ptr<StreamOutput>, StreamOutputType, SerialQueue*) override {
        return {};
    }
    void startCapture(Completion) override {}
    void stopCapture(Completion) override {}
};

StreamSample screenSample(const QImage& image, std::int64_t pts,
                          std::optional<FrameStatus> status = FrameStatus::complete) {
    StreamSample s;
    s.presentationTimeNanos = pts;
    s.frameStatus = status;
    s.image = image;
    s.contentRect = QRectF(QPointF(0, 0), QSizeF(image.size()));
    return s;
}

StreamSample audioSample(std::int64_t pts, bool loud) {
    StreamSample s;
    s.presentationTimeNanos = pts;
    s.durationNanos = 10'000'000;
    s.audio = std::make_shared<AudioBuffer>(audioChunk(loud));
    return s;
}

template <class P>
bool eventually(P predicate, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return predicate();
}

// One recording driven by hand: samples are delivered on the writer's queue, as the capture
// service does, and the clock moves only when the test says so.
struct Recording {
    ManualClock clock{start};
    NoStream stream;
    std::shared_ptr<RecordingWriter> writer;
    std::mutex mutex;
    std::vector<Error> failures;

    explicit Recording(const QString& path, bool audio = false, std::int64_t width = 160, std::int64_t height = 120,
                       VideoQuality quality = VideoQuality::original) {
        auto created = RecordingWriter::create(path, width, height, audio, quality, clock);
        EXPECT_TRUE(created.hasValue()) << (created ? "" : created.error().description().toStdString());
        if (!created) return;
        writer = created.value();
        writer->setFailure([this](const Error& e) {
            std::lock_guard lock(mutex);
            failures.push_back(e);
        });
    }
    ~Recording() {
        if (writer) settle();
    }

    void deliver(const StreamSample& sample, StreamOutputType type = StreamOutputType::screen) {
        writer->queue().sync([&] { writer->stream(stream, sample, type); });
    }
    // Moves the clock to `nanos` after the start and lets every timer firing that is due run.
    void at(std::int64_t nanos) {
        clock.set(start + nanos);
        settle();
    }
    // Every firing has run and the encoder has taken every frame (a real recording never
    // waits for it: pictures the encoder cannot take yet show a slot later).
    void settle() {
        ASSERT_TRUE(eventually([&] { return writer->queue().isIdle() && writer->statistics().queuedItems == 0; }));
    }

    Expected<QString> finish() {
        std::promise<Expected<QString>> done;
        writer->finish([&](Expected<QString> r) { done.set_value(std::move(r)); });
        return done.get_future().get();
    }
    std::vector<Error> reported() {
        std::lock_guard lock(mutex);
        return failures;
    }
};

std::size_t indexOf(const std::vector<std::string>& boxes, const std::string& type) {
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i] == type) return i;
    return boxes.size();
}

// Picture k of a sequence in a colour of its own: k's base-4 digits in red, green and blue.
QColor pictureColour(int k) { return QColor(k % 4 * 80, k / 4 % 4 * 80, k / 16 % 4 * 80); }

void expectColour(const QImage& frame, QPoint at, QColor want, const char* what) {
    const QColor got = frame.pixelColor(at);
    EXPECT_NEAR(got.red(), want.red(), 12) << what;
    EXPECT_NEAR(got.green(), want.green(), 12) << what;
    EXPECT_NEAR(got.blue(), want.blue(), 12) << what;
}

}  // namespace

TEST(RecordingWriter, AStillScreenGivesOneFrameEverySlotFromTheFirstFrame) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".recording-still.mp4"));
    Recording r(path);
    ASSERT_TRUE(r.writer);
    EXPECT_EQ(r.writer->queue().label(), QStringLiteral("com.quorvex.record"));
    EXPECT_EQ(r.writer->fps(), 30);
    EXPECT_EQ(r.writer->size(), QSizeF(160, 120));

    // Frames that are not complete never reach the file.
    r.deliver(screenSample(solidFrame(Qt::red), start - second, FrameStatus::idle));
    r.deliver(screenSample(solidFrame(Qt::red), start - second, std::nullopt));
    r.deliver(screenSample(QImage(), start - second));
    // The first complete frame, captured 5 ms before it arrived, starts the file.
    r.deliver(screenSample(solidFrame(QColor(30, 90, 200)), start - 5'000'000));
    for (int k = 1; k <= 60; ++k) {
        if (k == 30) r.deliver(screenSample(solidFrame(Qt::red), start, FrameStatus::idle));
        r.at(k * interval30);
    }
    auto finished = r.finish();
    ASSERT_TRUE(finished.hasValue()) << finished.error().description().toStdString();
    EXPECT_EQ(finished.value(), path);
    EXPECT_TRUE(r.reported().empty());

    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.video);
    EXPECT_FALSE(movie.audio);
    EXPECT_LT(indexOf(movie.boxes, "moov"), indexOf(movie.boxes, "mdat"));
    const ProbedTrack& v = *movie.video;
    EXPECT_EQ(v.codec, "h264");
    EXPECT_EQ(v.width, 160);
    EXPECT_EQ(v.height, 120);
    EXPECT_DOUBLE_EQ(v.frameRate, 30.0);
    EXPECT_DOUBLE_EQ(v.averageFrameRate, 30.0);
    // 61 frames at k/30 s (the last frame at finish falls into slot 60, which has one).
    ASSERT_EQ(v.packetTimes.size(), 61u);
    for (std::size_t k = 0; k < v.packetTimes.size(); ++k)
        EXPECT_NEAR(v.packetTimes[k], static_cast<double>(k) / 30.0, 1e-4) << k;
    EXPECT_NEAR(v.duration, 61.0 / 30.0, 1e-4);
    EXPECT_NEAR(movie.duration, 61.0 / 30.0, 1e-3);
    const auto frames = decodeVideoFrames(path);
    ASSERT_EQ(frames.size(), 61u);
    for (const QImage& f : frames) expectColour(f, QPoint(80, 60), QColor(30, 90, 200), "still frame");
}

TEST(RecordingWriter, PicturesKeepTheSlotTheyWereCapturedInAndLateTicksFillEverySlot) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slots.mp4"));
    Recording r(path);
    ASSERT_TRUE(r.writer);
    r.deliver(screenSample(solidFrame(Qt::red), start));
    r.at(interval30 * 16 / 10);  // 1.6 slots: nothing yet, pictures of slot 1 may still come
    r.at(interval30 * 2);
    // Captured at slot 2 and handed over late, at 3.3 slots.
    r.clock.set(start + interval30 * 33 / 10);
    r.deliver(screenSample(solidFrame(Qt::blue), start + interval30 * 2));
    r.at(interval30 * 345 / 100);
    r.at(150'000'000);  // a late tick at exactly 4.5 slots (rounds to 5): slots 1 and 2
    // Captured at 4.2 slots: shown from slot 4.
    r.deliver(screenSample(solidFrame(Qt::green), start + interval30 * 42 / 10));
    auto finished = r.finish();  // every slot up to 5
    ASSERT_TRUE(finished.hasValue());

    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.video);
    ASSERT_EQ(movie.video->packetTimes.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(movie.video->packetTimes[i], static_cast<double>(i) / 30, 1e-4);
    EXPECT_NEAR(movie.video->duration, 6.0 / 30, 1e-4);
    const auto frames = decodeVideoFrames(path);
    ASSERT_EQ(frames.size(), 6u);
    const std::vector<QColor> want{Qt::red, Qt::red, Qt::blue, Qt::blue, Qt::green, Qt::green};
    for (std::size_t i = 0; i < want.size(); ++i) expectColour(frames[i], QPoint(10, 10), want[i], "slot");
    const auto stats = r.writer->statistics();
    EXPECT_EQ(stats.frames, 6);
    EXPECT_EQ(stats.pictures, 3);
    EXPECT_EQ(stats.filledLate, 1);  // the tick at 4.5 slots had two to fill
}

TEST(RecordingWriter, TwoPicturesCapturedInOneSlotAreShownInTurnAndNeitherIsLost) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turns.mp4"));
    Recording r(path);
    ASSERT_TRUE(r.writer);
    r.deliver(screenSample(solidFrame(Qt::red), start));
    // Both fall into slot 2 (the stream's intervals need not be the slots).
    r.clock.set(start + interval30 * 2);
    r.deliver(screenSample(solidFrame(Qt::blue), start + interval30 * 2));
    r.clock.set(start + interval30 * 24 / 10);
    r.deliver(screenSample(solidFrame(Qt::yellow), start + interval30 * 24 / 10));
    r.at(interval30 * 4);
    r.deliver(screenSample(solidFrame(Qt::green), start + interval30 * 4));
    auto finished = r.finish();
    ASSERT_TRUE(finished.hasValue());

    const auto frames = decodeVideoFrames(path);
    ASSERT_EQ(frames.size(), 5u);
    // The first of them takes the free slot before.
    const std::vector<QColor> want{Qt::red, Qt::blue, Qt::yellow, Qt::yellow, Qt::green};
    for (std::size_t i = 0; i < want.size(); ++i) expectColour(frames[i], QPoint(10, 10), want[i], "slot");
    EXPECT_EQ(r.writer->statistics().superseded, 0);
}

TEST(RecordingWriter, AFirstPictureAnsweredLateAndPicturesArrivingInBurstsAreAllShown) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bursts.mp4"));
    Recording r(path);
    ASSERT_TRUE(r.writer);
    // The screen took 200 ms to answer the first grab; later pictures come 5 ms after their
    // capture, but three at a time, as when the writer's thread was kept from running.
    const int count = 45;
    const auto colour = pictureColour;
    const auto captured = [](int k) { return start - 200'000'000 + k * interval30; };
    r.deliver(screenSample(solidFrame(colour(0)), captured(0)));
    for (int k = 1; k <= count; k += 3) {
        r.at(captured(k + 2) + 5'000'000 - start);
        for (int j = k; j < k + 3; ++j) r.deliver(screenSample(solidFrame(colour(j)), captured(j)));
    }
    ASSERT_TRUE(r.finish().hasValue());

    // Every picture is shown, in order, each in a slot of its own.
    std::vector<int> shown;
    for (const QImage& frame : decodeVideoFrames(path)) {
        const QColor got = frame.pixelColor(80, 60);
        int nearest = 0;
        double best = 1e9;
        for (int k = 0; k <= count; ++k) {
            const QColor want = colour(k);
            const double d = std::hypot(got.red() - want.red(), got.green() - want.green(), got.blue() - want.blue());
            if (d < best) best = d, nearest = k;
        }
        if (shown.empty() || shown.back() != nearest) shown.push_back(nearest);
    }
    std::vector<int> all(count + 1);
    for (int k = 0; k <= count; ++k) all[k] = k;
    EXPECT_EQ(shown, all);
}

TEST(RecordingWriter, APictureAnsweredTooLateForItsSlotDoesNotHoldTheLaterOnesBehindTheirs) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("late.mp4"));
    Recording r(path);
    ASSERT_TRUE(r.writer);
    // One picture in every slot, each handed over 5 ms after its capture, but the screen
    // answered the grab of slot 5 only after that slot had been written, and the grabs of
    // slots 6 and 7 (sent behind it) with it.
    const int count = 20;
    const auto colour = pictureColour;
    const auto captured = [](int k) { return start + k * interval30; };
    r.deliver(screenSample(solidFrame(colour(0)), captured(0)));
    for (int k = 1; k <= count; ++k) {
        if (k == 5 || k == 6) continue;
        r.at((k == 7 ? captured(5) + interval30 * 32 / 10 : captured(k) + 5'000'000) - start);
        for (int j = k == 7 ? 5 : k; j <= k; ++j) r.deliver(screenSample(solidFrame(colour(j)), captured(j)));
    }
    ASSERT_TRUE(r.finish().hasValue());

    const auto frames = decodeVideoFrames(path);
    ASSERT_GE(frames.size(), static_cast<std::size_t>(count + 1));
    // Slot 5 keeps the picture before it; from slot 6 on every picture is in its own slot
    // again (it used to be one slot late from there to the end), and the late one gave way.
    for (int k = 0; k <= count; ++k)
        expectColour(frames[static_cast<std::size_t>(k)], QPoint(80, 60), colour(k == 5 ? 4 : k), "slot");
    EXPECT_EQ(r.writer->statistics().superseded, 1);
}

TEST(RecordingWriter, ASlowEncoderNeverHoldsUpTheTicksAndEverySlotKeepsAFrame) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slow.mp4"));
    Recording r(path, false, 320, 240);
    ASSERT_TRUE(r.writer);
    // Each new picture takes 40 ms to encode; the screen changes at every tick of 1/30 s.
    r.writer->setEncodeDelayForTesting(40'000'000);
    const int ticks = 90;
    r.deliver(screenSample(noiseFrame(320, 240, 0), start));
    for (int k = 1; k <= ticks; ++k) {
        r.deliver(screenSample(noiseFrame(320, 240, static_cast<quint32>(k)), start + k * interval30));
        r.clock.set(start + k * interval30);
        // The tick runs at once: it never waits for the encoder.
        ASSERT_TRUE(eventually([&] { return r.writer->queue().isIdle(); }, 1000ms)) << k;
        const auto stats = r.writer->statistics();
        ASSERT_LE(stats.queuedItems, MovieWriter::maxQueuedItems);
        ASSERT_LE(stats.peakQueuedPictures, MovieWriter::maxQueuedPictures);
    }
    r.writer->setEncodeDelayForTesting(0);
    auto finished = r.finish();
    ASSERT_TRUE(finished.hasValue()) << finished.error().description().toStdString();
    const auto stats = r.writer->statistics();
    EXPECT_GT(stats.repeatedBusy, 0);    // the encoder was behind ...
    EXPECT_EQ(stats.frames, ticks + 1);  // ... and still every slot has its frame

    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.video);
    const auto& times = movie.video->packetTimes;
    ASSERT_EQ(times.size(), static_cast<std::size_t>(ticks + 1));
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i] * 30, static_cast<double>(i), 1e-3) << i;
    EXPECT_NEAR(movie.video->duration, (ticks + 1) / 30.0, 1e-4);
}

TEST(RecordingWriter, AudioStartsWithTheFirstFrameAndStaysInSync) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("audio.mp4"));
    Recording r(path, true, 160, 120, VideoQuality::compact);
    ASSERT_TRUE(r.writer);
    EXPECT_EQ(r.writer->fps(), 24);
    // Loud audio before any frame: dropped.
    for (int i = 0; i < 5; ++i)
        r.deliver(audioSample(start - 100'000'000 + i * 10'000'000, true), StreamOutputType::audio);
    r.deliver(screenSample(solidFrame(Qt::gray), start));
    // Loud audio timed before the movie's start (half a frame before the first frame),
    // arriving after it: dropped too.
    r.deliver(audioSample(start - 40'000'000, true), StreamOutputType::audio);
    // Quiet from the first frame on, a burst at 0.3 s, 0.6 s in all.
    const std::int64_t interval24 = second / 24;
    std::int64_t tick = 1;
    for (std::int64_t t = 0; t < 600'000'000; t += 10'000'000) {
        r.deliver(audioSample(start + t, t >= 300'000'000 && t < 350'000'000), StreamOutputType::audio);
        for (; tick * interval24 <= t + 10'000'000; ++tick) r.at(tick * interval24);
    }
    auto finished = r.finish();
    ASSERT_TRUE(finished.hasValue());

    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.video);
    ASSERT_TRUE(movie.audio);
    EXPECT_EQ(movie.audio->codec, "aac");
    EXPECT_EQ(movie.audio->sampleRate, 48000);
    EXPECT_EQ(movie.audio->channels, 2);
    EXPECT_DOUBLE_EQ(movie.video->frameRate, 24.0);
    const double videoEnd = movie.video->packetTimes.back() + 1.0 / 24;
    EXPECT_NEAR(movie.duration, videoEnd, 0.03);

    const DecodedAudio audio = decodeAudio(path);
    std::size_t onset = 0;
    while (onset < audio.channel0.size() && std::fabs(audio.channel0[onset]) < 0.1f) ++onset;
    ASSERT_LT(onset, audio.channel0.size()) << "no audio";
    // The movie starts half a frame before the first capture.
    EXPECT_NEAR(audio.startTime + static_cast<double>(onset) / 48000.0, 0.3 + 0.5 / 24, 0.005);
}

TEST(RecordingWriter, FinishWithoutAFrameOrTwiceFailsAsEmpty) {
    QTemporaryDir dir;
    {
        Recording r(dir.filePath(QStringLiteral("none.mp4")));
        ASSERT_TRUE(r.writer);
        r.deliver(screenSample(solidFrame(Qt::red), start, FrameStatus::idle));
        auto first = r.finish();
        ASSERT_FALSE(first.hasValue());
        EXPECT_EQ(CaptureFailure::from(first.error()), CaptureFailure::empty());
        auto second = r.finish();
        ASSERT_FALSE(second.hasValue());
        EXPECT_EQ(CaptureFailure::from(second.error()), CaptureFailure::empty());
    }
    {
        Recording r(dir.filePath(QStringLiteral("twice.mp4")));
        ASSERT_TRUE(r.writer);
        r.deliver(screenSample(solidFrame(Qt::red), start));
        ASSERT_TRUE(r.finish().hasValue());
        // Samples and ticks after finishing change nothing.
        r.deliver(screenSample(solidFrame(Qt::blue), start + second));
        r.at(2 * second);
        auto second = r.finish();
        ASSERT_FALSE(second.hasValue());
        EXPECT_EQ(CaptureFailure::from(second.error()), CaptureFailure::empty());
        EXPECT_EQ(probeMovie(dir.filePath(QStringLiteral("twice.mp4"))).video->packetTimes.size(), 1u);
    }
}

TEST(RecordingWriter, EncoderSetUpFailuresAreReportedByName) {
    QTemporaryDir dir;
    struct Case {
        std::int64_t width, height;
        bool audio;
        const char* text;
    };
    // An odd width is refused by the H.264 encoder.
    for (const Case& c : {Case{161, 120, false, "无法配置视频编码器。"}, Case{0, 0, true, "无法配置视频编码器。"}}) {
        auto created = RecordingWriter::create(dir.filePath(QStringLiteral("bad.mp4")), c.width, c.height, c.audio);
        ASSERT_FALSE(created.hasValue());
        EXPECT_EQ(CaptureFailure::from(created.error()), CaptureFailure::encoder(L(c.text)));
    }
    // A file already at the path is the movie writer's own error.
    QFile taken(dir.filePath(QStringLiteral("taken.mp4")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    auto created = RecordingWriter::create(taken.fileName(), 160, 120, false);
    ASSERT_FALSE(created.hasValue());
    EXPECT_EQ(created.error().code(), MovieWriter::fileExists);
}

TEST(RecordingWriter, AFailedStartIsFinalAndReportedOnce) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("later"));
    const QString path = folder + QStringLiteral("/x.mp4");
    Recording r(path);
    ASSERT_TRUE(r.writer);
    r.deliver(screenSample(solidFrame(Qt::red), start));
    ASSERT_EQ(r.reported().size(), 1u);
    // Even once the file could be made, later frames do not start writing again.
    ASSERT_TRUE(QDir().mkpath(folder));
    r.deliver(screenSample(solidFrame(Qt::blue), start + second));
    r.at(2 * second);
    r.deliver(screenSample(solidFrame(Qt::green), start + 2 * second));
    EXPECT_EQ(r.reported().size(), 1u);
    EXPECT_FALSE(QFile::exists(path));
    auto finished = r.finish();
    ASSERT_FALSE(finished.hasValue());
    EXPECT_EQ(finished.error(), r.reported().front());
    EXPECT_EQ(finished.error().domain(), MovieWriter::errorDomain());
}

TEST(RecordingWriter, AWriteFailureIsReportedOnceAndFailsTheFinish) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.mp4"));
    const Error diskFull = CaptureFailure::encoder(L("写入视频失败，请检查当前磁盘空间。"));
    const Error streamLost = Error::platform(QStringLiteral("the display went away"));
    Recording r(path, true, 320, 240);
    ASSERT_TRUE(r.writer);
    // A stopped stream is passed on and does not count as the one write failure.
    r.writer->streamDidStopWithError(r.stream, streamLost);
    FileSizeLimit limit(128 * 1024);
    r.deliver(screenSample(noiseFrame(320, 240, 1), start));
    for (int k = 1; k <= 60; ++k) {
        r.deliver(screenSample(noiseFrame(320, 240, static_cast<quint32>(k + 1)), start + k * interval30));
        for (int a = 0; a < 3; ++a)
            r.deliver(audioSample(start + k * interval30 + a * 10'000'000, true), StreamOutputType::audio);
        r.at(k * interval30);
    }
    const auto reports = r.reported();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], streamLost);
    EXPECT_EQ(reports[1], diskFull);
    // Not one fragment was complete when writing failed: nothing can be kept, and it says so.
    auto finished = r.finish();
    ASSERT_FALSE(finished.hasValue());
    EXPECT_EQ(finished.error().description(), diskFull.description() + '\n' + L("没有可以保留的画面。"));
    EXPECT_FALSE(r.writer->cut());
    EXPECT_EQ(r.reported().size(), 2u);
}

TEST(RecordingWriter, MarksAreBurntInFromTheOverlaysPointsOntoTheVideoPixels) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("marks.mp4"));
    Recording r(path, false, 1600, 1200);
    ASSERT_TRUE(r.writer);
    const QSizeF overlay(800, 600);
    // A box near the top-left corner of the overlay: its left edge runs down x = 10 points.
    const std::vector<Mark> box{Mark(MarkTool::box, MarkColor(0xF74557), 4, {QPointF(10, 10), QPointF(60, 40)})};
    const QColor background(20, 40, 90);
    const QColor coral(0xF7, 0x45, 0x57);

    struct Step {
        std::optional<std::pair<std::vector<Mark>, QSizeF>> update;  // before this frame
        bool marked;
    };
    const std::vector<Step> steps{
        {std::pair(box, overlay), true},                   // the first frame already carries them
        {std::nullopt, true},                              // unchanged marks stay
        {std::pair(std::vector<Mark>{}, overlay), false},  // an empty list removes them
        {std::pair(box, overlay), true},
        {std::pair(box, QSizeF(0, 600)), false},  // so does a zero size
        {std::pair(box, overlay), true},
        {std::nullopt, true},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].update) r.writer->updateMarks(steps[i].update->first, steps[i].update->second);
        if (i == 0)
            r.deliver(screenSample(solidFrame(background, 1600, 1200), start));
        else
            r.at(static_cast<std::int64_t>(i) * interval30);
    }
    ASSERT_TRUE(r.finish().hasValue());

    const auto frames = decodeVideoFrames(path);
    ASSERT_EQ(frames.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(frames[i].size(), QSize(1600, 1200));
        // On the box's left edge (x = 20 px, y = 50 px), inside it, and where a flipped or
        // unscaled box would be.
        expectColour(frames[i], QPoint(20, 50), steps[i].marked ? coral : background, "edge");
        expectColour(frames[i], QPoint(70, 50), background, "inside");
        expectColour(frames[i], QPoint(20, 1150), background, "flipped");
        expectColour(frames[i], QPoint(10, 25), background, "unscaled");
    }
}

TEST(RecordingWriter, SoundThatStopsComingLeavesSilenceAndIsReportedAsAGap) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gaps.mp4"));
    Recording r(path, true);
    ASSERT_TRUE(r.writer);
    r.deliver(screenSample(solidFrame(Qt::gray), start));
    // Sound from 0 to 1 s, none from 1 to 2 s (the server was gone), a burst at 2.2 s, and
    // none after 2.5 s, while the picture runs on to slot 90.
    const std::int64_t chunk = 10'000'000;
    std::int64_t tick = 1;
    for (std::int64_t t = 0; t < 3 * second; t += chunk) {
        const bool sounding = t < second || (t >= 2 * second && t < 2'500'000'000);
        if (sounding)
            r.deliver(audioSample(start + t, t >= 2'200'000'000 && t < 2'250'000'000), StreamOutputType::audio);
        for (; tick * interval30 <= t + chunk; ++tick) r.at(tick * interval30);
    }
    // A break shorter than a gap is not one.
    ASSERT_TRUE(r.finish().hasValue());
    const double videoEnd = static_cast<double>(tick) / 30;

    // Times on the movie's time line, which starts half a frame before the first capture.
    const double halfFrame = 0.5 / 30;
    const auto gaps = r.writer->audioGaps();
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_NEAR(static_cast<double>(gaps[0].startNanos) / second, 1.0 + halfFrame, 1e-3);
    EXPECT_NEAR(static_cast<double>(gaps[0].durationNanos) / second, 1.0, 1e-3);
    EXPECT_NEAR(static_cast<double>(gaps[1].startNanos) / second, 2.5 + halfFrame, 1e-3);
    EXPECT_NEAR(static_cast<double>(gaps[1].startNanos + gaps[1].durationNanos) / second, videoEnd, 1e-3);

    // The sound track lasts as long as the picture, and the burst stays in its place.
    const DecodedAudio audio = decodeAudio(path);
    EXPECT_NEAR(audio.startTime + static_cast<double>(audio.channel0.size()) / 48000.0, videoEnd, 0.025);
    std::size_t onset = 0;
    while (onset < audio.channel0.size() && std::fabs(audio.channel0[onset]) < 0.1f) ++onset;
    ASSERT_LT(onset, audio.channel0.size());
    EXPECT_NEAR(audio.startTime + static_cast<double>(onset) / 48000.0, 2.2 + halfFrame, 0.005);
}

TEST(RecordingWriter, ACrashLeavesAPlayableStagedFileThatIsFinishedAtTheNextStart) {
    QTemporaryDir dir;
    const QString staged = dir.filePath(QStringLiteral(".recording-0A2B.mp4"));
    const QString broken = dir.filePath(QStringLiteral(".recording-FFFF.mp4"));
    const QString half = dir.filePath(QStringLiteral(".recording-1234.mp4.part"));
    // Not staged recordings: left as they are.
    const QStringList others{
        dir.filePath(QStringLiteral("recording-1.mp4")), dir.filePath(QStringLiteral(".recording-2.mov")),
        dir.filePath(QStringLiteral(".recording-3.mp4.bak")), dir.filePath(QStringLiteral("clip.mp4.part")),
        dir.filePath(QStringLiteral(".recording.mp4.part"))};
    for (const QString& junk : QStringList{broken, half} + others) {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(48, 'x'));
    }
    const int frames = 90;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);  // never left hanging
        // Records three seconds with sound, then dies without finishing.
        auto made = MovieWriter::create(staged);
        if (!made) _exit(2);
        auto& w = *made.value();
        MovieVideoSettings v;
        v.width = 320;
        v.height = 240;
        v.averageBitRate = 1'000'000;
        if (!w.addVideoInput(v) || !w.addAudioInput(MovieAudioSettings{}) || !w.startWriting()) _exit(3);
        w.startSession(start);
        for (int i = 0; i < frames; ++i) {
            w.appendVideoFrame(solidFrame(QColor::fromHsv(i * 4 % 360, 200, 200), 320, 240), i);
            for (int a = 0; a < 3; ++a) w.appendAudio(audioChunk(false), start + i * interval30 + a * 10'000'000);
        }
        while (w.statistics().queuedItems > 0) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(200ms);
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended with status " << status;

    // The staged file plays as it is.
    const ProbedMovie left = probeMovie(staged);
    ASSERT_TRUE(left.video);
    EXPECT_GE(left.video->packetTimes.size(), 30u);

    const QStringList found = RecordingWriter::leftOverRecordings(dir.path());
    EXPECT_EQ(found, QStringList({staged, broken}));
    EXPECT_FALSE(QFile::exists(half));
    for (const QString& other : others) EXPECT_TRUE(QFile::exists(other)) << other.toStdString();

    auto recovered = RecordingWriter::recoverLeftOver(staged);
    ASSERT_TRUE(recovered.hasValue()) << recovered.error().description().toStdString();
    EXPECT_EQ(recovered.value(), staged);
    const ProbedMovie movie = probeMovie(staged);
    ASSERT_TRUE(movie.video);
    ASSERT_TRUE(movie.audio);
    EXPECT_LT(indexOf(movie.boxes, "moov"), indexOf(movie.boxes, "mdat"));
    const auto& times = movie.video->packetTimes;
    ASSERT_GE(times.size(), 30u);
    ASSERT_LE(times.size(), static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i] * 30, static_cast<double>(i), 1e-3) << i;
    EXPECT_EQ(decodeVideoFrames(staged).size(), times.size());

    // Nothing playable: refused, and left for the shell to remove.
    auto refused = RecordingWriter::recoverLeftOver(broken);
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(CaptureFailure::from(refused.error()), CaptureFailure::empty());
    EXPECT_TRUE(QFile::exists(broken));
    EXPECT_FALSE(QFile::exists(broken + QStringLiteral(".part")));
}

TEST(RecordingWriter, FinishAndWaitEndsTheRecordingForAnExitingApplication) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exit.mp4"));
    Recording r(path);
    ASSERT_TRUE(r.writer);
    r.deliver(screenSample(solidFrame(Qt::red), start));
    r.at(10 * interval30);
    auto finished = r.writer->finishAndWait();
    ASSERT_TRUE(finished.hasValue());
    EXPECT_EQ(probeMovie(path).video->packetTimes.size(), 11u);
    EXPECT_FALSE(r.writer->finishAndWait().hasValue());
}

TEST(RecordingWriter, AFiveSecondRecordingOnTheHostClockHasOneFrameForEachThirtiethOfASecond) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("real.mp4"));
    auto created = RecordingWriter::create(path, 1280, 720, false);
    ASSERT_TRUE(created.hasValue());
    auto writer = created.value();
    NoStream stream;
    // A screen that changes at every frame, captured 30 times a second.
    std::vector<QImage> screens;
    screens.reserve(8);
    for (int i = 0; i < 8; ++i) screens.push_back(noiseFrame(1280, 720, static_cast<quint32>(i)));
    const std::int64_t began = HostClock::now();
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int k = 0; !done; ++k) {
            const std::int64_t at = began + k * interval30;
            while (HostClock::now() < at && !done) std::this_thread::sleep_for(1ms);
            const StreamSample sample = screenSample(screens[static_cast<std::size_t>(k) % screens.size()], at);
            writer->queue().async(
                [&writer, &stream, sample] { writer->stream(stream, sample, StreamOutputType::screen); });
        }
    });
    // Finished in the middle of slot 149: 150 frames.
    while (HostClock::now() < began + 149 * second / 30) std::this_thread::sleep_for(1ms);
    done = true;
    feeder.join();
    auto finished = writer->finishAndWait();
    ASSERT_TRUE(finished.hasValue()) << finished.error().description().toStdString();

    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.video);
    const auto& times = movie.video->packetTimes;
    EXPECT_EQ(static_cast<double>(times.size()), std::round(movie.video->duration * 30));
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_NEAR(times[i] * 30, static_cast<double>(i), 1e-3) << i;
    // A loaded machine may run the finish a little late.
    EXPECT_GE(times.size(), 150u);
    EXPECT_LE(times.size(), 152u);
    EXPECT_LE(writer->statistics().peakQueuedPictures, MovieWriter::maxQueuedPictures);
}
