#pragma once
// Reads a rectangle of the desktop on one X connection, leaving out the windows of chosen
// processes. With Composite and RENDER the picture is composed from the other top-level
// windows' own pixmaps, bottom to top, over the desktop background, so nothing of the
// left-out windows shows, whatever they cover. Without Composite the root window is grabbed
// as it is.
//
// The windows are followed through the server's structure events and their pixmaps kept
// between pictures, so a picture costs one round trip: the composing requests go out
// together, and the server composes straight into shared memory that the image then uses.
// Without a compositing manager, a stream's pictures are composed only where a left-out
// window lies; the rest is copied from the screen as it is shown, one copy the server makes
// far sooner.

#include "platform/capture/DesktopMemory.h"
#include "platform/capture/ShmImagePool.h"
#include "platform/capture/WindowStack.h"
#include "platform/capture/XcbConnection.h"
#include "platform/core/Expected.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pemblo {

struct WindowExclusion {
    std::vector<pid_t> processIDs;          // windows of these processes are left out
    std::vector<std::uint32_t> exceptions;  // ... unless the window (frame or client) is listed here
    bool excludes(std::optional<pid_t> pid, xcb_window_t frame, xcb_window_t client) const;
};

struct CursorState {
    QPoint position;           // root pixels
    std::uint32_t serial = 0;  // changes with the cursor's shape
    friend bool operator==(const CursorState&, const CursorState&) = default;
};

// An event of the connection that the composer does not handle itself.
using XcbEvent = std::unique_ptr<xcb_generic_event_t, XcbFree>;

class DesktopComposer {
public:
    // `memory` is shared with the process's other capture connections; a private one when null.
    explicit DesktopComposer(XcbConnection& connection, std::shared_ptr<DesktopMemory> memory = nullptr);
    ~DesktopComposer();
    DesktopComposer(const DesktopComposer&) = delete;
    DesktopComposer& operator=(const DesktopComposer&) = delete;

    // True when windows are composed (Composite and RENDER present); false: root grabs.
    bool composes() const { return composes_; }

    // The pixels of `rect` (root coordinates) as Format_RGB32 with opaque alpha. Only the part
    // inside `bounds` is read; the rest is black. The image may use memory shared with the
    // server, taken back when the image (and every copy of it) is gone. Waits for the server;
    // not while pictures sent with send() are on their way.
    Expected<QImage> capture(const QRect& rect, const QRect& bounds, const WindowExclusion& exclusion);

    // The same without waiting: send() puts the requests that compose the picture on their way
    // (with the pointer drawn over it when asked) and returns at once, so that several can be
    // out together; take() hands out the oldest once the server has answered, in the order
    // they were sent. `tag` comes back with it. A window that moved, came or went while the
    // picture was on its way makes it composed again, unless `keepMoved` (a stream, whose next
    // picture shows the window where it is now): then the picture shows it as it was.
    // `fromScreen`: without a compositing manager, away from the left-out windows the picture
    // is copied from the screen; a window that may be left out and came or moved there before
    // the server copied it makes the picture composed again, all of it.
    Expected<void> send(const QRect& rect, const QRect& bounds, const WindowExclusion& exclusion, bool withCursor,
                        std::int64_t tag = 0, bool keepMoved = false, bool fromScreen = false);
    struct Finished {
        std::int64_t tag = 0;
        Expected<QImage> image;
    };
    // Absent while the oldest picture has not been answered (with `wait`, waits for it) and
    // when none is out.
    std::optional<Finished> take(bool wait = false);
    int inFlight() const { return static_cast<int>(pending_.size()); }
    // False when another picture of this size cannot be sent before one is taken.
    bool canSend(QSize size) const;
    // The root window's pixels as they are, with whatever windows lie on them.
    Expected<QImage> grabRoot(const QRect& rect, const QRect& bounds);
    // Reads `rect` of the root into the shared-memory segment and nothing more (benchmarks).
    bool grabRootIntoSegment(const QRect& rect);

    // Draws the pointer onto `image`, whose top-left pixel is `origin` on the root. Returns the
    // pointer's state, absent without XFixes.
    std::optional<CursorState> drawCursor(QImage& image, QPoint origin);
    std::optional<CursorState> cursorState();
    // The pointer's position (root pixels) as the server last told it, asking again for the
    // next call; never waits. Absent without XFixes and until the first answer.
    std::optional<QPoint> pointerPosition();

    // Reads the connection's queued events: the window tree's own are handled, errors (of
    // windows that vanished while they were composed) dropped, the others kept for
    // takeEvents.
    // A window change reaches the pictures still on their way that the server composed after
    // it.
    void pumpEvents();
    std::vector<XcbEvent> takeEvents();

    // Reads ahead what the next picture needs (the window tree, its owners, the background).
    // Under a compositing manager that paints the desktop itself (no published root pixmap),
    // also looks at the whole screen, so that the desktop under windows of ours shown later is
    // known.
    void prepare();
    // The same without looking at the screen.
    void prepareWindows();

    // Lets go of the shared memory kept for the next picture (pictures still held keep theirs).
    void trimMemory();

    // Leaves `window` (a top-level window not mapped yet) out of the redirection, so that it
    // draws straight onto the screen. Waits for the server, so that the window is mapped
    // afterwards without a pixmap of its own.
    void drawDirectly(xcb_window_t window);

    // Forget the root-background snapshot taken when no root pixmap is published.
    void refreshBackground() { backgroundStale_ = true; }
    // The same, and the snapshot taken again at once (the server makes it while nothing waits).
    void readBackground();

    // Whether a compositing manager runs (owner of _NET_WM_CM_S<screen>), as last heard.
    bool compositorRuns() const { return compositor_; }

private:
    struct Owner {
        bool settled = false;  // a client window was found
        std::optional<pid_t> pid;
        xcb_window_t client = XCB_WINDOW_NONE;
    };
    struct Uncovered {
        QRect area;
        std::int64_t at;
        xcb_window_t window;
        Owner owner;
    };
    // One picture's layers: the windows that make it up, bottom to top.
    struct Layer {
        StackedWindow* window;
        xcb_render_pictformat_t format;
        bool alpha;
        QRegion visible;  // what of it shows inside the rectangle
    };
    struct Scene {
        std::vector<Layer> layers;
        QRegion shown;    // every window on the screen there, ours included
        QRegion covered;  // under an opaque layer
        QRegion ours;     // where a left-out window lies
    };
    // Where a picture is composed: a shared-memory buffer of the pool, else the scratch pixmap.
    struct Target {
        ShmImagePool::Buffer* buffer = nullptr;
        xcb_render_picture_t picture = 0;
        xcb_drawable_t pixmap = 0;
        QPoint origin;  // root position of the picture's top-left pixel
    };
    struct NamedPixmap {
        xcb_window_t window;
        xcb_void_cookie_t name, picture;
    };
    // A picture whose composing requests are with the server.
    struct Pending {
        std::int64_t tag = 0;
        QRect rect, inside;
        WindowExclusion exclusion;
        int attempt = 0;
        bool keepMoved = false;
        bool fromScreen = false;  // copied from the screen away from the left-out windows
        QRegion copied;           // ... there, in this attempt
        QRegion oursTouched;      // where windows that may be left out changed before the server had read it
        Target target;
        xcb_get_input_focus_cookie_t fence{};     // answered once the picture is composed
        std::vector<NamedPixmap> named;           // window pixmaps named for it
        std::unordered_set<xcb_window_t> failed;  // windows whose pixmap could not be had
        QRegion learnable;                        // bare desktop in it, remembered for later
        QRegion touched;                          // where windows changed before the server had composed it
        std::optional<xcb_xfixes_get_cursor_image_cookie_t> cursor;
        // What of the root changed since the picture before, asked for with it (only while
        // the snapshot of the root's own background is in use), and that snapshot's number.
        std::optional<xcb_xfixes_fetch_region_cookie_t> rootChanges;
        std::uint64_t snapshot = 0;  // 0: no part of the picture is drawn from the snapshot
        std::optional<Expected<QImage>> done;
        std::vector<DesktopMemory::Hold> remembered;  // the desktop memory its requests read
    };

    // The steps of a picture.
    // Reads the news of the windows and the root; false when the window tree cannot be had.
    bool catchUp();
    // Asks, with the picture of `p`, what of the root changed since the picture before.
    void followRootBackground(Pending& p);
    // Once that is answered: whether the root itself changed where it shows, so that the
    // snapshot of its background is stale.
    bool rootBackgroundChanged(Pending& p);
    Scene collectLayers(const QRect& inside, const WindowExclusion& exclusion,
                        const std::unordered_set<xcb_window_t>& failed);
    std::optional<Target> beginPicture(const QRect& rect);
    // The desktop where no opaque window covers it, into the picture of `p`; gives what may
    // be remembered of the bare desktop seen.
    QRegion drawBackground(Pending& p, const QRegion& area, const Scene& scene, std::int64_t now);
    std::vector<NamedPixmap> drawWindows(const Target& target, const Scene& scene, const QRegion& area);
    // Copies `area` from the screen as shown (no compositing manager runs).
    void copyScreen(const Target& target, const QRegion& area);
    xcb_render_picture_t screenPicture();
    // Whether the window an event is about may be one that `exclusion` leaves out (its owner
    // is not known yet, or it is left out).
    bool mayBeLeftOut(xcb_window_t window, const WindowExclusion& exclusion) const;
    // Whether every pixmap named for the picture was had; the others' windows go into `failed`.
    bool keptPixmaps(const std::vector<NamedPixmap>& named, std::unordered_set<xcb_window_t>& failed);
    Expected<QImage> finishPicture(Target& target);
    void dropPicture(Target& target);
    bool compose(Pending& p);
    bool answered(const Pending& p);
    // Whether the answered picture is whole; else it is to be composed again (or has failed).
    bool settle(Pending& p);
    Expected<void> failure() const;
    std::optional<CursorState> drawCursor(QImage& image, QPoint origin, xcb_xfixes_get_cursor_image_cookie_t question);
    void fill(const Target& target, const QRegion& area);
    void composite(const Target& target, std::uint8_t op, xcb_render_picture_t source, QPoint sourceOrigin,
                   const QRegion& area);

    void handle(XcbEvent event);
    void resolveOwners(const std::vector<xcb_window_t>& windows);
    void readRootProperties();
    bool ensureSegment(std::size_t bytes);
    void releaseSegment();
    bool ensureScratch(QSize size);
    void releaseScratch();
    xcb_render_picture_t backgroundPicture();
    bool readDrawable(xcb_drawable_t drawable, const QRect& area, QImage& into, QPoint at);
    xcb_render_pictformat_t formatForVisual(xcb_visualid_t visual) const;
    bool formatHasAlpha(xcb_render_pictformat_t format) const;
    void forgetPixmap(StackedWindow& window);

    XcbConnection& x_;
    xcb_connection_t* c_;
    bool composes_ = false;
    int rootBitsPerPixel_ = 0;
    std::shared_ptr<DesktopMemory> memory_;

    // Render formats.
    const xcb_render_query_pict_formats_reply_t* formats_ = nullptr;
    xcb_render_pictformat_t rootFormat_ = 0;
    xcb_render_pictformat_t argbFormat_ = 0;

    WindowStack stack_;
    std::unordered_map<xcb_window_t, Owner> owners_;
    std::deque<XcbEvent> kept_;
    std::vector<Uncovered> uncovered_;  // recent, for a compositor still showing what was there
    // A compositing manager repaints a little after a window goes: until then the screen may
    // still show what was there.
    static constexpr std::int64_t settleNanos = 300'000'000;
    std::int64_t startedAt_ = 0;
    std::deque<Pending> pending_;
    std::optional<xcb_query_pointer_cookie_t> pointerQuestion_;
    std::optional<QPoint> pointer_;
    std::uint8_t xfixesEventBase_ = 0;

    // The composed picture: a pool of shared-memory buffers, else one plain pixmap.
    std::unique_ptr<ShmImagePool> pool_;
    xcb_pixmap_t scratchPixmap_ = 0;
    xcb_render_picture_t scratchPicture_ = 0;
    QSize scratchSize_;
    xcb_render_picture_t screenPicture_ = 0;  // the root as shown, windows included

    // Desktop background: a published root pixmap, else a snapshot of the root's own background.
    bool propertiesStale_ = true;
    bool compositor_ = false;
    xcb_pixmap_t publishedRootPixmap_ = 0;
    xcb_render_picture_t publishedPicture_ = 0;
    xcb_pixmap_t snapshotPixmap_ = 0;
    xcb_render_picture_t snapshotPicture_ = 0;
    bool backgroundStale_ = true;
    std::uint64_t snapshotNumber_ = 0;  // of the snapshot taken last
    std::uint64_t staleThrough_ = 0;    // snapshots up to this one are known to be stale
    // The root's damage, for a background changed where it shows (xsetroot).
    std::uint32_t rootDamage_ = 0;
    std::uint32_t damageParts_ = 0;  // XFixes region the damage is taken into

    // MIT-SHM segment of the root grabs and plain reads.
    std::uint32_t shmSeg_ = 0;
    std::uint8_t* shmData_ = nullptr;
    std::size_t shmSize_ = 0;
};

}  // namespace pemblo
