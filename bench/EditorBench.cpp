// The editor's main-thread costs: the time from a click on quick save or copy until the
// interface answers again (the work itself runs on worker threads), a zoom step of a long
// canvas, and a redraw of a long canvas under one whole-image mosaic.
//
//   build/test/bench/EditorBench [--benchmark_filter=...]

#include "main/editor/EditorScrollView.h"
#include "main/editor/ScreenshotEditor.h"
#include "main/marks/DrawingSurface.h"
#include "main/marks/MarkDocument.h"
#include "platform/core/WorkPool.h"
#include "platform/desktop/Pasteboard.h"

#include "bench/SyntheticScreenshot.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace pemblo;

namespace {

using bench::screenshot;

void addMark(MarkDocument& doc, MarkTool tool, QPointF from, QPointF to) {
    doc.setTool(tool);
    doc.begin(from);
    for (int k = 1; k <= 8; ++k) doc.extend(from + (to - from) * k / 8.0);
    doc.end();
}

void waitForWorkers(ScreenshotEditor& editor) {
    QDeadlineTimer deadline(60000);
    while ((editor.saving() || editor.copying()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// An editor for the image in a temporary image folder, with `marks` marks spread over it.
struct Bench {
    QTemporaryDir dir;
    MarkDocument doc;
    std::unique_ptr<ScreenshotEditor> editor;

    Bench(const QImage& image, QSizeF canvas, int marks) : doc(canvas) {
        const MarkTool tools[] = {MarkTool::pen, MarkTool::arrow, MarkTool::box, MarkTool::highlight, MarkTool::mosaic};
        for (int i = 0; i < marks; ++i) {
            const QPointF at(40 + (i * 97) % static_cast<int>(canvas.width() - 300),
                             40 + (i * 61) % static_cast<int>(canvas.height() - 200));
            addMark(doc, tools[i % 5], at, at + QPointF(220, 140));
        }
        EditorOutputs outputs = EditorOutputs::library();
        outputs.imageFolder = [this]() -> Expected<QString> { return dir.path(); };
        editor = std::make_unique<ScreenshotEditor>(
            image, new DrawingSurface(doc, image), QStringLiteral("区域截图"), ScreenshotExportPreset::original, [] {},
            [](const QString&) {}, outputs);
    }
};

// Quick save of a 3840 x 2160 screenshot with 20 marks: the click's main-thread time.
void QuickSaveClick4K(benchmark::State& state) {
    Bench b(screenshot(3840, 2160), QSizeF(1920, 1080), 20);
    for (auto _ : state) {
        b.editor->quickSave();
        state.PauseTiming();
        waitForWorkers(*b.editor);
        state.ResumeTiming();
    }
}
BENCHMARK(QuickSaveClick4K)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole quick save, until the file is written and reported.
void QuickSaveToFile4K(benchmark::State& state) {
    Bench b(screenshot(3840, 2160), QSizeF(1920, 1080), 20);
    for (auto _ : state) {
        b.editor->quickSave();
        waitForWorkers(*b.editor);
    }
}
BENCHMARK(QuickSaveToFile4K)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Copy of a 1920 x 20000 long screenshot with 5 marks: the click's main-thread time.
void CopyClickLongImage(benchmark::State& state) {
    Bench b(screenshot(1920, 20000), QSizeF(1050, 20000 * 1050.0 / 1920), 5);
    for (auto _ : state) {
        b.editor->copyImage();
        state.PauseTiming();
        waitForWorkers(*b.editor);
        state.ResumeTiming();
    }
}
BENCHMARK(CopyClickLongImage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole copy, until the PNG is on the clipboard.
void CopyToClipboardLongImage(benchmark::State& state) {
    Bench b(screenshot(1920, 20000), QSizeF(1050, 20000 * 1050.0 / 1920), 5);
    for (auto _ : state) {
        b.editor->copyImage();
        waitForWorkers(*b.editor);
    }
}
BENCHMARK(CopyToClipboardLongImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A long canvas in a 1050 x 800 scroll view.
struct LongView {
    QImage image = screenshot(1920, 20000);
    MarkDocument doc{QSizeF(1050, 20000 * 1050.0 / 1920)};
    DrawingSurface* surface = new DrawingSurface(doc, image);
    EditorScrollView view{surface};
    LongView() {
        view.resize(1050, 800);
        view.show();
        QCoreApplication::processEvents();
    }
};

// One zoom step (in and out by one wheel notch, alternately) and its repaint.
void ZoomStepLongCanvas(benchmark::State& state) {
    LongView v;
    bool in = true;
    for (auto _ : state) {
        v.view.setMagnification(in ? 1.2 : 1.0, QPointF(525, 400));
        v.view.viewport()->repaint();
        in = !in;
    }
}
BENCHMARK(ZoomStepLongCanvas)->Unit(benchmark::kMillisecond);

// One redraw of the visible canvas under a mosaic over the whole image at block size 8, as
// every pointer movement asks for it.
void MosaicRedrawLongCanvas(benchmark::State& state) {
    LongView v;
    addMark(v.doc, MarkTool::mosaic, QPointF(0, 0), QPointF(1050, v.doc.visibleSize().height()));
    v.doc.applyBlockSize(8);
    v.doc.setTool(MarkTool::select);
    for (auto _ : state) {
        v.view.viewport()->repaint();
    }
}
BENCHMARK(MosaicRedrawLongCanvas)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pemblo::workPool()->waitForDone();
    return 0;
}
