/*
 * Tests the desktop side of the application against a live X server: global hot keys, clipboard,
 * tray icon and menu, and the single running instance. Some tests build the studio inside the test
 * process and read its state directly; the others start the real executable and judge it by its
 * windows and exit codes. Input comes from xdotool, and rivals are real too: a second X connection
 * that grabs keys, an xterm that takes the focus, a tray program. Results arrive asynchronously,
 * so most checks poll through waitUntil, which also lets in-process objects handle their events.
 * Tests share one display, so lock keys, environment and click timing must be put back or spaced
 * out.
 */
#include "main/capture/SelectionController.h"
#include "main/library/OutputLibrary.h"
#include "main/shell/DesktopHotKeys.h"
#include "platform/windows/KeyboardGrab.h"
#include "tests/QtPrinters.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace pemblo;
using pemblo::test::closeAsTheWindowManagerDoes;
using pemblo::test::firstLine;
using pemblo::test::Program;
using pemblo::test::RecordingStudio;
using pemblo::test::Result;
using pemblo::test::run;
using pemblo::test::RunningApp;
using pemblo::test::TempHome;
using pemblo::test::waitUntil;
using pemblo::test::xdotool;

namespace {

// A second X client, as another application would hold keys.
class OtherClient {
public:
    // A connection of its own is essential: the X server refuses a key grab only when a different
    // client holds the same combination, so grabs made over Qt's connection would not conflict
    // with ours.
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        symbols_ = xcb_key_symbols_alloc(c_);
    }
    ~OtherClient() {
        // The symbol table refers to the connection and goes first. Disconnecting then drops the
        // grabs this client still holds.
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(c_);
    }
    // Grabs Ctrl+Alt+<digit> with the given extra modifiers; true when granted.
    bool grab(char digit, std::uint16_t extra = 0) {
        // For digits the keysym equals the ASCII code, so '3' can be passed on as 0x33.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, static_cast<xcb_keysym_t>(digit));
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        // A grab matches its modifiers exactly: Ctrl+Alt+1 with Num Lock lit is another
        // combination than without it. `extra` selects such a variant.
        const auto mods = static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | extra);
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_grab_key_checked(c_, 0, root_, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_key_symbols_t* symbols_ = nullptr;
};

bool lockOn(const char* which) {
    const QString state = QString::fromUtf8(run(QStringLiteral("xset"), {QStringLiteral("q")}).out);
    // Looks only at the 20 characters from the label on, so that the state of a lamp printed later
    // on the same line is not taken for this one. A missing label counts as off.
    const int at = state.indexOf(QString::fromLatin1(which));
    return at >= 0 && state.mid(at, 20).contains(QStringLiteral("on"));
}

// A window of another program, made active.
class OtherWindow {
public:
    OtherWindow() {
        if (!xterm_.started()) return;
        // Activated once the window manager shows it: before, the request is ignored.
        const Result found =
            xdotool({"search", "--sync", "--onlyvisible", "--limit", "1", "--name", "^pemblo-other-window$"});
        id = firstLine(found.out);
        if (!id.isEmpty()) xdotool({"windowactivate", "--sync", id});
    }
    // Waits until it is the active window.
    bool isActive() {
        // Asks again until the window manager reports this window, as activation takes effect
        // later than the request. An id left empty, because xterm did not start or show, fails at
        // once.
        return !id.isEmpty() && waitUntil([&] { return firstLine(xdotool({"getactivewindow"}).out) == id; }, 5000);
    }
    QString id;

private:
    Program xterm_{QStringLiteral("xterm"), {"-geometry", "40x8+300+300", "-title", "pemblo-other-window"}};
};

// The system tray of the test desktop.
struct Tray {
    Program trayer{QStringLiteral("trayer"),
                   {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32", "--SetDockType",
                    "true", "--expand", "true"}};
    bool started() {
        // A running process is not enough: Qt must also see that the program has taken over the
        // tray role on this display.
        return trayer.started() && waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000);
    }
};

// The tray icon's window of a process: its one small visible window, leaving out `except`
// (icon windows of an earlier tray that may linger a little).
QString trayIconOf(const QString& pid, const QStringList& except = {}) {
    for (const QString& id :
         QString::fromUtf8(xdotool({"search", "--onlyvisible", "--pid", pid}).out).split('\n', Qt::SkipEmptyParts)) {
        if (except.contains(id)) continue;
        const QString shell = QString::fromUtf8(xdotool({"getwindowgeometry", "--shell", id}).out);
        // Both sides must have one or two digits: a 32 x 32 icon matches, a 300 x 200 window does
        // not, nor does a long strip only 20 pixels high.
        if (shell.contains(QRegularExpression("WIDTH=\\d\\d?\\n")) &&
            shell.contains(QRegularExpression("HEIGHT=\\d\\d?\\n")))
            return id;
    }
    return {};
}

// Clicks our tray icon. Two presses of one button on one spot within the double-click interval
// are a double click, also when they come from two tests: the click comes that long after the
// one before it.
void clickTrayIcon(const QString& icon, const char* button) {
    // Static, so that the time of the last click carries over from one test to the next. It is
    // invalid before the first click, which therefore does not wait.
    static QElapsedTimer last;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // With an interval of 400 ms the click is held back until more than 450 ms have passed; the
    // wait itself gives up after 500.
    if (last.isValid()) waitUntil([&] { return last.elapsed() > interval + 50; }, interval + 100);
    xdotool({"mousemove", "--window", icon, "5", "5", "click", button});
    last.start();
}

}  // namespace

TEST(HotKeysX11, PressesReachTheActionWhateverTheLockKeysWhileAnotherWindowIsActive) {
    TempHome home;
    OtherWindow other;
    ASSERT_TRUE(other.isActive());

    RecordingStudio studio;
    DesktopHotKeys keys(studio.hotKeyAction());
    EXPECT_EQ(keys.registerKeys(), QStringList());
    // Five keys, each counted once: the digits 1 to 4 and 0. The lock key variants do not add to
    // the count.
    EXPECT_EQ(keys.registrationCount(), 5u);

    struct Row {
        QStringList locks;
        const char* key;
        const char* call;
    };
    const Row rows[] = {
        {{"Num_Lock"}, "ctrl+alt+1", "begin:0"},  {{}, "ctrl+alt+2", "begin:1"},
        {{"Caps_Lock"}, "ctrl+alt+3", "begin:2"}, {{"Num_Lock", "Caps_Lock"}, "ctrl+alt+4", "begin:3"},
        {{"Num_Lock"}, "ctrl+alt+0", "stop"},
    };
    for (const Row& r : rows) {
        // Each lock key toggles, so a row presses its keys once to light the lamps and once more
        // at the end to put them out. The checks that follow look at both lamps, and so also catch
        // a state left over from the row before.
        for (const QString& lock : r.locks) xdotool({"key", lock});
        EXPECT_EQ(lockOn("Num Lock"), r.locks.contains("Num_Lock")) << r.key;
        EXPECT_EQ(lockOn("Caps Lock"), r.locks.contains("Caps_Lock")) << r.key;
        studio.calls.clear();
        xdotool({"key", r.key});
        EXPECT_TRUE(waitUntil([&] { return !studio.calls.isEmpty(); }, 3000)) << r.key;
        // Comparing the whole list also shows a press reported twice by then. The digit is one
        // above the mode's raw value: Ctrl+Alt+3 gives "begin:2".
        EXPECT_EQ(studio.calls, QStringList{QString::fromLatin1(r.call)}) << r.key;
        for (const QString& lock : r.locks) xdotool({"key", lock});
    }
    // The hot keys must not have moved the focus, or the rows would not have tested presses made
    // in another program.
    EXPECT_TRUE(other.isActive());
}

TEST(HotKeysX11, StopKeyArrivesWhileOurWindowHoldsTheKeyboard) {
    TempHome home;
    RecordingStudio studio;
    DesktopHotKeys keys(studio.hotKeyAction());
    ASSERT_EQ(keys.registerKeys(), QStringList());

    // An overlay-like window of ours that takes the whole keyboard.
    QWidget overlay(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    overlay.setGeometry(100, 100, 300, 200);
    overlay.show();
    // The server refuses a keyboard grab on a window that is not viewable yet, so the grab waits
    // until the overlay is exposed.
    ASSERT_TRUE(waitUntil([&] { return overlay.windowHandle() && overlay.windowHandle()->isExposed(); }));
    KeyboardGrab grab;
    grab.grab(overlay.windowHandle());
    ASSERT_TRUE(waitUntil([&] { return grab.active(); }));

    // The empty name stands for the round without a lock key; the second round repeats the presses
    // with Num Lock lit.
    for (const char* lock : {"", "Num_Lock"}) {
        if (*lock) xdotool({"key", lock});
        studio.calls.clear();
        xdotool({"key", "ctrl+alt+0"});
        EXPECT_TRUE(waitUntil([&] { return studio.calls == QStringList{"stop"}; }, 3000)) << lock;
        xdotool({"key", "ctrl+alt+1"});
        // The list is not cleared between the two presses, so this checks the order as well, and
        // that stop was recorded only once.
        EXPECT_TRUE(waitUntil([&] { return studio.calls == QStringList({"stop", "begin:0"}); }, 3000)) << lock;
        if (*lock) xdotool({"key", lock});
    }
    // Other keys still reach the window.
    studio.calls.clear();
    xdotool({"key", "ctrl+alt+5", "Escape"});
    // The condition never holds, so this simply runs the event loop for 200 ms. A press delivered
    // by mistake gets the time to show up before the list is checked for being empty.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(studio.calls.isEmpty());
    grab.release();
}

TEST(HotKeysX11, KeysHeldByAnotherClientAreReportedAndReleasedKeysAreFreeAgain) {
    struct Row {
        const char* held;
        const char* warning;
        const char* working;  // a key that still reaches us
        const char* call;
    };
    // Each character of `held` is one key taken by the other client. For "20" both 2 and 0 are
    // taken, the warning names both, and 5 - 2 = 3 registrations remain.
    const Row rows[] = {
        {"3", "快捷键未注册（⌃⌥3），请检查按键冲突，或用菜单栏入口。", "ctrl+alt+4", "begin:3"},
        {"20", "快捷键未注册（⌃⌥2、⌃⌥0），请检查按键冲突，或用菜单栏入口。", "ctrl+alt+1", "begin:0"},
    };
    for (const Row& r : rows) {
        TempHome home;
        OtherClient client;
        for (const char* digit = r.held; *digit; ++digit) ASSERT_TRUE(client.grab(*digit)) << r.held;
        {
            // This inner scope ends the studio while `client` lives on, so that the same client
            // can then try for the keys just released.
            RecordingStudio studio;
            studio.applicationDidFinishLaunching();
            ASSERT_TRUE(studio.shortcutWarning()) << r.held;
            EXPECT_EQ(*studio.shortcutWarning(), QString::fromUtf8(r.warning));
            ASSERT_TRUE(studio.keys());
            EXPECT_EQ(studio.keys()->registrationCount(), 5u - std::strlen(r.held));
            xdotool({"key", r.working});
            EXPECT_TRUE(waitUntil([&] { return studio.calls == QStringList{r.call}; }, 3000)) << r.held;
            // Ours: another client cannot take them.
            EXPECT_FALSE(client.grab('1'));
        }
        // Released with the application object: every lock variant is free again.
        for (int locks : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
            EXPECT_TRUE(client.grab('1', static_cast<std::uint16_t>(locks))) << locks;
    }
}

TEST(ClipboardX11, CopiedImageIsReadBackAsPng) {
    // The factors keep the colours in range, 32 * 7 = 224 and 20 * 11 = 220, and give each pixel a
    // colour of its own, so a shifted, flipped or cropped copy cannot compare equal.
    QImage image(33, 21, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, QColor(x * 7, y * 11, 200, 255));
    ASSERT_TRUE(OutputLibrary::copy(image));
    // The owner of an X11 clipboard hands out the data itself, so this process must answer while
    // xclip waits. run keeps the events flowing; a blocking wait here would leave xclip without a
    // reply.
    const Result targets = run(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.out.contains("image/png")) << targets.out.toStdString();
    const Result png = run(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"});
    ASSERT_EQ(png.exitCode, 0);
    EXPECT_TRUE(png.out.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(png.out, "png").convertToFormat(QImage::Format_RGBA8888), image);
}

TEST(TrayX11, ModeItemOpensTheOverlayAndStopCancelsIt) {
    TempHome home;
    Tray tray;
    ASSERT_TRUE(tray.started());
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QStringList stale;
    // Gathers the icon windows still around from earlier tests, one at a time, until no further
    // one is found. It has to happen before the studio shows its own icon, which would otherwise
    // be listed as stale.
    for (QString old; !(old = trayIconOf(pid, stale)).isEmpty();) stale << old;
    Studio studio;
    studio.applicationDidFinishLaunching();
    QMenu* menu = studio.trayMenu();
    QString icon;
    ASSERT_TRUE(
        waitUntil([&] { return studio.tray()->isVisible() && !(icon = trayIconOf(pid, stale)).isEmpty(); }, 5000));
    clickTrayIcon(icon, "1");
    ASSERT_TRUE(waitUntil(
        [&] {
            // Visible alone is Qt's view; exposed means the menu is really on the screen, where
            // the pointer can hit it at the position computed next.
            return menu->isVisible() && !menu->actions().isEmpty() && menu->windowHandle() &&
                   menu->windowHandle()->isExposed();
        },
        5000));
    const QPoint item = menu->mapToGlobal(menu->actionGeometry(menu->actions().front()).center());
    // Pointed at first, as a hand does: the item lights up, then the click.
    xdotool({"mousemove", QString::number(item.x() - 10), QString::number(item.y())});
    xdotool({"mousemove", QString::number(item.x()), QString::number(item.y())});
    ASSERT_TRUE(waitUntil([&] { return menu->activeAction() == menu->actions().front(); }, 3000));
    xdotool({"click", "1"});
    ASSERT_TRUE(waitUntil([&] { return studio.selection() != nullptr; }, 5000));
    EXPECT_TRUE(studio.busy());
    EXPECT_FALSE(studio.home()->isVisible());
    // The selection exists before it has the keyboard. Waiting for the grab makes the stop below
    // act on an overlay that is fully up.
    ASSERT_TRUE(waitUntil([&] { return studio.selection()->keyboardGrabbed(); }, 3000));
    studio.menuStop();  // "结束采集"
    // Checked without running the event loop: the stop has to take the selection down before it
    // returns.
    EXPECT_EQ(studio.selection(), nullptr);
    EXPECT_FALSE(studio.busy());
}

TEST(TrayX11, MenuIsRebuiltFromTheStateOnEveryOpening) {
    TempHome home;
    Tray tray;
    ASSERT_TRUE(tray.started());

    RecordingStudio studio;
    studio.applicationDidFinishLaunching();
    // The icon's window, embedded in the tray: our one small visible window.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // Filled in by the condition itself, which keeps asking until the tray has embedded the icon.
    // The id then serves both openings.
    QString icon;
    ASSERT_TRUE(waitUntil([&] { return studio.tray()->isVisible() && !(icon = trayIconOf(pid)).isEmpty(); }, 5000));
    QMenu* menu = studio.trayMenu();

    auto openWith = [&](const char* button) {
        clickTrayIcon(icon, button);
        return waitUntil([&] { return menu->isVisible(); }, 5000);
    };
    ASSERT_TRUE(openWith("3"));
    // Fatal on purpose: the lines below index into the list. They fetch the actions anew after
    // each opening, since pointers kept from an earlier one may be gone after a rebuild.
    ASSERT_EQ(menu->actions().size(), 14);
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    // Entry 4 is off while nothing runs; entry 0 is on now and must be off in the busy state set
    // below.
    EXPECT_FALSE(menu->actions()[4]->isEnabled());
    menu->close();
    // The menu must be seen closed first, or the next openWith would be satisfied by this opening
    // and read the old entries.
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));

    // A click opens it too, built from the state of that moment.
    studio.setBusy(true);
    studio.setSystemAudio(true);
    ASSERT_TRUE(openWith("1"));
    ASSERT_EQ(menu->actions().size(), 14);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    // Shows that the setting changed between the two openings, not the one from the start, decides
    // the check mark.
    EXPECT_TRUE(menu->actions()[6]->isChecked());
    menu->close();
    waitUntil([&] { return !menu->isVisible(); });
}

TEST(ApplicationX11, SecondStartRaisesTheRunningHomeWindowAndExits) {
    TempHome home;
    RunningApp first;
    const QString pid = first.pid();
    // A minimized window is not found by --onlyvisible, so the same search serves to see it vanish
    // and to see it come back.
    auto visibleHome = [&] {
        return firstLine(xdotool({"search", "--onlyvisible", "--pid", pid, "--name", "^Pemblo$"}).out);
    };
    const QString window = first.waitForHome();
    ASSERT_FALSE(window.isEmpty());

    // Hidden from view and another window in front.
    xdotool({"windowminimize", "--sync", window});
    ASSERT_TRUE(waitUntil([&] { return visibleHome().isEmpty(); }, 5000));
    OtherWindow other;
    ASSERT_TRUE(other.isActive());

    QProcess second;
    // Inherits the runtime folder that `first` put into the environment of this process, which is
    // how the two can find each other.
    second.start(RunningApp::binary(), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // The very same window id has to return: a new home window, or one belonging to the second
    // process, would not pass.
    EXPECT_TRUE(waitUntil([&] { return visibleHome() == window; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return firstLine(xdotool({"getactivewindow"}).out) == window; }, 5000));
    EXPECT_TRUE(first.running());
}

TEST(ApplicationX11, CtrlQInTheOpenTrayMenuQuitsWhileTheHomeWindowIsClosed) {
    TempHome home;
    Tray tray;
    ASSERT_TRUE(tray.started());
    RunningApp app;
    const QString pid = app.pid();
    const QString window = app.waitForHome();
    ASSERT_FALSE(window.isEmpty());
    // Lists windows of every size and name, as the test follows the home window, the icon and the
    // menu in turn.
    auto visibleWindows = [&] {
        return QString::fromUtf8(xdotool({"search", "--onlyvisible", "--pid", pid}).out)
            .split('\n', Qt::SkipEmptyParts);
    };
    closeAsTheWindowManagerDoes(window);
    ASSERT_TRUE(waitUntil([&] { return !visibleWindows().contains(window); }, 5000));
    EXPECT_TRUE(app.running()) << "closing the home window keeps it running";

    QString icon;
    ASSERT_TRUE(waitUntil([&] { return !(icon = trayIconOf(pid)).isEmpty(); }, 5000));
    xdotool({"mousemove", "--window", icon, "5", "5", "click", "1"});
    // With the home window closed the icon is the one window left, so a second one is the menu.
    // Ctrl+Q is sent only then, since the key goes to whoever has the keyboard.
    ASSERT_TRUE(waitUntil([&] { return visibleWindows().size() >= 2; }, 5000)) << "the menu opens beside the icon";
    xdotool({"key", "ctrl+q"});
    EXPECT_TRUE(waitUntil([&] { return !app.running(); }, 5000));
    // Tells a regular quit from a crash, for which exitCode gives -1.
    EXPECT_EQ(app.exitCode(), 0);
}

TEST(ApplicationX11, ARuntimeFolderSquattedByAnotherUserStillLeavesOneInstance) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
    TempHome home;
    QTemporaryDir tmp;
    // No runtime folder from the session, and our own name in the temporary folder taken.
    const QString squatted = tmp.filePath(QStringLiteral("pemblo-%1").arg(::geteuid()));
    // The folder carries the name for the current user, pemblo-0 for root, but is handed to user
    // 4321. TMPDIR is pointed at its parent below, so the application meets a folder it does not
    // own.
    ASSERT_TRUE(QDir().mkpath(squatted));
    ASSERT_EQ(::chown(QFile::encodeName(squatted).constData(), 4321, 4321), 0);
    // Puts the variables back even when a fatal assertion leaves the test early. It is declared
    // before `first`, so that program has ended by the time the environment changes again.
    struct Restore {
        std::vector<std::pair<const char*, QByteArray>> saved;
        ~Restore() {
            for (const auto& [name, value] : saved) {
                // A null value marks a variable that was not set at all; it is removed again
                // instead of being left behind as empty.
                if (value.isNull())
                    qunsetenv(name);
                else
                    qputenv(name, value);
            }
        }
    } restore;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"})
        restore.saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());

    // Started as a plain Program, because RunningApp would set a runtime folder and so take away
    // the very condition under test.
    Program first(RunningApp::binary(), {});
    ASSERT_TRUE(first.started());
    const QString pid = QString::number(first.process.processId());
    ASSERT_TRUE(waitUntil(
        [&] {
            return !firstLine(xdotool({"search", "--onlyvisible", "--pid", pid, "--name", "^Pemblo$"}).out).isEmpty();
        },
        10000));
    QProcess second;
    second.start(RunningApp::binary(), {});
    ASSERT_TRUE(second.waitForFinished(10000)) << "the second start stays";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << "it handed over";
    EXPECT_EQ(first.process.state(), QProcess::Running);
    // Shows where the two starts met: under the cache folder set above, not in the folder of the
    // other user.
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/.cache/pemblo/pemblo.socket")));
}

TEST(ApplicationX11, FiveSimultaneousStartsLeaveExactlyOneInstance) {
    TempHome home;
    QTemporaryDir runtime;
    // Open to the owner alone, as a session's runtime folder is.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // Declared ahead of `starts`, so the programs are ended before the variable returns to its old
    // value.
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("XDG_RUNTIME_DIR", value); }
    } restore{saved};

    std::vector<std::unique_ptr<Program>> starts;
    starts.reserve(5);
    // Nothing waits between the starts, so the five race for the same folder. Each Program sits
    // behind a pointer because the QProcess in it can be neither copied nor moved.
    for (int i = 0; i < 5; ++i) starts.push_back(std::make_unique<Program>(RunningApp::binary(), QStringList()));
    auto running = [&] {
        // A process still being launched counts as running. The number therefore begins at 5 and
        // reaches 1 only when four have ended, not while some are yet to come up.
        return std::count_if(starts.begin(), starts.end(),
                             [](const auto& p) { return p->process.state() != QProcess::NotRunning; });
    };
    ASSERT_TRUE(waitUntil([&] { return running() == 1; }, 15000)) << running() << " still running";
    for (const auto& p : starts) {
        // Passes over the survivor, which has no exit status yet. The other four must have ended
        // by themselves with 0, not crashed or given up with an error.
        if (p->process.state() != QProcess::NotRunning) continue;
        EXPECT_EQ(p->process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->process.exitCode(), 0) << "the later starts handed over";
    }
    // The one left shows its home window, and it stays the only one.
    const auto& survivor = *std::find_if(starts.begin(), starts.end(),
                                         [](const auto& p) { return p->process.state() != QProcess::NotRunning; });
    const QString pid = QString::number(survivor->process.processId());
    EXPECT_TRUE(waitUntil(
        [&] {
            return !firstLine(xdotool({"search", "--onlyvisible", "--pid", pid, "--name", "^Pemblo$"}).out).isEmpty();
        },
        10000));
    QThread::msleep(300);
    EXPECT_EQ(running(), 1);
}
