#include "platform/movie/ffmpeg/VideoTrack.h"

#include "platform/movie/ChangedBlockConverter.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/ffmpeg/MovieMuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <initializer_list>
#include <thread>
#include <utility>

namespace pemblo {

namespace {

// x264's speed setting by picture size: every frame slot must be encoded in real time on an
// ordinary machine that is busy with other work too.
const char* presetFor(int width, int height) {
    return static_cast<std::int64_t>(width) * height > 1920 * 1088 ? "superfast" : "veryfast";
}

// Frame threads: one per core, up to four. Four keep up with 30 fps at 1080p also when every
// core is busy with other work; each one more holds some 20 MB of pictures of its own and costs
// time in keeping the threads in step, and gives no speed a recording needs.
int encoderThreads() {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores, 1, 4);
}

H264Encoder::Picture picture(const AVFrame& frame) {
    H264Encoder::Picture p;
    for (int i = 0; i < 3; ++i) {
        p.planes[i] = frame.data[i];
        p.strides[i] = frame.linesize[i];
    }
    return p;
}

Error refused(const QString& text) { return Error(MovieWriter::errorDomain(), MovieWriter::encoderFailed, text); }

}  // namespace

Expected<std::unique_ptr<VideoTrack>> VideoTrack::open(const MovieVideoSettings& s, MovieMuxer& muxer) {
    H264Encoder::Settings settings;
    settings.width = s.width;
    settings.height = s.height;
    settings.frameRate = s.frameRate;
    settings.bitRate = s.averageBitRate;
    settings.keyFrameInterval = std::max(1, s.maxKeyFrameInterval);
    settings.preset = presetFor(s.width, s.height);
    // Frame threads for throughput; the few frames of delay they add do not matter in a file.
    settings.threads = encoderThreads();
    QString refusal;
    auto encoder = H264Encoder::open(settings, refusal);
    if (!encoder) return refused(movieText("H.264 编码器不接受 %1x%2：%3").arg(s.width).arg(s.height).arg(refusal));

    FramePtr yuv(av_frame_alloc());
    if (!yuv) return refused(movieText("内存不足。"));
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = s.width;
    yuv->height = s.height;
    yuv->color_primaries = AVCOL_PRI_BT709;
    yuv->color_trc = AVCOL_TRC_BT709;
    yuv->colorspace = AVCOL_SPC_BT709;
    yuv->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(yuv.get(), 0) < 0) return refused(movieText("内存不足。"));

    AVStream* stream = muxer.addStream();
    if (!stream) return refused(movieText("无法添加视频轨道。"));
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = s.width;
    par->height = s.height;
    par->format = AV_PIX_FMT_YUV420P;
    par->bit_rate = s.averageBitRate;
    par->color_primaries = AVCOL_PRI_BT709;
    par->color_trc = AVCOL_TRC_BT709;
    par->color_space = AVCOL_SPC_BT709;
    par->color_range = AVCOL_RANGE_MPEG;
    par->sample_aspect_ratio = AVRational{1, 1};
    const auto& headers = encoder->headers();
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return refused(movieText("内存不足。"));
    std::copy(headers.begin(), headers.end(), par->extradata);
    par->extradata_size = static_cast<int>(headers.size());
    stream->time_base = AVRational{1, s.frameRate};
    stream->avg_frame_rate = AVRational{s.frameRate, 1};

    std::unique_ptr<VideoTrack> track(new VideoTrack);
    track->muxer_ = &muxer;
    track->stream_ = stream;
    track->width_ = s.width;
    track->height_ = s.height;
    track->frameRate_ = s.frameRate;
    track->encoder_ = std::move(encoder);
    track->yuv_ = std::move(yuv);
    track->blocks_ = std::make_unique<ChangedBlockConverter>(s.width, s.height);
    track->bgra_.reset(av_frame_alloc());
    track->pending_.reset(av_packet_alloc());
    if (!track->bgra_ || !track->pending_) return refused(movieText("内存不足。"));
    return track;
}

VideoTrack::~VideoTrack() { sws_freeContext(sws_); }

MovieFault VideoTrack::encode(const QImage& frame, std::int64_t frameIndex) {
    // A repeat (null) or the same picture as last time (a still screen) is already converted:
    // every macroblock is as it was. Otherwise the conversion tells which changed, if it can.
    H264Encoder::MacroblockMap unchanged = encoder_->newMap();
    if (!unchanged) return MovieFault::memory();
    if (!frame.isNull() && (convertedKey_ != frame.cacheKey() || frame.cacheKey() == 0)) {
        bool known = false;
        const int rc = convert(frame, unchanged.get(), known);
        if (rc < 0) return MovieFault::encoder("无法为编码器转换画面", rc);
        convertedKey_ = frame.cacheKey();
        if (!known) unchanged.reset();
    } else {
        std::fill_n(unchanged.get(), encoder_->macroblockCount(), std::uint8_t{1});
    }

    int writeError = 0;
    const int rc = encoder_->encode(picture(*yuv_), frameIndex, std::move(unchanged),
                                    [this, &writeError](AVPacket* p) { return (writeError = takePacket(p)) >= 0; });
    if (writeError < 0) return MovieFault::writing(writeError);
    if (rc < 0) return MovieFault::encoder("H.264 编码器不接受画面", rc);
    lastIndex_ = frameIndex;
    return {};
}

MovieFault VideoTrack::flush(std::optional<std::int64_t> endIndex) {
    int writeError = 0;
    const int rc = encoder_->flush([this, &writeError](AVPacket* p) { return (writeError = takePacket(p)) >= 0; });
    if (writeError < 0) return MovieFault::writing(writeError);
    if (rc < 0) return MovieFault::encoder("H.264 编码器无法完成编码", rc);
    if (hasPending_) {
        const std::int64_t end = endIndex.value_or(pending_->pts + 1);
        const int w = writePending(std::max<std::int64_t>(1, end - pending_->pts));
        if (w < 0) return MovieFault::writing(w);
    }
    return {};
}

int VideoTrack::takePacket(AVPacket* p) {
    if (hasPending_) {
        const int rc = writePending(std::max<std::int64_t>(1, p->pts - pending_->pts));
        if (rc < 0) {
            av_packet_unref(p);
            return rc;
        }
    }
    av_packet_move_ref(pending_.get(), p);
    hasPending_ = true;
    return 0;
}

int VideoTrack::writePending(std::int64_t duration) {
    pending_->duration = duration;
    hasPending_ = false;
    return muxer_->write(pending_.get(), AVRational{1, frameRate_}, stream_);
}

// BGRA to BT.709 limited-range yuv420p at the video size. A picture of the video's size has
// only its changed blocks converted, and `unchanged` tells which those were; any other goes
// through swscale, in slices on a few threads, and `unchanged` is left alone.
int VideoTrack::convert(const QImage& frame, std::uint8_t* unchanged, bool& known) {
    known = false;
    const auto f = frame.format();
    const bool thirtyTwoBit =
        f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
    if (thirtyTwoBit && frame.width() == width_ && frame.height() == height_) {
        const int rc = av_frame_make_writable(yuv_.get());
        if (rc < 0) return rc;
        ChangedBlockConverter::Planes planes;
        for (int i = 0; i < 3; ++i) {
            planes.data[i] = yuv_->data[i];
            planes.strides[i] = yuv_->linesize[i];
        }
        blocks_->convert(frame.constBits(), static_cast<int>(frame.bytesPerLine()), planes, unchanged);
        known = true;
        return 0;
    }
    blocks_->reset();
    if (thirtyTwoBit) return scale(frame);
    return scale(frame.convertToFormat(QImage::Format_RGB32));
}

int VideoTrack::scale(const QImage& source) {
    if (!sws_ || swsWidth_ != source.width() || swsHeight_ != source.height()) {
        sws_freeContext(sws_);
        sws_ = sws_alloc_context();
        if (!sws_) return AVERROR(ENOMEM);
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        int rc = 0;
        for (const auto& [name, value] :
             std::initializer_list<std::pair<const char*, std::int64_t>>{{"srcw", source.width()},
                                                                         {"srch", source.height()},
                                                                         {"src_format", AV_PIX_FMT_BGRA},
                                                                         {"dstw", width_},
                                                                         {"dsth", height_},
                                                                         {"dst_format", AV_PIX_FMT_YUV420P},
                                                                         {"sws_flags", SWS_BILINEAR},
                                                                         {"threads", std::min(4u, cores)}})
            if (rc >= 0) rc = av_opt_set_int(sws_, name, value, 0);
        if (rc >= 0) rc = sws_init_context(sws_, nullptr, nullptr);
        if (rc < 0) {
            sws_freeContext(sws_);
            sws_ = nullptr;
            return rc;
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        swsWidth_ = source.width();
        swsHeight_ = source.height();
    }
    int rc = av_frame_make_writable(yuv_.get());
    if (rc < 0) return rc;
    // The converter takes a reference to its input: lend it the picture without a copy.
    AVBufferRef* lent = av_buffer_create(
        const_cast<std::uint8_t*>(source.constBits()), static_cast<std::size_t>(source.sizeInBytes()),
        [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!lent) return AVERROR(ENOMEM);
    bgra_->buf[0] = lent;
    bgra_->data[0] = const_cast<std::uint8_t*>(source.constBits());
    bgra_->linesize[0] = static_cast<int>(source.bytesPerLine());
    bgra_->width = source.width();
    bgra_->height = source.height();
    bgra_->format = AV_PIX_FMT_BGRA;
    rc = sws_scale_frame(sws_, yuv_.get(), bgra_.get());
    av_frame_unref(bgra_.get());
    return rc < 0 ? rc : 0;
}

}  // namespace pemblo
