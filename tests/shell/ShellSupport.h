#pragma once
// Shared by the shell's tests: a Studio that records the capture commands it receives, and
// helpers that wait while the event loop runs.

#include "main/shell/Studio.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace pemblo::test {

class RecordingStudio : public Studio {
public:
    // "begin:<mode raw position>", "stop", "revealOutputs", in call order.
    QStringList calls;

    void begin(CaptureMode mode) override { calls << QStringLiteral("begin:%1").arg(int(mode.value())); }
    void stop() override { calls << QStringLiteral("stop"); }
    void revealOutputs() override { calls << QStringLiteral("revealOutputs"); }
};

// Catches what the application asks the desktop to open (install with
// QDesktopServices::setUrlHandler(scheme, &catcher, "open")).
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// A window that takes the edit commands itself (as a canvas would): records "undo", "copy"
// and "selectAll" when they reach it.
class EditTarget : public QWidget {
    Q_OBJECT
public:
    QStringList calls;
public Q_SLOTS:
    void undo() { calls << QStringLiteral("undo"); }
    void copy() { calls << QStringLiteral("copy"); }
    void selectAll() { calls << QStringLiteral("selectAll"); }
};

// A window of another program full of noise (new noise every frame when `changing`): a picture
// or a movie of it is as large as its format lets it be.
class NoiseWindow : public QWidget {
public:
    explicit NoiseWindow(const QRect& at, bool changing = true);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer timer_;
    quint32 seed_ = 1;
};

// Pixels of the root window as any other client reads them (null when the read fails).
QImage rootPixels(const QRect& r);

// True when no client holds the keyboard (a grab of our own succeeds and is let go at once).
bool keyboardFree();
// What a window manager shows as the title of window `id` (its _NET_WM_NAME), and its client
// area on the root.
QString windowTitle(const QString& id);
QRect clientRect(const QString& id);
// Asks a window to close, as the window manager's close button does.
void closeAsTheWindowManagerDoes(const QString& window);

// Runs the event loop until `done` holds or `ms` pass; returns whether it holds.
bool waitUntil(const std::function<bool()>& done, int ms = 5000);

struct Result {
    int exitCode = -1;
    QByteArray out;
};

// Runs a program to its end while our own event loop keeps serving (the clipboard, our
// windows).
Result run(const QString& program, const QStringList& args, int ms = 10000);
Result xdotool(const QStringList& args);
QString firstLine(const QByteArray& bytes);

// A program that runs for the length of a test and is ended with it.
struct Program {
    QProcess process;
    Program(const QString& program, const QStringList& args) { process.start(program, args); }
    ~Program();
    bool started() { return process.waitForStarted(); }
};

// The pemblo executable of this build, started with a runtime folder of its own (so no
// Pemblo of the user's session takes over) and ended with the test. Use it inside a TempHome.
class RunningApp {
public:
    RunningApp();
    ~RunningApp();
    // The home window once it is shown; empty when it did not come up.
    QString waitForHome(int ms = 10000);
    QString pid() const { return QString::number(program_->process.processId()); }
    bool running() const { return program_->process.state() == QProcess::Running; }
    // The exit code once it ended by itself; -1 while running or after a crash.
    int exitCode() const {
        return !running() && program_->process.exitStatus() == QProcess::NormalExit ? program_->process.exitCode() : -1;
    }
    static QString binary();
    // The application's visible windows of exactly this size (the overlays are a screen each).
    int visibleWindows(int width, int height) const;

private:
    QTemporaryDir runtime_;
    QByteArray savedRuntime_;
    std::optional<Program> program_;
};

// Answers the next modal message box with its first button and reports its texts
// (text, informative text, button titles) through `seen`.
void answerNextMessageBox(QStringList& seen);

}  // namespace pemblo::test
