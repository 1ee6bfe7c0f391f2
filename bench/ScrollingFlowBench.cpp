// The scrolling capture flow in the application as it runs: a 1280 x 800 region of a screen
// whose page scrolls 40 rows at every stream frame, stitched live. Reports the longest gap of
// the main thread while frames flow (the flow must never hold it) and the time from a new
// screen picture to the panel's size line showing it.
//
//   build/test/bench/ScrollingFlowBench        (offscreen is enough: the screen is synthetic)

#include "main/capture/CaptureArea.h"
#include "main/scrolling/ScrollControls.h"
#include "main/shell/Studio.h"
#include "tests/support/FakeScreenCapture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

QImage tallPage() {
    QImage image(1920, 8000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QRandomGenerator random(11);
    for (int y = 0; y + 14 <= image.height(); y += 14)
        for (int x = 0; x + 48 <= image.width(); x += 48)
            if (random.bounded(3) == 0)
                for (int dy = 0; dy < 9; ++dy) {
                    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y + dy));
                    const QRgb c = qRgb(random.bounded(180), random.bounded(180), random.bounded(180));
                    std::fill(line + x, line + x + 36, c);
                }
    return image;
}

class BenchStudio : public pemblo::Studio {
public:
    void edit(const QImage&, const QString&, QScreen*) override {}
    void showCaptureAlert(const pemblo::Error&) override {}
    void choose(const pemblo::CaptureArea& area) {
        setBusy(true);
        startScrolling(area, activeID(), [](const std::optional<pemblo::Error>&) {});
    }
};

QLabel* sizeLine() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("scrollPanel") && w->isVisible())
            if (auto* view = w->findChild<pemblo::ScrollControls*>()) return view->pixelsLabel();
    return nullptr;
}

void BM_LiveScrollingFlow(benchmark::State& state) {
    const QImage page = tallPage();
    pemblo::FakeScreenCapture service;
    service.setContent(1, page.copy(0, 0, 1920, 1080));
    pemblo::ScreenCapture::setShared(&service);
    std::vector<double> gaps, latencies;
    // The same heartbeat with nothing running: what the machine itself costs the main thread.
    double idleGap = 0;
    {
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            idleGap = std::max(idleGap, (now - last) / 1e6);
            last = now;
        });
        beat.start();
        while (clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    for (auto _ : state) {
        service.setContent(1, page.copy(0, 0, 1920, 1080));
        BenchStudio studio;
        studio.choose(pemblo::CaptureArea(1, QRectF(0, 0, 1920, 1080), QRectF(300, 1080 - 100 - 800, 1280, 800)));
        QElapsedTimer clock;
        clock.start();
        while (!studio.canStop() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QLabel* line = sizeLine();
        // The main thread's heartbeat: the longest time between two turns of its loop.
        qint64 last = clock.nsecsElapsed();
        double longest = 0;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, (now - last) / 1e6);
            last = now;
        });
        beat.start();
        for (int step = 1; step <= 60; ++step) {
            const QString before = line ? line->text() : QString();
            const qint64 shown = clock.nsecsElapsed();
            service.setContent(1, page.copy(0, step * 40, 1920, 1080));
            // Making the synthetic screen's next picture is the bench's work, not the flow's.
            last = clock.nsecsElapsed();
            while (line && line->text() == before && clock.nsecsElapsed() - shown < 2'000'000'000LL)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            latencies.push_back((clock.nsecsElapsed() - shown) / 1e6);
        }
        beat.stop();
        gaps.push_back(longest);
        studio.cancelScrolling(studio.activeID());
        while (studio.busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    pemblo::ScreenCapture::setShared(nullptr);
    std::sort(latencies.begin(), latencies.end());
    state.counters["main_gap_max_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["idle_gap_max_ms"] = idleGap;
    state.counters["frame_to_preview_median_ms"] = latencies[latencies.size() / 2];
    state.counters["frame_to_preview_p95_ms"] = latencies[latencies.size() * 95 / 100];
}
BENCHMARK(BM_LiveScrollingFlow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
