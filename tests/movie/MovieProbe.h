#pragma once
// Reads back MP4 files written in tests: the top-level boxes, the tracks with their packet
// times, and decoded pictures and audio.

#include "platform/capture/StreamSample.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pemblo::test {

struct ProbedTrack {
    std::string codec;                // "h264", "aac"
    std::vector<double> packetTimes;  // presentation times in seconds, in file order
    std::vector<bool> keyFrames;      // per packet
    double startTime = 0;             // seconds
    double duration = 0;              // seconds, as the track states it
    double frameRate = 0;             // the frame rate of the track (video)
    double averageFrameRate = 0;      // frames over duration (video)
    int width = 0;
    int height = 0;
    std::string pixelFormat;
    int colorPrimaries = 0;  // AVColorPrimaries
    int colorTransfer = 0;
    int colorSpace = 0;
    int sampleRate = 0;  // audio
    int channels = 0;
    std::int64_t bitRate = 0;
};

struct ProbedMovie {
    bool opened = false;
    std::vector<std::string> boxes;  // top-level box types in file order
    double duration = 0;             // seconds, of the whole file
    std::optional<ProbedTrack> video;
    std::optional<ProbedTrack> audio;
};

ProbedMovie probeMovie(const QString& path);

// Test pictures in the stream's BGRA format: one colour, or noise (which encodes large).
QImage solidFrame(QColor colour, int width = 160, int height = 120);
QImage noiseFrame(int width, int height, quint32 seed);
// 10 ms of stereo audio at 48 kHz: silence, or a half-scale square wave.
AudioBuffer audioChunk(bool loud);

// Every decoded video frame as a QImage::Format_RGB32 picture.
std::vector<QImage> decodeVideoFrames(const QString& path);

// The luma (0..255, limited range) of one pixel in every decoded frame, with the frame's time:
// cheap enough for long, large movies.
struct VideoSample {
    double time = 0;
    int luma = 0;
};
std::vector<VideoSample> decodeVideoLuma(const QString& path, QPoint at);

struct DecodedAudio {
    int sampleRate = 0;
    double startTime = 0;         // seconds of the first sample on the file's time line
    std::vector<float> channel0;  // samples of the first channel
};
DecodedAudio decodeAudio(const QString& path);

// While it exists, no file of this process grows beyond `bytes`: writes past the limit fail
// with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t previousSoft_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace pemblo::test
