#pragma once
// The receiver of the screen stream during a scrolling capture: stitches every complete frame
// into the long image on its own serial queue, reports what each frame did and renders the
// long image on request.

#include "main/scrolling/ScrollStitcher.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/SerialQueue.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pemblo {

class LongCaptureOutput final : public StreamOutput,
                                public StreamDelegate,
                                public std::enable_shared_from_this<LongCaptureOutput> {
public:
    // preview (at most previewWidth pixels wide, only when the image grew), the long image's
    // width and height in pixels, and what the frame did.
    using ChangeCallback = std::function<void(std::optional<QImage> preview, std::int64_t width, std::int64_t height,
                                              StitchUpdate update)>;
    using FailureCallback = std::function<void(const Error& error)>;
    using RenderCompletion = std::function<void(std::optional<QImage> image)>;

    static constexpr std::int64_t previewWidth = 200;
    static const QString& queueLabel();

    // The stream holds its outputs through shared pointers, so the output is always shared.
    static std::shared_ptr<LongCaptureOutput> create(std::int64_t pixelLimit = ScrollStitcher::defaultPixelLimit,
                                                     std::int64_t heightLimit = ScrollStitcher::defaultHeightLimit);
    // Runs every task already queued (pending renders complete) before the queue stops.
    ~LongCaptureOutput() override;
    LongCaptureOutput(const LongCaptureOutput&) = delete;
    LongCaptureOutput& operator=(const LongCaptureOutput&) = delete;

    // Where the stream must deliver the screen samples.
    SerialQueue& queue() { return queue_; }

    // Set both before the stream starts. `change` and stitching failures are called on the
    // queue; a stream that stops with an error calls `failure` on the stream's own thread.
    void setChange(ChangeCallback change) { change_ = std::move(change); }
    void setFailure(FailureCallback failure) { failure_ = std::move(failure); }

    // Called by the stream on queue().
    void stream(ScreenStream& stream, const StreamSample& sample, StreamOutputType type) override;
    void streamDidStopWithError(ScreenStream& stream, const Error& error) override;

    // Renders the whole long image at full size on the queue and calls `completion` exactly
    // once with it, or with nothing before the first stitched frame. The completion runs on
    // the queue, or at once on the calling thread when the queue no longer takes work.
    void render(RenderCompletion completion);

private:
    struct Token {};

public:
    LongCaptureOutput(Token, std::int64_t pixelLimit, std::int64_t heightLimit);

private:
    void report(std::optional<QImage> preview, StitchUpdate update);

    SerialQueue queue_;
    ScrollStitcher stitcher_;
    std::optional<StitchUpdate> lastNotice_;
    ChangeCallback change_;
    FailureCallback failure_;
};

}  // namespace pemblo
