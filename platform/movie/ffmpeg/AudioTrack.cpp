/*
 * Turns audio buffers of varying rate and channel count into one continuous AAC track. place()
 * resamples a buffer to planar float, lines it up with the track by its time and writes it to a
 * FIFO; drain() cuts the FIFO into encoder frames and passes the packets to the muxer. Two
 * counters carry the timing: queued_ is the position where the next sample lands, encoded_ that of
 * the next encoder frame, and the FIFO holds the samples between them until the final drain.
 * Nothing here takes a lock, so calls on one track must not overlap.
 */
#include "platform/movie/ffmpeg/AudioTrack.h"

#include "platform/movie/MovieWriter.h"
#include "platform/movie/ffmpeg/MovieMuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace pemblo {

namespace {

// Audio tolerated off the host clock before silence is inserted or samples are dropped. The
// sound server's time line is continuous and corrected in small steps, which this must follow.
constexpr std::int64_t slackNanos = 4'000'000;

Error refused(const QString& text) { return Error(MovieWriter::errorDomain(), MovieWriter::encoderFailed, text); }

}  // namespace

Expected<std::unique_ptr<AudioTrack>> AudioTrack::open(const MovieAudioSettings& s, MovieMuxer& muxer) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return refused(movieText("没有 AAC 编码器。"));
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return refused(movieText("内存不足。"));
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = s.sampleRate;
    av_channel_layout_default(&ctx->ch_layout, s.channels);
    ctx->bit_rate = s.bitRate;
    ctx->time_base = AVRational{1, s.sampleRate};
    // Puts the AAC configuration into the codec's extradata instead of the stream. It has to be
    // set before avcodec_open2, and the extradata then reaches the track with
    // avcodec_parameters_from_context.
    if (muxer.wantsGlobalHeader()) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) return refused(movieText("AAC 编码器不接受这些设置：%1").arg(averrorText(rc)));
    FramePtr frame(av_frame_alloc());
    if (!frame) return refused(movieText("内存不足。"));
    frame->format = ctx->sample_fmt;
    frame->sample_rate = ctx->sample_rate;
    // A frame_size of 0 means the encoder takes frames of any length; 1024 is used then, here and
    // in frameSize(), so the frame's buffers always hold what drain() reads into them.
    frame->nb_samples = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        return refused(movieText("内存不足。"));
    std::unique_ptr<AudioTrack> track(new AudioTrack);
    track->packet_.reset(av_packet_alloc());
    // Room for four encoder frames to begin with; av_audio_fifo_write enlarges the FIFO when more
    // audio is held back.
    track->fifo_ = av_audio_fifo_alloc(ctx->sample_fmt, s.channels, 4 * frame->nb_samples);
    if (!track->fifo_ || !track->packet_) return refused(movieText("内存不足。"));
    AVStream* stream = muxer.addStream();
    if (!stream || avcodec_parameters_from_context(stream->codecpar, ctx.get()) < 0)
        return refused(movieText("无法添加声音轨道。"));
    // Only a hint: libavformat may pick another time base when it writes the header, which is why
    // encodeFrame() passes the codec's own time base along with each packet.
    stream->time_base = ctx->time_base;
    track->muxer_ = &muxer;
    track->stream_ = stream;
    track->codec_ = std::move(ctx);
    track->frame_ = std::move(frame);
    return track;
}

AudioTrack::~AudioTrack() {
    swr_free(&swr_);
    if (fifo_) av_audio_fifo_free(fifo_);
}

int AudioTrack::sampleRate() const { return codec_->sample_rate; }

int AudioTrack::frameSize() const { return codec_->frame_size > 0 ? codec_->frame_size : 1024; }

// Leaves `produced` at -1 with no fault when the converter has nothing to give; otherwise planes_
// points at that many samples for each channel, valid until the next call.
MovieFault AudioTrack::resample(const AudioBuffer& buffer, int& produced) {
    produced = -1;
    // The converter is kept between buffers because it carries filter state across their borders.
    // It is rebuilt only when the input's rate or channel count changes.
    if (!swr_ || swrRate_ != buffer.sampleRate || swrChannels_ != buffer.channels) {
        swr_free(&swr_);
        AVChannelLayout in{};
        av_channel_layout_default(&in, buffer.channels);
        int rc = swr_alloc_set_opts2(&swr_, &codec_->ch_layout, AV_SAMPLE_FMT_FLTP, codec_->sample_rate, &in,
                                     AV_SAMPLE_FMT_FLT, buffer.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (rc >= 0) rc = swr_init(swr_);
        if (rc < 0) {
            swr_free(&swr_);
            return MovieFault::encoder("无法转换声音", rc);
        }
        swrRate_ = buffer.sampleRate;
        swrChannels_ = buffer.channels;
    }
    const int inputFrames = static_cast<int>(buffer.frameCount());
    const int capacity = swr_get_out_samples(swr_, inputFrames);
    if (capacity <= 0) return {};
    const auto plane = static_cast<std::size_t>(capacity);
    const auto channels = static_cast<std::size_t>(codec_->ch_layout.nb_channels);
    if (scratch_.size() < plane * channels) scratch_.resize(plane * channels);
    planes_.resize(channels);
    // Recomputed on each call, since both the capacity and the address of scratch_ can change.
    // With two channels and a capacity of 1100, the second channel starts at float 1100.
    for (std::size_t c = 0; c < channels; ++c) planes_[c] = scratch_.data() + plane * c;
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(buffer.samples.data())};
    produced = swr_convert(swr_, reinterpret_cast<std::uint8_t**>(planes_.data()), capacity, in, inputFrames);
    if (produced < 0) return MovieFault::encoder("无法转换声音", produced);
    return {};
}

MovieFault AudioTrack::place(const AudioBuffer& buffer, std::int64_t offsetNanos, std::int64_t limit) {
    if (buffer.frameCount() == 0) return {};
    int produced = 0;
    if (MovieFault f = resample(buffer, produced)) return f;
    if (produced < 0) return {};  // nothing comes out of this buffer

    // Place the samples by their time: fill a gap with silence, drop what overlaps.
    const int rate = codec_->sample_rate;
    const std::int64_t start = nanosToSamples(offsetNanos, rate);
    std::int64_t skip = 0;
    const std::int64_t slack = nanosToSamples(slackNanos, rate);
    // Positive when the buffer starts after the end of what is queued, negative when it overlaps.
    // At 48 kHz the slack is 192 samples: a drift of 150 is ignored and the samples are simply
    // appended, while one of 300 puts 300 samples of silence first. Before anything is queued
    // there is no slack, so the track's beginning is padded exactly.
    const std::int64_t drift = start - queued_;
    if (queued_ == 0 ? drift > 0 : drift > slack) {
        if (!queueSilence(drift)) return MovieFault::memory();
    } else if (drift < -slack || start < 0) {
        // With queued_ at 48000 and a start of 47000, the first 1000 samples are dropped. A start
        // below zero lies before the file's time zero and is cut even when the drift is within the
        // slack.
        skip = std::max(-drift, -start);
    }
    if (skip < produced) {
        std::vector<void*> out(planes_.size());
        for (std::size_t c = 0; c < out.size(); ++c) out[c] = planes_[c] + skip;
        const int count = produced - static_cast<int>(skip);
        if (av_audio_fifo_write(fifo_, out.data(), count) < count) return MovieFault::memory();
        queued_ += count;
    }
    // Reached even when the whole buffer was dropped, because the limit may have moved on since
    // the last call and freed queued audio.
    return drain(limit, false);
}

// Only queues the silence; a drain() must follow to encode it. A limit at or behind queued_,
// negative ones included, changes nothing.
MovieFault AudioTrack::padTo(std::int64_t limit) {
    return limit <= queued_ || queueSilence(limit - queued_) ? MovieFault{} : MovieFault::memory();
}

bool AudioTrack::queueSilence(std::int64_t count) {
    const int channels = codec_->ch_layout.nb_channels;
    const int chunk = 1024;
    if (silence_.size() < static_cast<std::size_t>(chunk)) silence_.assign(chunk, 0.0f);
    // Every channel points at the same block of zeros, which works because the FIFO only reads
    // from it.
    std::vector<void*> planes(static_cast<std::size_t>(channels), silence_.data());
    while (count > 0) {
        const int n = static_cast<int>(std::min<std::int64_t>(count, chunk));
        if (av_audio_fifo_write(fifo_, planes.data(), n) < n) return false;
        // Counted chunk by chunk, so that queued_ still matches the FIFO if a later write fails. A
        // count of 3000 goes in as 1024, 1024 and 952.
        queued_ += n;
        count -= n;
    }
    return true;
}

// Sends `frame` (null: flush) to the encoder and writes every packet that comes out.
int AudioTrack::encodeFrame(const AVFrame* frame, int& writeError) {
    int rc = avcodec_send_frame(codec_.get(), frame);
    if (rc < 0) return rc;
    for (;;) {
        rc = avcodec_receive_packet(codec_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
        if (rc < 0) return rc;
        // A write failure travels in writeError, apart from the encoder's own codes, so that
        // drain() can report it as a writing fault; the returned code then only says that
        // something failed.
        writeError = muxer_->write(packet_.get(), codec_->time_base, stream_);
        if (writeError < 0) return AVERROR_EXTERNAL;
    }
}

MovieFault AudioTrack::drain(std::int64_t limit, bool last) {
    const int size = frameSize();
    int writeError = 0;
    const auto outcome = [&writeError](int rc) {
        if (writeError < 0) return MovieFault::writing(writeError);
        return rc < 0 ? MovieFault::encoder("AAC 编码器不接受声音", rc) : MovieFault{};
    };
    for (;;) {
        // Samples the video still allows. Less than a whole frame of room ends the loop unless
        // this is the last drain.
        const std::int64_t room = limit - encoded_;
        const int available = av_audio_fifo_size(fifo_);
        int n = 0;
        if (available >= size && room >= size) {
            n = size;
        } else if (last && available > 0 && room > 0) {
            n = static_cast<int>(std::min<std::int64_t>(available, room));
        } else {
            break;
        }
        frame_->nb_samples = size;
        // The encoder may still hold a reference to the previous frame's data; this gives the
        // frame fresh buffers in that case, so that the read below cannot overwrite it.
        if (const int rc = av_frame_make_writable(frame_.get()); rc < 0) return outcome(rc);
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n) < n) return outcome(AVERROR(ENOMEM));
        if (n < size) {
            // Happens only at the very end. With frames of 1024, encoded_ at 47104 and a limit of
            // 48000, 896 samples remain: the encoder gets a frame of 896 if it takes short ones,
            // otherwise 1024 with the last 128 zeroed.
            if (codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) {
                frame_->nb_samples = n;
            } else {
                for (int c = 0; c < codec_->ch_layout.nb_channels; ++c)
                    std::fill_n(reinterpret_cast<float*>(frame_->data[c]) + n, size - n, 0.0f);
            }
        }
        frame_->pts = encoded_;
        encoded_ += n;
        if (MovieFault f = outcome(encodeFrame(frame_.get(), writeError))) return f;
        if (n < size) break;
    }
    if (last) {
        av_audio_fifo_reset(fifo_);
        // The null frame ends the encoder's stream, so nothing can be encoded on this track
        // afterwards.
        return outcome(encodeFrame(nullptr, writeError));
    }
    return {};
}

}  // namespace pemblo
