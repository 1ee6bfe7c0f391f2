// The capture coordination of Studio with stand-ins for the overlay (a selection controller
// over one synthetic screen), the capture service (FakeScreenCapture), the pasteboard and the
// windows (recorded instead of opened): busy and the token through every path.

#include "main/capture/CaptureArea.h"
#include "main/capture/SelectionController.h"
#include "main/common/CaptureFailure.h"
#include "main/common/Localization.h"
#include "main/library/OutputLibrary.h"
#include "main/recording/RecordingWriter.h"
#include "main/scrolling/LongCaptureOutput.h"
#include "main/shell/Studio.h"
#include "platform/desktop/Pasteboard.h"
#include "tests/QtPrinters.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"
#include "tests/support/FakeScreenCapture.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace pemblo;
using pemblo::test::answerNextMessageBox;
using pemblo::test::TempHome;
using pemblo::test::waitUntil;

namespace {

// The picture the fake display shows: every pixel different, so a wrong crop shows.
QImage desktopPicture() {
    // Format_RGB32 stores each pixel as one 32-bit value, which is what makes the cast of a scan
    // line to QRgb* valid.
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Red and green hold the low bytes of x and y, blue holds the rest: x / 256 is at most 7
        // and y / 256 at most 4, so blue stays at or below 39 and no two pixels share a colour.
        // Pixel (300, 100) becomes red 44, green 100, blue 1. A larger picture could repeat
        // colours once y / 256 * 8 passes 255.
        for (int x = 0; x < image.width(); ++x) line[x] = qRgb(x % 256, y % 256, (x / 256 + y / 256 * 8) % 256);
    }
    return image;
}

// Same size and pixels, whatever the format and colour space.
bool samePixels(const QImage& a, const QImage& b) {
    // Sizes must match first, because the loop below uses the width and height of one image to
    // read both.
    if (a.size() != b.size()) return false;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    // Compares row by row, width times four bytes each, so the result doesn't depend on how the
    // two images lay out their lines in memory.
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), static_cast<std::size_t>(x.width()) * 4) != 0)
            return false;
    return true;
}

// A region on the fake display (id 1, 1920 x 1080 at the origin): desktop coordinates are y up.
CaptureArea area(QRectF r = QRectF(100, 880, 300, 100)) { return CaptureArea(1, QRectF(0, 0, 1920, 1080), r); }

// Turns down every write, so a copy runs into the failure branch; reading gives empty data.
class RefusingPasteboard : public Pasteboard {
public:
    void clear() override {}
    bool setData(const QString&, const QByteArray&) override { return false; }
    QByteArray data(const QString&) const override { return {}; }
};

// What the stream flows do in a test, chosen per test.
// real: the application's own scrolling flow over the fake service.
enum class Start { stub, fail, failAfterStream, run, real };

class CaptureStudio : public Studio {
public:
    // One would-be window. For "text" the label is no title: it reads "prepared" if a prepare
    // function was passed and stays empty otherwise.
    struct Opened {
        QString kind;  // "edit" or "text"
        QImage image;
        QString label;
    };
    std::vector<Opened> opened;
    QStringList alerts;
    int selections = 0;
    Start start = Start::stub;
    Error startError = Error::platform(QStringLiteral("start failed"));
    std::shared_ptr<FakeScreenCapture> service;
    // A QPointer turns null when the widget is destroyed, so a test can see that the controls are
    // gone without owning them.
    QPointer<QWidget> panel;  // the control panel of a running stream capture
    // Must hold a path before a recording starts with recordingWithWriter set, since startStream
    // dereferences it unchecked.
    std::optional<QString> staged;
    bool recordingWithWriter = false;

    void edit(const QImage& image, const QString& label, QScreen*) override {
        opened.push_back({QStringLiteral("edit"), image, label});
    }
    void reviewText(const QImage& image, QScreen*, PrepareImage prepare) override {
        opened.push_back({QStringLiteral("text"), image, prepare ? QStringLiteral("prepared") : QString()});
    }
    void showCaptureAlert(const Error& error) override { alerts << error.description(); }

    std::shared_ptr<SelectionController> makeSelection() override {
        // Counts how often an overlay was asked for, which shows whether a begin was carried out
        // or ignored.
        ++selections;
        SelectionController::Environment e;
        e.screens = [] {
            ScreenInfo s;
            // The display number has to agree with the one in area() and the one the fixture gives
            // its picture to.
            s.displayID = 1;
            s.frame = s.visibleFrame = QRectF(0, 0, 1920, 1080);
            s.isMain = true;
            return std::vector<ScreenInfo>{s};
        };
        e.windows = [] { return std::vector<QRectF>{}; };
        e.backdrop = [](const ScreenInfo&) { return QImage(); };
        // Lies outside the screen's frame, which starts at 0, 0, so the pointer is over no screen.
        e.pointer = [] { return QPointF(-1, -1); };
        e.overlayAboveEverything = false;
        return std::make_shared<SelectionController>(e);
    }

    void startScrolling(const CaptureArea& a, const QUuid& id, const StartDone& done) override {
        if (start == Start::real)
            Studio::startScrolling(a, id, done);
        else
            startStream(a, id, done, false);
    }
    void startRecording(const CaptureArea& a, const QUuid& id, bool, const StartDone& done) override {
        startStream(a, id, done, true);
    }

    // Picks a region on the open overlay as the user would.
    void pick(RegionAction action, const CaptureArea& chosen = area()) {
        // A fatal assertion returns from this function only; the calling test carries on after it.
        ASSERT_NE(selection(), nullptr);
        selection()->finish(chosen, action);
    }

private:
    void startStream(const CaptureArea&, const QUuid&, const StartDone& done, bool recording) {
        if (start == Start::stub) {
            // The capture ends as soon as its region is chosen.
            setBusy(false);
            if (done) done(std::nullopt);
            return;
        }
        if (start == Start::fail) {
            done(startError);
            return;
        }
        ContentFilter filter(ShareableDisplay{1, QRectF(0, 0, 1920, 1080), 1, 1920, 1080}, {});
        StreamConfiguration configuration;
        configuration.setWidth(300);
        configuration.setHeight(100);
        std::shared_ptr<ScreenStream> stream = service->makeStream(filter, configuration, {});
        std::shared_ptr<LongCaptureOutput> longCapture;
        std::shared_ptr<RecordingWriter> writer;
        if (recording && recordingWithWriter) {
            auto made = RecordingWriter::create(*staged, 300, 100, false);
            if (made) writer = *made;
        } else if (!recording) {
            longCapture = LongCaptureOutput::create();
        }
        setCaptureStream(stream, longCapture, writer, staged);
        auto controls = std::make_unique<QWidget>();
        panel = controls.get();
        setControls(std::move(controls), std::make_unique<QWidget>());
        if (start == Start::failAfterStream) {
            done(startError);
            // Pressed while the clean-up waits for the stream to stop.
            stop();
            stop();
            return;
        }
        stream->startCapture([done](const std::optional<Error>&) {});
        done(std::nullopt);
    }
};

class StudioCapture : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_shared<FakeScreenCapture>();
        service_->setContent(1, picture_);
        // Takes a plain pointer, so service_ has to stay alive until TearDown sets the shared
        // service back to null.
        ScreenCapture::setShared(service_.get());
        studio_.service = service_;
    }
    void TearDown() override {
        // A capture still under way may need the shared service, so it gets up to two seconds to
        // end before the service is withdrawn.
        waitUntil([&] { return !studio_.busy(); }, 2000);
        QCoreApplication::processEvents();
        ScreenCapture::setShared(nullptr);
    }

    // Runs the event loop until the studio is idle again.
    bool idle(int ms = 3000) {
        return waitUntil([&] { return !studio_.busy(); }, ms);
    }
    void events(int ms = 50) { QTest::qWait(ms); }

    // Declared ahead of studio_, so it exists before the studio is built and is destroyed after
    // it.
    TempHome home_;
    QImage picture_ = desktopPicture();
    std::shared_ptr<FakeScreenCapture> service_;
    CaptureStudio studio_;
};

}  // namespace

TEST_F(StudioCapture, EachActionOfARegionScreenshot) {
    // The same region as area(), counted from the top: its upper edge is at 880 + 100 = 980 with y
    // up, and 1080 - 980 = 100.
    const QImage region = picture_.copy(100, 100, 300, 100);
    struct Row {
        RegionAction action;
        const char* opened;
        const char* label;
    };
    for (const Row& r : {Row{RegionAction::edit, "edit", "区域截图"}, Row{RegionAction::text, "text", ""},
                         Row{RegionAction::copy, nullptr, ""}}) {
        studio_.opened.clear();
        const QUuid before = studio_.activeID();
        studio_.begin(CaptureMode::screenshot);
        ASSERT_TRUE(studio_.busy());
        // An open overlay can be stopped; once the region is chosen the studio stays busy but
        // canStop turns false.
        ASSERT_TRUE(studio_.canStop());
        studio_.pick(r.action);
        EXPECT_EQ(studio_.selection(), nullptr);
        EXPECT_NE(studio_.activeID(), before);  // a fresh token for the chosen region
        EXPECT_TRUE(studio_.busy());            // until the still has arrived
        EXPECT_FALSE(studio_.canStop());
        ASSERT_TRUE(idle());
        EXPECT_TRUE(studio_.alerts.isEmpty());
        if (r.opened) {
            ASSERT_EQ(studio_.opened.size(), 1u);
            EXPECT_EQ(studio_.opened[0].kind, QString::fromUtf8(r.opened));
            EXPECT_EQ(studio_.opened[0].label, QString::fromUtf8(r.label));
            EXPECT_TRUE(samePixels(studio_.opened[0].image, region));
        } else {
            EXPECT_TRUE(studio_.opened.empty());
            // The copy action opens nothing, so its result is read back from the pasteboard as
            // PNG, which is lossless and allows an exact comparison.
            const QByteArray png = Pasteboard::general().data(QStringLiteral("image/png"));
            EXPECT_TRUE(samePixels(QImage::fromData(png, "png"), region));
        }
    }
}

TEST_F(StudioCapture, CancelShowsTheHomeWindowOnlyWhenItWasActive) {
    studio_.showHome();
    QWidget* home = studio_.home();
    // Activation comes from the window system with a delay, and begin has to find the window
    // already active for cancel to bring it back.
    ASSERT_TRUE(waitUntil([&] { return home->isActiveWindow(); }, 2000));
    studio_.begin(CaptureMode::screenshot);
    EXPECT_FALSE(home->isVisible());  // out of the way while the overlay is up
    studio_.selection()->cancel();
    EXPECT_FALSE(studio_.busy());
    EXPECT_EQ(studio_.selection(), nullptr);
    EXPECT_TRUE(home->isVisible());

    // Begun while another window was active: the home window stays hidden.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }, 2000));
    studio_.begin(CaptureMode::screenshot);
    EXPECT_FALSE(home->isVisible());
    studio_.stop();  // stop cancels an open selection
    EXPECT_FALSE(studio_.busy());
    EXPECT_FALSE(home->isVisible());
    events();
    EXPECT_EQ(service_->shareableContentCalls(), 0);  // nothing was captured
    EXPECT_TRUE(studio_.opened.empty());
}

TEST_F(StudioCapture, RequestsWhileBusyAreIgnored) {
    studio_.begin(CaptureMode::screenshot);
    SelectionController* first = studio_.selection();
    // Repeated requests, of the same or another mode, must leave the first overlay in place: the
    // counter stays at 1 and the pointer is unchanged.
    for (int i = 0; i < 20; ++i) studio_.begin(CaptureMode::screenshot);
    studio_.begin(CaptureMode::recording);
    EXPECT_EQ(studio_.selections, 1);
    EXPECT_EQ(studio_.selection(), first);
    studio_.pick(RegionAction::edit);
    studio_.begin(CaptureMode::screenshot);  // still being taken
    EXPECT_EQ(studio_.selections, 1);
    ASSERT_TRUE(idle());
    EXPECT_EQ(studio_.opened.size(), 1u);
}

TEST_F(StudioCapture, WithoutPermissionAnAlertAndNoCapture) {
    service_->setPermission(false);
    studio_.showHome();
    QStringList seen;
    // Has to be set up before begin, because the message box is shown and answered inside that
    // call.
    answerNextMessageBox(seen);
    studio_.begin(CaptureMode::screenshot);
    EXPECT_FALSE(studio_.busy());
    EXPECT_EQ(studio_.selections, 0);
    EXPECT_TRUE(studio_.home()->isVisible());
    // Nothing to open on this desktop: the alert only explains and has one button.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], L("需要屏幕录制权限"));  // in this desktop's words too
    EXPECT_EQ(seen[1], CaptureFailure::permission().errorDescription());
    EXPECT_TRUE(seen[1].contains(QStringLiteral("X11"))) << seen[1].toStdString();  // this desktop's words
    EXPECT_EQ(seen[2], QStringLiteral("稍后"));
}

TEST_F(StudioCapture, FailedStillOrCopyEndsIdleWithOneAlert) {
    // The still fails (the display went away).
    service_->setCaptureImageError(CaptureFailure::unavailable().toError());
    studio_.begin(CaptureMode::screenshot);
    studio_.pick(RegionAction::edit);
    ASSERT_TRUE(idle());
    events();
    // Comparing the whole list checks the text and also that there was exactly one alert.
    EXPECT_EQ(studio_.alerts, QStringList{CaptureFailure::unavailable().errorDescription()});
    EXPECT_TRUE(studio_.opened.empty());
    EXPECT_FALSE(studio_.canStop());
    // Without this reset the copy below would fail on the still and not reach the pasteboard.
    service_->setCaptureImageError(std::nullopt);

    // The clipboard refuses the copy.
    studio_.alerts.clear();
    RefusingPasteboard refusing;
    Pasteboard::replaceGeneralForTesting(&refusing);
    studio_.begin(CaptureMode::screenshot);
    studio_.pick(RegionAction::copy);
    ASSERT_TRUE(waitUntil([&] { return !studio_.alerts.isEmpty(); }));
    // The replacement is a local object, so it's taken out again before it goes out of scope, but
    // only after the alert shows that the copy was tried.
    Pasteboard::replaceGeneralForTesting(nullptr);
    EXPECT_FALSE(studio_.busy());
    EXPECT_EQ(studio_.alerts, QStringList{QStringLiteral("无法复制到剪贴板。")});

    // A failure that arrives after the capture was taken over by a clean-up is dropped.
    studio_.alerts.clear();
    service_->setCaptureImageError(CaptureFailure::unavailable().toError());
    studio_.begin(CaptureMode::screenshot);
    studio_.pick(RegionAction::edit);
    // Called before the event loop runs again, so the still's failure arrives when its capture has
    // already been given up.
    studio_.cleanupFailedCapture();
    ASSERT_TRUE(idle());
    events();
    EXPECT_TRUE(studio_.alerts.isEmpty());
}

TEST_F(StudioCapture, StopWhileTheStillIsTakenChangesNothing) {
    studio_.begin(CaptureMode::screenshot);
    studio_.pick(RegionAction::edit);
    const QUuid token = studio_.activeID();
    studio_.stop();
    // An unchanged token means the pending still is accepted when it arrives, so one editor opens
    // as usual.
    EXPECT_EQ(studio_.activeID(), token);
    EXPECT_TRUE(studio_.busy());
    ASSERT_TRUE(idle());
    EXPECT_EQ(studio_.opened.size(), 1u);
}

TEST_F(StudioCapture, FailedStartCleansUpOnceEvenWhenStopComesDuringTheCleanUp) {
    struct Row {
        Start start;
        const char* what;
    };
    // Both rows expect a single alert. In the second, startStream calls stop twice right after
    // reporting the failure, and neither call may add another.
    for (const Row& r : {Row{Start::fail, "before the stream"}, Row{Start::failAfterStream, "with the stream"}}) {
        studio_.alerts.clear();
        studio_.start = r.start;
        studio_.begin(CaptureMode::scrolling);
        studio_.pick(RegionAction::edit);
        ASSERT_TRUE(idle()) << r.what;
        events(100);
        EXPECT_EQ(studio_.alerts, QStringList{QStringLiteral("start failed")}) << r.what;
        EXPECT_FALSE(studio_.canStop()) << r.what;
    }
}

TEST_F(StudioCapture, StopFinishesARunningCaptureOnce) {
    studio_.start = Start::run;
    studio_.begin(CaptureMode::scrolling);
    studio_.pick(RegionAction::edit);
    ASSERT_TRUE(waitUntil([&] { return studio_.canStop(); }));
    ASSERT_FALSE(studio_.panel.isNull());
    const QUuid running = studio_.activeID();
    studio_.stop();
    // stop changes the token at once, while busy lasts until the finishing is done; the second
    // stop below therefore has nothing left to end.
    EXPECT_NE(studio_.activeID(), running);
    EXPECT_FALSE(studio_.canStop());
    EXPECT_TRUE(studio_.busy());  // finishing
    studio_.stop();               // finds nothing
    ASSERT_TRUE(idle());
    events(100);
    EXPECT_TRUE(studio_.panel.isNull());
    // Nothing was stitched: no image to open.
    EXPECT_EQ(studio_.alerts, QStringList{CaptureFailure::empty().errorDescription()});
    EXPECT_TRUE(studio_.opened.empty());
}

TEST_F(StudioCapture, RecordingThatCannotFinishRemovesItsStagedFile) {
    studio_.start = Start::run;
    studio_.recordingWithWriter = true;
    studio_.staged = home_.path() + QStringLiteral("/.recording-test.mp4");
    // Creates an empty file at the staged path; the temporary QFile closes it again at the end of
    // the statement. No frames are recorded, so finishing fails and the file must go.
    QFile(*studio_.staged).open(QIODevice::WriteOnly);
    studio_.begin(CaptureMode::recording);
    studio_.pick(RegionAction::edit);
    ASSERT_TRUE(waitUntil([&] { return studio_.canStop(); }));
    studio_.stop();
    ASSERT_TRUE(idle(5000));
    events();
    EXPECT_FALSE(QFile::exists(*studio_.staged));
    EXPECT_EQ(studio_.alerts, QStringList{CaptureFailure::empty().errorDescription()});
}

TEST_F(StudioCapture, StreamFailureStopsOnceAndLaterReportsAreDropped) {
    studio_.start = Start::run;
    studio_.begin(CaptureMode::scrolling);
    studio_.pick(RegionAction::edit);
    ASSERT_TRUE(waitUntil([&] { return studio_.canStop(); }));
    auto handler = studio_.streamFailureHandler(studio_.activeID());
    auto stale = studio_.streamFailureHandler(QUuid::createUuid());
    const Error lost = Error::platform(QStringLiteral("connection lost"));
    // Reported from the output's own threads, twice.
    std::thread a([&] { handler(lost); });
    std::thread b([&] { handler(lost); });
    a.join();
    b.join();
    stale(lost);
    ASSERT_TRUE(idle());
    events(100);
    // One alert for the one failure: the stop's finishing (nothing was stitched) tells the
    // failure that stopped it, not a second one of its own.
    EXPECT_EQ(studio_.alerts, QStringList{QStringLiteral("connection lost")});
    EXPECT_FALSE(studio_.canStop());
    handler(lost);
    events();
    EXPECT_EQ(studio_.alerts.size(), 1);
}
