#pragma once
// An active grab of the whole keyboard for one of the application's windows, so that keys reach
// it even when the window manager never gives it the focus (override-redirect overlays). The
// grab is retried for a short while when another client holds the keyboard, and released by
// `release()` or the destructor: a grab that outlives its overlay would lock the desktop.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace pemblo {

class KeyboardGrab : public QObject {
    Q_OBJECT
public:
    explicit KeyboardGrab(QObject* parent = nullptr);
    ~KeyboardGrab() override;

    // Grabs the keyboard for `window` (which must be shown); without an X display, nothing.
    void grab(QWindow* window);
    void release();
    bool active() const { return active_; }

private:
    bool attempt();

    QPointer<QWindow> window_;
    QTimer retry_;
    int attemptsLeft_ = 0;
    bool active_ = false;
};

}  // namespace pemblo
