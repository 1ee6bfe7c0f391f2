// Whole-process comparison of the application with the flameshot screenshot tool (Debian's),
// measured from outside as a user sees them, the two interleaved run by run on one display:
//
//   start -> first window painted   Pemblo: spawn to the home window drawn over its whole area;
//                                   flameshot: `flameshot gui` without a daemon to its overlay
//   CPU seconds of the first 2 s    Pemblo; the flameshot daemon (`flameshot`)
//                                   (Pemblo's cache folder is kept from run to run, as a user's
//                                   is: the first run, with it empty, is listed on its own)
//   idle memory 5 s after start     RSS, PSS and anonymous memory (smaps_rollup): Pemblo with
//                                   its home window closed, the flameshot daemon
//   hot key -> overlays painted      Pemblo: Ctrl+Alt+1 through XTEST; flameshot: spawning
//                                   `flameshot gui` to its running daemon, as a desktop's key
//                                   binding does; painted = the root damaged over every monitor
//                                   since the key and a page under each monitor no longer white
//   Return -> editor painted         Pemblo: a region covering the right-hand monitor
//   idle memory after one capture   5 s after the capture's window has gone (Pemblo: the
//                                   editor closed; flameshot: Ctrl+C copied the region)
//   home window open and idle       Pemblo, in the first three runs: the home window shown
//                                   again (a second start hands over to the first), spawn to
//                                   painted, and CPU over 10 s from 2 s after it was asked for
//
// Prints min / median / p95 / max per measure and tool. Needs an X display with DAMAGE, XTEST
// and a window manager, and a D-Bus session for flameshot: bench/compare-flameshot sets up all
// of it.
//
//   build/test/bench/ProcessComparisonBench [runs]
//   PEMBLO_BENCH_SMAPS=DIR ...    also keeps /proc/PID/smaps of each memory reading as DIR/PID-N

#include "DisplayProbe.h"
#include "LaunchApplication.h"

#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace pemblo::bench;

struct Memory {
    double rss = 0, pss = 0, anonymous = 0;  // MB
};

Memory memoryOf(pid_t pid) {
    if (const char* keep = std::getenv("PEMBLO_BENCH_SMAPS")) {
        static int taken = 0;
        QFile in(QStringLiteral("/proc/%1/smaps").arg(pid));
        QFile out(QStringLiteral("%1/%2-%3").arg(keep).arg(pid).arg(++taken));
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) out.write(in.readAll());
    }
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    Memory m;
    if (!f.open(QIODevice::ReadOnly)) return m;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const double mb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').front().toDouble() / 1024.0;
        if (line.startsWith("Rss:"))
            m.rss = mb;
        else if (line.startsWith("Pss:"))
            m.pss = mb;
        else if (line.startsWith("Anonymous:"))
            m.anonymous = mb;
    }
    return m;
}

double cpuSeconds(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// False, and says how on stderr, once the application has ended of its own accord: a run in
// which it did must not read as zeros.
bool stillRunning(pid_t pid, const char* stage) {
    int status = 0;
    if (pid <= 0) {
        std::fprintf(stderr, "pemblo did not start (%s)\n", stage);
        return false;
    }
    if (::waitpid(pid, &status, WNOHANG) != pid) return true;
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "pemblo ended %s: signal %d%s\n", stage, WTERMSIG(status),
                     WCOREDUMP(status) ? " (core dumped)" : "");
    else
        std::fprintf(stderr, "pemblo ended %s: exit status %d\n", stage, WEXITSTATUS(status));
    return false;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Waits for a started helper (flameshot's command-line client) without blocking for long.
void reap(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop(pid);
}

// The root's DAMAGE reports and top-level maps since the last reset.
class Probe {
public:
    explicit Probe(Display& x) : x_(x), damage_(xcb_generate_id(x.c())) {
        xcb_damage_create(x.c(), damage_, x.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(x.c());
    }
    void reset() {
        xcb_damage_subtract(x_.c(), damage_, XCB_NONE, XCB_NONE);
        xcb_aux_sync();
        while (xcb_generic_event_t* e = xcb_poll_for_event(x_.c())) std::free(e);
        damaged_ = QRegion();
        firstMap_.reset();
        since_ = Clock::now();
    }
    void pump() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(x_.c())) {
            const std::uint8_t type = e->response_type & 0x7F;
            if (type == XCB_MAP_NOTIFY) {
                if (!firstMap_) firstMap_ = Clock::now();
            } else if (type == x_.damageEvent() + XCB_DAMAGE_NOTIFY) {
                const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                damaged_ += QRect(d->area.x, d->area.y, d->area.width, d->area.height);
            }
            std::free(e);
        }
    }
    bool covered(const QRegion& area) const { return (area - damaged_).isEmpty(); }
    QRegion uncovered(const QRegion& area) const { return area - damaged_; }
    std::optional<double> mappedMs() const {
        if (!firstMap_) return std::nullopt;
        return ms(*firstMap_ - since_);
    }
    Clock::time_point since() const { return since_; }

    // Pumps until `done` holds or `limit` passes; the milliseconds since the reset, or nothing.
    std::optional<double> until(const std::function<bool()>& done,
                                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        while (Clock::now() - since_ < limit) {
            pump();
            if (done()) return ms(Clock::now() - since_);
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        return std::nullopt;
    }

private:
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(x_.c(), xcb_get_input_focus(x_.c()), nullptr)); }

    Display& x_;
    xcb_damage_damage_t damage_;
    QRegion damaged_;
    std::optional<Clock::time_point> firstMap_;
    Clock::time_point since_;
};

void sleepUntil(Clock::time_point t) { std::this_thread::sleep_until(t); }

struct Table {
    std::map<std::string, Stats> rows;
    std::vector<std::string> order;
    void add(const std::string& name, std::optional<double> v) {
        if (!v) return;
        if (!rows.count(name)) order.push_back(name);
        rows[name].values.push_back(*v);
    }
    void print() const {
        for (const std::string& name : order) {
            const bool memory = name.find("MB") != std::string::npos;
            const bool share = name.find('%') != std::string::npos;
            rows.at(name).print(name.c_str(), memory ? "MB" : share ? "%" : "ms");
        }
    }
};

class Comparison {
public:
    Comparison(Display& x, const std::vector<QRect>& monitors) : x_(x), probe_(x), monitors_(monitors) {
        for (const QRect& m : monitors) {
            const QRect page(m.center() - QPoint(100, 100), QSize(200, 200));
            x.whiteWindow(page);
            pages_ += page;
            samples_.push_back(m.center());
            screens_ += m;
        }
    }

    void pemblo(Table& t) {
        QTemporaryDir home;
        probe_.reset();
        const Clock::time_point start = probe_.since();
        const bool first = std::exchange(firstStart_, false);
        const pid_t pid = launchApplication(home, cache_.path());
        std::optional<Display::Owned> window;
        t.add(first ? "Pemblo first start (empty cache) -> home painted" : "Pemblo start -> home painted",
              probe_.until([&] {
                  if (!window) window = x_.findOwned(static_cast<std::uint32_t>(pid), 800);
                  // The white pages stay above it.
                  return window && probe_.covered(QRegion(window->area) - pages_);
              }));
        if (std::getenv("PEMBLO_BENCH_DEBUG")) {
            std::fprintf(stderr, "home %s at %d,%d %dx%d\n", window ? "found" : "not found",
                         window ? window->area.x() : 0, window ? window->area.y() : 0,
                         window ? window->area.width() : 0, window ? window->area.height() : 0);
            if (window)
                for (const QRect& r : probe_.uncovered(QRegion(window->area) - pages_))
                    std::fprintf(stderr, "  uncovered %d,%d %dx%d\n", r.x(), r.y(), r.width(), r.height());
        }
        sleepUntil(start + std::chrono::seconds(2));
        t.add(first ? "Pemblo first start (empty cache), CPU ms of the first 2 s" : "Pemblo CPU ms of the first 2 s",
              1000 * cpuSeconds(pid));
        if (window) x_.close(window->client);
        sleepUntil(start + std::chrono::seconds(5));
        if (!stillRunning(pid, "after its home window closed")) return;
        record(t, "Pemblo idle, home closed", memoryOf(pid));

        for (int i = 0; i < 3; ++i) {
            const std::optional<double> painted = overlay([&] { x_.key({controlL, altL}, '1'); });
            if (i == 0) t.add("Pemblo first hot key -> overlays", painted);
            t.add("Pemblo hot key -> overlays painted", painted);
            t.add("Pemblo hot key -> overlays mapped", probe_.mappedMs());
            x_.key({}, escape);
            untilWhite();
        }

        // One capture: a region over the right-hand monitor, Return, the editor.
        if (overlay([&] { x_.key({controlL, altL}, '1'); })) {
            const QRect right = monitors_.size() > 1 ? monitors_[1] : monitors_.front();
            drag(right);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            probe_.reset();
            x_.key({}, returnKey);
            std::optional<Display::Titled> editor;
            t.add("Pemblo Return -> editor painted", probe_.until([&] {
                if (!editor) editor = x_.findTitled("区域截图");
                return editor && probe_.covered(QRegion(x_.rootArea(editor->client)) - pages_);
            }));
            if (editor) {
                x_.close(editor->client);
                const Clock::time_point closing = Clock::now();
                while (x_.findTitled("区域截图") && Clock::now() - closing < std::chrono::seconds(3))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::this_thread::sleep_for(std::chrono::seconds(5));
            if (!stillRunning(pid, "after its editor closed")) return;
            record(t, "Pemblo idle after one capture", memoryOf(pid));
        }
        if (homeIdleRuns_ > 0) {
            --homeIdleRuns_;
            const std::optional<double> idle = homeOpenIdle(t, pid, home);
            if (stillRunning(pid, "with its home window open"))
                t.add("Pemblo home open and idle, CPU % of a core", idle);
        }
        if (stillRunning(pid, "at the end of the run")) stop(pid);
    }

    void flameshot(Table& t) {
        QTemporaryDir home;
        writeFlameshotSettings(home);
        // Without a daemon: the program starts and shows its overlay.
        {
            std::optional<double> painted = overlay([&] { cold_ = launchProgram(home, "flameshot", {"gui"}); });
            t.add("flameshot gui (no daemon) -> painted", painted);
            x_.key({}, escape);
            untilWhite();
            reap(cold_);
        }
        probe_.reset();
        const Clock::time_point start = probe_.since();
        const pid_t daemon = launchProgram(home, "flameshot");
        sleepUntil(start + std::chrono::seconds(2));
        t.add("flameshot daemon CPU ms of the first 2 s", 1000 * cpuSeconds(daemon));
        sleepUntil(start + std::chrono::seconds(5));
        record(t, "flameshot daemon idle", memoryOf(daemon));
        for (int i = 0; i < 3; ++i) {
            pid_t client = 0;
            t.add("flameshot gui -> overlay painted",
                  overlay([&] { client = launchProgram(home, "flameshot", {"gui"}); }));
            x_.key({}, escape);
            untilWhite();
            reap(client);
        }
        pid_t client = 0;
        if (overlay([&] { client = launchProgram(home, "flameshot", {"gui"}); })) {
            const QRect right = monitors_.size() > 1 ? monitors_[1] : monitors_.front();
            drag(right.adjusted(0, 0, -1, -1));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            x_.key({controlL}, 'c');
            untilWhite();
            reap(client);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            record(t, "flameshot daemon idle after capture", memoryOf(daemon));
        }
        stop(daemon);
    }

private:
    // Shows the home window of the running application again, from a second start that hands
    // over to it, and measures how soon it is painted and what it costs while it stands open.
    std::optional<double> homeOpenIdle(Table& t, pid_t pid, const QTemporaryDir& home) {
        probe_.reset();
        const pid_t second = launchApplication(home, cache_.path());
        if (second <= 0) return std::nullopt;
        std::optional<Display::Owned> window;
        t.add("Pemblo second start -> home painted again", probe_.until([&] {
            if (!window) window = x_.findOwned(static_cast<std::uint32_t>(pid), 800);
            return window && probe_.covered(QRegion(window->area) - pages_);
        }));
        reap(second);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double before = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        return 100 * (cpuSeconds(pid) - before) / 10;
    }

    static void record(Table& t, const std::string& what, const Memory& m) {
        t.add(what + " RSS MB", m.rss);
        t.add(what + " PSS MB", m.pss);
        t.add(what + " anonymous MB", m.anonymous);
    }

    static void writeFlameshotSettings(const QTemporaryDir& home) {
        QDir(home.path()).mkpath(".config/flameshot");
        QFile ini(home.filePath(".config/flameshot/flameshot.ini"));
        if (!ini.open(QIODevice::WriteOnly)) return;
        ini.write(
            "[General]\nshowStartupLaunchMessage=false\nshowHelp=false\nshowDesktopNotification=false\n"
            "checkForUpdates=false\nstartupLaunch=false\n");
    }

    // Runs `trigger` and waits for an overlay over every monitor: the root damaged over all of
    // them since the trigger and the white page under each one changed.
    std::optional<double> overlay(const std::function<void()>& trigger) {
        probe_.reset();
        trigger();
        return probe_.until([&] {
            if (!probe_.covered(screens_)) return false;
            for (const QPoint& p : samples_)
                if (x_.pixel(p) == 0xFFFFFFu) return false;
            return true;
        });
    }

    void untilWhite() {
        x_.waitUntilWhite(samples_);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    void drag(const QRect& r) {
        x_.moveTo(r.topLeft());
        x_.button(true);
        x_.moveTo(r.center());
        x_.moveTo(r.bottomRight());
        x_.button(false);
    }

    Display& x_;
    Probe probe_;
    std::vector<QRect> monitors_;
    std::vector<QPoint> samples_;
    QRegion screens_;
    QRegion pages_;  // the white pages, override-redirect above every managed window
    pid_t cold_ = 0;
    int homeIdleRuns_ = 3;
    QTemporaryDir cache_;
    bool firstStart_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const bool withFlameshot = !(argc > 2 && std::string(argv[2]) == "pemblo-only");
    Display x;
    if (!x.ok()) {
        std::fprintf(stderr, "needs an X display with the DAMAGE extension\n");
        return 1;
    }
    Comparison comparison(x, x.monitors());
    Table pemblo, flameshot;
    for (int run = 0; run < runs; ++run) {
        std::fprintf(stderr, "run %d of %d\n", run + 1, runs);
        comparison.pemblo(pemblo);
        if (withFlameshot) comparison.flameshot(flameshot);
    }
    pemblo.print();
    flameshot.print();
    return 0;
}
