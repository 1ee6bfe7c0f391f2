#pragma once
// Puts pixels of a widget straight into its place on its window, past Qt's backing store. For
// small areas that change many times a second: Qt waits for the server's answer before each
// new paint into its shared-memory backing store and runs its whole repaint of the window,
// both costing far more than such a frame itself.
//
// The widget must paint the same pixels itself whenever Qt paints it, and have Qt paint it
// again when its window is exposed: Qt then shows what its backing store holds, which these
// pixels never reach.
//
// Where the server offers MIT-SHM, the pixels go through a ring of shared memory that the
// server reads from, instead of through the connection's socket: a frame then costs a few
// short requests. Now and then a request the server answers follows the frames; the ring is
// written over only where an answer says the server has read it. Without MIT-SHM (or when the
// server cannot attach the memory, as a server on another machine) they go in the requests.

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class QWidget;
typedef struct xcb_connection_t xcb_connection_t;

namespace pemblo {

class WindowPixels {
public:
    WindowPixels() = default;
    ~WindowPixels();
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    // `picture` holds the whole widget, opaque (Format_RGB32 or Format_ARGB32_Premultiplied,
    // its size at its device pixel ratio);
    // `parts` are the rectangles to put there, in the widget's coordinates, one request or more
    // each. Only what is visible of the widget is put. False when it cannot be done (not Qt's
    // xcb platform, a window that is not a 24-bit one, a ratio that is no whole number, the
    // window not shown): the caller then repaints the ordinary way.
    bool put(QWidget& widget, const QImage& picture, const std::vector<QRect>& parts);
    // Lets go of the shared memory (taken again by the next put).
    void release();
    // Whether the last put went through shared memory.
    bool sharesMemory() const { return segment_ != 0; }

    // Off, every put sends its pixels in the requests, as without MIT-SHM (for tests).
    static void allowSharedMemory(bool allowed);

private:
    struct Fence {
        std::uint64_t written = 0;  // what had been written into the ring when it was asked
        unsigned int sequence = 0;
    };
    bool attach(xcb_connection_t* c, std::size_t bytes);
    // Waits until the server has read the ring up to `written` (only when it lags far behind).
    void readUpTo(std::uint64_t written);
    void collectAnswers(bool wait);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t segment_ = 0;
    std::uint8_t* memory_ = nullptr;
    std::size_t capacity_ = 0;
    std::uint64_t written_ = 0;  // bytes written into the ring since it was made, all rounds
    std::uint64_t read_ = 0;     // of which the server has surely read this much
    std::deque<Fence> fences_;
};

}  // namespace pemblo
