// Encoding speed of 1080p recordings with the recording settings: H.264 (libx264 veryfast,
// zero latency, the quality's bit rate), BGRA to yuv420p, MP4 with the index moved to the front.
//
//   build/test/bench/RecordingWriterBench
//
// Counters: fps = frames encoded per second of wall time; cpu_per_video_s = CPU seconds of
// the whole process (every encoder thread) per second of video.

#include "main/library/VideoQuality.h"
#include "main/marks/Mark.h"
#include "main/recording/RecordingWriter.h"
#include "platform/movie/MovieWriter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

using namespace pemblo;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int fps = 30;

// The kernel's figures are running totals since the process began, so a single reading means
// nothing by itself: callers take one before and one after the work and subtract. User and system
// time are added, and 2 s plus 500000 µs reads as 2.5.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

// A desktop-like picture: a window of text lines scrolling by one line a frame, and a small
// moving block, so every frame differs as a screen in use does.
const std::vector<QImage>& screenFrames() {
    // Built on the first call and then shared by both benchmarks, which call this ahead of their
    // loops so that the drawing is not timed. Text drawing needs the QGuiApplication made in main
    // to exist by then.
    static const std::vector<QImage> frames = [] {
        // Twice the frame height leaves room to scroll: the last copy starts at 59 * 11 = 649 and
        // ends at row 1729 of 2160.
        QImage page(width, height * 2, QImage::Format_RGB32);
        page.fill(QColor(245, 245, 245));
        QPainter p(&page);
        QFont font;
        font.setPixelSize(16);
        p.setFont(font);
        // The fixed seed gives the same text in every run, which keeps the encoder's work
        // comparable.
        QRandomGenerator random(7);
        for (int y = 20; y < page.height(); y += 22) {
            QString line;
            const int words = 6 + static_cast<int>(random.bounded(10));
            for (int w = 0; w < words; ++w) {
                const int len = 2 + static_cast<int>(random.bounded(8));
                for (int c = 0; c < len; ++c) line += QChar('a' + static_cast<char>(random.bounded(26)));
                line += QLatin1Char(' ');
            }
            p.setPen(QColor(30, 30, 30));
            p.drawText(120, y, line);
        }
        p.end();
        std::vector<QImage> out;
        for (int i = 0; i < 60; ++i) {
            // Each step moves 11 pixels, half the 22-pixel distance between text lines.
            QImage frame = page.copy(0, i * 11, width, height);
            QPainter q(&frame);
            q.fillRect(200 + i * 20, 600, 160, 90, QColor(40, 120, 220));
            q.end();
            out.push_back(frame);
        }
        return out;
    }();
    return frames;
}

void MovieWriter1080p(benchmark::State& state) {
    const auto& frames = screenFrames();
    // Three seconds of video at 30 frames a second. With 60 pictures, frames 60 to 89 show
    // pictures 0 to 29 again.
    const int perIteration = 90;
    std::int64_t encoded = 0;
    double cpu = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto writer = std::move(MovieWriter::create(dir.filePath(QStringLiteral("b.mp4"))).value());
        writer->setOptimizedForNetworkUse(true);
        MovieVideoSettings s;
        s.width = width;
        s.height = height;
        s.frameRate = fps;
        s.averageBitRate = VideoQuality(VideoQuality::original).bitrate(width, height);
        s.maxKeyFrameInterval = 2 * fps;
        if (!writer->addVideoInput(s)) state.SkipWithError("no encoder");
        writer->startWriting();
        // Times here are frame numbers: the session opens at 0, the frames take 0 to 89, and it
        // ends at 90, one past the last.
        writer->startSession(0);
        // CPU time is counted from after the setup until finishWriting returns, while the fps
        // counter's wall time covers the whole loop body, setup included.
        const double before = processCpuSeconds();
        for (int i = 0; i < perIteration; ++i)
            writer->appendVideoFrame(frames[static_cast<std::size_t>(i) % frames.size()], i);
        writer->endSession(perIteration);
        if (!writer->finishWriting()) state.SkipWithError("finishing failed");
        cpu += processCpuSeconds() - before;
        encoded += perIteration;
    }
    state.SetItemsProcessed(encoded);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(encoded), benchmark::Counter::kIsRate);
    // Three iterations make 270 frames, or 9 s of video, so 4.5 CPU seconds would give 0.5.
    state.counters["cpu_per_video_s"] = cpu / (static_cast<double>(encoded) / fps);
}
BENCHMARK(MovieWriter1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The whole recording path: complete frames into the writer on its queue and the fixed-rate
// timer appending them. Arguments: marks burnt in (1) or not (0); the screen changing every
// frame (0) or still after the first (1).
void RecordingWriter1080p30(benchmark::State& state) {
    const auto& frames = screenFrames();
    const bool marked = state.range(0) != 0;
    const bool still = state.range(1) != 0;
    const int perIteration = 90;
    std::int64_t encoded = 0;
    double cpu = 0;
    // The writer's stream callback takes a ScreenStream reference; this one does nothing, as the
    // loop below hands over the samples itself.
    struct NoStream final : ScreenStream {
        Expected<void> addStreamOutput(std::shared_ptr<StreamOutput>, StreamOutputType, SerialQueue*) override {
            return {};
        }
        void startCapture(Completion) override {}
        void stopCapture(Completion) override {}
    } stream;
    for (auto _ : state) {
        QTemporaryDir dir;
        // Time moves only when the loop sets it, so the recording advances as fast as the work
        // gets done instead of in real time.
        ManualClock clock(1'000'000'000);
        auto writer = RecordingWriter::create(dir.filePath(QStringLiteral("r.mp4")), width, height, false,
                                              VideoQuality::original, clock)
                          .value();
        if (marked) {
            std::vector<Mark> marks;
            marks.emplace_back(MarkTool::box, MarkColor(0xF74557), 4, std::vector<QPointF>{{100, 100}, {600, 400}});
            marks.emplace_back(MarkTool::arrow, MarkColor(0x3B85FF), 6, std::vector<QPointF>{{900, 700}, {1300, 500}});
            marks.emplace_back(MarkTool::text, MarkColor(0x2EBF73), 4, std::vector<QPointF>{{200, 800}},
                               QStringLiteral("Note"));
            writer->updateMarks(marks, QSizeF(width, height));
        }
        const double before = processCpuSeconds();
        for (int i = 0; i < perIteration; ++i) {
            StreamSample sample;
            sample.frameStatus = FrameStatus::complete;
            sample.image = frames[static_cast<std::size_t>(i) % frames.size()];
            sample.presentationTimeNanos = clock.nowNanos();
            // A still screen delivers just the first sample, and later rounds only move the clock.
            // The sync call returns after the sample is handled, so the captured locals stay valid
            // and the clock cannot move before that.
            if (i == 0 || !still)
                writer->queue().sync([&] { writer->stream(stream, sample, StreamOutputType::screen); });
            if (i > 0) {
                // Round 3 sets 1,099,999,999 ns. The 64-bit cast matters, since from round 65 the
                // product no longer fits in 32 bits. Samples are stamped before this step, so
                // samples 0 and 1 both carry the starting time. Waiting for an idle queue keeps
                // the clock from running ahead of the encoding.
                clock.set(1'000'000'000 + static_cast<std::int64_t>(i) * (1'000'000'000 / fps));
                while (!writer->queue().isIdle()) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        bool ok = false;
        // The callback writes ok before done, and the loop reads ok only after seeing done, so the
        // plain bool needs no lock of its own. The wait also keeps both locals alive until the
        // callback has set them.
        std::atomic<bool> done{false};
        writer->finish([&](const Expected<QString>& r) {
            ok = r.hasValue();
            done = true;
        });
        while (!done) std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (!ok) state.SkipWithError("finishing failed");
        cpu += processCpuSeconds() - before;
        encoded += perIteration;
    }
    state.SetItemsProcessed(encoded);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(encoded), benchmark::Counter::kIsRate);
    state.counters["cpu_per_video_s"] = cpu / (static_cast<double>(encoded) / fps);
}
BENCHMARK(RecordingWriter1080p30)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QGuiApplication, whose constructor picks the platform plugin; offscreen
    // lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts for the text marks
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
