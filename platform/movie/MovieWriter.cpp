/*
 * Writes an MP4 from pictures and sound that arrive while it runs. Callers append to one queue,
 * and a thread takes the items in order, converts and encodes them and muxes the packets.
 * finishWriting lets the queue run dry, flushes the encoders and rewrites the fragmented file as
 * an ordinary movie. The order of calls is create, add the inputs, startWriting, startSession,
 * append, then finishWriting or cancelWriting. One mutex guards the queue, the statistics and the
 * status; the codecs belong to the thread until it is joined.
 */
#include "platform/movie/MovieWriter.h"

#include "platform/movie/ChangedBlockConverter.h"
#include "platform/movie/H264Encoder.h"

#include "platform/core/StringTable.h"

#include <QFile>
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
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace pemblo {

namespace {

QString tr(const char* key) { return StringTable::lookup(QString::fromUtf8(key)); }

// The system's reason for a failure, in the application's language where it is a common one.
QString averrorText(int averror) {
    // libav wraps system errors as negated errno values, so they can be picked out by case; codes
    // of its own get libav's text below.
    switch (averror) {
    case AVERROR(ENOSPC): return tr("磁盘已满");
    case AVERROR(EDQUOT): return tr("超出磁盘配额");
    case AVERROR(EFBIG): return tr("文件超出允许的大小");
    case AVERROR(EACCES):
    case AVERROR(EPERM): return tr("没有权限");
    case AVERROR(EROFS): return tr("文件系统只读");
    case AVERROR(ENOENT): return tr("文件夹不存在");
    case AVERROR(EIO): return tr("读写设备出错");
    case AVERROR(ENOMEM): return tr("内存不足");
    default: break;
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QString::fromUtf8(text);
}


// x264's speed setting by picture size: every frame slot must be encoded in real time on an
// ordinary machine that is busy with other work too.
const char* presetFor(int width, int height) {
    // The limit is 2088960 pixels, Full HD rounded up to whole macroblocks. 1920x1080 stays on
    // veryfast, while 2560x1440 with 3686400 pixels gets superfast. The product is taken in 64
    // bits so that large sizes cannot overflow.
    return static_cast<std::int64_t>(width) * height > 1920 * 1088 ? "superfast" : "veryfast";
}

// Frame threads: one per core, up to eight. More add memory (a few pictures each) but no speed
// a 30 fps recording needs.
int encoderThreads() {
    // hardware_concurrency returns 0 when the number is unknown, which then counts as one core.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores, 1, 8);
}

// libav's free functions take the address of a pointer and set it to null, so these deleters pass
// their own copy.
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
    // 10 ms at 48000 Hz is 480 samples.
    return av_rescale_rnd(nanos, rate, 1'000'000'000, AV_ROUND_NEAR_INF);
}

// Sends `frame` (null: flush) to `codec` and hands every packet that comes out to `write`.
template <class Write>
int encode(AVCodecContext* codec, const AVFrame* frame, AVPacket* packet, Write write) {
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0) return rc;
    for (;;) {
        // One frame may give no packet or several, so the codec is emptied until it wants more
        // input (EAGAIN) or, after a null frame, reports its end. Emptying it here also means that
        // it will accept the next frame.
        rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
        if (rc < 0) return rc;
        // The callback's own error is lost at this point, so callers keep it in a variable that
        // their callback sets.
        if (!write(packet)) return AVERROR_EXTERNAL;
    }
}

// Audio tolerated off the host clock before silence is inserted or samples are dropped. The
// sound server's time line is continuous and corrected in small steps, which this must follow.
constexpr std::int64_t audioSlackNanos = 4'000'000;
// Audio that lags this far behind the video is taken as missing: silence keeps the track
// going (and the file's interleaving flowing) up to this distance behind the video.
constexpr std::int64_t audioMissingNanos = 3'000'000'000;

// While writing: a fragment at every key frame and at least every second.
constexpr const char* stagingFlags = "+frag_keyframe+delay_moov+default_base_moof";
constexpr const char* fragmentMicros = "1000000";

struct InputCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct OutputCloser {
    void operator()(AVFormatContext* f) const {
        // avformat_free_context does not close the file, so that has to come first.
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

// What rewriteMovie reports. `writing` separates a target that cannot be written from a source
// that cannot be read, and the packet count lets recover reject a file without pictures.
struct Rewritten {
    int rc = 0;
    bool writing = false;           // the error came from writing the target
    std::int64_t videoPackets = 0;
};

// Copies the tracks of the MP4 at `source` into a new ordinary MP4 at `target` (index in front
// with `faststart`). A source cut short ends at its last whole packet.
Rewritten rewriteMovie(const QString& source, const QString& target, bool faststart) {
    Rewritten r;
    AVFormatContext* opened = nullptr;
    const QByteArray from = QByteArrayLiteral("file:") + source.toUtf8();
    r.rc = avformat_open_input(&opened, from.constData(), nullptr, nullptr);
    // A failed open has already freed the context, so there is nothing to own before this point.
    if (r.rc < 0) return r;
    std::unique_ptr<AVFormatContext, InputCloser> in(opened);
    avformat_find_stream_info(in.get(), nullptr);  // a cut file may leave some of it unknown

    AVFormatContext* made = nullptr;
    const QByteArray to = QByteArrayLiteral("file:") + target.toUtf8();
    r.rc = avformat_alloc_output_context2(&made, nullptr, "mp4", to.constData());
    // A missing context without an error code counts as lack of memory; the comma expression
    // stores the code and then returns the whole result.
    if (r.rc < 0 || !made) return r.rc = r.rc < 0 ? r.rc : AVERROR(ENOMEM), r;
    std::unique_ptr<AVFormatContext, OutputCloser> out(made);
    // Output stream number for each source stream; -1 marks a stream that is left out.
    std::vector<int> map(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* s = in->streams[i];
        const auto type = s->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        AVStream* o = avformat_new_stream(out.get(), nullptr);
        if (!o || (r.rc = avcodec_parameters_copy(o->codecpar, s->codecpar)) < 0)
            return r.rc = r.rc < 0 ? r.rc : AVERROR(ENOMEM), r;
        // The tag belongs to the source container; 0 lets the muxer pick its own.
        o->codecpar->codec_tag = 0;
        o->time_base = s->time_base;
        o->avg_frame_rate = s->avg_frame_rate;
        map[i] = o->index;
    }
    // Set before the target is opened, so that failing to create it is reported as a write error
    // too.
    r.writing = true;
    if ((r.rc = avio_open(&out->pb, to.constData(), AVIO_FLAG_WRITE)) < 0) return r;
    AVDictionary* options = nullptr;
    if (faststart) av_dict_set(&options, "movflags", "+faststart", 0);
    r.rc = avformat_write_header(out.get(), &options);
    // The muxer leaves the options it did not use in the dictionary, so it is freed on success and
    // on failure.
    av_dict_free(&options);
    if (r.rc < 0) return r;
    PacketPtr packet(av_packet_alloc());
    if (!packet) return r.rc = AVERROR(ENOMEM), r;
    for (;;) {
        if (av_read_frame(in.get(), packet.get()) < 0) break;  // the end, or where it was cut
        const int index = packet->stream_index;
        // A damaged packet is treated like the cut itself: nothing after it is copied.
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet.get());
            break;
        }
        if (index < 0 || static_cast<unsigned>(index) >= map.size() || map[static_cast<std::size_t>(index)] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        AVStream* o = out->streams[map[static_cast<std::size_t>(index)]];
        if (o->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++r.videoPackets;
        // The muxer may have replaced the stream's time base while writing the header, so the
        // stamps are converted to whatever it holds now.
        av_packet_rescale_ts(packet.get(), in->streams[index]->time_base, o->time_base);
        packet->stream_index = o->index;
        // The byte position refers to the source file; -1 means unknown.
        packet->pos = -1;
        if ((r.rc = av_interleaved_write_frame(out.get(), packet.get())) < 0) return r;
    }
    // The index is written here, and with faststart the data is shifted to make room for it in
    // front.
    if ((r.rc = av_write_trailer(out.get())) < 0) return r;
    // Closed by hand rather than by OutputCloser because closing writes out the last buffered
    // bytes, and an error there must reach the caller. The pointer is null afterwards, so the
    // closer skips it.
    r.rc = avio_closep(&out->pb);
    return r;
}

// The name stays in the movie's own folder, so a rename can put the new file in place without
// copying it.
QString partName(const QString& path) { return path + QStringLiteral(".part"); }

// Lends the frame's planes without a copy; the frame must keep its buffers until the encode call
// returns.
H264Encoder::Picture picture(const AVFrame& frame) {
    H264Encoder::Picture p;
    for (int i = 0; i < 3; ++i) {
        p.planes[i] = frame.data[i];
        p.strides[i] = frame.linesize[i];
    }
    return p;
}

}  // namespace

// Everything the writer shares with its thread. The queue and the statistics are touched only with
// `mutex` held. The codecs, the muxer and the converter need no lock because they change only
// before the thread starts, on the thread itself, or after it has been joined.
struct MovieWriter::Impl {
    // The encoder thread and what it has still to do.
    struct Item {
        std::shared_ptr<const void> owner;  // declared first: released after `frame`
        QImage frame;                       // null for audio and for a repeated picture
        std::int64_t index = 0;
        std::shared_ptr<const AudioBuffer> audio;
        bool video = false;
        std::int64_t foldedFrom = -1;  // a repeat standing for every frame from there to `index`
    };
    mutable std::mutex mutex;
    // Serves both directions: the thread waits on it for work and appenders wait on it for room.
    // That is why it is signalled with notify_all.
    std::condition_variable changed;
    std::deque<Item> items;
    // Includes the picture being encoded, since the count drops only after the encoding.
    int queuedPictures = 0;
    std::int64_t lastQueuedIndex = -1;
    qint64 lastQueuedKey = 0;  // QImage::cacheKey of the newest picture queued
    bool stopping = false;
    std::thread encoder;
    Statistics stats;
    std::int64_t encodeDelay = 0;

    // Call with the mutex held, after each change to the queue.
    void noteQueued() {
        stats.queuedPictures = queuedPictures;
        stats.queuedItems = static_cast<int>(items.size());
        stats.peakQueuedPictures = std::max(stats.peakQueuedPictures, stats.queuedPictures);
        stats.peakQueuedItems = std::max(stats.peakQueuedItems, stats.queuedItems);
    }

    AVFormatContext* format = nullptr;
    bool fileOpen = false;

    // Video.
    std::unique_ptr<H264Encoder> video;
    AVStream* videoStream = nullptr;
    MovieVideoSettings videoSettings;
    FramePtr yuv;  // the picture being encoded, converted in place from the one before
    std::unique_ptr<ChangedBlockConverter> blocks;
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
    // Equals audioEncoded plus the fifo's content while writing, and is the position on the track
    // where the next sample lands.
    std::int64_t audioQueued = 0;   // samples placed so far (encoded or in the fifo)
    std::int64_t audioEncoded = 0;  // samples given to the encoder

    PacketPtr packet{av_packet_alloc()};
    // Host time in nanoseconds of sample 0 of the sound; video goes by frame index and does not
    // use it.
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
            // Stamps 10 and 13 give the first packet a duration of 3 frames, so a skipped slot
            // prolongs the picture before it.
            const int rc = writeVideo(std::max<std::int64_t>(1, p->pts - pendingVideo->pts));
            if (rc < 0) {
                av_packet_unref(p);
                return rc;
            }
        }
        // Leaves `p` blank, so the encoder can fill the same packet again without touching the
        // data kept here.
        av_packet_move_ref(pendingVideo.get(), p);
        hasPendingVideo = true;
        return 0;
    }

    int writeVideo(std::int64_t duration) {
        pendingVideo->duration = duration;
        // The duration is set before this call so that it is converted along with the stamps. With
        // a stream time base of 1/15360 and 30 frames a second, frame 45 becomes 23040.
        av_packet_rescale_ts(pendingVideo.get(), AVRational{1, videoSettings.frameRate}, videoStream->time_base);
        pendingVideo->stream_index = videoStream->index;
        hasPendingVideo = false;
        // The muxer takes over the packet's data even when it fails, which leaves pendingVideo
        // blank for the next packet.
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
        // All channels can share one block of zeros, because the fifo only reads from it.
        std::vector<void*> planes(static_cast<std::size_t>(channels), silence.data());
        while (count > 0) {
            // 3000 samples go in as 1024, 1024 and 952.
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
        // Keeps the muxer's own code, which encode would reduce to AVERROR_EXTERNAL; a negative
        // value marks the outcome as a write error.
        auto write = [this, &writeError](AVPacket* p) { return (writeError = writeAudio(p)) >= 0; };
        for (;;) {
            // With frames of 1024 samples, a limit of 48000 and 47104 samples encoded, the room is
            // 896. An ordinary call stops there and waits for more video, while the last call
            // encodes those 896 if the fifo has them.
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
            // The encoder may still hold a reference to the buffer of the frame before, and
            // overwriting that would change samples it has yet to read.
            int rc = av_frame_make_writable(audioFrame.get());
            if (rc < 0) return {rc, false};
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(audioFrame->data), n) < n)
                return {AVERROR(ENOMEM), false};
            if (n < frameSize) {
                if (audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) {
                    audioFrame->nb_samples = n;
                } else {
                    // An encoder without that capability wants full frames, so silence fills the
                    // rest.
                    for (int c = 0; c < audio->ch_layout.nb_channels; ++c)
                        std::fill_n(reinterpret_cast<float*>(audioFrame->data[c]) + n, frameSize - n, 0.0f);
                }
            }
            // The time base is one sample, so the number of samples encoded so far is the time
            // stamp.
            audioFrame->pts = audioEncoded;
            audioEncoded += n;
            rc = encode(audio.get(), audioFrame.get(), packet.get(), write);
            if (writeError < 0) return {writeError, true};
            if (rc < 0) return {rc, false};
            if (n < frameSize) break;
        }
        if (last) {
            av_audio_fifo_reset(fifo);
            // After the null frame the codec takes no more input, so `last` is only for the final
            // call.
            const int rc = encode(audio.get(), nullptr, packet.get(), write);
            if (writeError < 0) return {writeError, true};
            if (rc < 0) return {rc, false};
        }
        return {};
    }

    // A frame size of 0 means that the encoder takes any size; 1024 is used then.
    int audioFrameSize() const { return audio->frame_size > 0 ? audio->frame_size : 1024; }

    // BGRA to BT.709 limited-range yuv420p at the video size. A picture of the video's size
    // has only its changed blocks converted, and `unchanged` tells which those were; any other
    // goes through swscale, in slices on a few threads, and `unchanged` is left alone.
    int convert(const QImage& frame, std::uint8_t* unchanged, bool& known) {
        known = false;
        const auto f = frame.format();
        // On a little-endian machine these formats lie in memory as blue, green, red and a fourth
        // byte, which is the layout the block converter reads.
        const bool thirtyTwoBit = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
                          f == QImage::Format_ARGB32_Premultiplied;
        if (thirtyTwoBit && frame.width() == videoSettings.width && frame.height() == videoSettings.height) {
            // If this has to make a copy, the copy keeps the old pixels. That matters because the
            // block converter rewrites only what changed and relies on the rest being there.
            const int rc = av_frame_make_writable(yuv.get());
            if (rc < 0) return rc;
            ChangedBlockConverter::Planes planes;
            for (int i = 0; i < 3; ++i) {
                planes.data[i] = yuv->data[i];
                planes.strides[i] = yuv->linesize[i];
            }
            blocks->convert(frame.constBits(), static_cast<int>(frame.bytesPerLine()), planes, unchanged);
            known = true;
            return 0;
        }
        // swscale is about to overwrite the planes, so they will no longer match the picture the
        // block converter remembers.
        blocks->reset();
        QImage converted;
        const QImage* source = &frame;
        if (!thirtyTwoBit) {
            converted = frame.convertToFormat(QImage::Format_RGB32);
            source = &converted;
        }
        // The scaler is kept for as long as the source size stays the same.
        if (!sws || swsWidth != source->width() || swsHeight != source->height()) {
            sws_freeContext(sws);
            sws = sws_alloc_context();
            if (!sws) return AVERROR(ENOMEM);
            const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            int rc = 0;
            // The context is set up through named options because sws_getContext has no parameter
            // for the number of threads. The check on `rc` keeps the first error and skips the
            // options after it.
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
            // The source is full range (1) and the target limited range (0). Brightness stays at
            // 0, and 1 << 16 is 1.0 in fixed point for contrast and saturation.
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
        // The empty free callback leaves the pixels with the QImage, which outlives the scaling
        // below.
        bgra->buf[0] = lent;
        bgra->data[0] = const_cast<std::uint8_t*>(source->constBits());
        bgra->linesize[0] = static_cast<int>(source->bytesPerLine());
        bgra->width = source->width();
        bgra->height = source->height();
        bgra->format = AV_PIX_FMT_BGRA;
        rc = sws_scale_frame(sws, yuv.get(), bgra.get());
        // Drops the borrowed reference before the image it points to can go away.
        av_frame_unref(bgra.get());
        return rc < 0 ? rc : 0;
    }

    // The sample at which the encoded video ends, used as the limit for sound. After frame 29 at
    // 30 frames a second and 48000 Hz it is 30 * 48000 / 30 = 48000. Before the first picture
    // lastVideoIndex is -1 and the limit 0, so sound waits in the fifo. Without a video track
    // there is no limit.
    std::int64_t videoEndSample() const {
        if (!video) return INT64_MAX;
        return av_rescale(lastVideoIndex + 1, audio->sample_rate, videoSettings.frameRate);
    }

    // Silence in place of audio that has not come, up to `limit` samples.
    bool padAudio(std::int64_t limit) { return limit <= audioQueued || queueSilence(limit - audioQueued); }
};

const QString& MovieWriter::errorDomain() {
    static const QString d = QStringLiteral("MovieWriter");
    return d;
}

MovieWriter::MovieWriter(QString path) : path_(std::move(path)), d_(std::make_unique<Impl>()) {}

// The thread uses this object and its Impl, so it has to be joined before either is destroyed.
MovieWriter::~MovieWriter() { stopEncoder(true); }

void MovieWriter::stopEncoder(bool drop) {
    {
        std::lock_guard lock(d_->mutex);
        d_->stopping = true;
        // Without `drop` the thread still works through the whole queue before it returns.
        if (drop) d_->items.clear();
        d_->changed.notify_all();
    }
    // Joined outside the lock, because the thread needs the mutex to finish its current item. A
    // second call finds nothing to join.
    if (d_->encoder.joinable()) d_->encoder.join();
}

void MovieWriter::runEncoder() {
    Impl& d = *d_;
    for (;;) {
        Impl::Item item;
        std::int64_t delay = 0;
        {
            std::unique_lock lock(d.mutex);
            d.changed.wait(lock, [&] { return !d.items.empty() || d.stopping; });
            // The wait ends with an empty queue only when stopping, so items that are still queued
            // are encoded first.
            if (d.items.empty()) return;
            item = std::move(d.items.front());
            d.items.pop_front();
            delay = d.encodeDelay;
        }
        // The lock is free while an item is encoded, so appenders are not held up. After a failure
        // the items are still taken and counted off, but no longer encoded.
        if (status() == Status::writing) {
            if (item.audio) {
                encodeAudio(*item.audio, item.index);
            } else {
                if (delay > 0 && !item.frame.isNull()) std::this_thread::sleep_for(std::chrono::nanoseconds(delay));
                // An item folded from 40 with index 43 encodes four repeats, 40 to 43.
                if (item.foldedFrom >= 0) {
                    for (std::int64_t k = item.foldedFrom; k <= item.index; ++k)
                        if (!encodeVideo(QImage(), k)) break;
                } else {
                    encodeVideo(item.frame, item.index);
                }
            }
        }
        // Declared after `item` and therefore released before it, so the picture and its owner are
        // let go without the mutex held.
        std::lock_guard lock(d.mutex);
        if (!item.frame.isNull()) --d.queuedPictures;
        d.noteQueued();
        d.changed.notify_all();
    }
}

MovieWriter::Statistics MovieWriter::statistics() const {
    std::lock_guard lock(d_->mutex);
    return d_->stats;
}

void MovieWriter::setEncodeDelayForTesting(std::int64_t nanos) {
    std::lock_guard lock(d_->mutex);
    d_->encodeDelay = nanos;
}

Expected<std::unique_ptr<MovieWriter>> MovieWriter::create(const QString& path) {
    // Failures reach the caller as errors; the libraries' own console messages stay off.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    if (path.isEmpty())
        return Error(errorDomain(), cannotOpen, tr("影片没有文件名。"));
    const QFileInfo info(path);
    if (info.isFile() || info.isDir())
        return Error(errorDomain(), fileExists, tr("%1 处已有文件。").arg(path));
    std::unique_ptr<MovieWriter> writer(new MovieWriter(path));
    const QByteArray name = path.toUtf8();
    // Only the muxer is set up here; the file itself is created in startWriting.
    const int rc = avformat_alloc_output_context2(&writer->d_->format, nullptr, "mp4", name.constData());
    if (rc < 0 || !writer->d_->format)
        return Error(errorDomain(), cannotOpen,
                     tr("无法创建 MP4 文件写入器：%1").arg(averrorText(rc)));
    return writer;
}

void MovieWriter::fail(ErrorCode code, const QString& what, int averror) {
    QString text = what;
    if (averror != 0) text += QStringLiteral("：") + averrorText(averror);
    // Takes the mutex, so it must not be called with the lock held. The first failure wins, since
    // later ones often just follow from it, and the signal wakes appenders so that they can see
    // the new status and give up.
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
    // Says nothing about room in the queue: with a full one, an append waits or, in real time,
    // repeats or drops.
    return status_ == Status::writing && sessionStarted_;
}

bool MovieWriter::hasAudioInput() const { return d_->audio != nullptr; }

Expected<void> MovieWriter::addVideoInput(const MovieVideoSettings& s) {
    if (status_ != Status::unknown || d_->video)
        return Error(errorDomain(), invalidState, tr("现在无法添加视频输入。"));
    if (s.width <= 0 || s.height <= 0 || s.frameRate <= 0 || s.averageBitRate <= 0)
        return Error(errorDomain(), encoderFailed, tr("视频设置无效。"));
    H264Encoder::Settings settings;
    settings.width = s.width;
    settings.height = s.height;
    settings.frameRate = s.frameRate;
    settings.bitRate = s.averageBitRate;
    settings.keyFrameInterval = std::max(1, s.maxKeyFrameInterval);
    settings.preset = presetFor(s.width, s.height);
    // Frame threads for throughput; the few frames of delay they add do not matter in a file.
    settings.threads = encoderThreads();
    QString refused;
    // Held in a local until the remaining steps have succeeded, so d_->video is set only for a
    // complete input.
    auto encoder = H264Encoder::open(settings, refused);
    if (!encoder)
        return Error(errorDomain(), encoderFailed,
                     tr("H.264 编码器不接受 %1x%2：%3").arg(s.width).arg(s.height).arg(refused));

    FramePtr yuv(av_frame_alloc());
    if (!yuv) return Error(errorDomain(), encoderFailed, tr("内存不足。"));
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = s.width;
    yuv->height = s.height;
    yuv->color_primaries = AVCOL_PRI_BT709;
    yuv->color_trc = AVCOL_TRC_BT709;
    yuv->colorspace = AVCOL_SPC_BT709;
    yuv->color_range = AVCOL_RANGE_MPEG;
    // With alignment 0 libav picks the row padding, so a stride can be larger than the width.
    if (av_frame_get_buffer(yuv.get(), 0) < 0)
        return Error(errorDomain(), encoderFailed, tr("内存不足。"));

    AVStream* stream = avformat_new_stream(d_->format, nullptr);
    if (!stream) return Error(errorDomain(), encoderFailed, tr("无法添加视频轨道。"));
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
    // libav frees this block together with the stream, so it must come from its own allocator. The
    // zeroed padding is required because its readers may run a little past the end.
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return Error(errorDomain(), encoderFailed, tr("内存不足。"));
    std::copy(headers.begin(), headers.end(), par->extradata);
    par->extradata_size = static_cast<int>(headers.size());
    // A wish only: the muxer may choose another time base in startWriting, which is why writeVideo
    // converts every stamp.
    stream->time_base = AVRational{1, s.frameRate};
    stream->avg_frame_rate = AVRational{s.frameRate, 1};
    d_->videoStream = stream;
    d_->video = std::move(encoder);
    d_->yuv = std::move(yuv);
    d_->blocks = std::make_unique<ChangedBlockConverter>(s.width, s.height);
    d_->videoSettings = s;
    d_->pendingVideo.reset(av_packet_alloc());
    pool_ = std::make_unique<PixelBufferPool>(s.width, s.height, maxQueuedPictures + 2);  // queued, composing, shown
    return {};
}

Expected<void> MovieWriter::addAudioInput(const MovieAudioSettings& s) {
    if (status_ != Status::unknown || d_->audio)
        return Error(errorDomain(), invalidState, tr("现在无法添加声音输入。"));
    if (s.sampleRate <= 0 || s.channels <= 0 || s.bitRate <= 0)
        return Error(errorDomain(), encoderFailed, tr("声音设置无效。"));
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return Error(errorDomain(), encoderFailed, tr("没有 AAC 编码器。"));
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return Error(errorDomain(), encoderFailed, tr("内存不足。"));
    // The fifo, the silence and the resampler's output all hold planar floats and would have to
    // change along with this.
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = s.sampleRate;
    av_channel_layout_default(&ctx->ch_layout, s.channels);
    ctx->bit_rate = s.bitRate;
    ctx->time_base = AVRational{1, s.sampleRate};
    // MP4 keeps the codec's configuration in the file header, so the encoder has to supply it up
    // front and not within the packets.
    if (d_->format->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0)
        return Error(errorDomain(), encoderFailed,
                     tr("AAC 编码器不接受这些设置：%1").arg(averrorText(rc)));
    FramePtr frame(av_frame_alloc());
    if (!frame) return Error(errorDomain(), encoderFailed, tr("内存不足。"));
    frame->format = ctx->sample_fmt;
    frame->sample_rate = ctx->sample_rate;
    frame->nb_samples = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0)
        return Error(errorDomain(), encoderFailed, tr("内存不足。"));
    // Only a starting size, 4096 samples for frames of 1024; the fifo grows when a write needs
    // more.
    AVAudioFifo* fifo = av_audio_fifo_alloc(ctx->sample_fmt, s.channels, 4 * frame->nb_samples);
    if (!fifo) return Error(errorDomain(), encoderFailed, tr("内存不足。"));
    AVStream* stream = avformat_new_stream(d_->format, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, ctx.get()) < 0) {
        // Not yet owned by Impl, so it is freed by hand.
        av_audio_fifo_free(fifo);
        return Error(errorDomain(), encoderFailed, tr("无法添加声音轨道。"));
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
        fail(invalidState, tr("影片写入器没有输入。"), 0);
        return false;
    }
    const QByteArray name = path_.toUtf8();
    // "file:" keeps a name with a colon from being read as another protocol.
    const QByteArray url = QByteArrayLiteral("file:") + name;
    int rc = avio_open(&d_->format->pb, url.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        fail(cannotOpen, tr("无法创建 %1").arg(path_), rc);
        return false;
    }
    d_->fileOpen = true;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", stagingFlags, 0);
    av_dict_set(&options, "frag_duration", fragmentMicros, 0);
    // Each fragment goes to the file as soon as it is complete, not when a buffer fills.
    d_->format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    rc = avformat_write_header(d_->format, &options);
    av_dict_free(&options);
    if (rc >= 0) {
        // The file's first bytes reach the disk now, so a full disk shows at the start.
        avio_flush(d_->format->pb);
        // avio_flush returns nothing; a failed write is remembered in the context.
        rc = d_->format->pb->error;
    }
    if (rc < 0) {
        fail(cannotWrite, tr("无法写入 %1").arg(path_), rc);
        return false;
    }
    {
        std::lock_guard lock(d_->mutex);
        status_ = Status::writing;
    }
    // Started last, when the header is written and the status set, because from here on the thread
    // uses the muxer.
    d_->encoder = std::thread([this] { runEncoder(); });
    return true;
}

void MovieWriter::startSession(std::int64_t startNanos) {
    std::lock_guard lock(d_->mutex);
    // Only the first call while writing counts, so the zero point of the sound cannot move later.
    if (status_ != Status::writing || sessionStarted_) return;
    d_->sessionStart = startNanos;
    sessionStarted_ = true;
}

bool MovieWriter::appendRepeatedFrame(std::int64_t frameIndex) {
    Impl& d = *d_;
    if (!d.video) return false;
    std::unique_lock lock(d.mutex);
    if (d.lastQueuedIndex < 0) return false;
    lock.unlock();
    return queueVideo(QImage(), frameIndex, {});
}

bool MovieWriter::appendVideoFrame(const QImage& frame, std::int64_t frameIndex,
                                   std::shared_ptr<const void> owner) {
    return !frame.isNull() && queueVideo(frame, frameIndex, std::move(owner));
}

bool MovieWriter::queueVideo(const QImage& frame, std::int64_t frameIndex, std::shared_ptr<const void> owner) {
    Impl& d = *d_;
    if (!d.video) return false;
    std::unique_lock lock(d.mutex);
    if (status_ != Status::writing || !sessionStarted_) return false;
    // Indexes must rise but may leave gaps; a gap prolongs the picture before it.
    if (frameIndex < 0 || frameIndex <= d.lastQueuedIndex) return false;
    // A null frame is the picture before again.
    if (frame.isNull() && d.lastQueuedIndex < 0) return false;
    // An equal cacheKey means the same unmodified image, so a still screen does not use up the
    // picture limit.
    bool repeat = d.lastQueuedIndex >= 0 && (frame.isNull() || frame.cacheKey() == d.lastQueuedKey);
    if (!repeat) {
        if (realTime_) {
            // Behind: this slot shows the picture before it, and the caller keeps its pace.
            if (d.queuedPictures >= maxQueuedPictures) {
                repeat = true;
                ++d.stats.repeatedBusy;
            }
        } else {
            // Outside real time the caller is held until a picture has been encoded; a failure
            // ends the wait too.
            d.changed.wait(lock, [&] { return d.queuedPictures < maxQueuedPictures || status_ != Status::writing; });
            if (status_ != Status::writing) return false;
        }
    }
    // Only a repeat at the end of the queue can be extended. When the newest item is sound or a
    // real picture, a real-time frame is added even beyond the limit, so its index is not lost.
    if (realTime_ && repeat && !d.items.empty() && d.items.back().video && d.items.back().frame.isNull() &&
        static_cast<int>(d.items.size()) >= maxQueuedItems) {
        // A full queue: the last repeat stands for this frame too, and for every frame index
        // between (a real-time caller appends each one).
        Impl::Item& last = d.items.back();
        // With a repeat for 40 at the end, frames 41 to 43 leave one item that runs from 40 to 43.
        if (last.foldedFrom < 0) last.foldedFrom = last.index;
        last.index = frameIndex;
    } else {
        if (!realTime_)
            d.changed.wait(lock, [&] { return static_cast<int>(d.items.size()) < maxQueuedItems || status_ != Status::writing; });
        if (status_ != Status::writing) return false;
        Impl::Item item;
        item.index = frameIndex;
        item.video = true;
        if (!repeat) {
            item.owner = std::move(owner);
            item.frame = frame;
            ++d.queuedPictures;
            ++d.stats.pictures;
            // Set only when a picture is really queued. One that became a repeat because the
            // encoder was behind is thus still new when it is offered again.
            d.lastQueuedKey = frame.cacheKey();
        }
        d.items.push_back(std::move(item));
    }
    ++d.stats.frames;
    d.lastQueuedIndex = frameIndex;
    d.noteQueued();
    d.changed.notify_all();
    return true;
}

bool MovieWriter::encodeVideo(const QImage& frame, std::int64_t frameIndex) {
    Impl& d = *d_;
    // A repeat (null) or the same picture as last time (a still screen) is already converted:
    // every macroblock is as it was. Otherwise the conversion tells which changed, if it can.
    H264Encoder::MacroblockMap unchanged = d.video->newMap();
    if (!unchanged) {
        fail(encoderFailed, tr("内存不足。"), 0);
        return false;
    }
    // convertedKey starts at 0, so a key of 0 must not count as a match.
    if (!frame.isNull() && (d.convertedKey != frame.cacheKey() || frame.cacheKey() == 0)) {
        bool known = false;
        const int rc = d.convert(frame, unchanged.get(), known);
        if (rc < 0) {
            fail(encoderFailed, tr("无法为编码器转换画面"), rc);
            return false;
        }
        d.convertedKey = frame.cacheKey();
        // After scaling nothing is known about single blocks; without a map x264 analyses the
        // whole picture.
        if (!known) unchanged.reset();
    } else {
        std::fill_n(unchanged.get(), d.video->macroblockCount(), std::uint8_t{1});
    }

    int writeError = 0;
    const int rc = d.video->encode(picture(*d.yuv), frameIndex, std::move(unchanged),
                [&d, &writeError](AVPacket* p) { return (writeError = d.takeVideoPacket(p)) >= 0; });
    // Checked before `rc`, because a muxer failure shows up there too and would be blamed on the
    // encoder.
    if (writeError < 0) {
        fail(cannotWrite, tr("无法写入 %1").arg(path_), writeError);
        return false;
    }
    if (rc < 0) {
        fail(encoderFailed, tr("H.264 编码器不接受画面"), rc);
        return false;
    }
    // Has to come before the sound is handled, since videoEndSample is computed from it.
    d.lastVideoIndex = frameIndex;
    if (!d.audio) return true;
    // Audio that has not come for a long while is missing: silence keeps the track going.
    const std::int64_t end = d.videoEndSample();
    // With the video at 5 seconds and 48000 Hz this pads up to 240000 - 144000 = 96000 samples.
    // Sound already past that point is left as it is.
    if (!d.padAudio(end - nanosToSamples(audioMissingNanos, d.audio->sample_rate))) {
        fail(encoderFailed, tr("内存不足。"), 0);
        return false;
    }
    // Audio held back behind the video can go now.
    return drainAudio(end, false);
}

bool MovieWriter::drainAudio(std::int64_t limit, bool last) {
    const Impl::Outcome o = d_->encodeAudio(limit, last);
    if (o.rc < 0) {
        if (o.writing)
            fail(cannotWrite, tr("无法写入 %1").arg(path_), o.rc);
        else
            fail(encoderFailed, tr("AAC 编码器不接受声音"), o.rc);
        return false;
    }
    return true;
}

// Copies the samples so that the caller may reuse the buffer at once; the overload with a shared
// pointer avoids the copy.
bool MovieWriter::appendAudio(const AudioBuffer& buffer, std::int64_t presentationNanos) {
    return appendAudio(std::make_shared<const AudioBuffer>(buffer), presentationNanos);
}

bool MovieWriter::appendAudio(std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentationNanos) {
    Impl& d = *d_;
    if (!d.audio || !buffer) return false;
    if (buffer->channels <= 0 || buffer->sampleRate <= 0) return false;
    std::unique_lock lock(d.mutex);
    if (status_ != Status::writing || !sessionStarted_) return false;
    const auto room = [&] { return static_cast<int>(d.items.size()) < maxQueuedItems; };
    if (realTime_ && !room()) {
        // The encoder is stuck far behind: this piece is missing from the file (silence).
        ++d.stats.droppedAudio;
        // A lost piece is no failure: sound that comes later carries its own time, and the gap
        // before it is filled with silence.
        return true;
    }
    // In real time there is room by now, so this returns at once; otherwise the caller waits for
    // the thread.
    d.changed.wait(lock, [&] { return room() || status_ != Status::writing; });
    if (status_ != Status::writing) return false;
    Impl::Item item;
    // For sound the index carries nanoseconds, not a frame number.
    item.index = presentationNanos;
    item.audio = std::move(buffer);
    d.items.push_back(std::move(item));
    d.noteQueued();
    d.changed.notify_all();
    return true;
}

bool MovieWriter::encodeAudio(const AudioBuffer& buffer, std::int64_t presentationNanos) {
    Impl& d = *d_;
    const std::int64_t inputFrames = buffer.frameCount();
    if (inputFrames == 0) return true;

    // The resampler is built for one input format and replaced when the rate or the channel count
    // changes. It takes interleaved floats and gives planar ones at the encoder's rate.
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
            fail(encoderFailed, tr("无法转换声音"), rc);
            return false;
        }
        d.swrRate = buffer.sampleRate;
        d.swrChannels = buffer.channels;
    }

    const int channels = d.audio->ch_layout.nb_channels;
    // An upper bound that includes samples the resampler still holds from earlier calls;
    // `produced` may be smaller.
    const int capacity = swr_get_out_samples(d.swr, static_cast<int>(inputFrames));
    if (capacity <= 0) return true;
    const std::size_t plane = static_cast<std::size_t>(capacity);
    if (d.audioScratch.size() < plane * static_cast<std::size_t>(channels))
        d.audioScratch.resize(plane * static_cast<std::size_t>(channels));
    // The channels lie one after another in the scratch buffer, `capacity` floats apart: with 512,
    // the second starts at float 512.
    std::vector<std::uint8_t*> out(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        out[static_cast<std::size_t>(c)] =
            reinterpret_cast<std::uint8_t*>(d.audioScratch.data() + plane * static_cast<std::size_t>(c));
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(buffer.samples.data())};
    const int produced = swr_convert(d.swr, out.data(), capacity, in, static_cast<int>(inputFrames));
    if (produced < 0) {
        fail(encoderFailed, tr("无法转换声音"), produced);
        return false;
    }

    // Place the samples by their time: fill a gap with silence, drop what overlaps.
    const int rate = d.audio->sample_rate;
    std::int64_t start = nanosToSamples(presentationNanos - d.sessionStart, rate);
    std::int64_t skip = 0;
    const std::int64_t slack = nanosToSamples(audioSlackNanos, rate);
    // Above zero is a gap, below zero an overlap. At 48000 Hz the slack is 192 samples. With 9900
    // placed, a piece due at 10000 simply follows on, while one due at 10480 gets 580 samples of
    // silence first.
    const std::int64_t drift = start - d.audioQueued;
    // The first sound gets no slack, so the track starts exactly in line with the session.
    if (d.audioQueued == 0 ? drift > 0 : drift > slack) {
        if (!d.queueSilence(drift)) {
            fail(encoderFailed, tr("内存不足。"), 0);
            return false;
        }
    } else if (drift < -slack || start < 0) {
        // Sound from before the session is cut even within the slack: a first piece that starts at
        // -100 loses 100 samples.
        skip = std::max(-drift, -start);
    }
    // A piece that lies wholly in the past has nothing left to write.
    if (skip < produced) {
        // Four bytes for each float.
        for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(c)] += skip * 4;
        const int count = produced - static_cast<int>(skip);
        if (av_audio_fifo_write(d.fifo, reinterpret_cast<void**>(out.data()), count) < count) {
            fail(encoderFailed, tr("内存不足。"), 0);
            return false;
        }
        d.audioQueued += count;
    }
    // Sound must not run ahead of the encoded pictures; the rest stays in the fifo until
    // encodeVideo drains it.
    return drainAudio(d.videoEndSample(), false);
}

// The index is where the last picture stops, not a frame that is shown.
void MovieWriter::endSession(std::int64_t endFrameIndex) { d_->endIndex = endFrameIndex; }

Expected<void> MovieWriter::finishWriting() {
    Impl& d = *d_;
    // Once the thread is joined nothing else uses the codecs, so the steps below need no lock for
    // them.
    if (status() == Status::writing) stopEncoder(false);  // encode what is queued
    if (status() != Status::writing) {
        if (auto e = error()) return *e;
        return Error(errorDomain(), invalidState, tr("影片写入器没有在写入。"));
    }
    if (d.video) {
        int writeError = 0;
        const int rc = d.video->flush([&d, &writeError](AVPacket* p) {
            return (writeError = d.takeVideoPacket(p)) >= 0;
        });
        if (writeError < 0) {
            fail(cannotWrite, tr("无法写入 %1").arg(path_), writeError);
        } else if (rc < 0) {
            fail(encoderFailed, tr("H.264 编码器无法完成编码"), rc);
        } else if (d.hasPendingVideo) {
            // With the last picture at 88 and the end at 90 it lasts two frames. Without an end it
            // lasts one, and an end at or before its own stamp also gives one.
            const std::int64_t end = d.endIndex.value_or(d.pendingVideo->pts + 1);
            const int w = d.writeVideo(std::max<std::int64_t>(1, end - d.pendingVideo->pts));
            if (w < 0) fail(cannotWrite, tr("无法写入 %1").arg(path_), w);
        }
    }
    if (status() == Status::writing && d.audio) {
        // An end frame of 90 at 30 frames a second and 48000 Hz makes this 144000. Without video
        // the limit stays at INT64_MAX, so nothing is padded and all queued sound is encoded.
        std::int64_t limit = d.videoEndSample();
        if (d.video && d.endIndex)
            limit = av_rescale(*d.endIndex, d.audio->sample_rate, d.videoSettings.frameRate);
        // The sound lasts as long as the picture, silent where it stopped coming.
        if (limit != INT64_MAX && !d.padAudio(limit)) fail(encoderFailed, tr("内存不足。"), 0);
        drainAudio(limit, true);
    }
    if (status() == Status::writing) {
        // Completes the fragmented file, which rewriteMovie reads back below.
        const int rc = av_write_trailer(d.format);
        if (rc < 0) fail(cannotWrite, tr("无法写入 %1").arg(path_), rc);
    }
    // Done after a failure as well; clearing the flag keeps ~Impl from closing the file again.
    if (d.fileOpen) {
        const int rc = avio_closep(&d.format->pb);
        d.fileOpen = false;
        if (rc < 0) fail(cannotWrite, tr("无法写入 %1").arg(path_), rc);
    }
    if (status() == Status::writing) {
        // The fragments become an ordinary movie; until the rename the staged file stays whole.
        const QString part = partName(path_);
        const Rewritten r = rewriteMovie(path_, part, faststart_);
        if (r.rc < 0 || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path_).constData()) != 0) {
            // errno is read before the part file is removed, because the removal may change it.
            const int rc = r.rc < 0 ? r.rc : AVERROR(errno);
            QFile::remove(part);
            fail(r.rc < 0 && !r.writing ? encoderFailed : cannotWrite, tr("无法写入 %1").arg(path_), rc);
        }
    }
    std::lock_guard lock(d.mutex);
    // A failure in the steps above went through fail, which sets the error together with the
    // status.
    if (status_ != Status::writing) return *error_;
    status_ = Status::completed;
    return {};
}

// Turns a movie left behind in fragments into an ordinary one at the same path, without using a
// writer's state. The result is built in the part file and replaces the source only if it holds at
// least one video packet, so a failed attempt leaves the source as it was.
Expected<void> MovieWriter::recover(const QString& path) {
    const QString part = partName(path);
    const Rewritten r = rewriteMovie(path, part, true);
    if (r.rc < 0 || r.videoPackets == 0) {
        QFile::remove(part);
        if (r.rc < 0 && r.writing)
            return Error(errorDomain(), cannotWrite, tr("无法写入 %1").arg(path) + QStringLiteral("：") + averrorText(r.rc));
        return Error(errorDomain(), encoderFailed, tr("%1 中没有可以恢复的画面。").arg(path));
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        const int rc = AVERROR(errno);
        QFile::remove(part);
        return Error(errorDomain(), cannotWrite, tr("无法写入 %1").arg(path) + QStringLiteral("：") + averrorText(rc));
    }
    return {};
}

void MovieWriter::cancelWriting() {
    const Status s = status();
    if (s != Status::writing && s != Status::unknown) return;
    // The thread writes to the file, so it has to end before the file is closed.
    stopEncoder(true);
    if (d_->fileOpen) {
        // Closed without a trailer; the unfinished file stays on disk, as nothing here deletes it.
        avio_closep(&d_->format->pb);
        d_->fileOpen = false;
    }
    std::lock_guard lock(d_->mutex);
    status_ = Status::cancelled;
}

}  // namespace pemblo
