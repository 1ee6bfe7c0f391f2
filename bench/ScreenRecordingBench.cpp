// Records the primary screen through the capture service into an MP4 with the recording
// writer, for comparison with other recorders on the same screen (bench/compare-x11grab).
//
//   ScreenRecordingBench SECONDS OUTPUT.mp4
//
// Prints the process CPU seconds spent while recording and the frames the writer appended.

#include "main/library/VideoQuality.h"
#include "main/recording/RecordingWriter.h"
#include "platform/capture/ScreenCapture.h"

#include <QGuiApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

using namespace pemblo;

namespace {

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

bool wait(const std::function<void(Completion)>& call, const char* what) {
    std::promise<std::optional<Error>> done;
    call([&](std::optional<Error> e) { done.set_value(std::move(e)); });
    auto error = done.get_future().get();
    if (error) std::fprintf(stderr, "%s: %s\n", what, qPrintable(error->description()));
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SECONDS OUTPUT.mp4\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const int seconds = std::atoi(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);

    auto& service = ScreenCapture::shared();
    auto content = service.shareableContent(false, true);
    if (!content || content->displays.empty()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const ShareableDisplay display = content->displays.front();
    const double scale = display.pointPixelScale;
    const VideoQuality quality = VideoQuality::original;
    const auto [width, height] = quality.dimensions(static_cast<std::int64_t>(display.width * scale),
                                                    static_cast<std::int64_t>(display.height * scale));
    StreamConfiguration config;
    config.setWidth(width);
    config.setHeight(height);
    config.setPixelFormat(pixelFormatBGRA);
    config.setShowsCursor(false);
    config.setQueueDepth(8);
    config.setMinimumFrameInterval(MediaTime{1, quality.fps()});

    auto created = RecordingWriter::create(output, width, height, false, quality);
    if (!created) {
        std::fprintf(stderr, "writer: %s\n", qPrintable(created.error().description()));
        return 1;
    }
    auto writer = created.value();
    writer->setFailure([](const Error& e) { std::fprintf(stderr, "failure: %s\n", qPrintable(e.description())); });
    auto stream = service.makeStream(ContentFilter(display, {}), config, writer);
    if (auto added = stream->addStreamOutput(writer, StreamOutputType::screen, &writer->queue()); !added) {
        std::fprintf(stderr, "output: %s\n", qPrintable(added.error().description()));
        return 1;
    }
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    if (!wait([&](Completion c) { stream->startCapture(std::move(c)); }, "start")) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    wait([&](Completion c) { stream->stopCapture(std::move(c)); }, "stop");
    std::promise<Expected<QString>> finished;
    writer->finish([&](Expected<QString> r) { finished.set_value(std::move(r)); });
    auto result = finished.get_future().get();
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    if (!result) {
        std::fprintf(stderr, "finish: %s\n", qPrintable(result.error().description()));
        return 1;
    }
    std::printf("size=%lldx%lld wall_s=%.2f cpu_s=%.2f\n", static_cast<long long>(width),
                static_cast<long long>(height), wall, cpu);
    return 0;
}
