#pragma once
// Whether a compositing manager runs on an X screen (the owner of the _NET_WM_CM_S<n>
// selection). Without one, the translucent pixels of a window come out black, so every
// translucent window of the application asks here and paints opaque (or shaped) otherwise.

#include <QObject>

#include <optional>

class QScreen;

namespace pemblo {

class Compositor : public QObject {
    Q_OBJECT
public:
    // One round trip to the X server, or none once the watcher follows the selection; false
    // without an X display. `screen` picks the X screen (all monitors of one X screen share its
    // compositing manager); null: the application's.
    static bool running(QScreen* screen = nullptr);

    // Tests: force the answer; std::nullopt asks the X server again.
    static void overrideRunning(std::optional<bool> value);

    // Emits changed() when a compositing manager starts or stops on the application's X
    // screen. Main thread; created on first use.
    static Compositor& watcher();

signals:
    void changed(bool running);

private:
    Compositor();
};

}  // namespace pemblo
