// Whole-program timing of the application's start: from the moment its process is spawned
// to the moment its home window is mapped on the X display, and its resident memory once it
// has been idle for two seconds. Needs an X display (DISPLAY); each run gets its own home
// and runtime directory, so no earlier instance takes over.
//
//   DISPLAY=:1 build/test/bench/StartupBench --benchmark_repetitions=5

#include "DisplayProbe.h"
#include "LaunchApplication.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// Starts the application afresh for each round and watches the X server from outside until a wide
// enough window carrying the new process's id is viewable. That moment gives the reported time;
// the process then idles, has its memory read, and is terminated and reaped before the next round.
// The small helpers each make one X request and treat a missing reply as "nothing there", since
// windows can vanish between two requests.
extern char** environ;

namespace {

// Takes the kB figure from the VmRSS line: "VmRSS: 204800 kB" loses its 6-character label, is
// trimmed, and its first word gives 204800 / 1024 = 200. An unreadable file or a missing line
// gives 0.
double residentMegabytes(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

void BM_StartToHomeShown(benchmark::State& state) {
    const pemblo::bench::Display x;
    if (xcb_connection_has_error(x.c())) {
        state.SkipWithError("no X display");
        return;
    }
    double rssTotal = 0;
    int runs = 0;

    for (auto _ : state) {
        QTemporaryDir home;
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = pemblo::bench::launchApplication(home);
        if (!pid) {
            state.SkipWithError("cannot start the application");
            break;
        }
        bool shown = false;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            // A viewable window of the process at least 800 wide: the home window.
            if (x.findOwned(static_cast<std::uint32_t>(pid), 800)) {
                shown = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (shown) {
            state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
            std::this_thread::sleep_for(std::chrono::seconds(2));
            rssTotal += residentMegabytes(pid);
            ++runs;
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (!shown) {
            state.SkipWithError("the home window did not appear");
            break;
        }
    }
    if (runs) state.counters["idle_rss_MB"] = rssTotal / runs;
}

}  // namespace

// Manual time makes the library report the values set in the loop. The count is fixed because each
// successful round also spends two unmeasured seconds idling.
BENCHMARK(BM_StartToHomeShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
