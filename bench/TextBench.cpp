// Text recognition and workbook export timings.
//
//   build/test/bench/TextBench
//
// Recognition: a page of Chinese and English text at 16 px, 1920 pixels wide, one band high
// (1800 rows) and 6000 rows high (four bands), read by OfflineTextRecognition (engine start-up
// included, as in every run) and by the `tesseract` command-line program on the same image
// (a PNG file) with the same languages, resolution hint and page segmentation.
//
// Screens: every rendered screen of the recognition tests (desktop page, mixed paragraph,
// light on dark, chat, a ruled and an unruled table, a table with a wrapped cell, two tables
// with two-level headers, word spaces, look-alike words, icons before names, the 1200 x 9000
// long page), read once by OfflineTextRecognition and once by the command-line program with
// the languages and settings the recognizer used before it read screens (chi_sim+eng, 300 dpi,
// automatic layout). Counters: wall time and character error rate of both, our time as a share
// of the program's, the edits that only spaces take in our reading, and for tables the shape
// (1 when right) and the share of cells read exactly. PEMBLO_TEXT_DUMP=folder writes each
// image and both readings.
//
// Workbook: a table of 100,000 cells (10,000 rows of 10 mixed text and number cells) built
// into an XLSX package and written to a file.

#include "main/text/OfflineTextRecognition.h"
#include "main/text/ScreenshotTable.h"
#include "tests/text/ScreenFixtureSupport.h"
#include "tests/text/TextFixtureSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <chrono>

using namespace pemblo;

namespace {

QImage page(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    const QStringList sentences = {
        QStringLiteral(
            "截图完成后可以直接在编辑器里添加箭头和文字标注，长截图会在滚动时自动拼接，并提示当前的图片尺寸。"),
        QStringLiteral(
            "Screen recording saves MP4 files at 30 fps with optional system audio and marks drawn on the screen."),
        QStringLiteral("识别出的文字可以复制，表格可以导出为工作簿；所有内容都在本机处理，版本 2.5 支持 PNG 和 JPEG。"),
    };
    QPainter p(&image);
    p.setFont(font);
    p.setPen(QColor(0x22, 0x22, 0x22));
    const int step = metrics.height() + 10;
    for (int i = 0, y = 30; y + step < height; ++i, y += step)
        p.drawText(30, y + metrics.ascent(), sentences[i % sentences.size()]);
    return image;
}

double megapixels(const QImage& image) { return image.width() * static_cast<double>(image.height()) / 1e6; }

// Our read and the command-line program take turns on the same image, so that both see the
// same load on the machine; the counters give each one's wall time per megapixel.
void recognition(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.png"));
    const QImage image = page(1920, static_cast<int>(state.range(0)));
    image.save(path);
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> ours{0};
    std::chrono::duration<double, std::milli> commandLine{0};
    int bands = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto result = OfflineTextRecognition::read(image, [&](int, int n) { bands = n; });
        const auto t1 = Clock::now();
        if (!result) {
            state.SkipWithError("recognition failed");
            return;
        }
        QProcess tesseract;
        tesseract.start(QStringLiteral("tesseract"),
                        {path, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("chi_sim+eng"),
                         QStringLiteral("--dpi"), QStringLiteral("300"), QStringLiteral("--psm"), QStringLiteral("3")});
        if (!tesseract.waitForFinished(600000) || tesseract.exitCode() != 0) {
            state.SkipWithError("tesseract failed");
            return;
        }
        const auto t2 = Clock::now();
        ours += t1 - t0;
        commandLine += t2 - t1;
        benchmark::DoNotOptimize(result->text);
    }
    const double n = static_cast<double>(state.iterations());
    const double mp = megapixels(image);
    state.counters["bands"] = bands;
    state.counters["ours_ms_per_MP"] = ours.count() / n / mp;
    state.counters["cli_ms_per_MP"] = commandLine.count() / n / mp;
    state.counters["ours_vs_cli"] = ours.count() / commandLine.count();
}

QString commandLine(const QString& path) {
    QProcess tesseract;
    tesseract.start(QStringLiteral("tesseract"),
                    {path, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("chi_sim+eng"),
                     QStringLiteral("--dpi"), QStringLiteral("300"), QStringLiteral("--psm"), QStringLiteral("3")});
    if (!tesseract.waitForFinished(600000) || tesseract.exitCode() != 0) return {};
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

// The edits that only spaces take: the edit distance with single spaces kept (lines joined by
// one) less the one without them.
int spaceErrors(const QString& recognized, const QString& truth) {
    const auto spaced = [](const QString& s) { return s.normalized(QString::NormalizationForm_KC).simplified(); };
    return editDistance(spaced(recognized), spaced(truth)) - editDistance(scoringForm(recognized), scoringForm(truth));
}

QString tableText(const ScreenshotTable::Table& table) {
    QStringList rows;
    for (const auto& row : table) rows << QStringList(row.begin(), row.end()).join(QStringLiteral(" | "));
    return rows.join(QLatin1Char('\n'));
}

void screen(benchmark::State& state, const ScreenFixture& fixture) {
    QTemporaryDir dir;
    const QString dump = qEnvironmentVariable("PEMBLO_TEXT_DUMP");
    const QString name = QString(fixture.name).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString path = dump.isEmpty() ? dir.filePath(QStringLiteral("screen.png")) : dump + "/" + name + ".png";
    fixture.image.save(path);
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> ours{0};
    std::chrono::duration<double, std::milli> cli{0};
    OfflineTextRecognition::Result result;
    QString cliText;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto read = OfflineTextRecognition::read(fixture.image);
        const auto t1 = Clock::now();
        cliText = commandLine(path);
        const auto t2 = Clock::now();
        if (!read || cliText.isNull()) {
            state.SkipWithError("recognition failed");
            return;
        }
        result = std::move(*read);
        ours += t1 - t0;
        cli += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours.count() / n;
    state.counters["cli_ms"] = cli.count() / n;
    state.counters["ours_vs_cli"] = ours.count() / cli.count();
    state.counters["ours_cer_pct"] = 100 * characterErrorRate(result.text, fixture.text);
    state.counters["cli_cer_pct"] = 100 * characterErrorRate(cliText, fixture.text);
    state.counters["ours_space_errors"] = spaceErrors(result.text, fixture.text);
    if (!fixture.table.empty()) {
        state.counters["shape_ok"] = sameShape(result.table, fixture.table) ? 1 : 0;
        state.counters["cells_pct"] = 100 * cellAccuracy(result.table, fixture.table);
    }
    if (!dump.isEmpty()) {
        const auto write = [&](const QString& suffix, const QString& text) {
            QFile file(dump + "/" + name + suffix);
            if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
        };
        write(QStringLiteral(".truth.txt"), fixture.text);
        write(QStringLiteral(".ours.txt"), result.text + "\n\n" + tableText(result.table));
        write(QStringLiteral(".cli.txt"), cliText);
    }
}

void workbook(benchmark::State& state) {
    ScreenshotTable::Table table;
    for (int r = 0; r < 10000; ++r) {
        ScreenshotTable::Row row;
        for (int c = 0; c < 10; ++c) {
            switch (c % 4) {
                case 0: row.push_back(QString::number(r * 10 + c)); break;
                case 1: row.push_back(QStringLiteral("商品名称%1").arg(r)); break;
                case 2: row.push_back(QString::number(r + 0.25)); break;
                default: row.push_back(QStringLiteral("Item <%1> & notes").arg(c)); break;
            }
        }
        table.push_back(std::move(row));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.xlsx"));
    for (auto _ : state) {
        const auto bytes = ScreenshotTable::workbook(table);
        QSaveFile file(path);
        if (!bytes || !file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
            state.SkipWithError("workbook failed");
            return;
        }
    }
    state.counters["cells"] = 100000;
}

}  // namespace

BENCHMARK(recognition)->Arg(1800)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(workbook)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<ScreenFixture> fixtures = screenFixtures();
    for (ScreenFixture& f : tableLayoutFixtures()) fixtures.push_back(std::move(f));
    fixtures.push_back(wordSpaceFixture());
    fixtures.push_back(lookAlikeFixture());
    fixtures.push_back(iconFixture());
    fixtures.push_back(longPageFixture());
    for (const ScreenFixture& f : fixtures) {
        benchmark::RegisterBenchmark(("screen/" + f.name.toStdString()).c_str(),
                                     [f](benchmark::State& state) { screen(state, f); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
