// The scrolling capture flow: the outline and the floating panel beside the chosen region,
// the stream stitched by the long-capture output, the panel's texts for every stitched frame,
// copying the long image so far and cancelling. Stopping (the panel's finish button, the stop
// key, the tray) is the coordination's `stop`, which opens the long image in an editor.

#include "main/shell/Studio.h"

#include "main/common/MainThread.h"

#include "main/capture/CaptureArea.h"
#include "main/capture/CapturePanel.h"
#include "main/capture/DesktopCapture.h"
#include "main/common/CaptureFailure.h"
#include "main/common/Localization.h"
#include "main/floating/FloatingControlPanel.h"
#include "main/floating/RecordingOutline.h"
#include "main/library/OutputLibrary.h"
#include "main/scrolling/LongCaptureOutput.h"
#include "main/scrolling/LongPanelModel.h"
#include "main/scrolling/ScrollControls.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/WorkPool.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace pemblo {

namespace {

QString pixelsText(std::int64_t width, std::int64_t height) {
    return QStringLiteral("%1 × %2 px").arg(width).arg(height);
}

}  // namespace

// Looks at the wider side of the region first and goes below or above only when that side is too
// narrow. With a visible frame of 1920 × 1080 at the origin and a region from x 200 to 1000 whose
// top edge is at 800, the right side has 920 free, so the panel goes to (1008, 435) with its full
// 244 × 365.
QRectF Studio::scrollPanelFrame(const QRectF& visible, const QRectF& region) {
    const QRectF& v = visible;
    const QRectF& d = region;
    const double w = std::min(244.0, std::max(1.0, v.width() - 20));
    const double h = std::min(365.0, std::max(1.0, v.height() - 20));
    // Desktop coordinates grow upwards: maxY is the top edge.
    const double vMinY = v.top(), vMaxY = v.bottom(), dMinY = d.top(), dMaxY = d.bottom();
    // Level with the region's top edge, but kept 6 inside the visible frame.
    const double yTop = std::min(vMaxY - h - 6, std::max(vMinY + 6, dMaxY - h));
    const double left = d.left() - v.left();
    const double right = v.right() - d.right();
    double x = 0;
    // Equal gaps go to the right. Only the wider side needs testing: if the panel does not fit
    // there, it cannot fit on the other one.
    if (right >= left) {
        if (right >= w + 8) return {d.right() + 8, yTop, w, h};
        // The panel stays at this edge of the screen, and the vertical place is chosen next.
        x = v.right() - w - 6;
    } else {
        if (left >= w + 8) return {d.left() - w - 8, yTop, w, h};
        x = v.left() + 6;
    }
    double y = 0;
    // Below is preferred, then above. With no room in either, the panel sits 6 under the top of
    // the visible frame and may cover part of the region.
    if (dMinY - h - 8 >= vMinY)
        y = dMinY - h - 8;
    else if (vMaxY >= dMaxY + h + 8)
        y = dMaxY + 8;
    else
        y = vMaxY - h - 6;
    return {x, y, w, h};
}

// Shows the outline and the panel at once and sets up the stream afterwards, so the user can
// cancel while the setup is still running. Each later step therefore compares the token before it
// goes on.
void Studio::startScrolling(const CaptureArea& area, const QUuid& id, const StartDone& done) {
    const QRectF d = area.desktopRect();
    std::unique_ptr<RecordingOutline> outline = RecordingOutline::makePanel(d);
    outline->show();
    captureOutline_ = std::move(outline);

    // Shared by the panel's copy action and the stream's callbacks, which can finish after the
    // panel has closed.
    auto model = std::make_shared<LongPanelModel>();
    const QPointer<Studio> self(this);
    auto stopAction = [self] {
        if (Studio* s = self.data()) s->stop();
    };
    // Copy and cancel carry this capture's token, so a late click cannot act on a capture that
    // began afterwards.
    auto copyAction = [self, id, model] {
        if (Studio* s = self.data()) s->copyScrolling(id, model);
    };
    auto cancelAction = [self, id] {
        if (Studio* s = self.data()) s->cancelScrolling(id);
    };
    const std::optional<ScreenInfo> screen = area.screen();
    const QRectF visible = screen ? screen->visibleFrame : area.screenFrame();
    auto panel = std::make_unique<FloatingControlPanel>(scrollPanelFrame(visible, d), QStringLiteral("scrollPanel"),
                                                        L("滚动长截图"), true);
    auto* view = new ScrollControls(*model, stopAction, copyAction, cancelAction);
    panel->setContentView(view);
    panel->orderFrontRegardless();
    controls_ = std::move(panel);

    // No recording settings and no sound: only the pictures are needed for stitching.
    workPool()->start([self, area, id, done, model] {
        Expected<DesktopCapture::Input> input = DesktopCapture::input(area, std::nullopt, false);
        onMainThread([self, id, done, model, input = std::move(input)] {
            Studio* s = self.data();
            if (!s) return;
            if (!input) {
                done(input.error());
                return;
            }
            // Cancelled while the stream was being set up: its panels are closed already.
            if (s->activeID_ != id) return;
            std::shared_ptr<LongCaptureOutput> output = LongCaptureOutput::create();
            // Every report is passed to the main thread and the token is checked there, not on
            // arrival, so a report still waiting when the capture ends changes nothing.
            output->setChange([self, id, model](std::optional<QImage> preview, std::int64_t width, std::int64_t height,
                                                StitchUpdate update) {
                onMainThread([self, id, model, preview = std::move(preview), width, height, update] {
                    Studio* owner = self.data();
                    if (!owner || owner->activeID_ != id) return;
                    // A report without a preview leaves the last one in place.
                    if (preview) model->setPreview(preview);
                    // There is something to copy once the stitched image has a height;
                    // copyScrolling refuses until then.
                    model->setReady(height > 0);
                    model->setPixels(pixelsText(width, height));
                    model->setRecovery(update == StitchUpdate::recovery);
                    switch (update) {
                        // Both cases set the normal hint, so the recovery text disappears as soon
                        // as a frame fits again.
                        case StitchUpdate::unchanged:
                        case StitchUpdate::appended: model->setHint(L("画面已对齐，可继续沿同一方向滚动。")); break;
                        case StitchUpdate::recovery:
                            model->setHint(L("未找到重叠。退回到上一段已接上的画面，再慢慢滚动。"));
                            break;
                        case StitchUpdate::full: model->setHint(L("已达到单张长度上限。结束后保存这段。")); break;
                    }
                });
            });
            output->setFailure(s->streamFailureHandler(id));
            std::shared_ptr<ScreenStream> stream =
                ScreenCapture::shared().makeStream(input->filter, input->configuration, output);
            if (!stream) {
                done(CaptureFailure::unavailable().toError());
                return;
            }
            if (Expected<void> added = stream->addStreamOutput(output, StreamOutputType::screen, &output->queue());
                !added) {
                done(added.error());
                return;
            }
            // Stored before the start, so a cancel during it finds the stream to stop.
            s->stream_ = stream;
            s->longCapture_ = output;
            // The callback holds the stream itself, because a cancel may have emptied Studio's
            // member by the time it runs. A stream that started too late is stopped through this
            // copy.
            stream->startCapture([self, id, done, stream](const std::optional<Error>& error) {
                onMainThread([self, id, done, stream, error] {
                    Studio* owner = self.data();
                    if (error) {
                        if (owner) done(*error);
                        return;
                    }
                    // A stop or cancel came while the stream was starting.
                    if (!owner || owner->activeID_ != id)
                        stream->stopCapture([stream](const std::optional<Error>&) {});
                    else
                        done(std::nullopt);
                });
            });
        });
    });
}

// Does nothing for an old token, before the first stitched content, or while another copy is
// running, so repeated clicks do not start several renders.
void Studio::copyScrolling(const QUuid& id, const std::shared_ptr<LongPanelModel>& model) {
    if (activeID_ != id || !model->ready() || model->copying() || !longCapture_) return;
    model->setCopying(true);
    model->setCopied(false);
    const QPointer<Studio> self(this);
    // The callback's copy keeps the output alive until the render is done, even if a cancel drops
    // Studio's share meanwhile.
    std::shared_ptr<LongCaptureOutput> output = longCapture_;
    output->render([self, id, model, output](std::optional<QImage> image) {
        onMainThread([self, id, model, image = std::move(image)] {
            // Cleared before the checks that may return, so the flag is reset however the copy
            // ends.
            model->setCopying(false);
            Studio* s = self.data();
            if (!s || s->activeID_ != id) return;
            // A missing image and a null one are treated alike: the user gets the empty-capture
            // alert and nothing is copied.
            if (!image || image->isNull()) {
                s->showCaptureAlert(CaptureFailure::empty().toError());
                return;
            }
            if (Expected<void> copied = OutputLibrary::copy(*image); copied)
                model->setCopied(true);
            else
                s->showCaptureAlert(copied.error());
        });
    });
}

// Ends the capture without keeping the image. The order matters: the token is replaced first, so
// that callbacks already under way find a foreign token and leave the windows and the model alone.
void Studio::cancelScrolling(const QUuid& id) {
    if (activeID_ != id) return;
    activeID_ = QUuid::createUuid();
    std::shared_ptr<ScreenStream> stream = std::move(stream_);
    stream_.reset();
    longCapture_.reset();
    closeControls();
    const QPointer<Studio> self(this);
    // Runs only after the stream has stopped, so Studio stays busy until then.
    auto finish = [self] {
        if (Studio* s = self.data()) {
            s->setBusy(false);
            s->showHome();
        }
    };
    // The cancel came before the setup had stored a stream, so there is nothing to wait for.
    if (!stream) {
        onMainThread(finish);
        return;
    }
    // The lambda holds the stream until its stop has completed. An error in stopping is ignored,
    // and the home window returns all the same.
    stream->stopCapture([stream, finish](const std::optional<Error>&) { onMainThread(finish); });
}

}  // namespace pemblo
