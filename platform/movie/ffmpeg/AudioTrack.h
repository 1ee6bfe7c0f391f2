#pragma once
// The movie's AAC track, kept to the host clock: each buffer is placed by its presentation
// time, a gap is filled with silence and an overlap dropped (within a few milliseconds of
// slack, which the sound server's own small corrections need). Samples are encoded up to a
// limit the video sets, so the sound never runs ahead of the picture.

#include "platform/capture/StreamSample.h"
#include "platform/core/Expected.h"
#include "platform/movie/ffmpeg/MovieSupport.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AVStream;
struct AVAudioFifo;
struct SwrContext;

namespace pemblo {

class MovieMuxer;
struct MovieAudioSettings;

class AudioTrack {
public:
    // Opens the encoder for `settings` and adds the track to `muxer`, which outlives it.
    static Expected<std::unique_ptr<AudioTrack>> open(const MovieAudioSettings& settings, MovieMuxer& muxer);
    ~AudioTrack();
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    int sampleRate() const;

    // Places `buffer` at `offsetNanos` from the file's time zero and encodes what is queued up
    // to sample `limit`.
    MovieFault place(const AudioBuffer& buffer, std::int64_t offsetNanos, std::int64_t limit);
    // Silence in place of audio that has not come, up to sample `limit`.
    MovieFault padTo(std::int64_t limit);
    // Encodes the queued audio in whole encoder frames up to sample `limit`; with `last`, the
    // remainder up to the limit too and the encoder is flushed. Samples past the limit stay
    // queued (or, with `last`, are dropped).
    MovieFault drain(std::int64_t limit, bool last);

private:
    AudioTrack() = default;
    MovieFault resample(const AudioBuffer& buffer, int& produced);
    bool queueSilence(std::int64_t count);
    int encodeFrame(const AVFrame* frame, int& writeError);
    int frameSize() const;

    MovieMuxer* muxer_ = nullptr;
    AVStream* stream_ = nullptr;
    CodecPtr codec_;
    FramePtr frame_;
    PacketPtr packet_;
    AVAudioFifo* fifo_ = nullptr;
    SwrContext* swr_ = nullptr;
    int swrRate_ = 0;
    int swrChannels_ = 0;
    std::vector<float> scratch_;  // planar output of the resampler, reused
    std::vector<float*> planes_;  // where each channel of the last output starts in `scratch_`
    std::vector<float> silence_;
    std::int64_t queued_ = 0;   // samples placed so far (encoded or in the fifo)
    std::int64_t encoded_ = 0;  // samples given to the encoder
};

}  // namespace pemblo
