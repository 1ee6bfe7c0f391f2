#pragma once
// Helpers of the tests that run inside the X server of scripts/test: real client windows,
// synthetic input through xdotool, and checks from a second X client.

#include <QProcess>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace pemblo::test {

bool dualLayout();

// Runs xdotool with the arguments and waits for it; false when it fails.
bool xdotool(const QStringList& args);
// Lets the application handle what the server sent (input, exposures).
void settle(int ms = 60);

// A client program showing one window (xterm or xclock), stopped and waited for at the end.
class ClientWindow {
public:
    // `geometry` as the X toolkits take it, for example "200x150+300+200".
    ClientWindow(const QString& program, const QString& geometry, const QStringList& extra = {});
    ~ClientWindow();
    bool ok() const { return window_ != 0; }
    std::uint32_t window() const { return window_; }
    qint64 pid() const { return process_.processId(); }
    // The window manager's frame around the window in root coordinates (the root child holding
    // it), read from the window tree.
    QRectF frame() const;

private:
    QProcess process_;
    QString title_;
    std::uint32_t window_ = 0;
};

// True when another client could take the keyboard right now (and gives it back at once).
bool keyboardFree();

// The colour of one root pixel as another client reads it.
std::uint32_t rootPixel(int x, int y);

}  // namespace pemblo::test
