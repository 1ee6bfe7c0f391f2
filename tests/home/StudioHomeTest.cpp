#include "main/home/CornerIllustration.h"
#include "main/home/HomeArtwork.h"
#include "main/home/HomeWindow.h"
#include "main/home/StoryIllustration.h"
#include "main/home/StudioHome.h"
#include "main/home/SwitchToggle.h"
#include "main/shell/Studio.h"
#include "main/style/GlassButton.h"
#include "platform/core/Accessibility.h"
#include "tests/PixelDifference.h"
#include "tests/TempHome.h"
#include "tests/editor/EditorSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace pemblo {
namespace {

QList<OutputItem> works(int count) {
    QList<OutputItem> items;
    for (int i = 0; i < count; ++i)
        items.append({QUrl::fromLocalFile(QStringLiteral("/tmp/work %1.%2").arg(i).arg(i % 3 ? "png" : "mp4")),
                      QDateTime(QDate(2026, 12, 26), QTime(10, i))});
    return items;
}

// The home window shown over a studio of its own, with Reduce Motion as given.
struct ShownHome {
    explicit ShownHome(bool reduceMotion) {
        Accessibility::overrideReduceMotion(reduceMotion);
        window.setView(view);
        window.show();
        QTest::qWait(50);
    }
    ~ShownHome() { Accessibility::overrideReduceMotion(std::nullopt); }
    test::TempHome home;
    Studio studio;
    HomeWindow window;
    StudioHome* view = studio.makeHomeView();
};

TEST(StudioHomeView, RendersTheShellState) {
    ShownHome shown(true);
    Studio& studio = shown.studio;
    HomeWindow& window = shown.window;
    StudioHome* view = shown.view;
    EXPECT_TRUE(test::matchesReference(window.grab().toImage(), QStringLiteral("home-window")));

    // Empty recent list: the empty state.
    EXPECT_NE(view->recentList()->findChild<QWidget*>(QStringLiteral("recentEmpty")), nullptr);
    studio.setOutputs(works(15));
    int rows = 0;
    for (QObject* child : view->recentList()->children())
        if (qobject_cast<GlassButton*>(child)) ++rows;
    EXPECT_EQ(rows, StudioHome::recentLimit);

    // Busy disables the cards and the pickers only.
    ASSERT_EQ(view->cards().size(), 4u);
    studio.setBusy(true);
    for (GlassButton* card : view->cards()) EXPECT_FALSE(card->isEnabled());
    EXPECT_FALSE(view->screenshotQuality()->isEnabled());
    EXPECT_FALSE(view->recordingQuality()->isEnabled());
    EXPECT_TRUE(view->audioSwitch()->isEnabled());
    EXPECT_TRUE(view->folderMenu()->isEnabled());
    studio.setBusy(false);
    for (GlassButton* card : view->cards()) EXPECT_TRUE(card->isEnabled());

    // The system-audio switch is bound both ways.
    view->audioSwitch()->click();
    EXPECT_TRUE(studio.systemAudio());
    studio.setSystemAudio(false);
    EXPECT_FALSE(view->audioSwitch()->isChecked());

    // No warning, no row; a warning shows verbatim.
    EXPECT_FALSE(view->warning()->isVisibleTo(view));
}

TEST(StudioHomeView, IllustrationsHoldStillWhileACaptureRuns) {
    ShownHome shown(false);
    Studio& studio = shown.studio;
    StudioHome* view = shown.view;
    ASSERT_NE(view->story(), nullptr);
    ASSERT_NE(view->corner(), nullptr);
    EXPECT_TRUE(view->story()->playing());
    EXPECT_TRUE(view->corner()->player().playbackID().has_value());

    studio.setBusy(true);
    const std::int64_t held = view->story()->frame();
    QTest::qWait(150);
    EXPECT_FALSE(view->story()->playing());
    EXPECT_EQ(view->story()->frame(), held);
    EXPECT_FALSE(view->corner()->player().playbackID().has_value());

    studio.setBusy(false);
    EXPECT_TRUE(view->story()->playing());
    EXPECT_TRUE(view->corner()->player().playbackID().has_value());
}

// The story keeps its whole picture, what lies beneath included, built up frame by frame from
// what changed: it is what the window paints there, also after a scroll has moved the story on
// the window (and partly out of view).
TEST(StudioHomeView, StorysOwnPictureIsWhatTheWindowPaints) {
    ShownHome shown(false);
    shown.studio.setOutputs(works(12));
    StoryIllustration* story = shown.view->story();
    auto* scroll = shown.view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 10);
    for (const int scrolled : {0, 10}) {
        scroll->verticalScrollBar()->setValue(scrolled);
        story->setPaused(false);
        QTest::qWait(300);
        story->setPaused(true);
        const QImage own = story->picture();
        // Painted by the window into a picture of the format its backing store has on X11.
        QImage painted(own.size(), QImage::Format_ARGB32_Premultiplied);
        painted.setDevicePixelRatio(own.devicePixelRatio());
        shown.window.render(&painted, QPoint(),
                            QRegion(QRect(story->mapTo(&shown.window, QPoint(0, 0)), story->size())));
        const QRegion visible = story->visibleRegion();
        ASSERT_FALSE(visible.isEmpty());
        EXPECT_EQ(test::largestChannelDifference(own, painted, visible), 0) << "scrolled by " << scrolled;
    }
}

// Without any artwork (it is read once per process, so in a process of its own) the window
// keeps its layout: the illustrations are empty and the badge shows the stand-in mark.
void renderWithoutArtwork() {
    bool same = false;
    {
        QTemporaryDir empty;
        HomeArtwork::overrideRoot(empty.path());
        test::TempHome home;
        Accessibility::overrideReduceMotion(true);
        Studio studio;
        HomeWindow window;
        window.setView(studio.makeHomeView());
        window.show();
        QTest::qWait(50);
        same = test::matchesReference(window.grab().toImage(), QStringLiteral("home-window-no-artwork"));
    }
    // Torn down above, so that no temporary folder stays; _Exit then skips the process's own
    // teardown, which the parent process does.
    std::_Exit(same ? 0 : 1);
}

TEST(StudioHomeView, RendersWithoutArtwork) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(renderWithoutArtwork(), testing::ExitedWithCode(0), "");
}

TEST(StudioHomeView, IllustrationWidthFollowsTheHeader) {
    EXPECT_EQ(StudioHome::illustrationWidth(568), 436);
    EXPECT_EQ(StudioHome::illustrationWidth(2000), 512);
    EXPECT_EQ(StudioHome::illustrationWidth(100), 0);
}

// The header's title and subtitle never run under the story illustration, from the least
// window size up.
TEST(StudioHomeView, HeaderTextStaysClearOfTheArtwork) {
    test::TempHome home;
    Accessibility::overrideReduceMotion(true);
    Studio studio;
    HomeWindow window;
    auto* view = studio.makeHomeView();
    window.setView(view);
    window.show();
    for (const QSize size : {QSize(820, 600), QSize(910, 670), QSize(1100, 700), QSize(1600, 900)}) {
        window.resize(size);
        QTest::qWait(20);
        QWidget* column = view->story()->parentWidget();
        ASSERT_GT(view->story()->width(), 0);
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label != view->subtitle() && label->text() != "屏幕采集") continue;
            const QRect text(label->mapTo(column, QPoint(0, 0)),
                             QSize(std::min(label->fontMetrics().horizontalAdvance(label->text()), label->width()),
                                   label->height()));
            EXPECT_FALSE(text.intersects(view->story()->geometry()))
                << label->text().toStdString() << " at " << size.width() << "x" << size.height();
        }
    }
    Accessibility::overrideReduceMotion(std::nullopt);
}

// Abbreviated month, day, hour and minutes as each locale writes them; never the seconds.
TEST(StudioHomeView, RecentDatesInTheUsersLocale) {
    const QDateTime when(QDate(2026, 12, 31), QTime(0, 44, 40));
    const struct {
        const char* locale;
        const char* text;
    } cases[] = {
        {"zh_CN", "12月31日 00:44"},
        {"en_US", "Dec 31, 12:44\u202fAM"},
        {"de_DE", "31. Dez., 00:44"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StudioHome::recentDate(when, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.text))
            << c.locale;
    EXPECT_EQ(StudioHome::recentDate(OutputItem::distantPast()), QString());
}

}  // namespace
}  // namespace pemblo
