// Rendering speed of marks: burning a busy set of marks into a 4K screenshot, and redrawing
// the mosaic preview of a long screenshot in the editor's canvas.
//
//   build/test/bench/MarksBench [--benchmark_filter=...]

#include "main/marks/AnnotateImage.h"
#include "main/marks/DrawingSurface.h"
#include "main/marks/MarkDocument.h"

#include "bench/SyntheticScreenshot.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace pemblo;

namespace {

using bench::screenshot;

Mark mosaic(QRectF r, std::int64_t block) {
    return Mark(MarkTool::mosaic, MarkColor::coral, 4, {r.topLeft(), r.bottomRight()}, {}, std::nullopt, block);
}

// 50 marks on a 1920 x 1080 point canvas: 5 mosaics and 45 strokes, arrows, boxes,
// highlights and texts spread over it.
std::vector<Mark> busyMarks() {
    std::vector<Mark> marks;
    marks.reserve(5);
    for (int i = 0; i < 5; ++i) marks.push_back(mosaic(QRectF(40 + i * 370, 60 + i * 150, 320, 240), 16));
    const MarkTool tools[] = {MarkTool::pen, MarkTool::arrow, MarkTool::box, MarkTool::highlight, MarkTool::text};
    for (int i = 0; i < 45; ++i) {
        const MarkTool tool = tools[i % 5];
        const QPointF origin(60 + (i * 137) % 1700, 40 + (i * 89) % 960);
        std::vector<QPointF> points{origin};
        if (tool == MarkTool::pen || tool == MarkTool::highlight) {
            for (int k = 1; k < 40; ++k) points.push_back(origin + QPointF(k * 5, 30 * std::sin(k / 4.0)));
        } else {
            points.push_back(origin + QPointF(180, 90));
        }
        Mark m(tool, MarkColor::allCases()[static_cast<std::size_t>(i % 6)], i % 3 == 0 ? 7 : 4, points,
               tool == MarkTool::text ? QString::fromUtf8("标注 Note %1\n第二行").arg(i) : QString());
        if (tool == MarkTool::arrow && i % 2 == 0) m.bend = origin + QPointF(60, 120);
        marks.push_back(m);
    }
    return marks;
}

void BurnFiftyMarksInto4K(benchmark::State& state) {
    const QImage image = screenshot(3840, 2160);
    const std::vector<Mark> marks = busyMarks();
    for (auto _ : state) {
        auto out = annotateImage(image, marks, QSizeF(1920, 1080), false);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BurnFiftyMarksInto4K)->Unit(benchmark::kMillisecond);

// A 1920 x 20000 long screenshot shown at the editor's width of 1050 points.
struct LongCanvas {
    QImage image = screenshot(1920, 20000);
    MarkDocument doc{QSizeF(1050, 20000 * 1050.0 / 1920)};
    LongCanvas() {
        doc.setTool(MarkTool::mosaic);
        const QRectF areas[] = {{100, 200, 600, 300}, {300, 450, 500, 250}, {50, 5000, 900, 700}};
        for (const QRectF& r : areas) {
            doc.begin(r.topLeft());
            doc.extend(r.bottomRight());
            doc.end();
        }
    }
};

void PreviewRenderOfLongImage(benchmark::State& state) {
    LongCanvas canvas;
    for (auto _ : state) {
        auto out = annotateImage(canvas.image, canvas.doc, true);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(PreviewRenderOfLongImage)->Unit(benchmark::kMillisecond);

// One redraw of the visible part of the canvas (1050 x 800 points at the top, where two of
// the mosaics are), as the editor's scroll view asks for it on every pointer movement.
void SurfaceRedrawOfLongImage(benchmark::State& state) {
    LongCanvas canvas;
    DrawingSurface surface(canvas.doc, canvas.image);
    QImage target(1050, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        surface.render(&target, QPoint(), QRegion(0, 0, 1050, 800));
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(SurfaceRedrawOfLongImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
