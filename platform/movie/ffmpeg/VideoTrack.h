#pragma once
// The movie's H.264 track: converts each picture to 4:2:0 (only the blocks that changed when it
// can tell), encodes it with the map of unchanged macroblocks, and hands the packets to the
// muxer, each one held until the next tells how long it lasts.

#include "platform/core/Expected.h"
#include "platform/movie/ffmpeg/H264Encoder.h"
#include "platform/movie/ffmpeg/MovieSupport.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>

struct AVStream;
struct SwsContext;

namespace pemblo {

class ChangedBlockConverter;
class MovieMuxer;
struct MovieVideoSettings;

class VideoTrack {
public:
    // Opens the encoder for `settings` and adds the track to `muxer`, which outlives it.
    static Expected<std::unique_ptr<VideoTrack>> open(const MovieVideoSettings& settings, MovieMuxer& muxer);
    ~VideoTrack();
    VideoTrack(const VideoTrack&) = delete;
    VideoTrack& operator=(const VideoTrack&) = delete;

    // Encodes `frame` as frame `frameIndex`; a null frame, or the picture encoded last time
    // (same QImage::cacheKey), is that picture again.
    MovieFault encode(const QImage& frame, std::int64_t frameIndex);
    // Encodes what the encoder still holds; the last frame lasts until `endIndex` (or one
    // frame).
    MovieFault flush(std::optional<std::int64_t> endIndex);

    // The newest frame encoded; -1 before the first.
    std::int64_t lastIndex() const { return lastIndex_; }
    int frameRate() const { return frameRate_; }

private:
    VideoTrack() = default;
    int convert(const QImage& frame, std::uint8_t* unchanged, bool& known);
    int scale(const QImage& source);
    int takePacket(AVPacket* packet);
    int writePending(std::int64_t duration);

    MovieMuxer* muxer_ = nullptr;
    AVStream* stream_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int frameRate_ = 30;
    std::unique_ptr<H264Encoder> encoder_;
    FramePtr yuv_;  // the picture being encoded, converted in place from the one before
    std::unique_ptr<ChangedBlockConverter> blocks_;
    SwsContext* sws_ = nullptr;
    int swsWidth_ = 0;
    int swsHeight_ = 0;
    FramePtr bgra_;            // wraps the caller's picture for the converter
    qint64 convertedKey_ = 0;  // QImage::cacheKey of the picture in `yuv_`
    std::int64_t lastIndex_ = -1;
    PacketPtr pending_;  // held until the next packet (or the end) gives its duration
    bool hasPending_ = false;
};

}  // namespace pemblo
