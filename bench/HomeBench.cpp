// The home window's costs. Whole program (needs DISPLAY): start to the home window mapped with
// twelve recent works of 1920x1080 on disk; then, with the home window closed (hidden), the
// CPU the idle application uses over three seconds and its resident memory. In process: the
// main-thread time of one animation frame of each illustration.
//
//   DISPLAY=:1 build/test/bench/HomeBench

#include "LaunchApplication.h"
#include "main/home/CornerIllustration.h"
#include "main/home/FlyingOrvaneBadge.h"
#include "main/home/StoryIllustration.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

QString runText(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The home window: a visible window of the process named "Pemblo" at least 800 wide.
QString homeWindow(pid_t pid) {
    const QString ids = runText(QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                 QString::number(pid), QStringLiteral("--name"), QStringLiteral("^Pemblo$")});
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
        const QString geometry =
            runText(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        const int at = geometry.indexOf(QStringLiteral("WIDTH="));
        if (at >= 0 && geometry.mid(at + 6).section('\n', 0, 0).toInt() >= 800) return id;
    }
    return {};
}

// Asks the window manager to close the window, as its close button does.
void closeWindow(const QString& id) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* name = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 17, name), nullptr);
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = static_cast<xcb_window_t>(id.toULong());
    e.type = a ? a->atom : 0;
    e.data.data32[0] = XCB_CURRENT_TIME;
    e.data.data32[1] = 2;  // from a pager or the user's tools
    std::free(a);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
    xcb_disconnect(c);
}

double cpuSeconds(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = stat.readAll().split(')').back().trimmed().split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the command's ')'.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double residentMegabytes(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

void BM_StartToHomeWithTwelveWorks(benchmark::State& state) {
    double idleCpu = 0, rss = 0;
    int measured = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        const QString works = home.filePath(QStringLiteral(".local/share/Pemblo/作品"));
        QDir().mkpath(works);
        QImage picture(1920, 1080, QImage::Format_RGB32);
        for (int i = 0; i < 12; ++i) {
            picture.fill(QColor::fromHsv(i * 30, 120, 200));
            picture.save(works +
                         QStringLiteral("/Orvane 2026-12-26 10.%1.00 ABCD.png").arg(i, 2, 10, QLatin1Char('0')));
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = pemblo::bench::launchApplication(home);
        QString window;
        while (pid && window.isEmpty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            window = homeWindow(pid);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (window.isEmpty()) {
            if (pid) ::kill(pid, SIGTERM), ::waitpid(pid, nullptr, 0);
            state.SkipWithError("the home window did not appear");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        // Close the home window (it only hides), let the application settle, then measure.
        // The window manager takes a moment to manage a new window before it closes it.
        for (int attempt = 0; attempt < 20 && !homeWindow(pid).isEmpty(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            closeWindow(window);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double before = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        idleCpu += (cpuSeconds(pid) - before) / 3.0;
        rss += residentMegabytes(pid);
        ++measured;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    if (measured) {
        state.counters["hidden_cpu_percent"] = 100 * idleCpu / measured;
        state.counters["hidden_rss_MB"] = rss / measured;
    }
}
BENCHMARK(BM_StartToHomeWithTwelveWorks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame of the story illustration at the home window's size, on a double-density screen.
void BM_StoryFrame(benchmark::State& state) {
    const auto& art = pemblo::StoryIllustration::artwork();
    if (!art) {
        state.SkipWithError("no artwork");
        return;
    }
    QImage target(436 * 2, 92 * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    std::int64_t frame = 0;
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        pemblo::StoryIllustration::paint(p, QRectF(0, 0, 436, 92), *art, frame++);
    }
}
BENCHMARK(BM_StoryFrame)->Unit(benchmark::kMicrosecond);

// What the window repaints for one frame of the story at the home window's width: the area
// that changed since the frame before, its background first (one screen pixel a point).
void BM_StoryChangedFrame(benchmark::State& state) {
    const auto& art = pemblo::StoryIllustration::artwork();
    if (!art) {
        state.SkipWithError("no artwork");
        return;
    }
    const QRectF box(0, 0, 512, 108);
    QImage target(512, 108, QImage::Format_RGB32);
    target.fill(Qt::white);
    const QImage background = target.copy();
    std::int64_t frame = 0;
    double rows = 0;
    for (auto _ : state) {
        const QRegion changed = pemblo::StoryIllustration::changedArea(box, *art, frame, frame + 1);
        ++frame;
        QPainter p(&target);
        p.setClipRegion(changed);
        for (const QRect& r : changed) {
            rows += r.height();
            p.drawImage(r.topLeft(), background, r);
        }
        pemblo::StoryIllustration::paint(p, box, *art, frame, changed);
    }
    state.counters["rows_per_frame"] = benchmark::Counter(rows, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StoryChangedFrame)->Unit(benchmark::kMicrosecond);

// One frame of the story as its kept picture is brought up to date at the home window's
// width, one screen pixel a point: each changed rectangle gets what lies beneath, then the
// story clipped to it.
void BM_StoryPictureFrame(benchmark::State& state) {
    const auto& art = pemblo::StoryIllustration::artwork();
    if (!art) {
        state.SkipWithError("no artwork");
        return;
    }
    const QRectF box(0, 0, 512, 108);
    QImage picture(512, 108, QImage::Format_ARGB32_Premultiplied);
    QImage under(512, 108, QImage::Format_ARGB32_Premultiplied);
    under.fill(QColor(240, 242, 245));
    std::int64_t frame = 0;
    double parts = 0;
    for (auto _ : state) {
        const std::vector<QRect> changed = pemblo::StoryIllustration::changedParts(box, *art, frame, frame + 1);
        ++frame;
        QPainter p(&picture);
        for (const QRect& r : changed) {
            p.setClipRect(r);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(r.topLeft(), under, r);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            pemblo::StoryIllustration::paint(p, box, *art, frame, QRegion(r));
        }
        parts += static_cast<double>(changed.size());
    }
    state.counters["parts_per_frame"] = benchmark::Counter(parts, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StoryPictureFrame)->Unit(benchmark::kMicrosecond);

// One frame of the badge in flight and of the corner illustration, painted as the window does.
void BM_BadgeAndCornerFrame(benchmark::State& state) {
    pemblo::FlyingOrvaneBadge badge;
    pemblo::CornerIllustration corner;
    corner.resize(156, 156);
    corner.player().setPlaying(true);
    QImage target(200 * 2, 200 * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        badge.render(&target);
        corner.render(&target, QPoint(44, 0));
    }
}
BENCHMARK(BM_BadgeAndCornerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
