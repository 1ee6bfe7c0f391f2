/*
 * Feeds complete screen frames into a scroll stitcher and turns the outcome of each into a change
 * or failure callback. stream() is meant to run on the serial queue, and render() posts its work
 * there too, so the stitcher is used by one task at a time. lastNotice_ remembers the outcome last
 * reported, which keeps a run of equal recovery or full outcomes down to one report.
 */
#include "main/scrolling/LongCaptureOutput.h"

#include "main/capture/CompleteScreenFrame.h"

namespace pemblo {

namespace {

// Calls the completion exactly once: with a result, or with nothing when the task that should
// have delivered it is discarded unrun.
class OnceCompletion {
public:
    explicit OnceCompletion(LongCaptureOutput::RenderCompletion completion) : completion_(std::move(completion)) {}
    // Covers a task destroyed unrun: the last reference to this object goes with it, and the
    // caller still gets an answer.
    ~OnceCompletion() { finish(std::nullopt); }
    OnceCompletion(const OnceCompletion&) = delete;
    OnceCompletion& operator=(const OnceCompletion&) = delete;

    void finish(std::optional<QImage> image) {
        if (!completion_) return;
        // The callback is taken out before it is called, so a nested or later finish() finds
        // nothing to call. A moved-from std::function has no specified state, hence the explicit
        // null.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        completion(std::move(image));
    }

private:
    LongCaptureOutput::RenderCompletion completion_;
};

// A bitmap of the frame that owns its pixels, whatever the sample's buffer is tied to.
std::optional<QImage> bitmapImage(const QImage& buffer) {
    QImage image = buffer.copy();
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace

const QString& LongCaptureOutput::queueLabel() {
    static const QString label = QStringLiteral("com.quorvex.long");
    return label;
}

std::shared_ptr<LongCaptureOutput> LongCaptureOutput::create(std::int64_t pixelLimit, std::int64_t heightLimit) {
    return std::make_shared<LongCaptureOutput>(Token{}, pixelLimit, heightLimit);
}

LongCaptureOutput::LongCaptureOutput(Token, std::int64_t pixelLimit, std::int64_t heightLimit)
    : queue_(queueLabel()), stitcher_(pixelLimit, heightLimit) {}

// stitcher_ is declared after queue_ and so destroyed before it. The queue has to stop here, while
// the members its tasks use still exist.
LongCaptureOutput::~LongCaptureOutput() { queue_.shutdown(SerialQueue::Shutdown::drain); }

void LongCaptureOutput::stream(ScreenStream&, const StreamSample& sample, StreamOutputType type) {
    if (type != StreamOutputType::screen) return;
    // Once the limit is reached, frames are dropped before the costly pixel copy, and stream()
    // reports nothing more.
    if (stitcher_.reachedLimit() || !isCompleteScreenFrame(sample) || sample.image.isNull()) return;

    StitchUpdate update;
    {
        const std::optional<QImage> frame = bitmapImage(sample.image);
        if (!frame) return;
        auto added = stitcher_.add(*frame);
        if (!added) {
            if (failure_) failure_(added.error());
            return;
        }
        update = *added;
    }

    switch (update) {
        case StitchUpdate::appended:
            lastNotice_ = update;
            if (change_) report(stitcher_.render(previewWidth), update);
            break;
        case StitchUpdate::recovery:
        case StitchUpdate::full:
            // For example, recovery, recovery, unchanged gives two reports: the first recovery and
            // the return to unchanged. An appended frame in between lets the next recovery be
            // reported again.
            if (lastNotice_ != update) {
                lastNotice_ = update;
                report(std::nullopt, update);
            }
            break;
        case StitchUpdate::unchanged:
            // Aligned again after a recovery.
            if (lastNotice_ == StitchUpdate::recovery && stitcher_.height() > 0) {
                lastNotice_ = update;
                report(std::nullopt, update);
            }
            break;
    }
}

void LongCaptureOutput::report(std::optional<QImage> preview, StitchUpdate update) {
    if (change_) change_(std::move(preview), stitcher_.width(), stitcher_.height(), update);
}

void LongCaptureOutput::streamDidStopWithError(ScreenStream&, const Error& error) {
    if (failure_) failure_(error);
}

void LongCaptureOutput::render(RenderCompletion completion) {
    auto once = std::make_shared<OnceCompletion>(std::move(completion));
    // The task keeps the output alive until it has run.
    std::shared_ptr<LongCaptureOutput> self = weak_from_this().lock();
    // lock() yields null when no shared pointer owns the output any more, so no task could keep it
    // alive.
    if (!self) {
        once->finish(std::nullopt);
        return;
    }
    const bool queued = queue_.async([self, once] {
        // A snapshot: the render works on its own copy of the strips.
        const ScrollStitcher snapshot = self->stitcher_;
        once->finish(snapshot.render());
    });
    if (!queued) once->finish(std::nullopt);
}

}  // namespace pemblo
