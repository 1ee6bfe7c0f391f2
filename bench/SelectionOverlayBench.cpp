// From SelectionController::begin to the overlay mapped and painted on every screen, as another
// X client sees the screen: the time until a root pixel on each screen shows the dimming.
//
// Needs an X display with the screens to cover, for example the layout of scripts/test:
//   Xvfb :5 -screen 0 3840x1080x24 -noreset & DISPLAY=:5 openbox &
//   DISPLAY=:5 xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen
//   DISPLAY=:5 xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none
//   DISPLAY=:5 build/test/bench/SelectionOverlayBench

#include "bench/DisplayProbe.h"
#include "main/capture/CaptureMode.h"
#include "main/capture/SelectionController.h"
#include "platform/core/Screens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace pemblo;

namespace {

// A white window under each sample point, so that the dimming shows as a change.
class WhiteWindow : public QWidget {
public:
    WhiteWindow() { setWindowFlags(Qt::FramelessWindowHint); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

bool dimmed(std::uint32_t v) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((v >> shift) & 0xFF) - 138) > 2) return false;
    return true;
}

std::vector<std::unique_ptr<WhiteWindow>> whiteWindows;
std::vector<QPoint> samples;

void setUp() {
    for (const ScreenInfo& s : Screens::shared().screens()) {
        const QRect g = s.qtGeometry.toRect();
        auto w = std::make_unique<WhiteWindow>();
        w->setGeometry(g.x() + g.width() / 2 - 100, g.y() + g.height() / 2 - 100, 200, 200);
        w->show();
        samples.push_back(g.center());
        whiteWindows.push_back(std::move(w));
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

template <typename Done>
bool pump(Done done, int timeoutMs = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QApplication::processEvents();
    }
    return true;
}

void BM_BeginToOverlayPainted(benchmark::State& state) {
    const CaptureMode mode = CaptureMode::allCases()[static_cast<std::size_t>(state.range(0))];
    // Reads single root pixels through a connection of its own, like any other client.
    pemblo::bench::Display observer;
    double beginMs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        SelectionController controller;
        controller.begin(mode, [](std::optional<CaptureArea>, RegionAction) {});
        beginMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const bool painted = pump([&] {
            for (const QPoint& p : samples)
                if (!dimmed(observer.pixel(p))) return false;
            return true;
        });
        const auto t1 = std::chrono::steady_clock::now();
        if (!painted) {
            state.SkipWithError("the overlay did not appear");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        controller.cancel();
        // As the application's event loop would: the closed overlays (and the picture they
        // hold) go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Wait until the white windows show again before the next round.
        pump([&] {
            for (const QPoint& p : samples)
                if (observer.pixel(p) != 0xFFFFFFu) return false;
            return true;
        });
    }
    state.counters["screens"] = static_cast<double>(samples.size());
    state.counters["begin_call_ms"] =
        benchmark::Counter(beginMs / static_cast<double>(state.iterations()), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_BeginToOverlayPainted)
    ->ArgName("mode")
    ->Arg(0)  // screenshot: with the window list
    ->Arg(2)  // recording: drag only
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    setUp();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    whiteWindows.clear();
    return 0;
}
