/*
 * Gives the writer's parts their deleters, user texts, fault values and sample arithmetic. Texts
 * pass through one shared lookup, so a message made before useMovieText shows the bare key.
 */
#include "platform/movie/ffmpeg/MovieSupport.h"

#include "platform/movie/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <atomic>
#include <cerrno>

namespace pemblo {

// The free function wants the pointer's address and nulls it; here that is just the parameter's
// own copy.
void PacketDeleter::operator()(AVPacket* p) const { av_packet_free(&p); }
void FrameDeleter::operator()(AVFrame* f) const { av_frame_free(&f); }
void CodecDeleter::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }

namespace {
std::atomic<QString (*)(const QString&)> textLookup{nullptr};
}  // namespace

void useMovieText(QString (*lookup)(const QString& key)) { textLookup = lookup; }

QString movieText(const char* key) {
    const QString k = QString::fromUtf8(key);
    // Loaded once, so the pointer tested is the pointer called even if another thread sets it in
    // between.
    const auto lookup = textLookup.load();
    return lookup ? lookup(k) : k;
}

QString averrorText(int averror) {
    switch (averror) {
        case AVERROR(ENOSPC): return movieText("磁盘已满");
        case AVERROR(EDQUOT): return movieText("超出磁盘配额");
        case AVERROR(EFBIG): return movieText("文件超出允许的大小");
        case AVERROR(EACCES):
        case AVERROR(EPERM): return movieText("没有权限");
        case AVERROR(EROFS): return movieText("文件系统只读");
        case AVERROR(ENOENT): return movieText("文件夹不存在");
        case AVERROR(EIO): return movieText("读写设备出错");
        case AVERROR(ENOMEM): return movieText("内存不足");
        default: break;
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QString::fromUtf8(text);
}

MovieFault MovieFault::writing(int averror) {
    const bool full = averror == AVERROR(ENOSPC) || averror == AVERROR(EDQUOT);
    return {full ? MovieWriter::diskFull : MovieWriter::cannotWrite, {}, averror};
}

MovieFault MovieFault::encoder(const char* key, int averror) {
    return {MovieWriter::encoderFailed, movieText(key), averror};
}

MovieFault MovieFault::memory() { return encoder("内存不足。"); }

std::int64_t nanosToSamples(std::int64_t nanos, int rate) {
    // FFmpeg forms the product in more than 64 bits; a plain nanos * rate at 48,000 would overflow
    // after some 53 hours. 33,333,333 ns is 1599.99998 samples, so 1600.
    return av_rescale_rnd(nanos, rate, 1'000'000'000, AV_ROUND_NEAR_INF);
}

}  // namespace pemblo
