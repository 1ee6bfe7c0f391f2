// From a click on a control to its popover painted: the colour popover and the line-weight list
// of the mark toolbar and the quality picker's list. Reports the median of the iterations
// (goal: 16 ms or less).
//
// Needs an X display, for example:
//   Xvfb :5 -screen 0 1920x1080x24 -noreset & DISPLAY=:5 openbox &
//   DISPLAY=:5 build/test/bench/ControlsBench
// (with xcompmgr running as well, the popovers are translucent).

#include "main/editor/MarkButtonStyle.h"
#include "main/editor/MarkChoiceControl.h"
#include "main/editor/MarkToolbar.h"
#include "main/library/QualityControl.h"
#include "main/library/ScreenshotExportPreset.h"
#include "main/marks/MarkDocument.h"
#include "main/style/PopoverWindow.h"
#include "platform/windows/Compositor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using namespace pemblo;

namespace {

// The toolbar and the quality control are children of widget, which deletes them. The document is
// declared before widget, so it is destroyed after it and outlives the toolbar that was built on
// it.
struct Window {
    Window() : document(QSizeF(800, 600)) {
        document.setCanSampleCanvas(true);
        auto* row = new QHBoxLayout(&widget);
        toolbar = new MarkToolbar(document, &widget);
        row->addWidget(toolbar);
        quality = QualityControl::make<ScreenshotExportPreset>(QStringLiteral("Quality"), QStringLiteral("q"),
                                                               ScreenshotExportPreset::original, nullptr, &widget);
        quality->setFixedWidth(250);
        row->addWidget(quality);
        widget.move(100, 100);
        widget.show();
        QElapsedTimer t;
        t.start();
        // Waits up to 5 s for the window to be exposed, so that its own first showing doesn't fall
        // into the first measured click. The handle is tested first because a widget has none
        // until its native window exists.
        while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    MarkDocument document;
    QWidget widget;
    MarkToolbar* toolbar;
    QualityControl* quality;
};

// Global because the benchmark functions receive nothing but their state; main fills it before
// they run.
std::unique_ptr<Window> window;

// Records when a watched widget has been painted.
class PaintWatch : public QObject {
public:
    // Returning false lets the event go on to its widget. The flag is set just before the widget
    // paints, but processEvents returns only after the paint handler has finished, so the measured
    // time includes the painting.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && target && watched == target.data()) painted = true;
        return false;
    }
    // Becomes null by itself when the popover is deleted, which also ends the wait in measure.
    QPointer<QWidget> target;
    bool painted = false;
};

// A left click in the middle of `w`, delivered as the window system delivers it.
void click(QWidget* w) {
    const QPointF at = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(at);
    // The buttons argument is the state after the event: left held for the press, none for the
    // release. sendEvent runs the handlers at once, so the click has been handled when this
    // function returns.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(w, &release);
}

// The popover comes as a function, not a pointer, because it is looked up anew after each click
// and again for closing.
void measure(benchmark::State& state, QWidget* button, const std::function<PopoverWindow*()>& popover) {
    PaintWatch watch;
    // Installed on the application, the filter sees the events of every widget, so it can be in
    // place before the popover to watch is known.
    qApp->installEventFilter(&watch);
    std::vector<double> times;
    for (auto _ : state) {
        watch.painted = false;
        // Without a target no paint counts, so a late paint of the previous popover can't end this
        // round's wait.
        watch.target = nullptr;
        const auto t0 = std::chrono::steady_clock::now();
        click(button);
        watch.target = popover();
        QElapsedTimer limit;
        limit.start();
        // Ends at the first paint, when there is no popover to watch, or after 2 s.
        while (watch.target && !watch.painted && limit.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto t1 = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        times.push_back(seconds * 1000);
        // The time is reported by hand, which keeps the closing and settling below out of the
        // result.
        state.SetIterationTime(seconds);
        if (PopoverWindow* p = popover()) p->close();
        // Lets the closing popover's events run out here, so they aren't charged to the next
        // click.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!watch.painted) state.SkipWithError("the popover was never painted");
    }
    qApp->removeEventFilter(&watch);
    std::sort(times.begin(), times.end());
    // With all 40 iterations this is index 20 of the sorted times, the upper of the two middle
    // values.
    state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
    // Stored with the result because translucent popovers under a compositor may cost a different
    // time.
    state.counters["compositor"] = Compositor::running() ? 1 : 0;
}

void BM_ColourPopover(benchmark::State& state) {
    measure(state, window->toolbar->moreColorsButton(), [] { return window->toolbar->colorPopover(); });
}
void BM_WeightList(benchmark::State& state) {
    measure(state, window->toolbar->weightPicker(), [] { return window->toolbar->weightPicker()->popover(); });
}
void BM_QualityList(benchmark::State& state) {
    // Here the control itself is the button that opens the list.
    measure(state, window->quality, [] { return window->quality->popover(); });
}
// Manual time makes the library use what measure reports; the fixed count gives the median 40
// samples.
BENCHMARK(BM_ColourPopover)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_WeightList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_QualityList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

// The application must exist before any widget and outlive them all, so the window is created
// after it and reset before main returns.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    window = std::make_unique<Window>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.reset();
    return 0;
}
