/*
 * Generates test pictures and sound, and reads movie files back through the FFmpeg libraries so
 * that tests can check what was written. Track data comes from the demuxer, box names from a
 * direct walk over the file's bytes. The decoding functions share `decodeStream`, which holds the
 * demuxer, decoder, packet and frame and hands each frame to a callback. A file that cannot be
 * opened or lacks the wanted stream gives an empty result, not an error. A separate guard lowers
 * the file size limit of the process for its own lifetime.
 */
#include "tests/movie/MovieProbe.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace pemblo::test {

namespace {

// Owns the demuxer. `ctx` is null if opening or reading the stream information failed, so callers
// need to test only that.
struct Input {
    AVFormatContext* ctx = nullptr;
    explicit Input(const QString& path) {
        const QByteArray name = path.toUtf8();
        if (avformat_open_input(&ctx, name.constData(), nullptr, nullptr) < 0) ctx = nullptr;
        if (ctx && avformat_find_stream_info(ctx, nullptr) < 0) avformat_close_input(&ctx);
    }
    ~Input() {
        if (ctx) avformat_close_input(&ctx);
    }
};

// Hops from header to header: a 4-byte big-endian length that includes the header, then a 4-byte
// type. A first box of length 32 puts the next header at offset 32.
std::vector<std::string> topLevelBoxes(const QString& path) {
    std::vector<std::string> boxes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return boxes;
    const qint64 size = file.size();
    qint64 at = 0;
    while (at + 8 <= size) {
        file.seek(at);
        // 16 bytes cover the plain 8-byte header and the 64-bit length that follows it when the
        // 32-bit one is 1. Near the end of the file a shorter read of 8 bytes or more still does.
        const QByteArray head = file.read(16);
        if (head.size() < 8) break;
        std::uint64_t length = qFromBigEndian<quint32>(head.constData());
        boxes.emplace_back(head.constData() + 4, 4);
        if (length == 1 && head.size() >= 16) length = qFromBigEndian<quint64>(head.constData() + 8);
        if (length == 0) break;  // to the end of the file
        // A length below 8 does not even cover the header. The type is already recorded, so a
        // damaged last box is still listed.
        if (length < 8) break;
        at += static_cast<qint64>(length);
    }
    return boxes;
}

struct Decoder {
    AVCodecContext* ctx = nullptr;
    explicit Decoder(const AVStream* stream) {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, stream->codecpar);
        // libavcodec needs the packet time unit to move the timestamps of audio frames when it
        // drops priming samples; `decodeAudio` takes its start time from them.
        ctx->pkt_timebase = stream->time_base;
        if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    }
    ~Decoder() { avcodec_free_context(&ctx); }
};

// Feeds every packet of `stream` to a decoder and calls `take` with each frame.
template <class Take>
void decodeStream(const QString& path, AVMediaType type, Take take) {
    // `take` must copy what it wants to keep, because the frame is released right after the call
    // and then reused.
    Input in(path);
    if (!in.ctx) return;
    const int index = av_find_best_stream(in.ctx, type, -1, -1, nullptr, 0);
    if (index < 0) return;
    AVStream* stream = in.ctx->streams[index];
    Decoder dec(stream);
    if (!dec.ctx) return;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet can yield no frame or several, so this reads until the decoder has nothing more
    // to give. Doing so after each packet also keeps the decoder ready to accept the next one.
    auto drain = [&] {
        while (avcodec_receive_frame(dec.ctx, frame) >= 0) {
            take(stream, frame);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(in.ctx, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(dec.ctx, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended. It then gives out the frames it
    // held back, without which the last pictures would be missing.
    avcodec_send_packet(dec.ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
}

}  // namespace

QImage solidFrame(QColor colour, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage noiseFrame(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // Format_RGB32 expects 0xFF in the top byte, so only the lower 24 bits are random. The
        // same seed gives the same picture.
        for (int x = 0; x < width; ++x) line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

AudioBuffer audioChunk(bool loud) {
    AudioBuffer b;
    b.samples.resize(480 * 2);
    // Samples are interleaved, so i / 2 is the time step. The sign flips every 24 steps, a period
    // of 48 or 1 kHz at 48 kHz. A chunk holds ten whole periods, so chunks in a row join smoothly.
    for (std::size_t i = 0; i < b.samples.size(); ++i) b.samples[i] = loud ? ((i / 2 / 24) % 2 ? 0.5f : -0.5f) : 0.0f;
    return b;
}

ProbedMovie probeMovie(const QString& path) {
    ProbedMovie movie;
    // Read before the demuxer is tried, so the boxes are known even for a file it refuses.
    movie.boxes = topLevelBoxes(path);
    Input in(path);
    if (!in.ctx) return movie;
    movie.opened = true;
    movie.duration = in.ctx->duration > 0 ? static_cast<double>(in.ctx->duration) / AV_TIME_BASE : 0;
    for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
        const AVStream* s = in.ctx->streams[i];
        const AVCodecParameters* p = s->codecpar;
        ProbedTrack track;
        track.codec = avcodec_get_name(p->codec_id);
        const double tb = av_q2d(s->time_base);
        track.startTime = s->start_time != AV_NOPTS_VALUE ? static_cast<double>(s->start_time) * tb : 0;
        track.duration = s->duration > 0 ? static_cast<double>(s->duration) * tb : 0;
        track.frameRate = s->r_frame_rate.den ? av_q2d(s->r_frame_rate) : 0;
        track.averageFrameRate = s->avg_frame_rate.den ? av_q2d(s->avg_frame_rate) : 0;
        track.width = p->width;
        track.height = p->height;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
            track.pixelFormat = name ? name : "";
        }
        track.colorPrimaries = p->color_primaries;
        track.colorTransfer = p->color_trc;
        track.colorSpace = p->color_space;
        track.sampleRate = p->sample_rate;
        track.channels = p->ch_layout.nb_channels;
        track.bitRate = p->bit_rate;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && !movie.video) movie.video = track;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && !movie.audio) movie.audio = track;
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in.ctx, packet) >= 0) {
        const AVStream* s = in.ctx->streams[packet->stream_index];
        // The loop above stored the first track of each kind, so the optional for this packet's
        // type has a value. Other kinds of stream are skipped.
        ProbedTrack* track = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO   ? &*movie.video
                             : s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? &*movie.audio
                                                                             : nullptr;
        if (track) {
            track->packetTimes.push_back(static_cast<double>(packet->pts) * av_q2d(s->time_base));
            track->keyFrames.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return movie;
}

std::vector<QImage> decodeVideoFrames(const QString& path) {
    std::vector<QImage> frames;
    SwsContext* sws = nullptr;
    decodeStream(path, AVMEDIA_TYPE_VIDEO, [&](const AVStream*, const AVFrame* f) {
        // swscale may write a few bytes past the last row: convert into spare rows and cut.
        QImage image(f->width, f->height + 2, QImage::Format_RGB32);
        // The context is reused while size and format stay the same. BGRA in memory is what
        // Format_RGB32 holds on a little-endian machine.
        sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // Limited range in (0), full range out (1), both with BT.709; 1 << 16 is 1.0 in fixed
        // point for contrast and saturation. With swscale's default matrix the colours would be
        // off.
        sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        std::uint8_t* dst[1] = {image.bits()};
        const int stride[1] = {static_cast<int>(image.bytesPerLine())};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
        frames.push_back(image.copy(0, 0, f->width, f->height));
    });
    sws_freeContext(sws);
    return frames;
}

std::vector<VideoSample> decodeVideoLuma(const QString& path, QPoint at) {
    std::vector<VideoSample> out;
    decodeStream(path, AVMEDIA_TYPE_VIDEO, [&](const AVStream* s, const AVFrame* f) {
        // Frames in another format, or too small to contain the point, are left out, so the result
        // can be shorter than the movie.
        if (f->format != AV_PIX_FMT_YUV420P || at.x() >= f->width || at.y() >= f->height) return;
        const double time = f->pts != AV_NOPTS_VALUE ? static_cast<double>(f->pts) * av_q2d(s->time_base) : 0;
        out.push_back({time, f->data[0][at.y() * f->linesize[0] + at.x()]});
    });
    return out;
}

DecodedAudio decodeAudio(const QString& path) {
    DecodedAudio out;
    bool first = true;
    decodeStream(path, AVMEDIA_TYPE_AUDIO, [&](const AVStream* s, const AVFrame* f) {
        out.sampleRate = f->sample_rate;
        if (first) {
            out.startTime = f->pts != AV_NOPTS_VALUE ? static_cast<double>(f->pts) * av_q2d(s->time_base) : 0;
            first = false;
        }
        // In planar float, data[0] holds the first channel alone. Frames in other formats still
        // set the rate and start time but add no samples.
        if (f->format != AV_SAMPLE_FMT_FLTP) return;
        const float* data = reinterpret_cast<const float*>(f->data[0]);
        out.channel0.insert(out.channel0.end(), data, data + f->nb_samples);
    });
    return out;
}

// The signal is ignored first, because SIGXFSZ ends the process by default; ignored, it lets the
// write return an error. Only the soft limit is lowered, since a process may raise that again up
// to its hard limit.
FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previousSoft_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Undone in reverse order: the limit goes up before the old handler returns, so no write in
// between can raise the signal under it.
FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previousSoft_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler_);
}

}  // namespace pemblo::test
