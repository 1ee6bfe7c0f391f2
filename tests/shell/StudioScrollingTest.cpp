// The scrolling capture flow of the application over a fake screen whose content scrolls:
// the panel's texts as frames are stitched, copy, finish into the editor, cancel, and the
// panel's place beside the region.

#include "main/capture/CaptureArea.h"
#include "main/common/Localization.h"
#include "main/scrolling/ScrollControls.h"
#include "main/shell/Studio.h"
#include "main/style/GlassButton.h"
#include "platform/desktop/Pasteboard.h"
#include "tests/QtPrinters.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"
#include "tests/support/FakeScreenCapture.h"

#include <QApplication>
#include <QLabel>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

using namespace pemblo;
using pemblo::test::TempHome;
using pemblo::test::waitUntil;

namespace {

// A tall page of coloured blocks, different on every row band, so every scroll offset has
// a unique overlap.
QImage page() {
    QImage image(1920, 4000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); y += 12)
        for (int x = 0; x < image.width(); x += 40)
            if (random.bounded(3) == 0)
                for (int dy = 0; dy < 8; ++dy)
                    for (int dx = 0; dx < 30; ++dx)
                        image.setPixel(x + dx, y + dy,
                                       qRgb(random.bounded(200), random.bounded(200), random.bounded(200)));
    return image;
}

class ScrollingStudio : public Studio {
public:
    std::vector<std::pair<QString, QImage>> opened;
    QStringList alerts;
    void edit(const QImage& image, const QString& label, QScreen*) override { opened.emplace_back(label, image); }
    void showCaptureAlert(const Error& error) override { alerts << error.description(); }
    std::shared_ptr<SelectionController> makeSelection() override { return nullptr; }
    // The region is taken as chosen without an overlay.
    void choose(const CaptureArea& area) {
        setBusy(true);
        startScrolling(area, activeID(), [this](std::optional<Error> error) {
            if (error) alerts << error->description();
        });
    }
};

ScrollControls* panel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("scrollPanel") && w->isVisible())
            if (auto* view = w->findChild<ScrollControls*>()) return view;
    return nullptr;
}

class StudioScrolling : public ::testing::Test {
protected:
    void SetUp() override {
        service_.setContent(1, page_.copy(0, 0, 1920, 1080));
        ScreenCapture::setShared(&service_);
    }
    void TearDown() override {
        waitUntil([&] { return !studio_.busy(); }, 3000);
        QCoreApplication::processEvents();
        ScreenCapture::setShared(nullptr);
    }
    void scrollTo(int offset) { service_.setContent(1, page_.copy(0, offset, 1920, 1080)); }

    TempHome home_;
    QImage page_ = page();
    FakeScreenCapture service_;
    ScrollingStudio studio_;
    // 400 x 300 at (200, 100) from the top-left of the 1920 x 1080 display; desktop y is up.
    CaptureArea area_{1, QRectF(0, 0, 1920, 1080), QRectF(200, 1080 - 100 - 300, 400, 300)};
};

}  // namespace

TEST_F(StudioScrolling, PanelFollowsTheStitchingAndFinishOpensTheLongImage) {
    studio_.choose(area_);
    ASSERT_TRUE(waitUntil([] { return panel() != nullptr; }));
    ScrollControls* view = panel();
    EXPECT_EQ(view->pixelsLabel()->text(), L("等待画面"));
    EXPECT_FALSE(view->finishButton()->isEnabled());
    EXPECT_FALSE(view->copyButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return studio_.canStop(); }));

    // The first frame and two scrolled ones.
    ASSERT_TRUE(waitUntil([&] { return view->pixelsLabel()->text() == QStringLiteral("400 × 300 px"); }));
    EXPECT_EQ(view->hintLabel()->text(), L("画面已对齐，可继续沿同一方向滚动。"));
    EXPECT_TRUE(view->finishButton()->isEnabled());
    for (int offset : {90, 180}) {
        scrollTo(offset);
        const QString expected = QStringLiteral("400 × %1 px").arg(300 + offset);
        ASSERT_TRUE(waitUntil([&] { return view->pixelsLabel()->text() == expected; }))
            << view->pixelsLabel()->text().toStdString();
    }
    EXPECT_FALSE(view->previewImage()->pixmap().isNull());

    // Copy puts the long image so far on the clipboard; the capture goes on.
    view->copyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->copyButton()->symbol() == QLatin1String("checkmark"); }));
    const QImage copied = QImage::fromData(Pasteboard::general().data(QStringLiteral("image/png")));
    EXPECT_EQ(copied.size(), QSize(400, 480));
    EXPECT_TRUE(studio_.canStop());

    // Finish: the long image, rows as on the page, in an editor labelled for it.
    view->finishButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !studio_.busy(); }));
    ASSERT_EQ(studio_.opened.size(), 1u);
    EXPECT_EQ(studio_.opened[0].first, L("滚动长截图"));
    const QImage longImage = studio_.opened[0].second.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(longImage.size(), QSize(400, 480));
    const QImage expected = page_.copy(200, 100, 400, 480);
    int differentRows = 0;
    for (int y = 0; y < expected.height(); ++y)
        if (std::memcmp(longImage.constScanLine(y), expected.constScanLine(y), 400 * 4) != 0) ++differentRows;
    EXPECT_EQ(differentRows, 0);
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(studio_.alerts.isEmpty());
}

TEST_F(StudioScrolling, CancelDiscardsEverythingAndCopyBeforeAFrameIsRefused) {
    studio_.choose(area_);
    ASSERT_TRUE(waitUntil([] { return panel() != nullptr; }));
    // Nothing stitched yet: copy does nothing.
    panel()->copyButton()->click();
    EXPECT_NE(panel()->copyButton()->symbol(), QLatin1String("checkmark"));
    ASSERT_TRUE(waitUntil([&] { return studio_.canStop(); }));
    ASSERT_TRUE(waitUntil([&] { return panel()->finishButton()->isEnabled(); }));
    const QUuid running = studio_.activeID();
    panel()->cancelButton()->click();
    EXPECT_NE(studio_.activeID(), running);
    ASSERT_TRUE(waitUntil([&] { return !studio_.busy(); }));
    QTest::qWait(100);
    EXPECT_EQ(panel(), nullptr);
    EXPECT_FALSE(studio_.canStop());
    EXPECT_TRUE(studio_.opened.empty());
    EXPECT_TRUE(studio_.alerts.isEmpty());
    ASSERT_NE(studio_.home(), nullptr);
    EXPECT_TRUE(studio_.home()->isVisible());
}

TEST_F(StudioScrolling, CancelDuringTheSetUpLeavesNoStream) {
    studio_.choose(area_);
    const QUuid running = studio_.activeID();
    ASSERT_NE(panel(), nullptr);  // shown before the stream exists
    panel()->cancelButton()->click();
    EXPECT_NE(studio_.activeID(), running);
    ASSERT_TRUE(waitUntil([&] { return !studio_.busy(); }));
    QTest::qWait(200);
    EXPECT_FALSE(studio_.canStop());
    EXPECT_TRUE(studio_.alerts.isEmpty());
}

TEST(ScrollPanelPlacement, BesideTheRegionOrWhereItFits) {
    struct Row {
        QRectF visible, region, panel;
    };
    const Row rows[] = {
        {{0, 0, 1440, 875}, {100, 300, 800, 400}, {908, 335, 244, 365}},   // right of the region, tops aligned
        {{0, 0, 1440, 875}, {20, 100, 1400, 700}, {1190, 504, 244, 365}},  // no room beside, below or above
        {{0, 0, 1440, 875}, {900, 300, 500, 400}, {648, 335, 244, 365}},   // more room on the left
        {{0, 0, 1440, 875}, {50, 600, 300, 270}, {358, 504, 244, 365}},    // top kept 6 inside the frame
        {{0, 0, 1440, 875}, {0, 400, 1440, 400}, {1190, 27, 244, 365}},    // none beside: below
        {{0, 0, 200, 300}, {10, 10, 50, 50}, {14, 14, 180, 280}},          // a small frame shrinks the panel
    };
    for (const Row& r : rows)
        EXPECT_EQ(Studio::scrollPanelFrame(r.visible, r.region), r.panel) << r.region.x() << "," << r.region.y();
}
