// Records the primary screen through the capture service into an MP4 with the recording
// writer, for comparison with other recorders on the same screen (bench/compare-x11grab).
//
//   ScreenRecordingBench SECONDS OUTPUT.mp4 [audio] [WIDTHxHEIGHT]
//
// Records the primary screen (or its top-left WIDTHxHEIGHT), with system audio when asked.
// Prints the process CPU seconds spent while recording and what the writer's pipeline did.

#include "main/library/VideoQuality.h"
#include "main/recording/RecordingWriter.h"
#include "platform/capture/ScreenCapture.h"

#include <QGuiApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

using namespace pemblo;

namespace {

// User plus system time of the whole process, summed over its threads, so the difference of two
// calls can exceed the wall time: two threads busy for 10 s add about 20 s.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Microseconds become the fraction: 2 s and 500000 us give 2.5.
    const auto sec = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

// Turns a call that reports through a completion into a blocking one, and returns true when no
// error came. The completion must run exactly once and on another thread: this thread is blocked
// in get() and runs no event loop, and a second set_value would throw. Capturing the local promise
// by reference relies on that wait.
bool wait(const std::function<void(Completion)>& call, const char* what) {
    std::promise<std::optional<Error>> done;
    call([&](std::optional<Error> e) { done.set_value(std::move(e)); });
    auto error = done.get_future().get();
    if (error) std::fprintf(stderr, "%s: %s\n", what, qPrintable(error->description()));
    return !error;
}

void printStreamStatistics(const StreamStatistics& s) {
    // Mean in milliseconds from a nanosecond total: 30,000,000 ns over 10 grabs gives 3.0. A count
    // of zero gives 0.0 instead of a division by zero, as when no picture was delivered.
    const auto ms = [](std::int64_t total, std::int64_t count) {
        return count > 0 ? static_cast<double>(total) / static_cast<double>(count) / 1e6 : 0.0;
    };
    // The slashed pairs differ in meaning: grabs is requested/completed, while grab_ms and
    // delivery_ms are mean/longest.
    std::printf(
        "stream ticks=%lld late=%lld missed=%lld damage=%lld grabs=%lld/%lld deferred=%lld delivered=%lld "
        "dropped=%lld grab_ms=%.1f/%.1f delivery_ms=%.1f/%.1f peak_in_flight=%d\n",
        static_cast<long long>(s.ticks), static_cast<long long>(s.lateTicks), static_cast<long long>(s.missedTicks),
        static_cast<long long>(s.damageEvents), static_cast<long long>(s.grabsRequested),
        static_cast<long long>(s.grabsCompleted), static_cast<long long>(s.grabsDeferred),
        static_cast<long long>(s.picturesDelivered), static_cast<long long>(s.picturesDropped),
        ms(s.totalGrabNanos, s.grabsCompleted), static_cast<double>(s.maxGrabNanos) / 1e6,
        ms(s.totalDeliveryNanos, s.picturesDelivered), static_cast<double>(s.maxDeliveryNanos) / 1e6,
        s.peakGrabsInFlight);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SECONDS OUTPUT.mp4 [audio] [WIDTHxHEIGHT]\n", argv[0]);
        return 2;
    }
    bool audio = false;
    int areaWidth = 0, areaHeight = 0;
    // The optional arguments may come in either order. An area left at 0 x 0 means the whole
    // display.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "audio") == 0)
            audio = true;
        else
            std::sscanf(argv[i], "%dx%d", &areaWidth, &areaHeight);
    }
    QGuiApplication app(argc, argv);
    const int seconds = std::atoi(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);

    auto& service = ScreenCapture::shared();
    auto content = service.shareableContent(false, true);
    // The emptiness test also guards the front() call below.
    if (!content || content->displays.empty()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const ShareableDisplay display = content->displays.front();
    const double scale = display.pointPixelScale;
    const VideoQuality quality = VideoQuality::original;
    // The area is given in pixels but the source rectangle takes points. At a scale of 2, a width
    // of 1280 becomes 640 points here and is multiplied back to 1280 pixels for the output size.
    const double pointWidth = areaWidth > 0 ? areaWidth / scale : display.width;
    const double pointHeight = areaHeight > 0 ? areaHeight / scale : display.height;
    const auto [width, height] = quality.dimensions(static_cast<std::int64_t>(pointWidth * scale),
                                                    static_cast<std::int64_t>(pointHeight * scale));
    StreamConfiguration config;
    config.setSourceRect(QRectF(0, 0, pointWidth, pointHeight));
    config.setCapturesAudio(audio);
    config.setWidth(width);
    config.setHeight(height);
    config.setPixelFormat(pixelFormatBGRA);
    config.setShowsCursor(false);
    config.setQueueDepth(8);
    // One frame per 1/fps of a second, with the rate taken from the same quality that the writer
    // is created with.
    config.setMinimumFrameInterval(MediaTime{1, quality.fps()});

    auto created = RecordingWriter::create(output, width, height, audio, quality);
    if (!created) {
        std::fprintf(stderr, "writer: %s\n", qPrintable(created.error().description()));
        return 1;
    }
    auto writer = created.value();
    // Set before capture starts, so that a failure early in the recording is printed too.
    writer->setFailure([](const Error& e) { std::fprintf(stderr, "failure: %s\n", qPrintable(e.description())); });
    auto stream = service.makeStream(ContentFilter(display, {}), config, writer);
    // Pictures and, when asked for, sound are both registered with the writer's own queue.
    if (auto added = stream->addStreamOutput(writer, StreamOutputType::screen, &writer->queue()); !added) {
        std::fprintf(stderr, "output: %s\n", qPrintable(added.error().description()));
        return 1;
    }
    if (audio) {
        if (auto added = stream->addStreamOutput(writer, StreamOutputType::audio, &writer->queue()); !added) {
            std::fprintf(stderr, "audio output: %s\n", qPrintable(added.error().description()));
            return 1;
        }
    }
    // Both baselines precede the start call, so starting, stopping and finishing the file count in
    // the figures, and wall_s comes out longer than SECONDS. Creating the writer and the stream
    // does not count.
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    if (!wait([&](Completion c) { stream->startCapture(std::move(c)); }, "start")) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // A failed stop is only printed: the writer is still finished and the figures still appear.
    wait([&](Completion c) { stream->stopCapture(std::move(c)); }, "stop");
    std::promise<Expected<QString>> finished;
    // Called only once the stop has completed. The result carries a value as well as an error, so
    // wait() does not fit and a promise of its own is used.
    writer->finish([&](Expected<QString> r) { finished.set_value(std::move(r)); });
    auto result = finished.get_future().get();
    // Read after the finish callback, so the work of completing the file is included.
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    if (!result) {
        std::fprintf(stderr, "finish: %s\n", qPrintable(result.error().description()));
        return 1;
    }
    const auto stats = writer->statistics();
    std::printf(
        "size=%lldx%lld wall_s=%.2f cpu_s=%.2f frames=%lld pictures=%lld filled_late=%lld "
        "repeated_busy=%lld received=%lld superseded=%lld overflowed=%lld peak_arrived=%d peak_queued_pictures=%d "
        "audio_gaps=%zu\n",
        static_cast<long long>(width), static_cast<long long>(height), wall, cpu, static_cast<long long>(stats.frames),
        static_cast<long long>(stats.pictures), static_cast<long long>(stats.filledLate),
        static_cast<long long>(stats.repeatedBusy), static_cast<long long>(stats.received),
        static_cast<long long>(stats.superseded), static_cast<long long>(stats.overflowed), stats.peakArrived,
        stats.peakQueuedPictures, writer->audioGaps().size());
    printStreamStatistics(stream->statistics());
    return 0;
}
