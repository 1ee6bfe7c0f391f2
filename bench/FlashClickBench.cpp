// The picture-and-sound fixture of bench/compare-x11grab: a window that turns white for 0.3 s
// once a second at the moment a click is heard on the default sink. Runs until it is killed.
//
//   FlashClickBench X Y [LOG]      (the window's top-left corner; it is 200x150)
//
// On a busy machine the fixture itself is late: it wakes late, and the X server draws the white
// window later still. With LOG, every flash is written there as "flash CLICK DRAWN": when the
// sink plays the click and when the server drew the window (the time of the server's damage
// report), both in nanoseconds of the host's monotonic clock, so that the bench can tell the
// fixture's own lateness from a recorder's.

#include "platform/core/HostClock.h"
#include "tests/recording/ClickSupport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

using namespace pemblo;
using pemblo::test::Swatch;

namespace {

// When the server last drew into a window, from its damage reports on a connection of its own.
// The server stamps them in milliseconds of the same monotonic clock as the host clock.
class DrawWatch {
public:
    explicit DrawWatch(xcb_window_t window) : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!ext || !ext->present) return;
        std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        notify_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        damage_ = xcb_generate_id(c_);
        xcb_damage_create(c_, damage_, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(c_);
        std::thread([this] { run(); }).detach();  // reads until the process is killed
    }
    // The host time of the first drawing reported at or after `sinceNanos`, or -1 when none
    // came within `waitNanos`.
    std::int64_t drawnAfter(std::int64_t sinceNanos, std::int64_t waitNanos) {
        const std::int64_t sinceMs = sinceNanos / 1'000'000;
        const std::int64_t until = HostClock::now() + waitNanos;
        while (HostClock::now() < until) {
            {
                std::lock_guard lock(mutex_);
                if (lastMs_ >= sinceMs) return lastMs_ * 1'000'000;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

private:
    void run() {
        while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
            if ((e->response_type & 0x7f) == notify_) {
                const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
                xcb_damage_subtract(c_, damage_, XCB_NONE, XCB_NONE);
                xcb_flush(c_);
                // Server time is 32 bits of milliseconds: put back the host clock's upper bits.
                const std::int64_t nowMs = HostClock::now() / 1'000'000;
                std::int64_t ms = (nowMs & ~std::int64_t{0xffffffff}) | d->timestamp;
                if (ms > nowMs) ms -= std::int64_t{1} << 32;
                std::lock_guard lock(mutex_);
                lastMs_ = ms;
            }
            std::free(e);
        }
    }

    xcb_connection_t* c_;
    xcb_damage_damage_t damage_ = 0;
    std::uint8_t notify_ = 0;
    std::mutex mutex_;
    std::int64_t lastMs_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int x = argc > 2 ? std::atoi(argv[1]) : 100;
    const int y = argc > 2 ? std::atoi(argv[2]) : 100;
    FILE* log = argc > 3 ? std::fopen(argv[3], "w") : nullptr;
    test::ClickPlayer player;
    if (!player.ready()) {
        std::fprintf(stderr, "no sound server\n");
        return 1;
    }
    Swatch swatch;
    swatch.setGeometry(x, y, 200, 150);
    swatch.show();
    std::unique_ptr<DrawWatch> watch;
    if (log) watch = std::make_unique<DrawWatch>(static_cast<xcb_window_t>(swatch.winId()));
    QTimer flash;
    QObject::connect(&flash, &QTimer::timeout, [&] {
        const std::int64_t at = player.click();
        while (HostClock::now() < at) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const std::int64_t before = HostClock::now();
        swatch.raise();  // above whatever was mapped since
        swatch.colour = Qt::white;
        swatch.repaint();
        if (watch) {
            // Whole milliseconds: the server's report may be up to 1 ms before `before`.
            if (const std::int64_t drawn = watch->drawnAfter(before - 1'000'000, 200'000'000); drawn >= 0) {
                std::fprintf(log, "flash %lld %lld\n", static_cast<long long>(at), static_cast<long long>(drawn));
                std::fflush(log);
            }
        }
        QTimer::singleShot(300, [&] {
            swatch.colour = Qt::black;
            swatch.repaint();
        });
    });
    flash.start(1000);
    return app.exec();
}
