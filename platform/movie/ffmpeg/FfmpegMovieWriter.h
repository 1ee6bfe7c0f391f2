/*
 * Declares the MovieWriter that callers obtain from a static factory and then drive through the
 * base class: inputs, start, session, appended frames and sound, end, then finish or cancel. Its
 * state sits behind a pointer to a type that is merely declared here, so including this header
 * pulls in no FFmpeg or x264 header. Faults from the steps of writing reach it as MovieFault
 * values.
 */
#pragma once
// The movie writer over FFmpeg and x264: the encode queue feeding the video and audio tracks,
// the muxer with its fragments, and the rewrite into an ordinary MP4 at the end.

#include "platform/movie/MovieWriter.h"

#include <memory>

namespace pemblo {

struct MovieFault;

class FfmpegMovieWriter final : public MovieWriter {
public:
    // Its address goes into the plug-in's function table, so the signature has to match the one
    // expected there.
    static Expected<std::unique_ptr<MovieWriter>> create(const QString& path);
    // Has to be defined where Impl is complete: unique_ptr cannot delete an incomplete type.
    ~FfmpegMovieWriter() override;

    Expected<void> addVideoInput(const MovieVideoSettings& settings) override;
    Expected<void> addAudioInput(const MovieAudioSettings& settings) override;
    bool hasAudioInput() const override;
    bool startWriting() override;
    void startSession(std::int64_t startNanos) override;
    Status status() const override;
    std::optional<Error> error() const override;
    bool isReadyForMoreMediaData() const override;
    bool appendVideoFrame(const QImage& frame, std::int64_t frameIndex, std::shared_ptr<const void> owner) override;
    bool appendRepeatedFrame(std::int64_t frameIndex) override;
    bool appendAudio(std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentationNanos) override;
    bool appendAudio(const AudioBuffer& buffer, std::int64_t presentationNanos) override;
    void endSession(std::int64_t endFrameIndex) override;
    Expected<void> finishWriting() override;
    void cancelWriting() override;
    Statistics statistics() const override;
    void setEncodeDelayForTesting(std::int64_t nanos) override;

private:
    struct Impl;
    explicit FfmpegMovieWriter(QString path);
    void fail(ErrorCode code, const QString& what, int averror);
    bool fail(const MovieFault& fault);
    void encode(const QImage& frame, std::int64_t frameIndex, std::int64_t foldedFrom);
    void encodeAudio(const AudioBuffer& buffer, std::int64_t presentationNanos);
    std::int64_t videoEndSample() const;

    std::unique_ptr<Impl> d_;
};

}  // namespace pemblo
