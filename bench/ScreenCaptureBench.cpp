// Screen-capture costs, run inside an X server (for example the one scripts/test starts, or
// any X11 session):
//   still: a 1920x1080 still with our windows left out against a bare MIT-SHM grab of the
//          same rectangle of the root window, taken in turns in one loop
//          (StillAgainstBareGrab: both times and their ratio), and each alone (with the grab
//          also copied into an image, and the composition without the service around it); on
//          an idle server and under load (/loaded: an xterm printing without pause and a
//          window moving over the region all the time);
//   stream: the CPU time this process spends per second of a 1920x1080 stream at 30 frames a
//          second while the whole region changes every frame (no encoding).
//
//   build/test/bench/ScreenCaptureBench [--benchmark_filter=...]

#include "platform/capture/DesktopComposer.h"
#include "platform/capture/X11ScreenCapture.h"
#include "platform/capture/XcbConnection.h"
#include "platform/core/HostClock.h"
#include "platform/core/SerialQueue.h"

#include <QGuiApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace pemblo;

namespace {

ShareableDisplay firstDisplay(X11ScreenCapture& service) {
    auto content = service.shareableContent(false, false);
    if (!content || content->displays.empty()) std::abort();
    return content->displays.front();
}

StreamConfiguration fullHD(int fps) {
    StreamConfiguration c;
    c.setSourceRect(QRectF(0, 0, 1920, 1080));
    c.setWidth(1920);
    c.setHeight(1080);
    c.setShowsCursor(false);
    c.setQueueDepth(3);
    c.setMinimumFrameInterval(MediaTime{1, fps});
    return c;
}

// A few windows of "another application" so the composition has something to do.
class Windows {
public:
    Windows() {
        c_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        for (int i = 0; i < 4; ++i) {
            const xcb_window_t w = xcb_generate_id(c_);
            const std::uint32_t values[] = {0x203040u + static_cast<std::uint32_t>(i) * 0x302010u, 1};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, s->root, static_cast<std::int16_t>(100 + i * 300),
                              static_cast<std::int16_t>(80 + i * 120), 900, 600, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(c_, w);
            windows_.push_back(w);
        }
        // One covering the whole region, to repaint it every frame.
        full_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {0x808080u, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, full_, s->root, 0, 0, 1920, 1080, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        sync();
    }
    ~Windows() {
        for (xcb_window_t w : windows_) xcb_destroy_window(c_, w);
        xcb_destroy_window(c_, full_);
        sync();
        xcb_disconnect(c_);
    }
    void showFull() {
        xcb_map_window(c_, full_);
        sync();
    }
    void repaintFull(std::uint32_t pixel) {
        xcb_change_window_attributes(c_, full_, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(c_, 0, full_, 0, 0, 0, 0);
        sync();
    }

private:
    void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_;
    std::vector<xcb_window_t> windows_;
    xcb_window_t full_ = 0;
};

// Other clients keeping the server busy: a terminal printing without pause over the region
// and a window moving across it.
class Load {
public:
    Load() {
        terminal_.start(QStringLiteral("xterm"),
                        {QStringLiteral("-geometry"), QStringLiteral("160x50+300+200"), QStringLiteral("-e"),
                         QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("while :; do seq 1 100000; done")});
        terminal_.waitForStarted();
        mover_ = std::thread([this] {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const xcb_window_t w = xcb_generate_id(c);
            const std::uint32_t values[] = {0xc04020u, 1};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 300, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(c, w);
            for (int i = 0; !stop_; ++i) {
                const std::uint32_t xy[] = {static_cast<std::uint32_t>((i * 7) % 1500),
                                            static_cast<std::uint32_t>(300 + (i * 3) % 400)};
                xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
                free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            xcb_destroy_window(c, w);
            xcb_disconnect(c);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Load() {
        stop_ = true;
        mover_.join();
        terminal_.kill();
        terminal_.waitForFinished();
    }

private:
    QProcess terminal_;
    std::thread mover_;
    std::atomic<bool> stop_{false};
};

std::unique_ptr<Load> loadFor(const benchmark::State& state) {
    return state.range(0) ? std::make_unique<Load>() : nullptr;
}

void BM_BareShmGrab1080p(benchmark::State& state) {
    Windows windows;
    const auto load = loadFor(state);
    auto x = XcbConnection::open();
    if (!x) std::abort();
    DesktopComposer composer(*x.value());
    for (auto _ : state)
        if (!composer.grabRootIntoSegment(QRect(0, 0, 1920, 1080))) state.SkipWithError("grab failed");
}
BENCHMARK(BM_BareShmGrab1080p)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same grab copied into an image of its own, as every still and frame must be.
void BM_BareShmGrabToImage1080p(benchmark::State& state) {
    Windows windows;
    auto x = XcbConnection::open();
    if (!x) std::abort();
    DesktopComposer composer(*x.value());
    for (auto _ : state) {
        auto image = composer.grabRoot(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080));
        if (!image) state.SkipWithError("grab failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_BareShmGrabToImage1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The composition alone, on a connection of its own (no monitors question, no scaling).
void BM_Compose1080p(benchmark::State& state) {
    Windows windows;
    auto x = XcbConnection::open();
    if (!x) std::abort();
    DesktopComposer composer(*x.value());
    const WindowExclusion exclusion{{getpid()}, {}};
    for (auto _ : state) {
        auto image = composer.capture(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), exclusion);
        if (!image) state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Compose1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Still1080p(benchmark::State& state) {
    Windows windows;
    const auto load = loadFor(state);
    X11ScreenCapture service;
    const ContentFilter filter(firstDisplay(service), {RunningApplication{getpid(), {}}});
    const StreamConfiguration config = fullHD(8);
    for (auto _ : state) {
        auto image = service.captureImage(filter, config);
        if (!image) state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Still1080p)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Still and bare grab taken in turns within one loop, so that both meet the same load:
// the counters give each one's mean wall time and their ratio.
void BM_StillAgainstBareGrab1080p(benchmark::State& state) {
    Windows windows;
    const auto load = loadFor(state);
    auto x = XcbConnection::open();
    if (!x) std::abort();
    DesktopComposer bare(*x.value());
    X11ScreenCapture service;
    const ContentFilter filter(firstDisplay(service), {RunningApplication{getpid(), {}}});
    const StreamConfiguration config = fullHD(8);
    std::int64_t bareNanos = 0, stillNanos = 0;
    for (auto _ : state) {
        const std::int64_t t0 = HostClock::now();
        if (!bare.grabRootIntoSegment(QRect(0, 0, 1920, 1080))) state.SkipWithError("grab failed");
        const std::int64_t t1 = HostClock::now();
        auto image = service.captureImage(filter, config);
        const std::int64_t t2 = HostClock::now();
        if (!image) state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(image);
        bareNanos += t1 - t0;
        stillNanos += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = static_cast<double>(bareNanos) / n / 1e6;
    state.counters["still_ms"] = static_cast<double>(stillNanos) / n / 1e6;
    state.counters["ratio"] =
        static_cast<double>(stillNanos) / static_cast<double>(std::max<std::int64_t>(bareNanos, 1));
}
BENCHMARK(BM_StillAgainstBareGrab1080p)
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

class CountingOutput final : public StreamOutput {
public:
    void stream(ScreenStream&, const StreamSample& sample, StreamOutputType) override {
        if (sample.frameStatus == FrameStatus::complete) ++complete;
        ++frames;
    }
    std::atomic<int> complete{0}, frames{0};
};

std::int64_t cpuNanos() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ns = [](const timeval& t) { return t.tv_sec * 1'000'000'000LL + t.tv_usec * 1000LL; };
    return ns(u.ru_utime) + ns(u.ru_stime);
}

// Reports the CPU share of one core ("cpu_per_second") spent by this process.
void BM_Stream1080p30(benchmark::State& state) {
    Windows windows;
    windows.showFull();
    X11ScreenCapture service;
    const ContentFilter filter(firstDisplay(service), {RunningApplication{getpid(), {}}});
    SerialQueue queue(QStringLiteral("bench.stream"));
    for (auto _ : state) {
        auto output = std::make_shared<CountingOutput>();
        auto stream = service.makeStream(filter, fullHD(30), {});
        (void)stream->addStreamOutput(output, StreamOutputType::screen, &queue);
        std::atomic<bool> started{false};
        stream->startCapture([&](const std::optional<Error>&) { started = true; });
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::int64_t cpu0 = cpuNanos(), wall0 = HostClock::now();
        // Change the whole region about 30 times a second for three seconds.
        for (int i = 0; i < 90; ++i) {
            windows.repaintFull(0x101010u * static_cast<std::uint32_t>(i % 16));
            std::this_thread::sleep_for(std::chrono::microseconds(33333));
        }
        const std::int64_t cpu = cpuNanos() - cpu0, wall = HostClock::now() - wall0;
        std::atomic<bool> stopped{false};
        stream->stopCapture([&](const std::optional<Error>&) { stopped = true; });
        while (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        queue.sync([] {});
        state.counters["cpu_per_second"] = static_cast<double>(cpu) / static_cast<double>(wall);
        state.counters["complete_fps"] = output->complete.load() * 1e9 / static_cast<double>(wall);
    }
}
BENCHMARK(BM_Stream1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);  // the shareable content reads the screens' scale
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
