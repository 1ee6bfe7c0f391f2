// The text window's main thread.
//
//   build/test/bench/TextWindowBench            (offscreen unless a DISPLAY is given)
//
// stall: a text window is opened on a 1200 x 20000 page of Chinese and English text and the
// device's recognizer reads it; a 4 ms timer on the main thread records the longest gap
// between its ticks from the window's first show to the end of the run (goal: no gap over
// 50 ms). The window is painted as it is shown, so opening it is part of the measurement.
//
// applyResult: the same window with a recognizer that answers at once with 800 lines of text
// and a 200 x 30 table, so the longest gap (2 ms timer) is the main thread's own work on a
// long result, until the editor holds all of the text.
//
// grid: a table of 200 rows by 30 columns is handed to the grid, which lays it out and paints
// its first screen (goal: at most 100 ms), and the grid is then scrolled to its last cell and
// painted again.

#include "main/text/ScreenshotTableGrid.h"
#include "main/text/TextRecognitionView.h"
#include "platform/core/WorkPool.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace pemblo;

namespace {

QImage page(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    const QStringList sentences = {
        QStringLiteral("截图完成后可以直接在编辑器里添加箭头和文字标注，长截图会在滚动时自动拼接。"),
        QStringLiteral("Screen recording saves MP4 files at 30 fps with optional system audio."),
        QStringLiteral("识别出的文字可以复制，表格可以导出为工作簿；所有内容都在本机处理。"),
    };
    QPainter p(&image);
    p.setFont(font);
    p.setPen(QColor(0x22, 0x22, 0x22));
    const int step = metrics.height() + 10;
    for (int i = 0, y = 30; y + step < height; ++i, y += step)
        p.drawText(30, y + metrics.ascent(), sentences[i % sentences.size()]);
    return image;
}

void stall(benchmark::State& state) {
    const QImage image = page(1200, static_cast<int>(state.range(0)));
    double worstGap = 0, total = 0;
    int bands = 0;
    for (auto _ : state) {
        TextRecognitionView view(image, [] {});
        view.resize(820, 520);
        QElapsedTimer clock;
        qint64 last = 0;
        double gap = 0;
        QTimer tick;
        tick.setInterval(4);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, (now - last) / 1e6);
            last = now;
        });
        QObject::connect(&view, &TextRecognitionView::stateChanged, [&] {
            const QString& s = view.status();
            if (!s.contains(QLatin1Char('/'))) return;
            bands = s.section(QLatin1Char('/'), 1).toInt();
            std::fprintf(stderr, "\r%s  ", s.section(QLatin1Char(' '), 1).toUtf8().constData());
        });
        clock.start();
        tick.start();
        view.show();
        while (view.running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        total += clock.nsecsElapsed() / 1e6;
        worstGap = std::max(worstGap, gap);
        if (!view.status().isEmpty()) {
            state.SkipWithError(view.status().toStdString().c_str());
            return;
        }
    }
    state.counters["bands"] = bands;
    state.counters["max_gap_ms"] = worstGap;
    state.counters["run_ms"] = total / static_cast<double>(state.iterations());
}

// The main thread's share alone: a recognizer that answers at once with the text of a long
// page (800 lines) and a 200 x 30 table; the longest gap is the window taking in the result.
void applyResult(benchmark::State& state) {
    OfflineTextRecognition::Result result;
    QStringList lines;
    for (int i = 0; i < 800; ++i)
        lines << QStringLiteral("第%1行：识别出的文字可以复制，表格可以导出为工作簿。Line %1 of the page.").arg(i);
    result.text = lines.join(QLatin1Char('\n'));
    result.table = ScreenshotTable::Table(200, ScreenshotTable::Row(30, QStringLiteral("单元格")));
    double worstGap = 0;
    for (auto _ : state) {
        TextRecognitionView view(QImage(1200, 20000, QImage::Format_RGB32), [] {});
        view.setReader([&](const QImage&, const OfflineTextRecognition::Progress&, const std::stop_token&) {
            QThread::msleep(30);
            return Expected<OfflineTextRecognition::Result>(result);
        });
        view.resize(820, 520);
        QElapsedTimer clock;
        qint64 last = 0;
        double gap = 0;
        QTimer tick;
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, (now - last) / 1e6);
            last = now;
        });
        view.show();
        QCoreApplication::processEvents();
        clock.start();
        tick.start();
        // Until the editor holds the whole text.
        while (view.running() || view.editor()->isReadOnly())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (view.editor()->toPlainText() != result.text) {
            state.SkipWithError("text incomplete");
            return;
        }
        worstGap = std::max(worstGap, gap);
    }
    state.counters["max_gap_ms"] = worstGap;
}

void grid(benchmark::State& state) {
    ScreenshotTable::Table table(200, ScreenshotTable::Row(30));
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 30; ++c)
            table[size_t(r)][size_t(c)] =
                (c % 3 == 0) ? QStringLiteral("商品%1").arg(r * 30 + c) : QString::number(r * c + 0.5);
    double scrolled = 0;
    for (auto _ : state) {
        ScreenshotTable::Table rows = table;
        ScreenshotTableGrid view(&rows);
        view.resize(420, 400);
        view.tableChanged();
        QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&shot);
        benchmark::DoNotOptimize(shot.bits());
        state.PauseTiming();
        QElapsedTimer t;
        t.start();
        view.editCell(199, 29);
        view.render(&shot);
        scrolled += t.nsecsElapsed() / 1e6;
        state.ResumeTiming();
    }
    state.counters["cells"] = 6000;
    state.counters["last_cell_ms"] = scrolled / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(stall)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(applyResult)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(grid)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pemblo::workPool()->waitForDone();
    return 0;
}
