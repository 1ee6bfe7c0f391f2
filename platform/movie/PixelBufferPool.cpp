/*
 * Hands out reusable images of one size as shared pointers whose deleter puts them back on an idle
 * list, guarded by a mutex in shared state that the deleters reference only weakly.
 */
#include "platform/movie/PixelBufferPool.h"

#include <mutex>
#include <vector>

namespace pemblo {

struct PixelBufferPool::State {
    std::mutex mutex;
    std::vector<std::unique_ptr<QImage>> idle;
    int allocated = 0;
    int maximum = 0;
};

PixelBufferPool::PixelBufferPool(int width, int height, int maximumCount)
    : width_(width), height_(height), state_(std::make_shared<State>()) {
    state_->maximum = maximumCount;
}

PixelBufferPool::~PixelBufferPool() = default;

std::shared_ptr<QImage> PixelBufferPool::makeBuffer() {
    std::unique_ptr<QImage> image;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->idle.empty()) {
            image = std::move(state_->idle.back());
            state_->idle.pop_back();
        } else if (state_->allocated < state_->maximum) {
            // The slot is claimed under the lock, before the image is made outside it, so threads
            // asking together cannot pass the maximum; a null image gives the slot back.
            ++state_->allocated;
        } else {
            return nullptr;
        }
    }
    if (!image) {
        image = std::make_unique<QImage>(width_, height_, QImage::Format_RGB32);
        if (image->isNull()) {
            std::lock_guard lock(state_->mutex);
            --state_->allocated;
            return nullptr;
        }
    }
    // The deleter returns the buffer to the pool while the pool exists.
    std::weak_ptr<State> weak = state_;
    QImage* raw = image.release();
    return std::shared_ptr<QImage>(raw, [weak](QImage* buffer) {
        // Takes ownership first, so a buffer that outlives the pool is freed on return.
        std::unique_ptr<QImage> owned(buffer);
        if (auto state = weak.lock()) {
            // Destroyed before state, so the mutex is unlocked before its last owner can go.
            std::lock_guard lock(state->mutex);
            state->idle.push_back(std::move(owned));
        }
    });
}

int PixelBufferPool::allocatedCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->allocated;
}

}  // namespace pemblo
