/*
 * Passes frames and audio from appending callers to one encoder thread through a single bounded
 * list. All shared state sits behind one mutex, and one condition variable serves both directions:
 * the thread waits on it for items, callers wait on it for room, hence notify_all throughout.
 * Closing only turns appends away, while stopping also lets the thread end once the list is empty.
 * setRealTime() and start() come before any append.
 */
#include "platform/movie/ffmpeg/EncodeQueue.h"

#include <algorithm>
#include <chrono>

namespace pemblo {

EncodeQueue::EncodeQueue(int maxPictures, int maxItems) : maxPictures_(maxPictures), maxItems_(maxItems) {}

EncodeQueue::~EncodeQueue() { stop(true); }

void EncodeQueue::start(std::function<void(const Item&)> encode) {
    encode_ = std::move(encode);
    thread_ = std::thread([this] { run(); });
}

void EncodeQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void EncodeQueue::stop(bool drop) {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        stopping_ = true;
        if (drop) items_.clear();
        changed_.notify_all();
    }
    // Joins, so it must not be called from the encode callback; close() can be. A repeated call
    // finds the thread already joined and returns.
    if (thread_.joinable()) thread_.join();
}

void EncodeQueue::run() {
    for (;;) {
        Item item;
        std::int64_t delay = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !items_.empty() || stopping_; });
            // Reached only when stopping with nothing left, so items queued before stop(false) are
            // all encoded first.
            if (items_.empty()) return;
            item = std::move(items_.front());
            items_.pop_front();
            delay = encodeDelay_;
        }
        if (delay > 0 && !item.frame.isNull()) std::this_thread::sleep_for(std::chrono::nanoseconds(delay));
        // Runs without the lock, so callers can append while a picture is being encoded.
        encode_(item);
        std::lock_guard lock(mutex_);
        // Counted down only after encoding: the picture in the encoder's hands still occupies one
        // of the maxPictures_ places, though it has left items_.
        if (!item.frame.isNull()) --queuedPictures_;
        noteQueued();
        changed_.notify_all();
    }
}

// The caller holds mutex_.
void EncodeQueue::noteQueued() {
    stats_.queuedPictures = queuedPictures_;
    stats_.queuedItems = static_cast<int>(items_.size());
    stats_.peakQueuedPictures = std::max(stats_.peakQueuedPictures, stats_.queuedPictures);
    stats_.peakQueuedItems = std::max(stats_.peakQueuedItems, stats_.queuedItems);
}

bool EncodeQueue::hasPicture() const {
    std::lock_guard lock(mutex_);
    return lastIndex_ >= 0;
}

bool EncodeQueue::appendVideo(const QImage& frame, std::int64_t frameIndex, std::shared_ptr<const void> owner) {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    if (frameIndex < 0 || frameIndex <= lastIndex_) return false;
    // A null frame is the picture before again.
    if (frame.isNull() && lastIndex_ < 0) return false;
    // An unchanged cacheKey means the same image contents, so the picture need not be encoded as
    // new.
    bool repeat = lastIndex_ >= 0 && (frame.isNull() || frame.cacheKey() == lastKey_);
    if (!repeat) {
        if (realTime_) {
            // Behind: this slot shows the picture before it, and the caller keeps its pace.
            if (queuedPictures_ >= maxPictures_) {
                // lastKey_ stays at the picture really queued. If A is queued and B is turned into
                // a repeat here, offering B again still counts as new and it gets in once there is
                // room.
                repeat = true;
                ++stats_.repeatedBusy;
            }
        } else {
            changed_.wait(lock, [&] { return queuedPictures_ < maxPictures_ || closed_; });
            if (closed_) return false;
        }
    }
    const auto full = [&] { return static_cast<int>(items_.size()) >= maxItems_; };
    if (realTime_ && repeat && !items_.empty() && !items_.back().audio && items_.back().frame.isNull() && full()) {
        // A full queue: the last repeat stands for this frame too, and for every frame index
        // between (a real-time caller appends each one).
        Item& last = items_.back();
        // With the last repeat at 40, frame 41 makes it cover 40 to 41 and frame 42 makes it cover
        // 40 to 42. The thread takes items out under the lock, so this one cannot already be in
        // the encoder.
        if (last.foldedFrom < 0) last.foldedFrom = last.index;
        last.index = frameIndex;
    } else {
        // In real time the item goes in even past maxItems_. The excess stays small: pictures have
        // their own cap, audio is turned away when full and successive repeats fold into one.
        if (!realTime_) changed_.wait(lock, [&] { return !full() || closed_; });
        if (closed_) return false;
        Item item;
        item.index = frameIndex;
        if (!repeat) {
            item.owner = std::move(owner);
            item.frame = frame;
            ++queuedPictures_;
            ++stats_.pictures;
            lastKey_ = frame.cacheKey();
        }
        items_.push_back(std::move(item));
    }
    ++stats_.frames;
    lastIndex_ = frameIndex;
    noteQueued();
    changed_.notify_all();
    return true;
}

bool EncodeQueue::appendAudio(std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentationNanos) {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    const auto room = [&] { return static_cast<int>(items_.size()) < maxItems_; };
    if (realTime_ && !room()) {
        // The encoder is stuck far behind: this piece is missing from the file (silence).
        ++stats_.droppedAudio;
        // Reported as accepted, so that the caller carries on; only the statistics show the loss.
        return true;
    }
    changed_.wait(lock, [&] { return room() || closed_; });
    if (closed_) return false;
    Item item;
    item.index = presentationNanos;
    item.audio = std::move(buffer);
    items_.push_back(std::move(item));
    noteQueued();
    changed_.notify_all();
    return true;
}

EncodeQueue::Statistics EncodeQueue::statistics() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void EncodeQueue::setEncodeDelay(std::int64_t nanos) {
    std::lock_guard lock(mutex_);
    encodeDelay_ = nanos;
}

}  // namespace pemblo
