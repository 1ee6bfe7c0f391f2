#pragma once
// A pool of 32-bit BGRA frame buffers of one size. A buffer goes back to the pool when the
// last reference to it is dropped, so a steady stream of frames allocates nothing after the
// first few.

#include <QImage>

#include <memory>

namespace pemblo {

class PixelBufferPool {
public:
    // At most `maximumCount` buffers exist at one time.
    PixelBufferPool(int width, int height, int maximumCount = 6);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // A buffer (QImage::Format_RGB32, contents undefined), or nullptr when every buffer is in
    // use or memory runs out. Any thread.
    std::shared_ptr<QImage> makeBuffer();
    // Buffers made so far (in use or idle).
    int allocatedCount() const;

private:
    struct State;
    int width_;
    int height_;
    std::shared_ptr<State> state_;
};

}  // namespace pemblo
