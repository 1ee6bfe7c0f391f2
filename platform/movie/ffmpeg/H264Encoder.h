#pragma once

// H.264 through libx264 itself rather than through libavcodec, so that every picture can carry
// the map of the macroblocks that did not change since the picture before. x264 codes those as
// skips without analysing them (when its reference is at least as good as the current quality
// would make it), which on a desktop is most of every frame.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVPacket;
struct x264_t;

namespace pemblo {

class H264Encoder {
public:
    struct Settings {
        int width = 0;
        int height = 0;
        int frameRate = 30;
        std::int64_t bitRate = 0;   // bits per second, x264's average bit rate control
        int keyFrameInterval = 60;  // at most this many frames from one key frame to the next
        std::string preset = "veryfast";
        int threads = 1;  // frame threads
    };

    // Planes of one 4:2:0 picture at the encoder's size.
    struct Picture {
        const std::uint8_t* planes[3] = {};
        int strides[3] = {};
    };

    // Opens the encoder; null with `error` set (for the user) when x264 refuses the settings.
    static std::unique_ptr<H264Encoder> open(const Settings& settings, QString& error);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // The sequence and picture parameter sets (Annex B), for the container's header.
    const std::vector<std::uint8_t>& headers() const { return headers_; }
    int macroblockCount() const { return mbWidth_ * mbHeight_; }

    // Called with each coded frame: Annex B bytes, time stamps in frames, key frame or not.
    using Output = std::function<bool(AVPacket* packet)>;

    // One byte per macroblock, row by row: 1 where it equals the previous picture's, else 0.
    struct MapDeleter {
        void operator()(std::uint8_t* map) const;
    };
    using MacroblockMap = std::unique_ptr<std::uint8_t[], MapDeleter>;
    // A map of macroblockCount() bytes, all 0; null when there is no memory for it.
    MacroblockMap newMap() const;

    // Encodes `picture` as frame `index`. `unchanged` (null when nothing is known) goes to the
    // encoder, which keeps it until the frame is coded.
    // Returns 0, a negative AVERROR, or the first false of `output` as AVERROR_EXTERNAL.
    int encode(const Picture& picture, std::int64_t index, MacroblockMap unchanged, const Output& output);
    // Encodes what the frame threads still hold.
    int flush(const Output& output);

private:
    H264Encoder() = default;
    int deliver(int bytes, const void* nals, const void* out, const Output& output);

    x264_t* encoder_ = nullptr;
    int mbWidth_ = 0;
    int mbHeight_ = 0;
    std::vector<std::uint8_t> headers_;
    std::vector<std::uint8_t> sei_;  // the encoder's own note, put before the first frame
    AVPacket* packet_ = nullptr;
};

}  // namespace pemblo
