#pragma once
// The memory a top-level window paints into, made ready before its first paint. A large
// window's first paint into fresh memory mostly waits for the system to supply it page by
// page (about 10 ms for a 1920x1080 window); supplying it on a worker thread while the window
// is being shown leaves the paint its own work. What is painted is not touched.

class QWidget;

namespace pemblo {

class BackingStoreMemory {
public:
    BackingStoreMemory() = delete;

    // Sizes the backing store of `window` (a top-level widget with its native window) to the
    // window and has its memory supplied in the background. Safe to paint meanwhile.
    static void prepare(QWidget& window);
};

}  // namespace pemblo
