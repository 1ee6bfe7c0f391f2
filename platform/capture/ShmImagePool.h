#pragma once
// Pictures composed by the X server straight into shared memory and handed out as QImages
// without a copy. Each buffer is a shared-memory segment with a 32-bit ARGB pixmap over it;
// an image handed out keeps its buffer until the image and all its copies are gone, then the
// buffer goes back to the pool (or is let go, when the pool has been closed meanwhile).

#include <QImage>
#include <QSize>

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pemblo {

class ShmImagePool {
public:
    struct Buffer {
        std::uint32_t segment = 0;
        std::uint8_t* data = nullptr;
        QSize size;
        xcb_pixmap_t pixmap = 0;
        xcb_render_picture_t picture = 0;
        bool busy = false;
    };

    // `format` is the 32-bit ARGB picture format of the connection.
    ShmImagePool(xcb_connection_t* connection, xcb_window_t root, xcb_render_pictformat_t format);
    // Frees the server's side; buffers still held by images are let go when those go.
    ~ShmImagePool();
    ShmImagePool(const ShmImagePool&) = delete;
    ShmImagePool& operator=(const ShmImagePool&) = delete;

    // A free buffer of `size`, made when none is free; null when no more can be made.
    Buffer* acquire(QSize size);
    // Whether acquire(size) would find or make a buffer.
    bool hasRoom(QSize size) const;
    // Back to the pool without handing it out.
    void release(Buffer* buffer);
    // Lets go of every buffer no image holds (their shared memory on both sides).
    void trim();
    // An image over the buffer's pixels (Format_RGB32: the server writes opaque pixels).
    QImage hand(Buffer* buffer);

    // Buffers in use or kept at most.
    static constexpr std::size_t maxBuffers = 8;

private:
    struct Shared {
        std::mutex mutex;
        bool open = true;
    };
    struct Ticket {
        std::shared_ptr<Shared> shared;
        Buffer* buffer;
    };
    static void returned(void* ticket);
    void destroy(Buffer* buffer, bool detachMemory);

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_render_pictformat_t format_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<Buffer*> buffers_;  // guarded by shared_->mutex
};

}  // namespace pemblo
