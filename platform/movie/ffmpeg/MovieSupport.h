#pragma once
// What the parts of the movie writer share: owners of FFmpeg's objects, the system's reason for
// a failure in the user's words, and the fault a step of writing hands back to the writer.

#include <QString>

#include <cstdint>
#include <memory>

struct AVPacket;
struct AVFrame;
struct AVCodecContext;

namespace pemblo {

struct PacketDeleter {
    void operator()(AVPacket* p) const;
};
struct FrameDeleter {
    void operator()(AVFrame* f) const;
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

// The string table's text for `key`, through the lookup the application handed in (the key
// itself before it has).
QString movieText(const char* key);
void useMovieText(QString (*lookup)(const QString& key));

// The system's reason for an FFmpeg error code, in the application's language where it is a
// common one.
QString averrorText(int averror);

// Why a step of writing failed; no fault when `code` is 0. `code` is a MovieWriter::ErrorCode.
// A write failure carries no text: the writer names its file.
struct MovieFault {
    int code = 0;
    QString what;
    int averror = 0;
    explicit operator bool() const { return code != 0; }

    static MovieFault writing(int averror);
    static MovieFault encoder(const char* key, int averror = 0);
    static MovieFault memory();
};

// Nanoseconds to samples at `rate`, halves away from zero (times here are never negative).
std::int64_t nanosToSamples(std::int64_t nanos, int rate);

}  // namespace pemblo
