// Whole-program timing of the application's start: from the moment its process is spawned
// to the moment its home window is mapped on the X display, and its resident memory once it
// has been idle for two seconds. Needs an X display (DISPLAY); each run gets its own home
// and runtime directory, so no earlier instance takes over.
//
//   DISPLAY=:1 build/test/bench/StartupBench --benchmark_repetitions=5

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

// Creates the atom if no client has done so yet, and gives 0 when the request fails. As with the
// other helpers, xcb hands over a reply that must be released with free, which accepts null.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

// The child list points into the reply, so it is copied out before the reply is freed.
std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w) {
    std::vector<xcb_window_t> out;
    if (xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
        const xcb_window_t* list = xcb_query_tree_children(r);
        out.assign(list, list + xcb_query_tree_children_length(r));
        std::free(r);
    }
    return out;
}

// Viewable means that the window and all its ancestors are mapped; a mapped window inside an
// unmapped frame does not count.
bool viewable(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return v;
}

// Asks for a single 32-bit unit and accepts exactly 4 bytes. A window without the property yields
// 0, which never matches, because a launch that returned 0 has already ended the benchmark.
std::uint32_t windowPid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::uint32_t pid = 0;
    if (r && xcb_get_property_value_length(r) == 4) std::memcpy(&pid, xcb_get_property_value(r), 4);
    std::free(r);
    return pid;
}

// A viewable top-level window of `pid` at least `minWidth` wide (the home window), also when
// a window manager has reparented it into a frame.
bool homeShown(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom, pid_t pid) {
    // Searches two levels only: the root's children and their direct children.
    for (xcb_window_t top : children(c, root)) {
        std::vector<xcb_window_t> candidates{top};
        for (xcb_window_t inner : children(c, top)) candidates.push_back(inner);
        for (xcb_window_t w : candidates) {
            if (windowPid(c, w, pidAtom) != static_cast<std::uint32_t>(pid) || !viewable(c, w)) continue;
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            // Narrower windows of the same process are passed over.
            const bool big = g && g->width >= 800;
            std::free(g);
            if (big) return true;
        }
    }
    return false;
}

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
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        state.SkipWithError("no X display");
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    double rssTotal = 0;
    int runs = 0;

    for (auto _ : state) {
        // Lives until the end of the round, so the directory is removed only after the process
        // using it has been waited for.
        QTemporaryDir home;
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = pemblo::bench::launchApplication(home);
        if (!pid) {
            state.SkipWithError("cannot start the application");
            break;
        }
        bool shown = false;
        // Polls for up to ten seconds, pausing half a millisecond between looks, which limits how
        // finely the moment can be told.
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            if (homeShown(c, root, pidAtom, pid)) {
                shown = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // Taken before the idle wait and the shutdown, so neither counts towards the start time.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (shown) {
            state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
            std::this_thread::sleep_for(std::chrono::seconds(2));
            rssTotal += residentMegabytes(pid);
            ++runs;
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        // Checked only after the process has been ended, so a failed round leaves none running.
        if (!shown) {
            state.SkipWithError("the home window did not appear");
            break;
        }
    }
    // Averages over the rounds that showed a window, and sets no counter when there were none.
    if (runs) state.counters["idle_rss_MB"] = rssTotal / runs;
    xcb_disconnect(c);
}

}  // namespace

// Manual time makes the library report the values set in the loop. The count is fixed because each
// successful round also spends two unmeasured seconds idling.
BENCHMARK(BM_StartToHomeShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
