/*
 * Tests of the studio shell: preferences, launch, home window, quitting, main menu, tray menu and
 * desktop hot keys. Tests that need a whole application build a TempHome first, then a
 * RecordingStudio, and then call applicationDidFinishLaunching, which reads the preferences, loads
 * the recorded outputs and sets up the tray and the home window. State is shared through
 * QSettings, which the tests write before launch and read back after an action, and through the
 * calls list, where the studio notes the commands it received. The tray menu is rebuilt from a
 * StatusMenuState on opening, so these tests rebuild it after a change and look its items up
 * again. Message boxes block, so their answer is arranged before the step that opens them.
 */
#include "main/common/Localization.h"
#include "main/home/HomeWindow.h"
#include "main/home/StudioHome.h"
#include "main/library/OutputLibrary.h"
#include "main/shell/DesktopHotKeys.h"
#include "main/shell/StatusMenu.h"
#include "main/shell/Studio.h"
#include "main/style/Palette.h"
#include "platform/core/SystemError.h"
#include "platform/symbols/Symbols.h"
#include "tests/QtPrinters.h"
#include "tests/SmallFilesystem.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

using namespace pemblo;
using pemblo::test::RecordingStudio;
using pemblo::test::TempHome;

namespace {

// Reads through a fresh QSettings. Objects on the same file share their values within a process,
// so what the studio has just written is seen here without a sync. An absent key gives an invalid
// QVariant, which equals none of the expected values.
QVariant stored(const QString& key) { return QSettings().value(key); }

// The entries of a menu as "title|enabled|checked" (separators as "-").
QStringList describe(const QMenu& menu) {
    // The third field is empty for an item that can't be checked, "x" for checked and "o" for
    // unchecked. A checked, enabled audio item reads "录制系统声音|on|x".
    QStringList out;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            out << QStringLiteral("-");
            continue;
        }
        // The three texts go into one arg call, which replaces the placeholders in a single pass.
        // Chained calls would also substitute a "%1" that happened to be part of a title.
        out << QStringLiteral("%1|%2|%3")
                   .arg(a->text(), a->isEnabled() ? "on" : "off", a->isCheckable() ? (a->isChecked() ? "x" : "o") : "");
    }
    return out;
}

// Finds the first entry whose text matches exactly, or null. Submenus are not searched, so their
// entries are reached through the parent item's menu().
QAction* item(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

// The path under /works need not exist: the tests using this helper only build menus and never
// open the file.
OutputItem output(const QString& name) {
    return OutputItem{QUrl::fromLocalFile(QStringLiteral("/works/") + name), QDateTime::currentDateTime()};
}

// Renders at 16 by 16 and converts to one fixed format, so two icons can be compared by their
// pixels even when they are different QIcon objects.
QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); }

}  // namespace

// Each row gives the values found at launch, the state they must produce and what must be stored
// afterwards. The audio flag is written even on a first launch, whereas an absent quality stays
// absent.
TEST(StudioPreferences, ReadAndStoredBackAtLaunch) {
    struct Row {
        const char* what;
        // An empty optional means that the key is not set before launch, which differs from
        // storing a default.
        std::optional<QVariant> audio, shot, video;
        bool expectAudio;
        ScreenshotExportPreset expectShot;
        VideoQuality expectVideo;
        // Stored afterwards; absent = key absent.
        std::optional<QVariant> storedAudio, storedShot, storedVideo;
    };
    // The second row stores the names as QByteArray and expects QString back. In the third, "tiny"
    // is unknown and "Original" differs from a valid name only by its capital, so both fall back
    // to original while the stored text is kept.
    const Row rows[] = {
        {"first launch",
         {},
         {},
         {},
         false,
         ScreenshotExportPreset::original,
         VideoQuality::original,
         QVariant(false),
         {},
         {}},
        {"stored values", QVariant(true), QVariant(QByteArray("compact")), QVariant(QByteArray("balanced")), true,
         ScreenshotExportPreset::compact, VideoQuality::balanced, QVariant(true), QVariant(QStringLiteral("compact")),
         QVariant(QStringLiteral("balanced"))},
        {"unknown names", QVariant(false), QVariant(QStringLiteral("tiny")), QVariant(QStringLiteral("Original")),
         false, ScreenshotExportPreset::original, VideoQuality::original, QVariant(false),
         QVariant(QStringLiteral("tiny")), QVariant(QStringLiteral("Original"))},
    };
    for (const Row& r : rows) {
        // Declared ahead of the settings and the studio, so that it is destroyed after both of
        // them.
        TempHome home;
        QSettings settings;
        if (r.audio) settings.setValue(Studio::systemAudioKey(), *r.audio);
        if (r.shot) settings.setValue(Studio::screenshotExportPresetKey(), *r.shot);
        if (r.video) settings.setValue(Studio::videoQualityKey(), *r.video);

        RecordingStudio studio;
        // In the "stored values" row the key already holds true here, so a constructor that read
        // the preferences would fail this check.
        EXPECT_FALSE(studio.systemAudio()) << "init reads nothing: " << r.what;
        studio.applicationDidFinishLaunching();
        EXPECT_EQ(studio.systemAudio(), r.expectAudio) << r.what;
        EXPECT_EQ(studio.screenshotExportPreset(), r.expectShot) << r.what;
        EXPECT_EQ(studio.videoQuality(), r.expectVideo) << r.what;
        // A stored raw value comes back as text: it was written at launch, not just read.
        auto check = [&](const QString& key, const std::optional<QVariant>& expected) {
            if (!expected) {
                EXPECT_FALSE(settings.contains(key)) << r.what << " " << key.toStdString();
                return;
            }
            const QVariant v = stored(key);
            // The type is compared as well as the value. That is what shows the rewrite at launch:
            // the row that put in a QByteArray "compact" has to find a QString "compact".
            EXPECT_EQ(v.typeId(), expected->typeId()) << r.what << " " << key.toStdString();
            EXPECT_EQ(v, *expected) << r.what << " " << key.toStdString();
        };
        check(Studio::systemAudioKey(), r.storedAudio);
        check(Studio::screenshotExportPresetKey(), r.storedShot);
        check(Studio::videoQualityKey(), r.storedVideo);
    }
}

// The keys are removed behind the studio's back and the same values are assigned again. A setter
// that returned early on an equal value would leave the keys missing, and the three reads at the
// end would give invalid variants.
TEST(StudioPreferences, EveryAssignmentWritesEvenAnEqualValue) {
    TempHome home;
    RecordingStudio studio;
    QSettings settings;
    studio.setSystemAudio(false);
    studio.setScreenshotExportPreset(ScreenshotExportPreset::original);
    studio.setVideoQuality(VideoQuality::original);
    for (const QString& key :
         {Studio::systemAudioKey(), Studio::screenshotExportPresetKey(), Studio::videoQualityKey()})
        settings.remove(key);
    studio.setSystemAudio(false);
    studio.setScreenshotExportPreset(ScreenshotExportPreset::original);
    studio.setVideoQuality(VideoQuality::original);
    EXPECT_EQ(stored(Studio::systemAudioKey()), QVariant(false));
    EXPECT_EQ(stored(Studio::screenshotExportPresetKey()), QVariant(QStringLiteral("original")));
    EXPECT_EQ(stored(Studio::videoQualityKey()), QVariant(QStringLiteral("original")));
}

TEST(StudioLaunch, InitialStateHomeWindowAndWarning) {
    TempHome home;
    const QString desktopFile = home.desktop() + "/a.png";
    // The temporary QFile closes at the end of the statement and leaves an empty file, so the path
    // recorded next names something that exists.
    QFile(desktopFile).open(QIODevice::WriteOnly);
    OutputLibrary::recordImage(desktopFile);

    RecordingStudio studio;
    // Everything up to the launch call checks the constructed studio alone. The work recorded
    // above is already stored, yet outputs is empty and there is no home window until launch.
    EXPECT_FALSE(studio.busy());
    EXPECT_TRUE(studio.outputs().isEmpty());
    EXPECT_EQ(studio.homePresentation(), 0);
    EXPECT_FALSE(studio.shortcutWarning());
    EXPECT_EQ(studio.imageSaveLocation(), QStringLiteral("桌面"));
    EXPECT_FALSE(studio.activeID().isNull());
    EXPECT_EQ(studio.home(), nullptr);

    studio.applicationDidFinishLaunching();
    // An assertion and not an expectation, because front() on an empty list is undefined.
    ASSERT_EQ(studio.outputs().size(), 1);
    EXPECT_EQ(studio.outputs().front().path(), desktopFile);
    ASSERT_NE(studio.tray(), nullptr);
    EXPECT_EQ(studio.tray()->contextMenu(), studio.trayMenu());
    EXPECT_TRUE(studio.trayMenu()->actions().isEmpty());  // filled when it opens
    EXPECT_EQ(studio.tray()->toolTip(), QStringLiteral("Pemblo"));
    EXPECT_FALSE(studio.tray()->icon().isNull());

    // Without an X11 display no hot key can be received: both labels.
    ASSERT_TRUE(studio.shortcutWarning());
    // The composed text joins the failed labels with "、" inside the brackets. The four capture
    // keys failing together show as the one label "⌃⌥1–4", while a single failure keeps its own,
    // as in the call below.
    EXPECT_EQ(*studio.shortcutWarning(),
              QStringLiteral("快捷键未注册（⌃⌥1–4、⌃⌥0），请检查按键冲突，或用菜单栏入口。"));
    EXPECT_EQ(Studio::composeShortcutWarning({QStringLiteral("⌃⌥2"), QStringLiteral("⌃⌥0")}),
              QStringLiteral("快捷键未注册（⌃⌥2、⌃⌥0），请检查按键冲突，或用菜单栏入口。"));

    QWidget* window = studio.home();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(studio.homePresentation(), 1);
    EXPECT_EQ(window->size(), HomeWindow::contentSize);
    EXPECT_EQ(window->minimumSize(), QSize(820, 600));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pemblo"));
    // Framed by the platform, as by a window manager: no padding over the content. Without a
    // frame, the 27 points for a title bar drawn over the content.
    EXPECT_EQ(window->layout()->contentsMargins(), QMargins());
    // A second window, unrelated to the studio's own, is made frameless before it is shown. Its
    // top margin of 27 and the zero margins above cover the two layouts.
    HomeWindow bare;
    bare.setWindowFlag(Qt::FramelessWindowHint);
    bare.show();
    EXPECT_EQ(bare.layout()->contentsMargins(), QMargins(0, 27, 0, 0));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(palette::deskInk));
    EXPECT_TRUE(window->autoFillBackground());
    // Closing or hiding the home window must not end the program, since the tray menu goes on
    // offering its commands without a window.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
}

TEST(StudioLaunch, StoredPlacesThatCannotBeUsedAreToldInTheHomeWindow) {
    // An image folder preference that names a file: the default is used, the stored value
    // stays, and the folder row says why.
    TempHome home;
    const QString file = home.path() + QStringLiteral("/notes.txt");
    QFile(file).open(QIODevice::WriteOnly);
    OutputLibrary::setImageFolder(file);
    RecordingStudio studio;
    // The fallback is already in force before launch. Two views of the preference are compared:
    // imageFolder() gives the folder in use, the raw key still gives the file path.
    EXPECT_EQ(studio.imageSaveLocation(), QStringLiteral("桌面"));
    EXPECT_EQ(OutputLibrary::imageFolder().value(), home.desktop());
    EXPECT_EQ(QSettings().value(OutputLibrary::imageSaveDirectoryKey()).toString(), file);
    studio.applicationDidFinishLaunching();
    auto* note = studio.home()->findChild<QLabel*>(QStringLiteral("imageFolderNote"));
    ASSERT_NE(note, nullptr);
    // isVisibleTo asks whether the label would show if the home window were shown, so the check
    // doesn't depend on the window's own state.
    EXPECT_TRUE(note->isVisibleTo(studio.home()));
    EXPECT_TRUE(note->text().contains(QStringLiteral("notes.txt"))) << note->text().toStdString();

    // A read-only configuration folder: the recent works cannot be kept, said once with the
    // system's reason however many saves follow.
    pemblo::test::SmallFilesystem readOnly(64, QFileInfo(QSettings().fileName()).absolutePath(), true);
    // Mounting needs rights that a test machine may not give. The skip returns from the test here,
    // after the checks of the image folder have run.
    if (!readOnly.mounted()) GTEST_SKIP() << "no right to mount a file system here";
    int told = 0;
    // Counts the signals, not the failed saves: two works are recorded below and the count must
    // stop at 1.
    QObject::connect(&studio, &Studio::storageWarningChanged, [&] { ++told; });
    studio.recordWork(home.desktop() + QStringLiteral("/a.png"));
    studio.recordWork(home.desktop() + QStringLiteral("/b.png"));
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(studio.storageWarning());
    EXPECT_TRUE(studio.storageWarning()->startsWith(L("最近作品无法保存"))) << studio.storageWarning()->toStdString();
    // The reason is compared with the text for EROFS, the error for writing to a read-only file
    // system, and not with a fixed sentence that would depend on the system's language.
    EXPECT_TRUE(studio.storageWarning()->contains(systemErrorText(EROFS))) << studio.storageWarning()->toStdString();
    auto* warning = studio.home()->findChild<QLabel*>(QStringLiteral("shortcutWarning"));
    ASSERT_NE(warning, nullptr);
    // The label named shortcutWarning also carries the storage warning, at its end. endsWith
    // leaves room for the hot key text, which this launch produces too.
    EXPECT_TRUE(warning->text().endsWith(*studio.storageWarning())) << warning->text().toStdString();
}

// The count goes up when the window comes forward, not on each call of showHome. Here it runs 1 at
// launch, still 1 for a visible window, 2 after a close, 3 after minimizing and 4 on reopening.
TEST(StudioLaunch, HomePresentationCountsComingForward) {
    TempHome home;
    RecordingStudio studio;
    studio.applicationDidFinishLaunching();
    QWidget* window = studio.home();
    ASSERT_TRUE(window);
    studio.showHome();  // already visible
    EXPECT_EQ(studio.homePresentation(), 1);

    // Closing hides the window and lets go of its view and its native window (with the
    // pixels of both); showing it again puts a new view in.
    const QPointer<StudioHome> view = window->findChild<StudioHome*>();
    // The view is held by a QPointer, which turns null when the object is destroyed. A plain
    // pointer could not show that closing really deleted it.
    ASSERT_TRUE(view);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(studio.home(), window);
    // Outside a running event loop, a plain sendPostedEvents leaves objects passed to deleteLater
    // alive. The second call asks for the deferred deletions by type, so the view is gone before
    // it is checked.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
    // Qt sets this attribute while a widget has its native window, so a cleared flag means that
    // the window was released and not merely hidden. The QWidget itself survives, as the equal
    // pointer above shows.
    EXPECT_FALSE(window->testAttribute(Qt::WA_WState_Created));
    studio.showHome();
    EXPECT_EQ(studio.homePresentation(), 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->findChild<StudioHome*>(), nullptr);

    window->showMinimized();
    studio.showHome();
    EXPECT_EQ(studio.homePresentation(), 3);
    EXPECT_FALSE(window->isMinimized());

    // Reopen: ignored while busy, the home window otherwise; true in both cases.
    window->hide();
    // Busy is set with the window hidden, so that the ignored request can be told from the
    // accepted one by visibility alone. The return value is true both times.
    studio.setBusy(true);
    EXPECT_TRUE(studio.applicationShouldHandleReopen());
    EXPECT_FALSE(window->isVisible());
    studio.setBusy(false);
    EXPECT_TRUE(studio.applicationShouldHandleReopen());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(studio.homePresentation(), 4);
}

TEST(StudioQuit, RefusedWithAnAlertWhileBusy) {
    TempHome home;
    RecordingStudio studio;
    studio.applicationDidFinishLaunching();
    // The idle case comes first and only returns a reply. No box is expected here, so none is
    // answered.
    EXPECT_EQ(studio.applicationShouldTerminate(), Studio::TerminateReply::now);

    studio.setBusy(true);
    QStringList seen;
    // Has to be set up before the next line: the alert blocks inside applicationShouldTerminate
    // until something answers it.
    pemblo::test::answerNextMessageBox(seen);
    EXPECT_EQ(studio.applicationShouldTerminate(), Studio::TerminateReply::cancel);
    // The three texts seen are the title, the message with the program's name and the label of the
    // button.
    EXPECT_EQ(seen, (QStringList{"正在采集", "结束采集并保存后即可退出Pemblo。", "继续"}));

    // Ctrl+Q in the home window goes through the same rule.
    seen.clear();
    studio.showHome();
    // Qt matches shortcuts against the active window, so a key sent before activation would not
    // reach the quit command.
    ASSERT_TRUE(QTest::qWaitForWindowActive(studio.home()));
    pemblo::test::answerNextMessageBox(seen);
    QTest::keyClick(studio.home(), Qt::Key_Q, Qt::ControlModifier);
    // value(0) gives an empty string if no box appeared. The check then fails cleanly where
    // indexing an empty list would not.
    EXPECT_EQ(seen.value(0), QStringLiteral("正在采集"));

    // Made without a parent, so this test owns the action and deletes it at the end.
    QAction* quit = studio.quitMenuItem(nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("退出Pemblo"));
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    seen.clear();
    pemblo::test::answerNextMessageBox(seen);
    quit->trigger();
    EXPECT_EQ(seen.value(0), QStringLiteral("正在采集"));
    delete quit;
}

// Triggers the menu's own actions, not keys, and follows their effect on a line edit with the
// focus. The order matters: each step starts from the text and clipboard left by the one before.
TEST(StudioMainMenu, EditCommandsReachTheFocusedTextField) {
    TempHome home;
    RecordingStudio studio;
    studio.applicationDidFinishLaunching();
    ASSERT_TRUE(studio.editMenu());
    QStringList titles;
    QStringList keys;
    // Titles and keys are gathered in menu order and compared as whole lists, so an added, missing
    // or moved entry fails too.
    for (QAction* a : studio.editMenu()->actions()) {
        titles << a->text();
        keys << a->shortcut().toString(QKeySequence::PortableText);
        // The menu's own items are in force nowhere; each window carries its own copies.
        EXPECT_NE(a->shortcutContext(), Qt::ApplicationShortcut);
    }
    EXPECT_EQ(studio.editMenu()->title(), QStringLiteral("编辑"));
    EXPECT_EQ(titles, (QStringList{"撤销输入", "剪切", "复制", "粘贴", "全选"}));
    EXPECT_EQ(keys, (QStringList{"Ctrl+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A"}));
    ASSERT_EQ(studio.applicationMenu()->actions().size(), 1);
    EXPECT_EQ(studio.applicationMenu()->actions().front()->text(), QStringLiteral("退出Pemblo"));

    QWidget window;
    auto* field = new QLineEdit(QStringLiteral("hello world"), &window);
    studio.attachMainMenu(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // Clears a selection that taking the focus may have made, so that the selected text checked
    // below can only come from the select-all command.
    field->deselect();
    item(*studio.editMenu(), QStringLiteral("全选"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello world"));
    item(*studio.editMenu(), QStringLiteral("剪切"))->trigger();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));
    // Two pastes of the cut text give "hello worldhello world". One undo then takes back only the
    // second paste, which leaves a single "hello world".
    item(*studio.editMenu(), QStringLiteral("粘贴"))->trigger();
    item(*studio.editMenu(), QStringLiteral("粘贴"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("hello worldhello world"));
    item(*studio.editMenu(), QStringLiteral("撤销输入"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("hello world"));
}

// Three windows are open at once by the end: the home window, a canvas with the main menu attached
// and a window with a shortcut of its own. Keys sent to one must not act in another.
TEST(StudioMainMenu, EachWindowsShortcutsStayInThatWindow) {
    TempHome home;
    RecordingStudio studio;
    studio.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowActive(studio.home()));

    // A window with the main menu attached: the commands reach the nearest widget (from the
    // focus up) that takes them, here the window itself.
    pemblo::test::EditTarget canvas;
    auto* button = new QPushButton(QStringLiteral("tool"), &canvas);
    auto* field = new QLineEdit(QStringLiteral("text"), &canvas);
    field->move(0, 40);
    studio.attachMainMenu(&canvas);
    canvas.show();
    canvas.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&canvas));
    // The push button has the focus but takes no edit commands, so the search moves up to its
    // parent, the canvas, which records undo, copy and selectAll in the order of the keys.
    button->setFocus();
    QTest::keyClick(&canvas, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&canvas, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&canvas, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(canvas.calls, (QStringList{"undo", "copy", "selectAll"}));
    // A focused text field handles them itself.
    canvas.calls.clear();
    // The same canvas with the focus on its line edit: the search ends at the field, so the canvas
    // must record nothing.
    field->setFocus();
    field->deselect();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("text"));
    EXPECT_TRUE(canvas.calls.isEmpty());

    // A window with its own Ctrl+Z, while the home window is open too.
    QWidget other;
    auto* undo = new QAction(&other);
    // The same key is also in the edit menu. If one of those copies were valid across the
    // application, Qt would find two matches, treat the shortcut as ambiguous and not emit
    // triggered, leaving the count at 0.
    undo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    int undone = 0;
    QObject::connect(undo, &QAction::triggered, &other, [&] { ++undone; });
    other.addAction(undo);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_TRUE(studio.home()->isVisible());
    QTest::keyClick(&other, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(canvas.calls.isEmpty());
}

TEST(StudioMainMenu, QuitFromTheOpenTrayMenuWithTheHomeWindowHidden) {
    TempHome home;
    RecordingStudio studio;
    studio.applicationDidFinishLaunching();
    studio.home()->hide();
    // Busy, so that the quit request shows itself as the alert instead of ending the tests.
    studio.setBusy(true);
    QMenu* menu = studio.trayMenu();
    // popup returns at once, unlike exec, so the test can go on to send the key while the menu is
    // open.
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(pemblo::test::waitUntil([&] { return menu->isVisible(); }));
    QStringList seen;
    pemblo::test::answerNextMessageBox(seen);
    QTest::keyClick(menu, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(seen.value(0), QStringLiteral("正在采集"));
    menu->close();
}

// Rebuilds one menu for four states in turn and compares every entry. Reusing the menu also shows
// that nothing of an earlier state remains. The checks after the loop look at the last build, so
// the recording row has to stay last.
TEST(StatusMenu, BuiltFromTheState) {
    const QString shotLabels[] = {"原始像素 · PNG / 100%", "均衡 · PNG / 75%", "体积优先 · JPEG / 50%"};
    struct Row {
        const char* what;
        StatusMenuState state;
        QStringList top;
        QStringList shots;
        QStringList recent;
    };
    StatusMenuState idle;
    StatusMenuState selecting;
    // Busy and canStop are separate: an open selection can be ended, while a still capture is busy
    // with nothing to stop.
    selecting.busy = true;
    selecting.canStop = true;
    StatusMenuState recording = selecting;
    recording.systemAudio = true;
    recording.screenshotExportPreset = ScreenshotExportPreset::compact;
    recording.videoQuality = VideoQuality::balanced;
    // Twelve works, of which the menu shows the first eight. Numbers divisible by 3 are videos: 0,
    // 3, 6 and 9 are clips, the others images whose names contain "&".
    for (int i = 0; i < 12; ++i)
        recording.outputs << output(i % 3 == 0 ? QStringLiteral("Clip %1.mp4").arg(i)
                                               : QStringLiteral("A&B %1.png").arg(i));
    StatusMenuState busyNoStop;  // the still capture: busy, nothing to stop
    busyNoStop.busy = true;

    // Gives the expected top level for three flags. Busy turns off the capture, audio and quality
    // entries. The stop entry follows canStop alone, and the recent works, folder, window and quit
    // entries stay on.
    auto top = [](bool busy, bool canStop, bool audio) {
        const QString m = busy ? "off" : "on";
        return QStringList{"区域截图|" + m + "|",
                           "滚动长截图|" + m + "|",
                           "区域录屏|" + m + "|",
                           "标记录屏|" + m + "|",
                           QString("结束采集|") + (canStop ? "on" : "off") + "|",
                           "-",
                           "录制系统声音|" + m + (audio ? "|x" : "|o"),
                           "截图导出画质|" + m + "|",
                           "录屏画质|" + m + "|",
                           "最近作品|on|",
                           "打开保存目录|on|",
                           "-",
                           "打开Pemblo|on|",
                           "退出Pemblo|on|"};
    };
    QStringList eight;
    // The expected names have lost their extension, and "A&B 1.png" is expected as "A&&B 1": a
    // single "&" in an action's text would be taken by Qt as the mark of a mnemonic.
    for (int i = 0; i < 8; ++i)
        eight << (i % 3 == 0 ? QStringLiteral("Clip %1|on|").arg(i) : QStringLiteral("A&&B %1|on|").arg(i));
    // The quality choices read "on" even in the busy rows, since only the parent entry is
    // disabled.
    const Row rows[] = {
        {"idle",
         idle,
         top(false, false, false),
         {shotLabels[0] + "|on|x", shotLabels[1] + "|on|o", shotLabels[2] + "|on|o"},
         {"保存后的图片和视频会显示在这里。|off|"}},
        {"selection open",
         selecting,
         top(true, true, false),
         {shotLabels[0] + "|on|x", shotLabels[1] + "|on|o", shotLabels[2] + "|on|o"},
         {"保存后的图片和视频会显示在这里。|off|"}},
        {"still capture",
         busyNoStop,
         top(true, false, false),
         {shotLabels[0] + "|on|x", shotLabels[1] + "|on|o", shotLabels[2] + "|on|o"},
         {"保存后的图片和视频会显示在这里。|off|"}},
        {"recording with 12 works",
         recording,
         top(true, true, true),
         {shotLabels[0] + "|on|o", shotLabels[1] + "|on|o", shotLabels[2] + "|on|x"},
         eight},
    };

    RecordingStudio studio;
    StatusMenuActions builders;
    // Only the quit item needs a builder here. The item comes from the studio and is given the
    // parent passed in, so this test does not delete it.
    builders.quitItem = [&studio](QObject* parent) { return studio.quitMenuItem(parent); };
    QMenu menu;
    for (const Row& r : rows) {
        StatusMenu::rebuild(menu, r.state, builders);
        EXPECT_EQ(describe(menu), r.top) << r.what;
        QMenu* shots = item(menu, "截图导出画质")->menu();
        QMenu* videos = item(menu, "录屏画质")->menu();
        QMenu* recent = item(menu, "最近作品")->menu();
        // Stops before the lists are read, as a missing submenu would be dereferenced below.
        ASSERT_TRUE(shots && videos && recent) << r.what;
        EXPECT_EQ(describe(*shots), r.shots) << r.what;
        QStringList videoRows;
        for (VideoQuality q : VideoQuality::allCases())
            videoRows << q.label() + (q == r.state.videoQuality ? "|on|x" : "|on|o");
        EXPECT_EQ(describe(*videos), videoRows) << r.what;
        EXPECT_EQ(describe(*recent), r.recent) << r.what;
        // Each quality is one choice of its list: an exclusive group, drawn with radio marks.
        for (QMenu* choices : {shots, videos}) {
            // Reads the group from the first choice and then requires it to hold exactly the
            // submenu's actions. An item outside the group could stay checked next to another.
            QActionGroup* group = choices->actions().front()->actionGroup();
            ASSERT_TRUE(group) << r.what;
            EXPECT_EQ(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
            EXPECT_EQ(group->actions(), choices->actions()) << r.what;
        }
        // Rebuilt, not added to: the submenus of earlier openings are gone.
        EXPECT_EQ(menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), 3) << r.what;
    }

    // Data, symbols and shortcuts of the last build (the recording row).
    const auto actions = menu.actions();
    const QColor ink = menu.palette().color(QPalette::WindowText);
    // The first four entries are the capture modes in the order of allCases. Entry 0 carries the
    // data 0 and the shortcut Ctrl+Alt+1, so a key's number is one more than its mode's index.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(actions[i]->data(), QVariant(i));
        EXPECT_EQ(actions[i]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+%1").arg(i + 1)));
        EXPECT_EQ(iconImage(actions[i]->icon()), iconImage(Symbols::icon(CaptureMode::allCases()[i].icon(), 16, ink)));
    }
    // Positions count the separators at 5 and 11: entry 4 stops the capture and entry 13 quits.
    EXPECT_EQ(actions[4]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+0")));
    EXPECT_EQ(actions[13]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    for (QAction* a : actions)
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        }
    const auto recent = item(menu, "最近作品")->menu()->actions();
    // Work 0 is "Clip 0.mp4" and gets the film symbol, work 1 is a png and gets the photo symbol.
    // The data is the full address with its extension, although the title drops it.
    EXPECT_EQ(recent[0]->data(), QVariant(recording.outputs[0].url));
    EXPECT_EQ(iconImage(recent[0]->icon()), iconImage(Symbols::icon("film", 16, ink)));
    EXPECT_EQ(iconImage(recent[1]->icon()), iconImage(Symbols::icon("photo", 16, ink)));
    const auto shots = item(menu, "截图导出画质")->menu()->actions();
    EXPECT_EQ(shots[2]->data(), QVariant(QStringLiteral("compact")));
}

TEST(StatusMenu, RecentNamesShowHiddenCharactersAndLongOnesAreShortenedInTheMiddle) {
    StatusMenuState state;
    // U+202E reverses the direction of the text after it, so a name could be displayed with a
    // different ending than it has. The menu must spell such a character out as "<U+202E>".
    const QString spoofed = QString::fromUtf8("invoice\u202Egnp.exe");
    const QString longName = QStringLiteral("start-") + QString(228, QLatin1Char('x')) + QStringLiteral("-end");
    state.outputs = {output(spoofed + ".png"), output(longName + ".png"), output("tab\there.png")};
    QMenu menu;
    // A default StatusMenuActions, without a quit builder, has to be enough for a rebuild.
    StatusMenu::rebuild(menu, state, StatusMenuActions{});
    QMenu* recent = item(menu, "最近作品")->menu();
    ASSERT_EQ(recent->actions().size(), 3);
    const QString shownSpoofed = recent->actions()[0]->text();
    EXPECT_EQ(shownSpoofed, QString::fromUtf8("invoice<U+202E>gnp.exe"));
    const QString shownLong = recent->actions()[1]->text();
    EXPECT_TRUE(shownLong.startsWith(QStringLiteral("start-"))) << shownLong.toStdString();
    EXPECT_TRUE(shownLong.endsWith(QStringLiteral("-end"))) << shownLong.toStdString();
    EXPECT_TRUE(shownLong.contains(QChar(0x2026)));
    // The limit is a width in the menu's own font, not a number of characters, so it is measured
    // with the same font metrics. Both ends and the ellipsis between them are checked above.
    EXPECT_LE(recent->fontMetrics().horizontalAdvance(shownLong), 360);
    EXPECT_EQ(recent->actions()[2]->text(), QStringLiteral("tab<U+0009>here"));
    // What is opened is the file itself.
    EXPECT_EQ(recent->actions()[0]->data(), QVariant(state.outputs[0].url));
}

// The first half compares icon identities over repeated builds, the second counts pixels of the
// check mark's colour with the audio on and off.
TEST(StatusMenu, IconsAreMadeOnceAndTheAudioItemShowsAClearCheckMark) {
    StatusMenuState state;
    state.outputs = {output("a.png"), output("b.mp4")};
    StatusMenuActions actions;
    actions.quitItem = [](QObject* parent) { return new QAction(QStringLiteral("quit"), parent); };
    QMenu menu;
    auto icons = [&] {
        QList<qint64> keys;
        for (QAction* a : menu.actions()) {
            // cacheKey identifies an icon's contents: copies of one QIcon share it, while an icon
            // drawn anew gets another key even if it looks the same.
            keys << a->icon().cacheKey();
            if (a->menu())
                for (QAction* sub : a->menu()->actions()) keys << sub->icon().cacheKey();
        }
        return keys;
    };
    StatusMenu::rebuild(menu, state, actions);
    const QList<qint64> first = icons();
    // State and actions stay unchanged across these three rebuilds, so a differing key can only
    // come from an icon made again.
    for (int i = 0; i < 3; ++i) StatusMenu::rebuild(menu, state, actions);
    EXPECT_EQ(icons(), first) << "every opening shows the same icons";

    // The accent disc of the check mark, present only while the item is on.
    auto accentPixels = [&](bool on) {
        // Changes the state shared with the rest of the test and rebuilds, so the icon counted
        // below belongs to the requested setting.
        state.systemAudio = on;
        StatusMenu::rebuild(menu, state, actions);
        QAction* audio = item(menu, "录制系统声音");
        EXPECT_EQ(audio->isChecked(), on);
        const QImage image = iconImage(audio->icon());
        const QColor accent(palette::deskAccent);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts when it is nearly opaque and each channel lies within 11 of the
                // accent. With an accent red of 100, 89 to 111 would pass. This leaves out the
                // soft edges of the disc but allows for rounding.
                if (c.alpha() > 200 && std::abs(c.red() - accent.red()) < 12 &&
                    std::abs(c.green() - accent.green()) < 12 && std::abs(c.blue() - accent.blue()) < 12)
                    ++count;
            }
        return count;
    };
    EXPECT_EQ(accentPixels(false), 0);
    EXPECT_GE(accentPixels(true), 20);
}

// Works through the tray menu as a user would, on a launched studio. Items are fetched again after
// each reopening, because a rebuild replaces the contents.
TEST(StatusMenu, ItemsCallStudio) {
    TempHome home;
    pemblo::test::UrlCatcher catcher;
    // File addresses that would go to the desktop's viewer are passed to the catcher's open slot
    // instead, until the handler is removed at the end.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    RecordingStudio studio;
    studio.applicationDidFinishLaunching();
    QMenu* menu = studio.trayMenu();
    // Stands in for the menu being opened, which is when the studio fills it. The menu is empty
    // until the first call.
    auto reopen = [&] { studio.menuNeedsUpdate(menu); };
    reopen();
    ASSERT_EQ(menu->actions().size(), 14);

    item(*menu, "滚动长截图")->trigger();
    item(*menu, "标记录屏")->trigger();
    // The number after "begin:" is the index of the capture mode, so the second and fourth entries
    // give 1 and 3.
    EXPECT_EQ(studio.calls, (QStringList{"begin:1", "begin:3"}));

    // Toggling the audio twice returns to the first value; each change is stored and the
    // next opening shows it.
    item(*menu, "录制系统声音")->trigger();
    EXPECT_TRUE(studio.systemAudio());
    EXPECT_EQ(stored(Studio::systemAudioKey()), QVariant(true));
    reopen();
    EXPECT_TRUE(item(*menu, "录制系统声音")->isChecked());
    item(*menu, "录制系统声音")->trigger();
    EXPECT_FALSE(studio.systemAudio());
    EXPECT_EQ(stored(Studio::systemAudioKey()), QVariant(false));

    // Presets: chosen and stored; choosing the current one again writes it again.
    reopen();
    item(*menu, "截图导出画质")->menu()->actions()[1]->trigger();
    EXPECT_EQ(studio.screenshotExportPreset(), ScreenshotExportPreset::balanced);
    EXPECT_EQ(stored(Studio::screenshotExportPresetKey()), QVariant(QStringLiteral("balanced")));
    item(*menu, "录屏画质")->menu()->actions()[2]->trigger();
    EXPECT_EQ(studio.videoQuality(), VideoQuality::compact);
    // Removing the key makes the second write visible. The studio still holds compact, so the
    // entry chosen again below is the current one, and only an unconditional write brings the key
    // back.
    QSettings().remove(Studio::videoQualityKey());
    reopen();
    item(*menu, "录屏画质")->menu()->actions()[2]->trigger();
    EXPECT_EQ(stored(Studio::videoQualityKey()), QVariant(QStringLiteral("compact")));

    // While busy a preset chosen from a menu built before is ignored; stop is offered only
    // with something to stop.
    reopen();
    // Kept from a menu built while idle, so the item itself is still enabled. The refusal must
    // therefore come from the studio when the action fires, not from the menu.
    QAction* original = item(*menu, "截图导出画质")->menu()->actions()[0];
    studio.setBusy(true);
    original->trigger();
    EXPECT_EQ(studio.screenshotExportPreset(), ScreenshotExportPreset::balanced);
    reopen();
    EXPECT_FALSE(item(*menu, "区域截图")->isEnabled());
    EXPECT_FALSE(item(*menu, "结束采集")->isEnabled());
    item(*menu, "结束采集")->trigger();  // a disabled item does not fire
    studio.menuStop();
    EXPECT_EQ(studio.calls.back(), QStringLiteral("stop"));
    studio.setBusy(false);

    // Folder and recent works.
    reopen();
    item(*menu, "打开保存目录")->trigger();
    EXPECT_EQ(studio.calls.back(), QStringLiteral("revealOutputs"));
    const QString shot = home.desktop() + "/x.png";
    {
        // The enclosing block closes the file, so its contents are on disk before the studio is
        // given its path.
        QFile file(shot);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
    }
    studio.setOutputs({OutputItem{QUrl::fromLocalFile(shot), QDateTime::currentDateTime()}});
    reopen();
    item(*menu, "最近作品")->menu()->actions()[0]->trigger();
    // Asserted before the entry is read, since index 0 of an empty list is undefined.
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(shot));
    // Swapped for a link to somewhere else since the menu was built: not opened.
    QFile::remove(shot);
    // Puts a symbolic link to the home folder at the path of the removed file. The menu is not
    // reopened, so the same item fires with the same address and the count of opened files has to
    // stay at 1.
    ASSERT_TRUE(QFile::link(home.path(), shot));
    item(*menu, "最近作品")->menu()->actions()[0]->trigger();
    EXPECT_EQ(catcher.opened.size(), 1);
    QAction notUrl;
    // Data that is a plain string and not a QUrl is ignored, even though it names a path.
    notUrl.setData(shot);
    studio.menuOpenOutput(&notUrl);
    EXPECT_EQ(catcher.opened.size(), 1);

    // "打开Pemblo" brings the hidden home window back.
    studio.home()->hide();
    reopen();
    item(*menu, "打开Pemblo")->trigger();
    EXPECT_TRUE(studio.home()->isVisible());
    // One for the launch and one for this return; none of the steps in between brought the window
    // forward.
    EXPECT_EQ(studio.homePresentation(), 2);

    // Any other menu is left alone.
    QMenu other;
    // menuNeedsUpdate compares the menu with the studio's own. An unrelated one stays empty
    // instead of being filled with the tray's entries.
    studio.menuNeedsUpdate(&other);
    EXPECT_TRUE(other.actions().isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST(HotKeyAction, SchedulesTheCommandOnTheMainThread) {
    TempHome home;
    // Held by a unique_ptr so that the studio can be destroyed in the middle of the test while the
    // action lives on.
    auto studio = std::make_unique<RecordingStudio>();
    const auto action = studio->hotKeyAction();
    struct Row {
        std::uint32_t id;
        const char* call;  // nullptr: nothing
    };
    // Ids 1 to 4 start the modes 0 to 3, so id 3 gives "begin:2". Id 0 stops, and 5 belongs to no
    // key and must do nothing.
    const Row rows[] = {{1, "begin:0"}, {2, "begin:1"}, {3, "begin:2"}, {4, "begin:3"}, {0, "stop"}, {5, nullptr}};
    for (const Row& r : rows) {
        studio->calls.clear();
        action(r.id);
        EXPECT_TRUE(studio->calls.isEmpty()) << "runs after the callback returns, id " << r.id;
        // Runs what the action has queued. Before this line the list must still be empty, as the
        // callback only schedules its work.
        QCoreApplication::processEvents();
        EXPECT_EQ(studio->calls, r.call ? QStringList{QString::fromLatin1(r.call)} : QStringList{}) << r.id;
    }
    // Leaves a command waiting while the studio is destroyed. Processing the events afterwards
    // must then find nothing to call.
    action(1);
    studio.reset();  // the action holds the studio weakly
    QCoreApplication::processEvents();
}

TEST(DesktopHotKeys, CallbackTakesOnlyOurSignature) {
    std::vector<std::uint32_t> got;
    DesktopHotKeys keys([&](std::uint32_t id) { got.push_back(id); });
    EXPECT_EQ(DesktopHotKeys::signature, 0x50454D42u);
    const HotKeyID ours{DesktopHotKeys::signature, 3};
    // Has the same id as the matching key, 3, so only the signature can cause the refusal.
    const HotKeyID other{fourCharCode("XXXX"), 3};
    EXPECT_EQ(DesktopHotKeys::eventCallback(&ours, &keys), HotKeys::Answer::handled);
    EXPECT_EQ(DesktopHotKeys::eventCallback(&other, &keys), HotKeys::Answer::notHandled);
    // A missing event and a missing receiver are both answered with notHandled and are not
    // dereferenced.
    EXPECT_EQ(DesktopHotKeys::eventCallback(nullptr, &keys), HotKeys::Answer::notHandled);
    EXPECT_EQ(DesktopHotKeys::eventCallback(&ours, nullptr), HotKeys::Answer::notHandled);
    // Exactly one id arrived from four callbacks, so the refused ones did not reach the function
    // either.
    EXPECT_EQ(got, std::vector<std::uint32_t>{3});

    QStringList labels;
    // The list follows the order in which the keys are declared, with the stop key 0 after the
    // four captures.
    for (const auto& key : DesktopHotKeys::keys()) labels << DesktopHotKeys::label(key.id);
    EXPECT_EQ(labels, (QStringList{"⌃⌥1", "⌃⌥2", "⌃⌥3", "⌃⌥4", "⌃⌥0"}));
    // No X11 display here: the handler cannot be installed, nothing is registered.
    EXPECT_EQ(keys.registerKeys(), (QStringList{"⌃⌥1–4", "⌃⌥0"}));
    // registerKeys returns the labels that failed, with the four capture keys drawn together into
    // one. The count of successful registrations stays at zero.
    EXPECT_EQ(keys.registrationCount(), 0u);
}
