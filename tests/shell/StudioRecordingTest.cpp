// The recording flow of the application over a fake screen: the panel's place and texts, the
// movie from start to stop, the mark toggle of a marked recording, and where a finished movie
// goes when the save dialog is answered, cancelled or the place cannot be written.

#include "main/capture/CaptureArea.h"
#include "main/common/Localization.h"
#include "main/library/OutputLibrary.h"
#include "main/marks/DrawingSurface.h"
#include "main/marks/MarkDocument.h"
#include "main/recording/RecordingControls.h"
#include "main/recording/RecordingPanelModel.h"
#include "main/shell/Studio.h"
#include "main/style/GlassButton.h"
#include "platform/core/HostClock.h"
#include "tests/QtPrinters.h"
#include "tests/SmallFilesystem.h"
#include "tests/TempHome.h"
#include "tests/movie/MovieProbe.h"
#include "tests/shell/ShellSupport.h"
#include "tests/support/FakeScreenCapture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pemblo;
using pemblo::test::TempHome;
using pemblo::test::waitUntil;

namespace {

class RecordStudio : public Studio {
public:
    QStringList alerts;
    // What the save dialog answers: a path, cancel (absent) or an error.
    Expected<std::optional<QString>> answer = std::optional<QString>();
    QStringList asked;
    void showCaptureAlert(const Error& error) override { alerts << error.description(); }
    std::shared_ptr<SelectionController> makeSelection() override { return nullptr; }
    Expected<std::optional<QString>> chooseMovieLocation(const QString& name) override {
        asked << name;
        return answer;
    }
    void choose(const CaptureArea& area, bool marks) {
        setBusy(true);
        startRecording(area, activeID(), marks, [this](std::optional<Error> error) {
            if (error) alerts << error->description();
        });
    }
};

RecordingControls* panel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("recordingPanel") && w->isVisible())
            if (auto* view = w->findChild<RecordingControls*>()) return view;
    return nullptr;
}

DrawingSurface* overlaySurface() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("annotationOverlay") && w->isVisible())
            return w->findChild<DrawingSurface*>();
    return nullptr;
}

QImage picture() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    return image;
}

class StudioRecording : public ::testing::Test {
protected:
    void SetUp() override {
        service_.setContent(1, picture());
        ScreenCapture::setShared(&service_);
    }
    void TearDown() override {
        waitUntil([&] { return !studio_.busy(); }, 5000);
        QCoreApplication::processEvents();
        ScreenCapture::setShared(nullptr);
    }
    QString works() const { return *OutputLibrary::folder(); }
    QStringList movies() const { return QDir(works()).entryList({QStringLiteral("*.mp4")}, QDir::Files); }
    QStringList staged() const {
        return QDir(works()).entryList({QStringLiteral(".recording-*")}, QDir::Files | QDir::Hidden);
    }
    // Records about a second, then stops from the panel.
    void recordAndStop(bool marks) {
        studio_.choose(area_, marks);
        ASSERT_TRUE(waitUntil([] { return panel() != nullptr; }));
        QTest::qWait(1100);
        panel()->stopButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !studio_.busy(); }, 8000));
        QTest::qWait(50);
    }

    TempHome home_;
    FakeScreenCapture service_;
    RecordStudio studio_;
    // 320 x 180 at (200, 100) from the top-left of the 1920 x 1080 display; desktop y is up.
    CaptureArea area_{1, QRectF(0, 0, 1920, 1080), QRectF(200, 1080 - 100 - 180, 320, 180)};
};

}  // namespace

TEST(RecordingPanelPlacement, BelowThenAboveThenBesideThenTheCorner) {
    const QRectF visible(0, 0, 1440, 875);
    struct Row {
        QRectF region;
        bool marks;
        QRectF frame;
    };
    for (const Row& r : {
             Row{{400, 300, 640, 360}, false, {577.5, 237, 285, 55}},  // below
             Row{{200, 50, 600, 700}, false, {357.5, 758, 285, 55}},   // above
             Row{{100, 100, 800, 700}, true, {856, 757, 575, 108}},    // nowhere: the corner
             Row{{0, 0, 1440, 875}, false, {1146, 810, 285, 55}},      // the whole screen
             Row{{0, 20, 700, 840}, false, {708, 805, 285, 55}},       // right of it
             Row{{800, 20, 640, 840}, false, {507, 805, 285, 55}},     // left of it
         })
        EXPECT_EQ(Studio::recordingPanelFrame(visible, r.region, r.marks), r.frame)
            << r.region.x() << "," << r.region.y();
    // A screen smaller than the panel: the panel shrinks to fit 10 points in.
    EXPECT_EQ(Studio::recordingPanelFrame(QRectF(0, 0, 300, 60), QRectF(0, 0, 300, 60), true).size(), QSizeF(280, 40));
}

TEST(RecordingPanelModelText, ElapsedTimeIsWholeMinutesAndSeconds) {
    for (const auto& [seconds, text] : std::vector<std::pair<double, QString>>{{0, "00:00"},
                                                                               {0.99, "00:00"},
                                                                               {59.9, "00:59"},
                                                                               {61 * 60 + 5, "61:05"},
                                                                               {75 * 60 + 3, "75:03"},
                                                                               {6000, "100:00"}})
        EXPECT_EQ(RecordingPanelModel::elapsedText(seconds), text) << seconds;
}

TEST_F(StudioRecording, PlainRecordingSavedWhereTheDialogSays) {
    const QString chosen = home_.desktop() + QStringLiteral("/clip.mp4");
    studio_.answer = std::optional<QString>(chosen);
    studio_.choose(area_, false);
    ASSERT_TRUE(waitUntil([] { return panel() != nullptr; }));
    RecordingControls* view = panel();
    EXPECT_EQ(view->window()->size(), QSize(285, 55));
    EXPECT_EQ(view->toggleButton(), nullptr);
    EXPECT_EQ(view->toolbar(), nullptr);
    EXPECT_EQ(overlaySurface(), nullptr);
    // Written into the hidden staged file meanwhile.
    ASSERT_EQ(staged(), QStringList{Studio::stagedRecordingName(studio_.activeID())});
    EXPECT_EQ(staged().front().size(), 11 + 36 + 4);
    ASSERT_TRUE(waitUntil([&] { return view->elapsedLabel()->text() == QLatin1String("00:01"); }, 3000));
    view->stopButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !studio_.busy(); }, 8000));
    QTest::qWait(50);
    EXPECT_TRUE(studio_.alerts.isEmpty()) << studio_.alerts.join('\n').toStdString();
    ASSERT_EQ(studio_.asked.size(), 1);
    EXPECT_TRUE(studio_.asked[0].startsWith(L("录屏") + ' ') && studio_.asked[0].endsWith(".mp4"))
        << studio_.asked[0].toStdString();
    const pemblo::test::ProbedMovie movie = pemblo::test::probeMovie(chosen);
    ASSERT_TRUE(movie.video.has_value());
    EXPECT_EQ(movie.video->width, 320);
    EXPECT_EQ(movie.video->height, 180);
    EXPECT_GT(movie.duration, 0.9);
    EXPECT_TRUE(staged().isEmpty());
    EXPECT_EQ(panel(), nullptr);
    // Listed first among the recent works.
    ASSERT_FALSE(studio_.outputs().isEmpty());
    EXPECT_EQ(QFileInfo(studio_.outputs().front().path()).fileName(), QStringLiteral("clip.mp4"));
}

TEST_F(StudioRecording, CancelledOrUnwritablePlaceLeavesTheMovieInTheWorksFolder) {
    // Cancelled: the proposed name in the works folder, no alert.
    recordAndStop(false);
    EXPECT_TRUE(studio_.alerts.isEmpty()) << studio_.alerts.join('\n').toStdString();
    ASSERT_EQ(movies(), QStringList{studio_.asked.front()});
    EXPECT_TRUE(staged().isEmpty());

    // A place that cannot be written: the works folder, and the alert says where it went.
    studio_.asked.clear();
    studio_.answer = std::optional<QString>(home_.path() + QStringLiteral("/missing/folder/clip.mp4"));
    recordAndStop(false);
    ASSERT_EQ(movies().size(), 2);
    ASSERT_EQ(studio_.alerts.size(), 1);
    const QString saved = works() + '/' + studio_.asked.front();
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(studio_.alerts[0].endsWith('\n' + L("已保存") + QStringLiteral(" · ") + saved))
        << studio_.alerts[0].toStdString();
}

TEST_F(StudioRecording, MovieThatCanGoNowhereSaysWhereTheStagedFileLies) {
    // The staged file itself is gone: no place works, and the error names it.
    const QString lost = home_.path() + QStringLiteral("/.recording-lost.mp4");
    const Expected<void> saved = studio_.saveRecording(lost);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().description().endsWith('\n' + L("录屏临时文件") + QStringLiteral(" · ") + lost));
}

TEST_F(StudioRecording, MarkToggleSwitchesTheOverlayAndTheMarksReachTheMovie) {
    const QString chosen = home_.desktop() + QStringLiteral("/marked.mp4");
    studio_.answer = std::optional<QString>(chosen);
    studio_.choose(area_, true);
    ASSERT_TRUE(waitUntil([] { return panel() != nullptr && overlaySurface() != nullptr; }));
    RecordingControls* view = panel();
    DrawingSurface* surface = overlaySurface();
    EXPECT_EQ(view->window()->size(), QSize(575, 108));
    EXPECT_EQ(surface->window()->size(), QSize(320, 180));
    EXPECT_FALSE(surface->drawingEnabled());
    EXPECT_EQ(view->toggleButton()->text(), L("屏幕标注"));
    EXPECT_EQ(view->caption()->text(), L("点击「屏幕标注」开始标记"));

    view->toggleButton()->click();
    EXPECT_TRUE(surface->drawingEnabled());
    EXPECT_EQ(view->toggleButton()->text(), L("继续操作页面"));
    EXPECT_EQ(view->toggleButton()->glassStyle().tone, GlassTone::selected);
    EXPECT_EQ(view->caption()->text(), L("绘制标记后可直接拖动调整"));
    // A white box over most of the region, drawn on the overlay.
    MarkDocument& document = surface->document();
    document.setTool(MarkTool::box);
    document.setColor(MarkColor::white);
    document.setThickness(12);
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(surface, QPoint(160, 100));
    QTest::mouseMove(surface, QPoint(280, 140));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(280, 140));
    ASSERT_EQ(document.marks().size(), 1u);

    // Off again: the overlay takes no more input; the mark stays.
    view->toggleButton()->click();
    EXPECT_FALSE(surface->drawingEnabled());
    EXPECT_EQ(view->toggleButton()->text(), L("屏幕标注"));
    QTest::qWait(600);
    view->stopButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !studio_.busy(); }, 8000));
    EXPECT_TRUE(studio_.alerts.isEmpty()) << studio_.alerts.join('\n').toStdString();
    const std::vector<QImage> frames = pemblo::test::decodeVideoFrames(chosen);
    ASSERT_FALSE(frames.empty());
    // The last frame has the white box's left edge; the screen itself is blue there.
    const QRgb edge = frames.back().pixel(40, 90);
    EXPECT_GT(qRed(edge), 200) << std::hex << edge;
    EXPECT_GT(qGreen(edge), 200);
}

TEST_F(StudioRecording, StopRightAfterTheStartEndsWithAMovieOrOneClearFailure) {
    studio_.choose(area_, false);
    // Stop comes as soon as the stream exists, before any frame.
    ASSERT_TRUE(waitUntil([&] { return studio_.canStop(); }));
    studio_.stop();
    ASSERT_TRUE(waitUntil([&] { return !studio_.busy(); }, 8000));
    QTest::qWait(50);
    EXPECT_TRUE(staged().isEmpty());
    if (movies().isEmpty()) {
        EXPECT_EQ(studio_.alerts.size(), 1);
    } else {
        EXPECT_TRUE(studio_.alerts.isEmpty());
        EXPECT_TRUE(pemblo::test::probeMovie(works() + '/' + movies().front()).video.has_value());
    }
    EXPECT_EQ(panel(), nullptr);
}

TEST_F(StudioRecording, SoundThatStopsForAWhileIsToldAfterSaving) {
    studio_.setSystemAudio(true);
    studio_.choose(area_, false);
    ASSERT_TRUE(waitUntil([] { return panel() != nullptr; }));
    // Sound for half a second, none for 1.2 s, then sound again: 10 ms buffers of silence.
    auto buffer = std::make_shared<AudioBuffer>();
    buffer->samples.assign(480 * 2, 0.0f);
    auto play = [&](int milliseconds) {
        for (int i = 0; i < milliseconds / 10; ++i) {
            service_.pushAudio(buffer, HostClock::now());
            QTest::qWait(10);
        }
    };
    play(500);
    QTest::qWait(1200);
    play(500);
    panel()->stopButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !studio_.busy(); }, 8000));
    QTest::qWait(50);
    ASSERT_EQ(studio_.alerts.size(), 1) << studio_.alerts.join('\n').toStdString();
    EXPECT_TRUE(studio_.alerts[0].startsWith(L("录屏已保存，但这几段没有录到系统声音：")))
        << studio_.alerts[0].toStdString();
    EXPECT_EQ(movies().size(), 1);  // saved all the same
}

TEST_F(StudioRecording, AFullDiskStopsTheRecordingKeepsWhatReachedItAndSaysSoOnce) {
    struct Row {
        int kilobytes;  // the works folder's file system
        bool keeps;     // a complete fragment reached it before it filled
    };
    for (const Row& r : {Row{1500, true}, Row{24, false}}) {
        pemblo::test::SmallFilesystem small(r.kilobytes, works());
        if (!small.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
        studio_.alerts.clear();
        // A screen that changes every frame, so that the movie grows as fast as it can.
        QImage screen = picture();
        quint32 seed = 7;
        QTimer changing;
        QObject::connect(&changing, &QTimer::timeout, [&] {
            for (int y = 100; y < 280; ++y) {
                auto* line = reinterpret_cast<quint32*>(screen.scanLine(y));
                for (int x = 200; x < 520; ++x) line[x] = (seed = seed * 1664525u + 1013904223u) >> 8;
            }
            service_.setContent(1, screen);
        });
        changing.start(33);
        studio_.choose(area_, false);
        ASSERT_TRUE(waitUntil([&] { return studio_.canStop(); }));
        // Nobody stops it: writing fails and the recording ends itself.
        ASSERT_TRUE(waitUntil([&] { return !studio_.busy(); }, 20000)) << r.kilobytes;
        changing.stop();
        QTest::qWait(50);
        ASSERT_EQ(studio_.alerts.size(), 1) << studio_.alerts.join('\n').toStdString();
        const QString& alert = studio_.alerts.front();
        EXPECT_TRUE(alert.startsWith(L("磁盘已满，录屏已停止。"))) << alert.toStdString();
        EXPECT_TRUE(staged().isEmpty());
        if (!r.keeps) {
            EXPECT_TRUE(alert.endsWith(L("没有可以保留的画面。"))) << alert.toStdString();
            EXPECT_TRUE(movies().isEmpty());
            continue;
        }
        // Cancelled save dialog: the works folder, under the proposed name.
        ASSERT_EQ(movies().size(), 1);
        const QString movie = works() + '/' + movies().front();
        const pemblo::test::ProbedMovie probed = pemblo::test::probeMovie(movie);
        ASSERT_TRUE(probed.video.has_value());
        const QString kept = RecordingPanelModel::elapsedText(probed.duration);
        EXPECT_TRUE(alert.endsWith('\n' + L("已保存前 %1").arg(kept) + QStringLiteral(" · ") + movie))
            << alert.toStdString();
        EXPECT_GT(probed.duration, 0.9);
        QFile::remove(movie);
    }
}
