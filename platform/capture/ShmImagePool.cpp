/*
 * Lends out buffers that the X server and this process both map. A caller takes one with
 * acquire(), has the server draw into its picture, then either hands it out as an image or gives
 * it back with release(). An image carries a ticket whose callback returns the buffer when the
 * last copy goes. The mutex and the open flag live in a block shared with the tickets, so an image
 * may outlive the pool.
 */
#include "platform/capture/ShmImagePool.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

namespace pemblo {

ShmImagePool::ShmImagePool(xcb_connection_t* connection, xcb_window_t root, xcb_render_pictformat_t format)
    : c_(connection), root_(root), format_(format) {}

ShmImagePool::~ShmImagePool() {
    std::lock_guard lock(shared_->mutex);
    // From here on a returning image frees its buffer itself instead of marking it idle in a pool
    // that no longer exists.
    shared_->open = false;
    const bool alive = xcb_connection_has_error(c_) == 0;
    for (Buffer* b : buffers_) {
        if (alive) {
            xcb_render_free_picture(c_, b->picture);
            xcb_free_pixmap(c_, b->pixmap);
            xcb_shm_detach(c_, b->segment);
        }
        // A buffer still shown by an image is let go by the image.
        if (!b->busy) destroy(b, true);
    }
    buffers_.clear();
    if (alive) xcb_flush(c_);
}

// Ends only this process's mapping and the bookkeeping; the server's picture, pixmap and
// attachment are freed separately by the callers.
void ShmImagePool::destroy(Buffer* buffer, bool detachMemory) {
    if (detachMemory && buffer->data) shmdt(buffer->data);
    delete buffer;
}

bool ShmImagePool::hasRoom(QSize size) const {
    if (size.isEmpty()) return false;
    std::lock_guard lock(shared_->mutex);
    // With all eight slots filled, one idle buffer of any size is enough, since acquire() can
    // evict it.
    return buffers_.size() < maxBuffers ||
           std::any_of(buffers_.begin(), buffers_.end(), [](const Buffer* b) { return !b->busy; });
}

ShmImagePool::Buffer* ShmImagePool::acquire(QSize size) {
    if (size.isEmpty()) return nullptr;
    std::lock_guard lock(shared_->mutex);
    for (Buffer* b : buffers_)
        if (!b->busy && b->size == size) {
            b->busy = true;
            return b;
        }
    // Free buffers of other sizes make room first.
    for (auto it = buffers_.begin(); it != buffers_.end() && buffers_.size() >= maxBuffers;) {
        Buffer* b = *it;
        if (b->busy) {
            ++it;
            continue;
        }
        // The list never exceeds eight, so evicting one idle buffer brings it to seven and ends
        // the loop. If all are busy nothing is evicted and acquire() returns null.
        xcb_render_free_picture(c_, b->picture);
        xcb_free_pixmap(c_, b->pixmap);
        xcb_shm_detach(c_, b->segment);
        destroy(b, true);
        it = buffers_.erase(it);
    }
    if (buffers_.size() >= maxBuffers) return nullptr;

    // Four bytes per pixel without row padding: 1920 x 1080 takes 8,294,400 bytes. Widening before
    // multiplying keeps large sizes from overflowing int.
    const std::size_t bytes = static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* data = shmat(id, nullptr, 0);
    if (data == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const std::uint32_t segment = xcb_generate_id(c_);
    // The checked request waits for the server's answer, so the segment is marked for removal only
    // after the server has attached it or refused.
    xcb_generic_error_t* error =
        xcb_request_check(c_, xcb_shm_attach_checked(c_, segment, static_cast<std::uint32_t>(id), 0));
    // Once both sides are attached the segment goes away with the last detach.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        free(error);
        shmdt(data);
        return nullptr;
    }
    auto* b = new Buffer;
    b->segment = segment;
    b->data = static_cast<std::uint8_t*>(data);
    b->size = size;
    b->pixmap = xcb_generate_id(c_);
    xcb_shm_create_pixmap(c_, b->pixmap, root_, static_cast<std::uint16_t>(size.width()),
                          static_cast<std::uint16_t>(size.height()), 32, segment, 0);
    b->picture = xcb_generate_id(c_);
    xcb_render_create_picture(c_, b->picture, b->pixmap, format_, 0, nullptr);
    b->busy = true;
    buffers_.push_back(b);
    return b;
}

void ShmImagePool::trim() {
    std::lock_guard lock(shared_->mutex);
    const bool alive = xcb_connection_has_error(c_) == 0;
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        Buffer* b = *it;
        if (b->busy) {
            ++it;
            continue;
        }
        if (alive) {
            xcb_render_free_picture(c_, b->picture);
            xcb_free_pixmap(c_, b->pixmap);
            xcb_shm_detach(c_, b->segment);
        }
        destroy(b, true);
        it = buffers_.erase(it);
    }
    if (alive) xcb_flush(c_);
}

void ShmImagePool::release(Buffer* buffer) {
    std::lock_guard lock(shared_->mutex);
    buffer->busy = false;
}

QImage ShmImagePool::hand(Buffer* buffer) {
    // The ticket keeps the shared block alive for as long as any copy of the image exists.
    auto* ticket = new Ticket{shared_, buffer};
    return QImage(buffer->data, buffer->size.width(), buffer->size.height(), buffer->size.width() * 4,
                  QImage::Format_RGB32, &ShmImagePool::returned, ticket);
}

void ShmImagePool::returned(void* info) {
    auto* ticket = static_cast<Ticket*>(info);
    {
        std::lock_guard lock(ticket->shared->mutex);
        if (ticket->shared->open) {
            ticket->buffer->busy = false;
        } else {
            // The pool's destructor has already freed the server's side and skipped this busy
            // buffer, so only the mapping and the record are left.
            shmdt(ticket->buffer->data);
            delete ticket->buffer;
        }
    }
    // Deleted after the lock is released, because the ticket may hold the last reference to the
    // block that contains the mutex.
    delete ticket;
}

}  // namespace pemblo
