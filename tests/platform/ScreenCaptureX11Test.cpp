// The X11 screen-capture service inside the X server of scripts/test: LEFT (1920x1080 at 0,0)
// and RIGHT (1920x1080 at 1920,0), openbox, and a PulseAudio null sink as the default sink.

#include "CaptureSupport.h"

#include "platform/capture/CaptureErrors.h"
#include "platform/capture/X11ScreenCapture.h"
#include "platform/core/HostClock.h"
#include "platform/core/Screens.h"
#include "platform/core/SerialQueue.h"
#include "platform/windows/Compositor.h"

#include <QColorSpace>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/res.h>

#include <unistd.h>

#include "tests/SolidWindow.h"
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace pemblo;
using namespace pemblo::test;

namespace {

const QColor own(20, 200, 40);      // this process's window
const QColor foreign(200, 30, 60);  // another application's window

using test::SolidWindow;

class ScreenCaptureX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("PEMBLO_TEST_LAYOUT") != QStringLiteral("dual"))
            GTEST_SKIP() << "needs the two-monitor layout of scripts/test";
        Screens::shared();
    }

    ShareableDisplay display(int index) {
        auto content = service.shareableContent(false, false);
        EXPECT_TRUE(content.hasValue());
        const auto screens = Screens::shared().screens();
        for (const ShareableDisplay& d : content->displays)
            if (d.displayID == screens.at(static_cast<std::size_t>(index)).displayID) return d;
        ADD_FAILURE() << "display not shareable";
        return {};
    }

    ContentFilter filter(int index, bool excludeSelf = true) {
        std::vector<RunningApplication> apps;
        if (excludeSelf) apps.push_back(RunningApplication{getpid(), {}});
        return ContentFilter(display(index), apps);
    }

    static StreamConfiguration config(QRectF source, int fps = 30, bool cursor = false) {
        StreamConfiguration c;
        c.setSourceRect(source);
        c.setWidth(static_cast<std::int64_t>(source.width()));
        c.setHeight(static_cast<std::int64_t>(source.height()));
        c.setShowsCursor(cursor);
        c.setQueueDepth(3);
        c.setMinimumFrameInterval(MediaTime{1, fps});
        return c;
    }

    X11ScreenCapture service;
};

TEST_F(ScreenCaptureX11, ShareableContentListsBothDisplaysAndThisProcess) {
    auto content = service.shareableContent(false, false);
    ASSERT_TRUE(content.hasValue());
    const auto screens = Screens::shared().screens();
    ASSERT_EQ(content->displays.size(), screens.size());
    for (const ScreenInfo& s : screens) {
        const auto d = std::find_if(content->displays.begin(), content->displays.end(),
                                    [&](const ShareableDisplay& x) { return x.displayID == s.displayID; });
        ASSERT_NE(d, content->displays.end()) << s.name.toStdString();
        EXPECT_EQ(d->frame, s.frame);
        EXPECT_DOUBLE_EQ(d->pointPixelScale, s.backingScale);
        EXPECT_EQ(d->width, 1920);
        EXPECT_EQ(d->height, 1080);
    }
    EXPECT_TRUE(std::any_of(content->applications.begin(), content->applications.end(),
                            [](const RunningApplication& a) { return a.processID == getpid(); }));
    EXPECT_TRUE(service.preflightPermission());
}

// Our window covers part of another application's window and part of the bare desktop; the
// still and the stream frames are what the screen showed before our window existed.
// The desktop behind it is a tiled root background, read either from the published root
// pixmap or, without one, from the root itself.
TEST_F(ScreenCaptureX11, OwnWindowsNeverAppearInStillsOrFrames) {
    for (const bool published : {false, true}) {
        SCOPED_TRACE(published ? "published root pixmap" : "root background only");
        RootBackground background(published);
        ForeignWindow other(QRect(150, 150, 300, 200), foreign);
        settle();
        const QRectF source(100, 100, 500, 400);
        const QImage before = rootGrab(source.toRect());
        ASSERT_GT(countColor(before, foreign), 0);
        // As before every capture: the desktop is looked at while none of our windows shows.
        ASSERT_TRUE(service.preflightPermission());

        // One window inside the window manager's frame, one that bypasses the window manager.
        SolidWindow mine(own);
        mine.setGeometry(300, 200, 250, 250);  // over the foreign window's right part and beyond
        mine.show();
        SolidWindow popup(own);
        popup.setWindowFlags(popup.windowFlags() | Qt::X11BypassWindowManagerHint);
        popup.setGeometry(120, 380, 100, 100);
        popup.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mine));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
        settle(300);
        const QImage shown = rootGrab(source.toRect());
        ASSERT_GT(countColor(shown, own), 100 * 100) << "our windows must be on the screen";
        ASSERT_EQ(shown.pixelColor(70, 330), own) << "the popup must be on the screen";

        // Without the exclusion the service sees our window; with it, not one pixel of it.
        auto seen = service.captureImage(filter(0, false), config(source));
        ASSERT_TRUE(seen.hasValue());
        EXPECT_GT(countColor(*seen, own), 10000);

        auto still = service.captureImage(filter(0), config(source));
        ASSERT_TRUE(still.hasValue());
        EXPECT_EQ(still->format(), QImage::Format_RGB32);
        EXPECT_EQ(still->colorSpace(), QColorSpace(QColorSpace::SRgb));
        EXPECT_EQ(countColor(*still, own), 0);
        EXPECT_EQ(firstDifference(*still, before), "");

        SerialQueue queue(QStringLiteral("test.frames"));
        auto output = std::make_shared<CollectingOutput>();
        auto stream = service.makeStream(filter(0), config(source), output);
        ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &queue).hasValue());
        ASSERT_EQ(startAndWait(*stream), std::nullopt);
        ASSERT_TRUE(output->waitFor([&] { return !output->screenSamples().empty(); }, 3000));
        EXPECT_EQ(stopAndWait(*stream), std::nullopt);
        queue.sync([] {});
        const StreamSample first = output->screenSamples().front();
        EXPECT_EQ(first.frameStatus, FrameStatus::complete);
        ASSERT_FALSE(first.image.isNull());
        EXPECT_EQ(countColor(first.image, own), 0);
        EXPECT_EQ(firstDifference(first.image, before), "");

        // Closed a moment ago: a compositing manager may still show them, the still does not.
        mine.hide();
        popup.hide();
        auto after = service.captureImage(filter(0), config(source));
        ASSERT_TRUE(after.hasValue());
        EXPECT_EQ(firstDifference(*after, before), "");
    }
}

// Without a compositing manager frames are read from the screen away from our windows:
// windows of ours that appear, move and go while a stream runs (the recording panel, the mark
// overlay) must still never show, not even in a frame the server read just after one of them
// came. Under a compositing manager frames are composed; the bare desktop they are composed
// on is learnt from what the manager shows, which on a loaded machine can still show one of
// these windows where it was.
TEST_F(ScreenCaptureX11, OwnWindowsComingMovingAndGoingDuringAStreamNeverAppearInItsFrames) {
    if (Compositor::running()) GTEST_SKIP() << "frames are composed under a compositing manager";
    ForeignWindow other(QRect(150, 150, 300, 200), foreign);
    settle();
    const QRectF source(100, 100, 500, 400);
    SerialQueue queue(QStringLiteral("test.frames"));
    auto output = std::make_shared<CollectingOutput>();
    auto stream = service.makeStream(filter(0), config(source), output);
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &queue).hasValue());
    ASSERT_EQ(startAndWait(*stream), std::nullopt);

    SolidWindow framed(own);
    SolidWindow popup(own);
    popup.setWindowFlags(popup.windowFlags() | Qt::X11BypassWindowManagerHint);
    int shownOnScreen = 0;
    for (int i = 0; i < 24; ++i) {
        other.setColor(QColor(200, 30 + i * 5, 60));  // the frames keep changing
        popup.setGeometry(120 + (i % 4) * 90, 380 - (i % 3) * 100, 100, 80);
        framed.setGeometry(300 - (i % 5) * 40, 200 + (i % 2) * 60, 150, 120);
        if (i % 3 == 2) {
            popup.hide();
            framed.hide();
        } else {
            popup.show();
            framed.show();
        }
        QTest::qWait(i % 2 ? 15 : 45);
        if (countColor(rootGrab(source.toRect()), own) > 0) ++shownOnScreen;
    }
    EXPECT_EQ(stopAndWait(*stream), std::nullopt);
    queue.sync([] {});
    ASSERT_GT(shownOnScreen, 8) << "our windows must have been on the screen";
    int complete = 0;
    for (const StreamSample& frame : output->screenSamples()) {
        if (frame.frameStatus != FrameStatus::complete) continue;
        ++complete;
        EXPECT_EQ(countColor(frame.image, own), 0) << "frame " << complete;
        EXPECT_EQ(qRed(frame.image.pixel(60, 60)), 200) << "the other window, never covered by ours";
    }
    EXPECT_GE(complete, 20);
}

// Without a compositing manager, a root background set while stills are taken and a stream
// runs is in the next still and the next frames, on the bare desktop and under our own
// window alike: set by xsetroot (which notes it in a root property), or by a client that only
// gives the root a new colour and repaints it.
TEST_F(ScreenCaptureX11, ANewRootBackgroundReachesTheNextStillAndFrames) {
    if (Compositor::running()) GTEST_SKIP() << "the compositing manager paints the desktop itself";
    const auto xsetroot = [](QColor colour) {
        QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), colour.name()});
    };
    const auto repaintRoot = [](QColor colour) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const std::uint32_t pixel = colour.rgb() & 0xFFFFFFu;
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    };
    struct Reset {
        ~Reset() { QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("black")}); }
    } reset;
    const QRectF source(100, 100, 400, 300);
    SolidWindow mine(own);
    mine.setGeometry(300, 200, 150, 150);
    mine.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mine));
    const QPoint bare(20, 20), underOurs(260, 160);  // in the source
    const auto shows = [&](const QImage& image, QColor colour) {
        return image.pixelColor(bare) == colour && image.pixelColor(underOurs) == colour;
    };
    const struct {
        const char* how;
        std::function<void(QColor)> set;
        QColor colour;
    } cases[] = {{"xsetroot", xsetroot, QColor(200, 30, 40)}, {"repainted root", repaintRoot, QColor(30, 160, 60)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        c.set(QColor(0x20, 0x40, 0x80));
        settle(300);
        auto first = service.captureImage(filter(0), config(source));
        ASSERT_TRUE(first.hasValue());
        EXPECT_TRUE(shows(*first, QColor(0x20, 0x40, 0x80)));

        SerialQueue queue(QStringLiteral("test.frames"));
        auto output = std::make_shared<CollectingOutput>();
        auto stream = service.makeStream(filter(0), config(source), output);
        ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &queue).hasValue());
        ASSERT_EQ(startAndWait(*stream), std::nullopt);
        ASSERT_TRUE(output->waitFor([&] { return !output->screenSamples().empty(); }, 3000));
        c.set(c.colour);
        EXPECT_TRUE(output->waitFor(
            [&] {
                const auto samples = output->screenSamples();
                return std::any_of(samples.begin(), samples.end(), [&](const StreamSample& s) {
                    return !s.image.isNull() && shows(s.image, c.colour);
                });
            },
            3000));
        EXPECT_EQ(stopAndWait(*stream), std::nullopt);
        queue.sync([] {});

        // At once, not only once an older background has aged.
        auto next = service.captureImage(filter(0), config(source));
        ASSERT_TRUE(next.hasValue());
        EXPECT_TRUE(shows(*next, c.colour));
    }
}

// A window that goes while a still is being composed (its requests already on their way)
// leaves nothing of itself nor of the still before: every pixel is drawn anew. The server
// is held by another client, so the still's requests wait until the window is gone.
TEST_F(ScreenCaptureX11, WindowGoingWhileAStillIsComposedLeavesNothingBehind) {
    const QColor earlier(240, 200, 20), going(20, 220, 230);
    const QRectF source(650, 250, 300, 300);
    RootBackground desktop(true);
    ForeignWindow under(QRect(600, 200, 200, 400), foreign);
    struct Case {
        const char* name;
        bool namedBefore;  // the still before already showed the going window
    };
    for (const Case c : {Case{"shown in the still before", true}, Case{"new since", false}}) {
        SCOPED_TRACE(c.name);
        const ContentFilter left = filter(0);  // the still and the one after on the same connection
        std::optional<ForeignWindow> first(std::in_place, QRect(700, 300, 200, 200), c.namedBefore ? going : earlier);
        settle();
        {
            auto still = service.captureImage(left, config(source));
            ASSERT_TRUE(still.hasValue());
            ASSERT_GT(countColor(*still, c.namedBefore ? going : earlier), 0);
        }
        std::optional<ForeignWindow> fresh;
        if (!c.namedBefore) {
            first.reset();
            fresh.emplace(QRect(700, 300, 200, 200), going);
        }
        const xcb_window_t target = c.namedBefore ? first->id() : fresh->id();
        settle();

        xcb_connection_t* holder = xcb_connect(nullptr, nullptr);
        xcb_grab_server(holder);
        free(xcb_get_input_focus_reply(holder, xcb_get_input_focus(holder), nullptr));
        Expected<QImage> still = captureError(CaptureErrorCode::grabFailed);
        std::thread capture([&] { still = service.captureImage(left, config(source)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xcb_unmap_window(holder, target);
        xcb_ungrab_server(holder);
        free(xcb_get_input_focus_reply(holder, xcb_get_input_focus(holder), nullptr));
        capture.join();
        xcb_disconnect(holder);
        settle();
        ASSERT_TRUE(still.hasValue());
        EXPECT_EQ(countColor(*still, going), 0);
        EXPECT_EQ(countColor(*still, earlier), 0);
        EXPECT_EQ(firstDifference(*still, rootGrab(source.toRect())), "");
    }
}

TEST_F(ScreenCaptureX11, RegionsMapToTheirDisplaysPixelsAndArePaddedPastTheEdge) {
    ForeignWindow other(QRect(1920 + 1700, 900, 300, 300), foreign);  // reaches past both edges
    ForeignWindow marker(QRect(1920 + 40, 60, 10, 10), QColor(10, 20, 250));
    settle();
    struct Case {
        const char* name;
        QRectF source;  // points on RIGHT
        QRect inside;   // the part on the display, root pixels
    };
    const Case cases[] = {
        {"inside", QRectF(30, 50, 200, 100), QRect(1920 + 30, 50, 200, 100)},
        {"past right and bottom", QRectF(1800, 1000, 200, 150), QRect(1920 + 1800, 1000, 120, 80)},
        {"past left and top", QRectF(-20, -10, 100, 100), QRect(1920, 0, 80, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto still = service.captureImage(filter(1), config(c.source));
        ASSERT_TRUE(still.hasValue());
        ASSERT_EQ(still->size(), c.source.size().toSize());
        const QPoint offset =
            c.inside.topLeft() - QPoint(1920 + static_cast<int>(c.source.x()), static_cast<int>(c.source.y()));
        EXPECT_EQ(firstDifference(still->copy(QRect(offset, c.inside.size())), rootGrab(c.inside)), "");
        // Everything beyond the display is black.
        QImage outside = *still;
        QPainter(&outside).fillRect(QRect(offset, c.inside.size()), Qt::black);
        EXPECT_EQ(countColor(outside, Qt::black), outside.width() * outside.height());
    }
    // The marker sits at (40, 60) of RIGHT, not of LEFT.
    auto right = service.captureImage(filter(1), config(QRectF(30, 50, 40, 40)));
    ASSERT_TRUE(right.hasValue());
    EXPECT_EQ(right->pixelColor(12, 12), QColor(10, 20, 250));
    auto left = service.captureImage(filter(0), config(QRectF(30, 50, 40, 40)));
    ASSERT_TRUE(left.hasValue());
    EXPECT_EQ(countColor(*left, QColor(10, 20, 250)), 0);
}

// Shared-memory segments this process has attached (the pictures the server composes into).
int attachedSegments() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    int n = 0;
    for (const QByteArray& line : maps.readAll().split('\n')) n += line.contains("/SYSV") ? 1 : 0;
    return n;
}

TEST_F(ScreenCaptureX11, MemoryKeptForTheNextStillIsLetGoOnRequestButNotUnderAPictureStillHeld) {
    const int before = attachedSegments();
    auto held = service.captureImage(filter(0), config(QRectF(0, 0, 1920, 1080)));
    ASSERT_TRUE(held.hasValue());
    {
        auto dropped = service.captureImage(filter(1), config(QRectF(0, 0, 640, 480)));
        ASSERT_TRUE(dropped.hasValue());
    }
    EXPECT_GT(attachedSegments(), before + 1);
    service.releaseIdleMemory();
    // The picture still held keeps its pixels; what was kept for later goes.
    EXPECT_EQ(attachedSegments(), before + 1);
    const QColor corner = held->pixelColor(0, 0);
    EXPECT_TRUE(corner.isValid());
    // Given back, it is kept for later too, until the next request.
    held = Expected<QImage>(QImage());
    service.releaseIdleMemory();
    EXPECT_EQ(attachedSegments(), before);
    // The service works on as before.
    EXPECT_TRUE(service.captureImage(filter(0), config(QRectF(10, 10, 50, 50))).hasValue());
}

TEST_F(ScreenCaptureX11, StillIsScaledToTheConfiguredSize) {
    ForeignWindow other(QRect(200, 200, 200, 100), foreign);
    settle();
    StreamConfiguration c = config(QRectF(200, 200, 200, 100));
    c.setWidth(100);
    c.setHeight(50);
    auto still = service.captureImage(filter(0), c);
    ASSERT_TRUE(still.hasValue());
    EXPECT_EQ(still->size(), QSize(100, 50));
    EXPECT_EQ(still->format(), QImage::Format_RGB32);
    EXPECT_EQ(still->pixelColor(50, 25), foreign);
}

TEST_F(ScreenCaptureX11, PointerIsDrawnOnlyWhenTheConfigurationShowsIt) {
    ForeignWindow other(QRect(600, 300, 200, 200), foreign);
    settle();
    warpPointer(QPoint(700, 400));
    settle(50);
    const QRectF source(600, 300, 200, 200);
    auto without = service.captureImage(filter(0), config(source, 30, false));
    auto with = service.captureImage(filter(0), config(source, 30, true));
    ASSERT_TRUE(without.hasValue() && with.hasValue());
    EXPECT_EQ(countColor(*without, foreign), 200 * 200);
    const int changed = 200 * 200 - countColor(*with, foreign);
    EXPECT_GT(changed, 20);
    // The pointer is drawn where it is: near (100, 100) of the region.
    EXPECT_LT(countColor(with->copy(QRect(60, 60, 80, 80)), foreign), 80 * 80);
    warpPointer(QPoint(3000, 1000));
}

// In a stream the pointer is part of the picture only when shown: moving it then makes a
// new frame with the pointer where it went; otherwise frames stay idle.
TEST_F(ScreenCaptureX11, MovingThePointerChangesFramesOnlyWhenItIsShown) {
    ForeignWindow other(QRect(900, 300, 200, 200), foreign);
    warpPointer(QPoint(3000, 1000));
    settle();
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        SerialQueue queue(QStringLiteral("test.frames"));
        auto output = std::make_shared<CollectingOutput>();
        auto stream = service.makeStream(filter(0), config(QRectF(900, 300, 200, 200), 30, shown), output);
        ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &queue).hasValue());
        ASSERT_EQ(startAndWait(*stream), std::nullopt);
        ASSERT_TRUE(output->waitFor([&] { return output->screenSamples().size() >= 5; }, 3000));
        const std::size_t mark = output->screenSamples().size();
        warpPointer(QPoint(1000, 400));
        const auto completeAfterMark = [&] {
            const auto all = output->screenSamples();
            for (std::size_t i = mark; i < all.size(); ++i)
                if (all[i].frameStatus == FrameStatus::complete) return std::optional<StreamSample>(all[i]);
            return std::optional<StreamSample>();
        };
        output->waitFor([&] { return completeAfterMark().has_value(); }, 700);
        EXPECT_EQ(stopAndWait(*stream), std::nullopt);
        warpPointer(QPoint(3000, 1000));
        const auto moved = completeAfterMark();
        ASSERT_EQ(moved.has_value(), shown);
        if (moved) {
            EXPECT_LT(countColor(moved->image.copy(QRect(90, 90, 40, 40)), foreign), 40 * 40);
        }
        EXPECT_EQ(countColor(output->screenSamples().front().image, foreign), 200 * 200);
    }
}

TEST_F(ScreenCaptureX11, StillScreenGivesIdleFramesAndChangesGiveCompleteOnes) {
    ForeignWindow other(QRect(100, 600, 200, 200), foreign);
    settle();
    SerialQueue queue(QStringLiteral("test.frames"));
    auto output = std::make_shared<CollectingOutput>();
    auto stream = service.makeStream(filter(0), config(QRectF(100, 600, 200, 200), 30), output);
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &queue).hasValue());
    ASSERT_EQ(startAndWait(*stream), std::nullopt);

    QTest::qWait(700);
    const auto still = output->screenSamples();
    ASSERT_GE(still.size(), 10u);
    EXPECT_EQ(still.front().frameStatus, FrameStatus::complete);
    int idle = 0;
    for (std::size_t i = 1; i < still.size(); ++i)
        if (still[i].frameStatus == FrameStatus::idle && still[i].image.isNull()) ++idle;
    EXPECT_GE(idle, static_cast<int>(still.size()) - 3);  // a late redraw may still count

    const std::size_t mark = still.size();
    const std::int64_t t0 = HostClock::now();
    for (int i = 0; i < 25; ++i) {  // about a second of change
        other.setColor(QColor(i * 10, 255 - i * 10, 100));
        QTest::qWait(40);
    }
    const double seconds = static_cast<double>(HostClock::now() - t0) / 1e9;
    EXPECT_EQ(stopAndWait(*stream), std::nullopt);
    queue.sync([] {});
    const auto all = output->screenSamples();
    int complete = 0;
    std::int64_t lastPts = 0;
    for (std::size_t i = mark; i < all.size(); ++i) {
        if (all[i].frameStatus == FrameStatus::complete) {
            ++complete;
            EXPECT_EQ(all[i].image.size(), QSize(200, 200));
        }
        EXPECT_GT(all[i].presentationTimeNanos, lastPts);
        lastPts = all[i].presentationTimeNanos;
    }
    // 25 changes in about a second, sampled at up to 30 frames a second.
    EXPECT_GE(complete, 15);
    EXPECT_LE(static_cast<double>(all.size() - mark), seconds * 30 + 3);
}

TEST_F(ScreenCaptureX11, SlowOutputNeverHasMoreThanQueueDepthFramesWaiting) {
    SerialQueue queue(QStringLiteral("test.slow"));
    auto output = std::make_shared<CollectingOutput>();
    std::atomic<int> handled{0};
    output->onSample = [&](const StreamSample&) {
        ++handled;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    auto stream = service.makeStream(filter(0), config(QRectF(0, 0, 400, 300), 60), output);
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &queue).hasValue());
    ASSERT_EQ(startAndWait(*stream), std::nullopt);
    QTest::qWait(1000);
    EXPECT_EQ(stopAndWait(*stream), std::nullopt);
    const int atStop = handled.load();
    queue.sync([] {});
    // At 60 frames a second about 60 would have been made; only what the output could take
    // plus at most the queue depth were handed over.
    // Frames still queued when the stop completed are dropped; only the one being handled ends.
    EXPECT_LE(handled.load(), atStop + 1);
    EXPECT_LE(handled.load(), 1000 / 150 + 1 + 3);
}

TEST_F(ScreenCaptureX11, StreamStopsWithAnErrorWhenItsDisplayGoesAway) {
    SerialQueue queue(QStringLiteral("test.frames"));
    auto output = std::make_shared<CollectingOutput>();
    auto stream = service.makeStream(filter(1), config(QRectF(0, 0, 100, 100), 30), output);
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &queue).hasValue());
    ASSERT_EQ(startAndWait(*stream), std::nullopt);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")}),
              0);
    const bool stopped = output->waitFor([&] { return output->stopError().has_value(); }, 4000);
    QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                                 QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")});
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(output->stopError()->is(captureErrorDomain(), static_cast<int>(CaptureErrorCode::displayGone)));
    // Stopping afterwards reports that nothing runs; the callers ignore it.
    EXPECT_NE(stopAndWait(*stream), std::nullopt);
}

// The resource-id bases of the X server's clients.
std::vector<std::uint32_t> clientBases(xcb_connection_t* c) {
    std::vector<std::uint32_t> bases;
    if (auto* r = xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr)) {
        for (auto it = xcb_res_query_clients_clients_iterator(r); it.rem; xcb_res_client_next(&it))
            bases.push_back(it.data->resource_base);
        free(r);
    }
    return bases;
}

TEST_F(ScreenCaptureX11, StreamStopsWithAnErrorWhenItsConnectionIsLost) {
    const ContentFilter left = filter(0);
    // A still first, so that the connections the service keeps (and under a compositing
    // manager the desktop memory's own) are there before the stream's.
    ASSERT_TRUE(service.captureImage(left, config(QRectF(0, 0, 100, 100))).hasValue());
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto before = clientBases(c);
    SerialQueue queue(QStringLiteral("test.frames"));
    auto output = std::make_shared<CollectingOutput>();
    auto stream = service.makeStream(left, config(QRectF(0, 0, 100, 100), 30), output);
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &queue).hasValue());
    ASSERT_EQ(startAndWait(*stream), std::nullopt);
    ASSERT_TRUE(output->waitFor([&] { return !output->screenSamples().empty(); }, 3000));

    // The stream's own connection is the one client that came with it.
    std::vector<std::uint32_t> added;
    for (std::uint32_t base : clientBases(c))
        if (std::find(before.begin(), before.end(), base) == before.end()) added.push_back(base);
    ASSERT_EQ(added.size(), 1u);
    xcb_kill_client(c, added.front());
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);

    ASSERT_TRUE(output->waitFor([&] { return output->stopError().has_value(); }, 3000));
    EXPECT_TRUE(output->stopError()->is(captureErrorDomain(), static_cast<int>(CaptureErrorCode::connectionLost)));
}

TEST_F(ScreenCaptureX11, NoXServerMeansNoPermission) {
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9876");
    X11ScreenCapture fresh;
    EXPECT_FALSE(fresh.preflightPermission());
    EXPECT_FALSE(fresh.requestPermission());
    auto content = fresh.shareableContent(false, false);
    EXPECT_FALSE(content.hasValue());
    qputenv("DISPLAY", display);
    EXPECT_TRUE(fresh.preflightPermission());
}

// Audio: the null sink's monitor starts delivering 1.5 to 2 s late.
TEST_F(ScreenCaptureX11, SystemAudioIsSilentUntilAToneIsPlayed) {
    SerialQueue queue(QStringLiteral("test.audio"));
    auto output = std::make_shared<CollectingOutput>();
    StreamConfiguration c = config(QRectF(0, 0, 64, 64), 8);
    c.setCapturesAudio(true);
    auto stream = service.makeStream(filter(0), c, output);
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::screen, &queue).hasValue());
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::audio, &queue).hasValue());
    ASSERT_EQ(startAndWait(*stream), std::nullopt);

    // The loudest buffer from `from` on.
    const auto rms = [](const std::vector<StreamSample>& samples, std::size_t from) {
        double loudest = 0;
        for (std::size_t i = from; i < samples.size(); ++i) {
            double sum = 0;
            for (float v : samples[i].audio->samples) sum += static_cast<double>(v) * v;
            if (!samples[i].audio->samples.empty())
                loudest = std::max(loudest, std::sqrt(sum / static_cast<double>(samples[i].audio->samples.size())));
        }
        return loudest;
    };
    ASSERT_TRUE(output->waitFor([&] { return output->audioSamples().size() >= 10; }, 6000));
    const auto silent = output->audioSamples();
    EXPECT_EQ(rms(silent, 0), 0.0);
    int breaks = 0;
    for (std::size_t i = 0; i < silent.size(); ++i) {
        const StreamSample& s = silent[i];
        EXPECT_EQ(s.audio->sampleRate, 48000);
        EXPECT_EQ(s.audio->channels, 2);
        EXPECT_EQ(s.durationNanos, s.audio->frameCount() * HostClock::nanosPerSecond / 48000);
        EXPECT_LE(std::llabs(s.presentationTimeNanos - HostClock::now()), 5 * HostClock::nanosPerSecond);
        if (i == 0) continue;
        const std::int64_t previousEnd = silent[i - 1].presentationTimeNanos + silent[i - 1].durationNanos;
        // Never back in time: a buffer never starts before the one before it ended.
        EXPECT_GE(s.presentationTimeNanos, previousEnd) << "buffer " << i;
        if (s.presentationTimeNanos != previousEnd) ++breaks;
    }
    // Each buffer starts where the one before ended. A late start-up burst may move the line
    // once, and a starved machine may drop data now and then (a hole, never an overlap).
    EXPECT_LE(breaks, 1 + static_cast<int>(silent.size() / 5));

    // A 440 Hz tone at half scale for 1.5 s.
    QProcess tone;
    tone.start(QStringLiteral("pacat"),
               {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                QStringLiteral("--rate=48000"), QStringLiteral("--channels=2")});
    ASSERT_TRUE(tone.waitForStarted());
    QByteArray pcm;
    for (int i = 0; i < 48000 * 3 / 2; ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 48000.0));
        pcm.append(reinterpret_cast<const char*>(&v), sizeof v).append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    tone.write(pcm);
    while (tone.bytesToWrite() > 0 && tone.waitForBytesWritten(5000)) {
    }
    tone.closeWriteChannel();
    const std::size_t mark = output->audioSamples().size();
    const bool heard = output->waitFor([&] { return rms(output->audioSamples(), mark) > 0.3; }, 8000);
    tone.waitForFinished(8000);
    EXPECT_EQ(stopAndWait(*stream), std::nullopt);
    EXPECT_TRUE(heard) << "rms " << rms(output->audioSamples(), mark);
}

TEST_F(ScreenCaptureX11, MissingSoundServerIsAStartError) {
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse.socket");
    SerialQueue queue(QStringLiteral("test.audio"));
    auto output = std::make_shared<CollectingOutput>();
    StreamConfiguration c = config(QRectF(0, 0, 64, 64), 8);
    c.setCapturesAudio(true);
    auto stream = service.makeStream(filter(0), c, output);
    ASSERT_TRUE(stream->addStreamOutput(output, StreamOutputType::audio, &queue).hasValue());
    const auto error = startAndWait(*stream);
    qputenv("PULSE_SERVER", server);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->is(captureErrorDomain(), static_cast<int>(CaptureErrorCode::audioUnavailable)));
}

}  // namespace
