// Scrolling capture: adding 1920 x 1080 frames and the 200-pixel preview of a 20,000-row image.
// Run: build/test/bench/ScrollingBench

#include "main/scrolling/ScrollStitcher.h"
#include "tests/scrolling/ScrollingSupport.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace pemblo;

namespace {

// Times two operations on a stitcher fed with 1080-row frames cut from one generated page:
// offering a single further frame, and drawing the preview of the fully stitched page. The page is
// built on first use and then shared by every run, because the benchmark library may call a
// function several times.
const QImage& page() {
    static const QImage p = test::makePage(1920, 20000, 42);
    return p;
}

ScrollStitcher startedAt(int top) {
    ScrollStitcher s;
    (void)s.add(test::frameAt(page(), top, 1080));
    return s;
}

// Offers the frame at `top` to a stitcher that holds the frame at 0.
void addFrame(benchmark::State& state, int top, StitchUpdate expected) {
    const ScrollStitcher started = startedAt(0);
    const QImage frame = test::frameAt(page(), top, 1080);
    for (auto _ : state) {
        // Adding changes the stitcher, so each round works on a fresh copy; otherwise later rounds
        // would offer a frame that is already in. The copy is part of the measured time.
        ScrollStitcher s = started;
        auto update = s.add(frame);
        if (!update || *update != expected) state.SkipWithError("unexpected update");
        benchmark::DoNotOptimize(update);
    }
}

void renderPreview(benchmark::State& state) {
    ScrollStitcher s = startedAt(0);
    // 40 steps of 473 rows: 1080 + 40 * 473 = 20000.
    for (int top = 473; top + 1080 <= 20000; top += 473) (void)s.add(test::frameAt(page(), top, 1080));
    // A step that was not appended in full would leave a shorter image and make the preview look
    // cheaper than it is.
    if (s.height() != 20000) {
        state.SkipWithError(("long image is " + std::to_string(s.height()) + " rows").c_str());
        return;
    }
    state.counters["strips"] = static_cast<double>(s.strips().size());
    for (auto _ : state) {
        auto preview = s.render(200);
        benchmark::DoNotOptimize(preview);
    }
}

}  // namespace

// Moving by 173 rows leaves 1080 - 173 = 907 rows shared with the first frame.
BENCHMARK_CAPTURE(addFrame, moved, 173, StitchUpdate::appended)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(addFrame, unchanged, 0, StitchUpdate::unchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(renderPreview)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
