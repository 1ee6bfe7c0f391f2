#include "platform/movie/MovieWriter.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace pemblo {

namespace {

QString averrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QString::fromUtf8(text);
}

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

// Nanoseconds to samples at `rate`, halves away from zero (times here are never negative).
std::int64_t nanosToSamples(std::int64_t nanos, int rate) {
    return av_rescale_rnd(nanos, rate, 1'000'000'000, AV_ROUND_NEAR_INF);
}

// Sends `frame` (null: flush) to `codec` and hands every packet that comes out to `write`.
template <class Write>
int encode(AVCodecContext* codec, const AVFrame* frame, AVPacket* packet, Write write) {
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0) return rc;
    for (;;) {
        rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
        if (rc < 0) return rc;
        if (!write(packet)) return AVERROR_EXTERNAL;
    }
}

// Audio tolerated off the host clock before silence is inserted or samples are dropped.
constexpr std::int64_t audioSlackNanos = 40'000'000;

}  // namespace

// Frames that may wait to be encoded.
constexpr int maxQueuedFrames = 3;
constexpr std::size_t maxQueuedItems = 256;

struct MovieWriter::Impl {
    // The encoder thread and what it has still to do.
    struct Item {
        std::shared_ptr<const void> owner;  // declared first: released after `frame`
        QImage frame;
        std::int64_t index = 0;
        std::shared_ptr<const AudioBuffer> audio;
    };
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> items;
    int queuedFrames = 0;
    std::int64_t lastQueuedIndex = -1;
    bool stopping = false;
    std::thread encoder;

    AVFormatContext* format = nullptr;
    bool fileOpen = false;

    // Video.
    CodecPtr video;
    AVStream* videoStream = nullptr;
    MovieVideoSettings videoSettings;
    FramePtr yuv;
    SwsContext* sws = nullptr;
    int swsWidth = 0;
    int swsHeight = 0;
    FramePtr bgra{av_frame_alloc()};  // wraps the caller's picture for the converter
    qint64 convertedKey = 0;          // QImage::cacheKey of the picture in `yuv`
    std::int64_t lastVideoIndex = -1;
    PacketPtr pendingVideo;  // held until the next packet (or the end) gives its duration
    bool hasPendingVideo = false;
    std::optional<std::int64_t> endIndex;

    // Audio.
    CodecPtr audio;
    AVStream* audioStream = nullptr;
    FramePtr audioFrame;
    AVAudioFifo* fifo = nullptr;
    SwrContext* swr = nullptr;
    int swrRate = 0;
    int swrChannels = 0;
    std::vector<float> audioScratch;  // planar output of the resampler, reused
    std::vector<float> silence;
    std::int64_t audioQueued = 0;   // samples placed so far (encoded or in the fifo)
    std::int64_t audioEncoded = 0;  // samples given to the encoder

    PacketPtr packet{av_packet_alloc()};
    std::int64_t sessionStart = 0;

    ~Impl() {
        if (fileOpen && format) avio_closep(&format->pb);
        if (format) avformat_free_context(format);
        sws_freeContext(sws);
        swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
    }

    struct Outcome {
        int rc = 0;
        bool writing = false;  // the error came from writing the file
    };

    // Keeps the newest video packet until the next one tells how long it lasts.
    int takeVideoPacket(AVPacket* p) {
        if (hasPendingVideo) {
            const int rc = writeVideo(std::max<std::int64_t>(1, p->pts - pendingVideo->pts));
            if (rc < 0) {
                av_packet_unref(p);
                return rc;
            }
        }
        av_packet_move_ref(pendingVideo.get(), p);
        hasPendingVideo = true;
        return 0;
    }

    int writeVideo(std::int64_t duration) {
        pendingVideo->duration = duration;
        av_packet_rescale_ts(pendingVideo.get(), video->time_base, videoStream->time_base);
        pendingVideo->stream_index = videoStream->index;
        hasPendingVideo = false;
        return av_interleaved_write_frame(format, pendingVideo.get());
    }

    int writeAudio(AVPacket* p) {
        av_packet_rescale_ts(p, audio->time_base, audioStream->time_base);
        p->stream_index = audioStream->index;
        return av_interleaved_write_frame(format, p);
    }

    bool queueSilence(std::int64_t count) {
        const int channels = audio->ch_layout.nb_channels;
        const int chunk = 1024;
        if (silence.size() < static_cast<std::size_t>(chunk)) silence.assign(chunk, 0.0f);
        std::vector<void*> planes(static_cast<std::size_t>(channels), silence.data());
        while (count > 0) {
            const int n = static_cast<int>(std::min<std::int64_t>(count, chunk));
            if (av_audio_fifo_write(fifo, planes.data(), n) < n) return false;
            audioQueued += n;
            count -= n;
        }
        return true;
    }

    // Encodes the queued audio in whole encoder frames up to sample `limit`; with `last`, the
    // remainder up to the limit too and the encoder is flushed. Samples past the limit stay
    // queued (or, with `last`, are dropped).
    Outcome encodeAudio(std::int64_t limit, bool last) {
        const int frameSize = audioFrameSize();
        int writeError = 0;
        auto write = [this, &writeError](AVPacket* p) { return (writeError = writeAudio(p)) >= 0; };
        for (;;) {
            const std::int64_t room = limit - audioEncoded;
            const int available = av_audio_fifo_size(fifo);
            int n = 0;
            if (available >= frameSize && room >= frameSize) {
                n = frameSize;
            } else if (last && available > 0 && room > 0) {
                n = static_cast<int>(std::min<std::int64_t>(available, room));
            } else {
                break;
            }
            audioFrame->nb_samples = frameSize;
            int rc = av_frame_make_writable(audioFrame.get());
            if (rc < 0) return {rc, false};
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(audioFrame->data), n) < n)
                return {AVERROR(ENOMEM), false};
            if (n < frameSize) {
                if (audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) {
                    audioFrame->nb_samples = n;
                } else {
                    for (int c = 0; c < audio->ch_layout.nb_channels; ++c)
                        std::fill_n(reinterpret_cast<float*>(audioFrame->data[c]) + n, frameSize - n, 0.0f);
                }
            }
            audioFrame->pts = audioEncoded;
            audioEncoded += n;
            rc = encode(audio.get(), audioFrame.get(), packet.get(), write);
            if (writeError < 0) return {writeError, true};
            if (rc < 0) return {rc, false};
            if (n < frameSize) break;
        }
        if (last) {
            av_audio_fifo_reset(fifo);
            const int rc = encode(audio.get(), nullptr, packet.get(), write);
            if (writeError < 0) return {writeError, true};
            if (rc < 0) return {rc, false};
        }
        return {};
    }

    int audioFrameSize() const { return audio->frame_size > 0 ? audio->frame_size : 1024; }

    // BGRA to BT.709 limited-range yuv420p at the video size, in slices on a few threads.
    int convert(const QImage& frame) {
        QImage converted;
        const QImage* source = &frame;
        const auto f = frame.format();
        if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
            f != QImage::Format_ARGB32_Premultiplied) {
            converted = frame.convertToFormat(QImage::Format_RGB32);
            source = &converted;
        }
        if (!sws || swsWidth != source->width() || swsHeight != source->height()) {
            sws_freeContext(sws);
            sws = sws_alloc_context();
            if (!sws) return AVERROR(ENOMEM);
            const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            int rc = 0;
            for (const auto& [name, value] : std::initializer_list<std::pair<const char*, std::int64_t>>{
                     {"srcw", source->width()}, {"srch", source->height()}, {"src_format", AV_PIX_FMT_BGRA},
                     {"dstw", videoSettings.width}, {"dsth", videoSettings.height},
                     {"dst_format", AV_PIX_FMT_YUV420P}, {"sws_flags", SWS_BILINEAR},
                     {"threads", std::min(4u, cores)}})
                if (rc >= 0) rc = av_opt_set_int(sws, name, value, 0);
            if (rc >= 0) rc = sws_init_context(sws, nullptr, nullptr);
            if (rc < 0) {
                sws_freeContext(sws);
                sws = nullptr;
                return rc;
            }
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
            swsWidth = source->width();
            swsHeight = source->height();
        }
        int rc = av_frame_make_writable(yuv.get());
        if (rc < 0) return rc;
        // The converter takes a reference to its input: lend it the picture without a copy.
        AVBufferRef* lent = av_buffer_create(const_cast<std::uint8_t*>(source->constBits()),
                                             static_cast<std::size_t>(source->sizeInBytes()),
                                             [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
        if (!lent) return AVERROR(ENOMEM);
        bgra->buf[0] = lent;
        bgra->data[0] = const_cast<std::uint8_t*>(source->constBits());
        bgra->linesize[0] = static_cast<int>(source->bytesPerLine());
        bgra->width = source->width();
        bgra->height = source->height();
        bgra->format = AV_PIX_FMT_BGRA;
        rc = sws_scale_frame(sws, yuv.get(), bgra.get());
        av_frame_unref(bgra.get());
        return rc < 0 ? rc : 0;
    }

    std::int64_t videoEndSample() const {
            if (!video) return INT64_MAX;
        return av_rescale(lastVideoIndex + 1, audio->sample_rate, videoSettings.frameRate);
    }
};

const QString& MovieWriter::errorDomain() {
    static const QString d = QStringLiteral("MovieWriter");
    return d;
}

MovieWriter::MovieWriter(QString path) : path_(std::move(path)), d_(std::make_unique<Impl>()) {}

MovieWriter::~MovieWriter() { stopEncoder(true); }

void MovieWriter::stopEncoder(bool drop) {
    {
        std::lock_guard lock(d_->mutex);
        d_->stopping = true;
        if (drop) d_->items.clear();
        d_->changed.notify_all();
    }
    if (d_->encoder.joinable()) d_->encoder.join();
}

void MovieWriter::runEncoder() {
    Impl& d = *d_;
    for (;;) {
        Impl::Item item;
        {
            std::unique_lock lock(d.mutex);
            d.changed.wait(lock, [&] { return !d.items.empty() || d.stopping; });
            if (d.items.empty()) return;
            item = std::move(d.items.front());
            d.items.pop_front();
        }
        if (status() == Status::writing) {
            if (item.audio)
                encodeAudio(*item.audio, item.index);
            else
                encodeVideo(item.frame, item.index);
        }
        std::lock_guard lock(d.mutex);
        if (!item.audio) --d.queuedFrames;
        d.changed.notify_all();
    }
}

Expected<std::unique_ptr<MovieWriter>> MovieWriter::create(const QString& path) {
    // Failures reach the caller as errors; the libraries' own console messages stay off.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    if (path.isEmpty())
        return Error(errorDomain(), cannotOpen, QStringLiteral("No file name for the movie"));
    const QFileInfo info(path);
    if (info.isFile() || info.isDir())
        return Error(errorDomain(), fileExists, QStringLiteral("A file already exists at %1").arg(path));
    std::unique_ptr<MovieWriter> writer(new MovieWriter(path));
    const QByteArray name = path.toUtf8();
    const int rc = avformat_alloc_output_context2(&writer->d_->format, nullptr, "mp4", name.constData());
    if (rc < 0 || !writer->d_->format)
        return Error(errorDomain(), cannotOpen,
                     QStringLiteral("Cannot create an MP4 writer: %1").arg(averrorText(rc)));
    return writer;
}

void MovieWriter::fail(ErrorCode code, const QString& what, int averror) {
    QString text = what;
    if (averror != 0) text += QStringLiteral(": ") + averrorText(averror);
    std::lock_guard lock(d_->mutex);
    if (status_ == Status::failed) return;
    status_ = Status::failed;
    error_ = Error(errorDomain(), code, text);
    d_->changed.notify_all();
}

MovieWriter::Status MovieWriter::status() const {
    std::lock_guard lock(d_->mutex);
    return status_;
}

std::optional<Error> MovieWriter::error() const {
    std::lock_guard lock(d_->mutex);
    return error_;
}

bool MovieWriter::isReadyForMoreMediaData() const {
    std::lock_guard lock(d_->mutex);
    return status_ == Status::writing && sessionStarted_;
}

bool MovieWriter::hasAudioInput() const { return d_->audio != nullptr; }

Expected<void> MovieWriter::addVideoInput(const MovieVideoSettings& s) {
    if (status_ != Status::unknown || d_->video)
        return Error(errorDomain(), invalidState, QStringLiteral("The video input cannot be added now"));
    if (s.width <= 0 || s.height <= 0 || s.frameRate <= 0 || s.averageBitRate <= 0)
        return Error(errorDomain(), encoderFailed, QStringLiteral("Invalid video settings"));
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return Error(errorDomain(), encoderFailed, QStringLiteral("No H.264 encoder"));
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return Error(errorDomain(), encoderFailed, QStringLiteral("Out of memory"));
    ctx->width = s.width;
    ctx->height = s.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, s.frameRate};
    ctx->framerate = AVRational{s.frameRate, 1};
    ctx->bit_rate = s.averageBitRate;
    ctx->gop_size = std::max(1, s.maxKeyFrameInterval);
    ctx->max_b_frames = 0;
    ctx->color_primaries = AVCOL_PRI_BT709;
    ctx->color_trc = AVCOL_TRC_BT709;
    ctx->colorspace = AVCOL_SPC_BT709;
    ctx->color_range = AVCOL_RANGE_MPEG;
    if (d_->format->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    // No look-ahead and no reordering: every frame comes out of the encoder as it goes in.
    av_dict_set(&options, "tune", "zerolatency", 0);
    const int rc = avcodec_open2(ctx.get(), codec, &options);
    av_dict_free(&options);
    if (rc < 0)
        return Error(errorDomain(), encoderFailed,
                     QStringLiteral("The H.264 encoder refused %1x%2: %3")
                         .arg(s.width).arg(s.height).arg(averrorText(rc)));

    FramePtr yuv(av_frame_alloc());
    if (!yuv) return Error(errorDomain(), encoderFailed, QStringLiteral("Out of memory"));
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = s.width;
    yuv->height = s.height;
    yuv->color_primaries = AVCOL_PRI_BT709;
    yuv->color_trc = AVCOL_TRC_BT709;
    yuv->colorspace = AVCOL_SPC_BT709;
    yuv->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(yuv.get(), 0) < 0)
        return Error(errorDomain(), encoderFailed, QStringLiteral("Out of memory"));

    AVStream* stream = avformat_new_stream(d_->format, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, ctx.get()) < 0)
        return Error(errorDomain(), encoderFailed, QStringLiteral("Cannot add the video track"));
    stream->time_base = ctx->time_base;
    stream->avg_frame_rate = ctx->framerate;
    d_->videoStream = stream;
    d_->video = std::move(ctx);
    d_->yuv = std::move(yuv);
    d_->videoSettings = s;
    d_->pendingVideo.reset(av_packet_alloc());
    pool_ = std::make_unique<PixelBufferPool>(s.width, s.height);
    return {};
}

Expected<void> MovieWriter::addAudioInput(const MovieAudioSettings& s) {
    if (status_ != Status::unknown || d_->audio)
        return Error(errorDomain(), invalidState, QStringLiteral("The audio input cannot be added now"));
    if (s.sampleRate <= 0 || s.channels <= 0 || s.bitRate <= 0)
        return Error(errorDomain(), encoderFailed, QStringLiteral("Invalid audio settings"));
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return Error(errorDomain(), encoderFailed, QStringLiteral("No AAC encoder"));
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return Error(errorDomain(), encoderFailed, QStringLiteral("Out of memory"));
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = s.sampleRate;
    av_channel_layout_default(&ctx->ch_layout, s.channels);
    ctx->bit_rate = s.bitRate;
    ctx->time_base = AVRational{1, s.sampleRate};
    if (d_->format->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0)
        return Error(errorDomain(), encoderFailed,
                     QStringLiteral("The AAC encoder refused its settings: %1").arg(averrorText(rc)));
    FramePtr frame(av_frame_alloc());
    if (!frame) return Error(errorDomain(), encoderFailed, QStringLiteral("Out of memory"));
    frame->format = ctx->sample_fmt;
    frame->sample_rate = ctx->sample_rate;
    frame->nb_samples = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0)
        return Error(errorDomain(), encoderFailed, QStringLiteral("Out of memory"));
    AVAudioFifo* fifo = av_audio_fifo_alloc(ctx->sample_fmt, s.channels, 4 * frame->nb_samples);
    if (!fifo) return Error(errorDomain(), encoderFailed, QStringLiteral("Out of memory"));
    AVStream* stream = avformat_new_stream(d_->format, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, ctx.get()) < 0) {
        av_audio_fifo_free(fifo);
        return Error(errorDomain(), encoderFailed, QStringLiteral("Cannot add the audio track"));
    }
    stream->time_base = ctx->time_base;
    d_->audioStream = stream;
    d_->audio = std::move(ctx);
    d_->audioFrame = std::move(frame);
    d_->fifo = fifo;
    return {};
}

bool MovieWriter::startWriting() {
    if (status_ != Status::unknown) return false;
    if (!d_->video && !d_->audio) {
        fail(invalidState, QStringLiteral("The writer has no input"), 0);
        return false;
    }
    const QByteArray name = path_.toUtf8();
    // "file:" keeps a name with a colon from being read as another protocol.
    const QByteArray url = QByteArrayLiteral("file:") + name;
    int rc = avio_open(&d_->format->pb, url.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        fail(cannotOpen, QStringLiteral("Cannot create %1").arg(path_), rc);
        return false;
    }
    d_->fileOpen = true;
    AVDictionary* options = nullptr;
    if (faststart_) av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(d_->format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        fail(cannotWrite, QStringLiteral("Cannot write %1").arg(path_), rc);
        return false;
    }
    {
        std::lock_guard lock(d_->mutex);
        status_ = Status::writing;
    }
    d_->encoder = std::thread([this] { runEncoder(); });
    return true;
}

void MovieWriter::startSession(std::int64_t startNanos) {
    std::lock_guard lock(d_->mutex);
    if (status_ != Status::writing || sessionStarted_) return;
    d_->sessionStart = startNanos;
    sessionStarted_ = true;
}

bool MovieWriter::appendVideoFrame(const QImage& frame, std::int64_t frameIndex,
                                   std::shared_ptr<const void> owner) {
    Impl& d = *d_;
    if (!d.video || frame.isNull()) return false;
    std::unique_lock lock(d.mutex);
    if (status_ != Status::writing || !sessionStarted_) return false;
    if (frameIndex < 0 || frameIndex <= d.lastQueuedIndex) return false;
    d.changed.wait(lock, [&] { return d.queuedFrames < maxQueuedFrames || status_ != Status::writing; });
    if (status_ != Status::writing) return false;
    d.items.push_back(Impl::Item{std::move(owner), frame, frameIndex, nullptr});
    ++d.queuedFrames;
    d.lastQueuedIndex = frameIndex;
    d.changed.notify_all();
    return true;
}

bool MovieWriter::encodeVideo(const QImage& frame, std::int64_t frameIndex) {
    Impl& d = *d_;

    // The same picture as last time (a still screen) is already converted.
    if (d.convertedKey != frame.cacheKey() || frame.cacheKey() == 0) {
        const int rc = d.convert(frame);
        if (rc < 0) {
            fail(encoderFailed, QStringLiteral("Cannot convert a frame for the encoder"), rc);
            return false;
        }
        d.convertedKey = frame.cacheKey();
    }
    d.yuv->pts = frameIndex;

    int writeError = 0;
    const int rc = encode(d.video.get(), d.yuv.get(), d.packet.get(),
                [&d, &writeError](AVPacket* p) { return (writeError = d.takeVideoPacket(p)) >= 0; });
    if (writeError < 0) {
        fail(cannotWrite, QStringLiteral("Cannot write %1").arg(path_), writeError);
        return false;
    }
    if (rc < 0) {
        fail(encoderFailed, QStringLiteral("The H.264 encoder refused a frame"), rc);
        return false;
    }
    d.lastVideoIndex = frameIndex;
    // Audio held back behind the video can go now.
    return d.audio ? drainAudio(d.videoEndSample(), false) : true;
}

bool MovieWriter::drainAudio(std::int64_t limit, bool last) {
    const Impl::Outcome o = d_->encodeAudio(limit, last);
    if (o.rc < 0) {
        if (o.writing)
            fail(cannotWrite, QStringLiteral("Cannot write %1").arg(path_), o.rc);
        else
            fail(encoderFailed, QStringLiteral("The AAC encoder refused audio"), o.rc);
        return false;
    }
    return true;
}

bool MovieWriter::appendAudio(const AudioBuffer& buffer, std::int64_t presentationNanos) {
    return appendAudio(std::make_shared<const AudioBuffer>(buffer), presentationNanos);
}

bool MovieWriter::appendAudio(std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentationNanos) {
    Impl& d = *d_;
    if (!d.audio || !buffer) return false;
    if (buffer->channels <= 0 || buffer->sampleRate <= 0) return false;
    std::unique_lock lock(d.mutex);
    if (status_ != Status::writing || !sessionStarted_) return false;
    d.changed.wait(lock, [&] { return d.items.size() < maxQueuedItems || status_ != Status::writing; });
    if (status_ != Status::writing) return false;
    d.items.push_back(Impl::Item{nullptr, QImage(), presentationNanos, std::move(buffer)});
    d.changed.notify_all();
    return true;
}

bool MovieWriter::encodeAudio(const AudioBuffer& buffer, std::int64_t presentationNanos) {
    Impl& d = *d_;
    const std::int64_t inputFrames = buffer.frameCount();
    if (inputFrames == 0) return true;

    if (!d.swr || d.swrRate != buffer.sampleRate || d.swrChannels != buffer.channels) {
        swr_free(&d.swr);
        AVChannelLayout in{};
        av_channel_layout_default(&in, buffer.channels);
        int rc = swr_alloc_set_opts2(&d.swr, &d.audio->ch_layout, AV_SAMPLE_FMT_FLTP,
                                     d.audio->sample_rate, &in, AV_SAMPLE_FMT_FLT,
                                     buffer.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (rc >= 0) rc = swr_init(d.swr);
        if (rc < 0) {
            swr_free(&d.swr);
            fail(encoderFailed, QStringLiteral("Cannot convert the audio"), rc);
            return false;
        }
        d.swrRate = buffer.sampleRate;
        d.swrChannels = buffer.channels;
    }

    const int channels = d.audio->ch_layout.nb_channels;
    const int capacity = swr_get_out_samples(d.swr, static_cast<int>(inputFrames));
    if (capacity <= 0) return true;
    const std::size_t plane = static_cast<std::size_t>(capacity);
    if (d.audioScratch.size() < plane * static_cast<std::size_t>(channels))
        d.audioScratch.resize(plane * static_cast<std::size_t>(channels));
    std::vector<std::uint8_t*> out(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        out[static_cast<std::size_t>(c)] =
            reinterpret_cast<std::uint8_t*>(d.audioScratch.data() + plane * static_cast<std::size_t>(c));
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(buffer.samples.data())};
    const int produced = swr_convert(d.swr, out.data(), capacity, in, static_cast<int>(inputFrames));
    if (produced < 0) {
        fail(encoderFailed, QStringLiteral("Cannot convert the audio"), produced);
        return false;
    }

    // Place the samples by their time: fill a gap with silence, drop what overlaps.
    const int rate = d.audio->sample_rate;
    std::int64_t start = nanosToSamples(presentationNanos - d.sessionStart, rate);
    std::int64_t skip = 0;
    const std::int64_t slack = nanosToSamples(audioSlackNanos, rate);
    const std::int64_t drift = start - d.audioQueued;
    if (d.audioQueued == 0 ? drift > 0 : drift > slack) {
        if (!d.queueSilence(drift)) {
            fail(encoderFailed, QStringLiteral("Out of memory"), AVERROR(ENOMEM));
            return false;
        }
    } else if (drift < -slack || start < 0) {
        skip = std::max(-drift, -start);
    }
    if (skip < produced) {
        for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(c)] += skip * 4;
        const int count = produced - static_cast<int>(skip);
        if (av_audio_fifo_write(d.fifo, reinterpret_cast<void**>(out.data()), count) < count) {
            fail(encoderFailed, QStringLiteral("Out of memory"), AVERROR(ENOMEM));
            return false;
        }
        d.audioQueued += count;
    }
    return drainAudio(d.videoEndSample(), false);
}

void MovieWriter::endSession(std::int64_t endFrameIndex) { d_->endIndex = endFrameIndex; }

Expected<void> MovieWriter::finishWriting() {
    Impl& d = *d_;
    if (status() == Status::writing) stopEncoder(false);  // encode what is queued
    if (status() != Status::writing) {
        if (auto e = error()) return *e;
        return Error(errorDomain(), invalidState, QStringLiteral("The writer is not writing"));
    }
    if (d.video) {
        int writeError = 0;
        const int rc = encode(d.video.get(), nullptr, d.packet.get(), [&d, &writeError](AVPacket* p) {
            return (writeError = d.takeVideoPacket(p)) >= 0;
        });
        if (writeError < 0) {
            fail(cannotWrite, QStringLiteral("Cannot write %1").arg(path_), writeError);
        } else if (rc < 0) {
            fail(encoderFailed, QStringLiteral("The H.264 encoder failed to finish"), rc);
        } else if (d.hasPendingVideo) {
            const std::int64_t end = d.endIndex.value_or(d.pendingVideo->pts + 1);
            const int w = d.writeVideo(std::max<std::int64_t>(1, end - d.pendingVideo->pts));
            if (w < 0) fail(cannotWrite, QStringLiteral("Cannot write %1").arg(path_), w);
        }
    }
    if (status() == Status::writing && d.audio) {
        std::int64_t limit = d.videoEndSample();
        if (d.video && d.endIndex)
            limit = av_rescale(*d.endIndex, d.audio->sample_rate, d.videoSettings.frameRate);
        drainAudio(limit, true);
    }
    if (status() == Status::writing) {
        const int rc = av_write_trailer(d.format);
        if (rc < 0) fail(cannotWrite, QStringLiteral("Cannot write %1").arg(path_), rc);
    }
    if (d.fileOpen) {
        const int rc = avio_closep(&d.format->pb);
        d.fileOpen = false;
        if (rc < 0) fail(cannotWrite, QStringLiteral("Cannot write %1").arg(path_), rc);
    }
    std::lock_guard lock(d.mutex);
    if (status_ != Status::writing) return *error_;
    status_ = Status::completed;
    return {};
}

void MovieWriter::cancelWriting() {
    const Status s = status();
    if (s != Status::writing && s != Status::unknown) return;
    stopEncoder(true);
    if (d_->fileOpen) {
        avio_closep(&d_->format->pb);
        d_->fileOpen = false;
    }
    std::lock_guard lock(d_->mutex);
    status_ = Status::cancelled;
}

}  // namespace pemblo
