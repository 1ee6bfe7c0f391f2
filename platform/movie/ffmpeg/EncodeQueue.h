#pragma once
// The queue between a caller keeping time and the movie's encoder thread. Frames and audio
// buffers are handed to the encoder in the order they came. The queue is bounded: with
// real-time data an append never waits (a new picture while the encoder is behind becomes a
// repeat of the one before, audio that finds the queue full is dropped); otherwise it waits for
// room.

#include "platform/capture/StreamSample.h"

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pemblo {

class EncodeQueue {
public:
    struct Item {
        std::shared_ptr<const void> owner;  // declared first: released after `frame`
        QImage frame;                       // null for audio and for a repeated picture
        std::int64_t index = 0;             // frame index, or the audio's host-clock time
        std::shared_ptr<const AudioBuffer> audio;
        std::int64_t foldedFrom = -1;  // a repeat standing for every frame from there to `index`
    };
    struct Statistics {
        std::int64_t frames = 0;        // video frames queued
        std::int64_t pictures = 0;      // of them, new pictures
        std::int64_t repeatedBusy = 0;  // new pictures queued as a repeat: the encoder was behind
        std::int64_t droppedAudio = 0;  // audio buffers refused: the queue was full
        int queuedPictures = 0;
        int queuedItems = 0;
        int peakQueuedPictures = 0;
        int peakQueuedItems = 0;
    };

    EncodeQueue(int maxPictures, int maxItems);
    ~EncodeQueue();
    EncodeQueue(const EncodeQueue&) = delete;
    EncodeQueue& operator=(const EncodeQueue&) = delete;

    // Before start().
    void setRealTime(bool on) { realTime_ = on; }
    // Starts the thread that hands each item to `encode`.
    void start(std::function<void(const Item&)> encode);
    // Refuses appends from now on; appends that wait return false.
    void close();
    // close(), then lets the thread encode what is queued (or drop it) and waits for it.
    void stop(bool drop);

    // Queues `frame` (null: the picture before again) as frame `frameIndex`; indices increase.
    bool appendVideo(const QImage& frame, std::int64_t frameIndex, std::shared_ptr<const void> owner);
    bool appendAudio(std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentationNanos);
    // Whether a picture was queued, so that a repeat has something to repeat.
    bool hasPicture() const;

    Statistics statistics() const;
    // Each new picture waits this long before it is encoded (tests of a slow machine).
    void setEncodeDelay(std::int64_t nanos);

private:
    void run();
    void noteQueued();

    const int maxPictures_;
    const int maxItems_;
    bool realTime_ = false;
    std::function<void(const Item&)> encode_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    int queuedPictures_ = 0;
    std::int64_t lastIndex_ = -1;
    qint64 lastKey_ = 0;  // QImage::cacheKey of the newest picture queued
    bool closed_ = false;
    bool stopping_ = false;
    Statistics stats_;
    std::int64_t encodeDelay_ = 0;
    std::thread thread_;
};

}  // namespace pemblo
