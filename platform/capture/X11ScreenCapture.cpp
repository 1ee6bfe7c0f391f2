#include "platform/capture/X11ScreenCapture.h"

#include "platform/capture/CaptureErrors.h"
#include "platform/capture/CapturePlan.h"
#include "platform/capture/DesktopComposer.h"
#include "platform/capture/X11ScreenStream.h"
#include "platform/capture/XcbConnection.h"
#include "platform/core/HostClock.h"
#include "platform/core/Screens.h"
#include "platform/sound/SoundSource.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pemblo {

namespace {

// A still older than this re-reads the root background when no root pixmap is published.
constexpr std::int64_t backgroundMaxAgeNanos = 2 * HostClock::nanosPerSecond;
constexpr std::size_t keptSessions = 2;

QString processName(pid_t pid) {
    if (pid == getpid() && !QCoreApplication::applicationName().isEmpty()) return QCoreApplication::applicationName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

bool sameMonitors(const std::vector<XcbMonitor>& a, const std::vector<XcbMonitor>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const XcbMonitor& x, const XcbMonitor& y) {
        return x.nameAtom == y.nameAtom && x.primary == y.primary && x.pixelRect == y.pixelRect;
    });
}

}  // namespace

struct X11ScreenCapture::Session {
    std::unique_ptr<XcbConnection> x;
    std::unique_ptr<DesktopComposer> composer;
    std::int64_t backgroundAt = 0;
    std::vector<XcbMonitor> monitors;  // as of the last still
};

X11ScreenCapture::X11ScreenCapture() = default;
X11ScreenCapture::~X11ScreenCapture() {
    if (ahead_.joinable()) ahead_.join();
}

Expected<std::unique_ptr<X11ScreenCapture::Session>> X11ScreenCapture::takeSession() {
    {
        std::lock_guard lock(mutex_);
        while (!idle_.empty()) {
            std::unique_ptr<Session> s = std::move(idle_.back());
            idle_.pop_back();
            if (!s->x->failed()) return s;
        }
    }
    auto opened = XcbConnection::open();
    if (!opened) return opened.error();
    auto s = std::make_unique<Session>();
    s->x = std::move(opened.value());
    s->composer = std::make_unique<DesktopComposer>(*s->x, memory_);
    s->backgroundAt = HostClock::now();
    return s;
}

void X11ScreenCapture::giveBack(std::unique_ptr<Session> session) {
    if (session->x->failed()) return;
    std::lock_guard lock(mutex_);
    if (idle_.size() < keptSessions) idle_.push_back(std::move(session));
}

Expected<ShareableContent> X11ScreenCapture::shareableContent(bool, bool) {
    auto session = takeSession();
    if (!session) return session.error();
    XcbConnection& x = *session.value()->x;
    ShareableContent content;

    const std::vector<XcbMonitor> monitors = x.monitors();
    const XcbMonitor* primary = &monitors.front();
    for (const XcbMonitor& m : monitors)
        if (m.primary) primary = &m;
    for (const XcbMonitor& m : monitors) {
        ShareableDisplay d;
        d.displayID = m.nameAtom;
        const auto known = Screens::shared().screen(m.nameAtom);
        d.pointPixelScale = known && known->backingScale > 0 ? known->backingScale : 1.0;
        const double s = d.pointPixelScale;
        d.width = static_cast<int>(std::lround(m.pixelRect.width() / s));
        d.height = static_cast<int>(std::lround(m.pixelRect.height() / s));
        if (known) {
            d.frame = known->frame;
        } else {
            // Desktop coordinates: from the bottom-left of the main monitor, y up.
            const QRect& p = primary->pixelRect;
            d.frame = QRectF((m.pixelRect.x() - p.x()) / s, (p.bottom() + 1 - (m.pixelRect.bottom() + 1)) / s,
                             m.pixelRect.width() / s, m.pixelRect.height() / s);
        }
        content.displays.push_back(d);
    }

    std::vector<pid_t> pids{getpid()};
    if (const xcb_atom_t list = x.atom("_NET_CLIENT_LIST")) {
        xcb_connection_t* c = x.get();
        XcbReply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, x.root(), list, XCB_ATOM_WINDOW, 0, 4096), nullptr));
        if (r && r->format == 32) {
            const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
            const int n = xcb_get_property_value_length(r.get()) / 4;
            for (int i = 0; i < n; ++i)
                if (const auto pid = x.windowPid(windows[i]);
                    pid && *pid > 0 && std::find(pids.begin(), pids.end(), *pid) == pids.end())
                    pids.push_back(*pid);
        }
    }
    for (pid_t pid : pids) content.applications.push_back(RunningApplication{pid, processName(pid)});
    giveBack(std::move(session.value()));
    return content;
}

Expected<QImage> X11ScreenCapture::captureImage(const ContentFilter& filter, const StreamConfiguration& configuration) {
    return capture(filter, configuration, false);
}

Expected<QImage> X11ScreenCapture::captureImageForDisplay(const ContentFilter& filter,
                                                          const StreamConfiguration& configuration) {
    return capture(filter, configuration, true);
}

Expected<QImage> X11ScreenCapture::capture(const ContentFilter& filter, const StreamConfiguration& configuration,
                                           bool backgroundAsLastRead) {
    auto session = takeSession();
    if (!session) return session.error();
    Session& s = *session.value();
    s.composer->takeEvents();  // nothing but the composer's own is asked for on this connection
    const std::int64_t now = HostClock::now();
    if (!backgroundAsLastRead && now - s.backgroundAt > backgroundMaxAgeNanos) {
        s.composer->refreshBackground();
        s.backgroundAt = now;
    }
    // The monitors of the last still are used while the question whether they changed
    // travels with the picture's own requests; a change means composing once more.
    std::optional<XcbConnection::MonitorsQuestion> question;
    if (s.monitors.empty())
        s.monitors = s.x->monitors();
    else
        question = s.x->askMonitors();
    Expected<QImage> grab = captureError(CaptureErrorCode::grabFailed);
    Expected<CapturePlan> plan = captureError(CaptureErrorCode::grabFailed);
    for (;;) {
        plan = CapturePlan::make(s.monitors, filter, configuration);
        if (plan) grab = s.composer->capture(plan->rootRect, plan->displayBounds, plan->exclusion);
        if (!question) break;
        std::vector<XcbMonitor> fresh = s.x->monitors(*question);
        question.reset();
        if (sameMonitors(fresh, s.monitors)) break;
        s.monitors = std::move(fresh);
    }
    if (!plan) {
        giveBack(std::move(session.value()));
        return plan.error();
    }
    if (grab && configuration.showsCursor()) s.composer->drawCursor(grab.value(), plan->rootRect.topLeft());
    giveBack(std::move(session.value()));
    if (!grab) return grab.error();
    return finishFrame(std::move(grab.value()), plan->outputSize);
}

std::shared_ptr<ScreenStream> X11ScreenCapture::makeStream(const ContentFilter& filter,
                                                           const StreamConfiguration& configuration,
                                                           std::weak_ptr<StreamDelegate> delegate) {
    return std::make_shared<X11ScreenStream>(filter, configuration, std::move(delegate), memory_,
                                             SoundSource::desktop());
}

bool X11ScreenCapture::preflightPermission() {
    // Asked before every capture. A kept session also keeps the other windows redirected into
    // pixmaps of their own, so they have drawn their hidden parts long before our overlay
    // covers them and a still is taken.
    // It is also the moment to read ahead what the still will need, and, under a compositing
    // manager that paints the desktop itself, to see the bare desktop before our windows
    // cover it.
    auto session = takeSession();
    if (!session) return false;
    session.value()->composer->prepare();
    giveBack(std::move(session.value()));
    return true;
}

void X11ScreenCapture::drawDirectly(std::uint32_t window) {
    // Every kept connection redirects the windows for itself; one busy elsewhere just now keeps
    // its redirection, which costs time and nothing else.
    std::lock_guard lock(mutex_);
    for (const std::unique_ptr<Session>& s : idle_) s->composer->drawDirectly(window);
}

void X11ScreenCapture::prepareAhead() {
    if (ahead_.joinable()) {
        if (!aheadDone_) return;  // still at it
        ahead_.join();
    }
    aheadDone_ = false;
    ahead_ = std::thread([this] {
        if (auto session = takeSession()) {
            Session& s = *session.value();
            if (!prepared_) {
                // What a still of each monitor makes the server do the first time (the other
                // windows' pixmaps named, the desktop background read, a shared-memory buffer
                // for each monitor) is done now; the pictures themselves are not kept. Under a
                // compositing manager the overlay shows the screen itself: no such stills, and
                // the desktop is looked at only when a capture begins.
                s.composer->prepareWindows();
                s.monitors = s.x->monitors();
                const WindowExclusion exclusion{{getpid()}, {}};
                std::vector<Expected<QImage>> pictures;  // held until all are made: a buffer each
                if (!s.composer->compositorRuns())
                    for (const XcbMonitor& m : s.monitors)
                        pictures.push_back(s.composer->capture(m.pixelRect, m.pixelRect, exclusion));
                prepared_ = true;
                s.backgroundAt = HostClock::now();
            } else if (HostClock::now() - s.backgroundAt > backgroundMaxAgeNanos) {
                s.composer->readBackground();
                s.backgroundAt = HostClock::now();
            }
            giveBack(std::move(session.value()));
        }
        aheadDone_ = true;
    });
}

bool X11ScreenCapture::requestPermission() { return preflightPermission(); }

void X11ScreenCapture::releaseIdleMemory() {
    // The kept connections stay (the other windows stay redirected into their own pixmaps);
    // only the shared memory of their pictures goes.
    std::lock_guard lock(mutex_);
    for (const std::unique_ptr<Session>& s : idle_) s->composer->trimMemory();
}

}  // namespace pemblo
