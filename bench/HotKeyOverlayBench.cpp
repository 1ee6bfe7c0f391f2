// Whole-program timing of the region screenshot's first step, measured from outside the
// application as a user sees it: from the Ctrl+Alt+1 press (sent through XTEST) to the
// selection overlay mapped on every monitor, and to it painted there (the screen damaged over
// every monitor and a sample point under each overlay showing the dimming); Escape closes the
// overlay between runs. Then from Return on a region covering a whole monitor to the editor
// window mapped and damaged over its whole frame; the window is closed between runs. Prints
// min / median / p95 / max over the runs.
//
// Needs an X display with the monitors to cover and a window manager, for example the layout
// of scripts/test:
//   Xvfb :5 -screen 0 3840x1080x24 -noreset & DISPLAY=:5 openbox &
//   DISPLAY=:5 xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen
//   DISPLAY=:5 xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none
//   DISPLAY=:5 build/test/bench/HotKeyOverlayBench [runs]

#include "DisplayProbe.h"
#include "LaunchApplication.h"

#include <QTemporaryDir>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

namespace {

using namespace pemblo::bench;

bool sizedLike(xcb_connection_t* c, xcb_window_t w, const std::vector<QRect>& monitors) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    bool match = false;
    if (g)
        for (const QRect& m : monitors)
            match |= g->x == m.x() && g->y == m.y() && g->width == m.width() && g->height == m.height();
    std::free(g);
    return match;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Display x;
    if (!x.ok()) {
        std::fprintf(stderr, "needs an X display with the DAMAGE extension\n");
        return 1;
    }
    const std::vector<QRect> monitors = x.monitors();
    std::vector<QPoint> samples;
    QRegion screens;
    for (const QRect& m : monitors) {
        x.whiteWindow(QRect(m.center() - QPoint(100, 100), QSize(200, 200)));
        samples.push_back(m.center());
        screens += m;
    }

    QTemporaryDir home;
    const pid_t pid = pemblo::bench::launchApplication(home);
    if (!pid) {
        std::fprintf(stderr, "cannot start the application\n");
        return 1;
    }
    // Started: its hot keys are in force once it holds them.
    const Clock::time_point launched = Clock::now();
    while (!x.heldElsewhere('1')) {
        if (Clock::now() - launched > std::chrono::seconds(30)) {
            std::fprintf(stderr, "the application did not take its hot keys\n");
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const xcb_damage_damage_t damage = xcb_generate_id(x.c());
    xcb_damage_create(x.c(), damage, x.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(x.c());

    Stats mapped, painted;
    int failures = 0;
    for (int run = 0; run < runs && failures < 3; ++run) {
        // Drop what the previous round left.
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.c())) std::free(e);
        xcb_damage_subtract(x.c(), damage, XCB_NONE, XCB_NONE);

        const Clock::time_point start = Clock::now();
        x.key({controlL, altL}, '1');
        std::set<xcb_window_t> overlays;
        QRegion damaged;
        std::optional<Clock::time_point> mapTime, paintTime;
        while (Clock::now() - start < std::chrono::seconds(3) && !paintTime) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(x.c())) {
                const std::uint8_t type = e->response_type & 0x7F;
                if (type == XCB_MAP_NOTIFY) {
                    const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    if (m->override_redirect && sizedLike(x.c(), m->window, monitors)) overlays.insert(m->window);
                    if (!mapTime && overlays.size() == monitors.size()) mapTime = Clock::now();
                } else if (type == x.damageEvent() + XCB_DAMAGE_NOTIFY) {
                    const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                    if (mapTime) damaged += QRect(d->area.x, d->area.y, d->area.width, d->area.height);
                }
                std::free(e);
            }
            if (mapTime && (screens - damaged).isEmpty()) {
                bool all = true;
                for (const QPoint& p : samples) all = all && dimmed(x.pixel(p));
                if (all) paintTime = Clock::now();
            }
            if (!paintTime) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (mapTime && paintTime) {
            mapped.values.push_back(ms(*mapTime - start));
            painted.values.push_back(ms(*paintTime - start));
        } else {
            ++failures;
            std::fprintf(stderr, "run %d: the overlay %s\n", run, mapTime ? "was not painted" : "did not appear");
        }
        x.key({}, escape);
        x.waitUntilWhite(samples);  // idle again
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    mapped.print("Ctrl+Alt+1 to overlays mapped");
    painted.print("Ctrl+Alt+1 to overlays painted");

    // Return on a region covering the right-hand monitor (the drag ends on its last pixel) to
    // the editor window mapped and painted over its whole frame.
    Stats editorShown, editorPainted;
    const int overlayFailures = failures;
    failures = 0;
    const QRect right = monitors.size() > 1 ? monitors[1] : monitors.front();
    const QByteArray title = "区域截图 · 标注";
    for (int run = 0; run < runs && failures < 3; ++run) {
        x.key({controlL, altL}, '1');
        const Clock::time_point opened = Clock::now();
        bool up = false;
        while (!up && Clock::now() - opened < std::chrono::seconds(3)) {
            up = true;
            for (const QPoint& p : samples) up = up && dimmed(x.pixel(p));
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        x.moveTo(right.topLeft());
        x.button(true);
        x.moveTo(right.center());
        x.moveTo(right.bottomRight());
        x.button(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.c())) std::free(e);
        xcb_damage_subtract(x.c(), damage, XCB_NONE, XCB_NONE);

        const Clock::time_point start = Clock::now();
        x.key({}, returnKey);
        Reports reports;
        std::optional<Display::Titled> window;
        std::optional<Clock::time_point> shownAt, paintedAt;
        while (!paintedAt && Clock::now() - start < std::chrono::seconds(5)) {
            reports.drain(x);
            if (!window) window = x.findTitled(title);
            if (window && reports.mappedAt.count(window->top)) {
                shownAt = reports.mappedAt[window->top];
                if ((QRegion(window->frame) - reports.damagedSinceMap[window->top]).isEmpty()) paintedAt = Clock::now();
            }
            if (!paintedAt) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (shownAt && paintedAt) {
            editorShown.values.push_back(ms(*shownAt - start));
            editorPainted.values.push_back(ms(*paintedAt - start));
        } else {
            ++failures;
            std::fprintf(stderr, "run %d: the editor %s\n", run, shownAt ? "was not painted" : "did not appear");
        }
        if (window) x.close(window->client);
        const Clock::time_point closing = Clock::now();
        while (x.findTitled(title) && Clock::now() - closing < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    editorShown.print("Return to editor mapped");
    editorPainted.print("Return to editor painted");

    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return overlayFailures + failures ? 1 : 0;
}
