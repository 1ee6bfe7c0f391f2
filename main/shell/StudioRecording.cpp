// The recording flow: the staged movie and its writer over the region's stream, the mark
// overlay of a marked recording, the outline and the floating panel with the elapsed time,
// the mark toggle and stop, and placing the finished movie. Stopping (the panel, the stop key,
// the tray) is the coordination's `stop`, which finishes the writer and calls saveRecording.

#include "main/shell/Studio.h"

#include "main/common/MainThread.h"

#include "main/capture/CaptureArea.h"
#include "main/capture/CapturePanel.h"
#include "main/capture/DesktopCapture.h"
#include "main/common/CaptureFailure.h"
#include "main/common/Localization.h"
#include "main/floating/AnnotationOverlay.h"
#include "main/floating/FloatingControlPanel.h"
#include "main/floating/RecordingOutline.h"
#include "main/library/OutputLibrary.h"
#include "main/marks/DrawingSurface.h"
#include "main/marks/MarkDocument.h"
#include "main/recording/RecordingControls.h"
#include "main/recording/RecordingPanelModel.h"
#include "main/recording/RecordingWriter.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/WorkPool.h"
#include "platform/windows/Compositor.h"
#include "platform/windows/FloatingWindow.h"
#include "platform/windows/KeyboardGrab.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pemblo {

namespace {

// The floating panel of a recording; it keeps the panel's model and the recording's marks
// alive.
class RecordingPanel : public FloatingControlPanel {
public:
    // The view made in showRecordingWindows is handed plain references to the model and the
    // document, so the panel shares ownership of both; otherwise they could go while the view
    // still shows them.
    RecordingPanel(const QRectF& desktopFrame, std::shared_ptr<RecordingPanelModel> model,
                   std::shared_ptr<MarkDocument> marks)
        : FloatingControlPanel(desktopFrame, QStringLiteral("recordingPanel"), L("录制中")),
          model_(std::move(model)),
          marks_(std::move(marks)) {}
    // The view (and the mark toolbar in it) goes before the document it shows.
    ~RecordingPanel() override { delete contentView(); }

private:
    // The destructor body runs before these members are released, and the base class destructor
    // only after them. That is why the view is deleted in the body: left to the base, it would
    // outlive what it refers to.
    std::shared_ptr<RecordingPanelModel> model_;
    std::shared_ptr<MarkDocument> marks_;
};

}  // namespace

// Tries the places outside the region in a fixed order: below, above, right, left, and last a
// corner of the visible frame. With a visible frame of 1920 × 1080 at the origin and a region at
// (600, 300) of 800 × 400, the unmarked panel is 285 × 55 and goes below at (857.5, 237), its top
// edge 8 under the region.
QRectF Studio::recordingPanelFrame(const QRectF& visible, const QRectF& region, bool marks) {
    const QRectF& v = visible;
    const QRectF& d = region;
    // The panel shrinks on a small screen to leave 20 in all, and never falls under 1: a visible
    // width of 300 gives 280 instead of 285.
    const double w = std::min(marks ? 575.0 : 285.0, std::max(1.0, v.width() - 20));
    const double h = std::min(marks ? 108.0 : 55.0, std::max(1.0, v.height() - 20));
    // Desktop coordinates grow upwards: bottom() is the top edge.
    const double vMinY = v.top(), vMaxY = v.bottom(), dMinY = d.top(), dMaxY = d.bottom();
    // Centred on the region, then kept 6 inside the visible frame. Only the places below and above
    // use it, as the other two set x from the region's side.
    const double xc = std::min(v.right() - w - 6, std::max(v.left() + 6, d.center().x() - w / 2));
    // For the places at the sides: the panel's top edge is level with the region's, again kept 6
    // inside the visible frame.
    const double yTop = std::min(vMaxY - h - 6, std::max(vMinY + 6, dMaxY - h));
    if (dMinY - h - 8 >= vMinY) return {xc, dMinY - h - 8, w, h};
    if (vMaxY >= dMaxY + h + 8) return {xc, dMaxY + 8, w, h};
    if (v.right() >= d.right() + w + 8) return {d.right() + 8, yTop, w, h};
    if (d.left() - w - 8 >= v.left()) return {d.left() - w - 8, yTop, w, h};
    // Reached when no side has room, as with a region that fills the screen. The panel then lies
    // over the region in the upper right corner: at (1626, 1015) for the unmarked size on 1920 ×
    // 1080.
    return {v.right() - w - 9, vMaxY - h - 10, w, h};
}

// The name is derived from the recording's token alone, so each token has its own staged file in
// the works folder. The leading dot hides it from ordinary listings on Unix-like systems.
QString Studio::stagedRecordingName(const QUuid& id) {
    return QStringLiteral(".recording-") + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mp4");
}

// Runs in three hops: the capture input is made on a worker, the writer, stream and windows on the
// main thread, and the result of the start comes back to the main thread again. `done` gets an
// error or, on success, nothing; it is not called at all when Studio has gone, or when a start
// succeeds after the token was replaced.
void Studio::startRecording(const CaptureArea& area, const QUuid& id, bool marks, const StartDone& done) {
    // The settings are copied before the work is handed over, so the worker reads no member of
    // Studio and a setting changed meanwhile does not affect this recording.
    const bool audio = systemAudio_;
    const VideoQuality quality = videoQuality_;
    const QPointer<Studio> self(this);
    workPool()->start([self, area, id, marks, done, audio, quality] {
        // The quality decides both the frame rate and, through the callback, the pixel size made
        // from the region's own width and height.
        const DesktopCapture::Recording recording{
            quality.fps(), [quality](std::int64_t w, std::int64_t h) { return quality.dimensions(w, h); }};
        Expected<DesktopCapture::Input> input = DesktopCapture::input(area, recording, audio);
        onMainThread([self, area, id, marks, done, audio, quality, input = std::move(input)] {
            Studio* s = self.data();
            if (!s) return;
            if (!input) {
                done(input.error());
                return;
            }
            const Expected<QString> works = OutputLibrary::folder();
            if (!works) {
                done(works.error());
                return;
            }
            const QString staged = *works + QLatin1Char('/') + stagedRecordingName(id);
            // Kept before the writer is created, so Studio knows the staged path even when one of
            // the following steps fails.
            s->stagedVideo_ = staged;
            Expected<std::shared_ptr<RecordingWriter>> made = RecordingWriter::create(
                staged, input->configuration.width(), input->configuration.height(), audio, quality);
            if (!made) {
                done(made.error());
                return;
            }
            std::shared_ptr<RecordingWriter> writer = *made;
            // Set before the stream gets the writer, so a failure in the very first samples
            // already has a handler. The handler is bound to this recording's token.
            writer->setFailure(s->streamFailureHandler(id));
            std::shared_ptr<ScreenStream> stream =
                ScreenCapture::shared().makeStream(input->filter, input->configuration, writer);
            if (!stream) {
                done(CaptureFailure::unavailable().toError());
                return;
            }
            // Picture and sound are both delivered on the writer's own queue.
            if (Expected<void> added = stream->addStreamOutput(writer, StreamOutputType::screen, &writer->queue());
                !added) {
                done(added.error());
                return;
            }
            // The same copied flag went to the capture input and to the writer, so all three agree
            // on whether there is sound.
            if (audio) {
                if (Expected<void> added = stream->addStreamOutput(writer, StreamOutputType::audio, &writer->queue());
                    !added) {
                    done(added.error());
                    return;
                }
            }
            const QRectF d = area.desktopRect();
            // Made for an unmarked recording too, because the panel and its controls take a
            // document either way. Its size is the region's in desktop units, not the movie's in
            // pixels.
            auto document = std::make_shared<MarkDocument>(d.size());
            if (marks) {
                auto overlay = std::make_unique<AnnotationOverlay>(area, document);
                QPointer<AnnotationOverlay> weakOverlay(overlay.get());
                // The callback is stored in the document itself, so a shared pointer to the
                // document in it would be a cycle that is never freed. The writer is held weakly
                // too, so that the panel's document does not prolong its life.
                std::weak_ptr<MarkDocument> weakDocument = document;
                std::weak_ptr<RecordingWriter> weakWriter = writer;
                document->onChange = [weakOverlay, weakDocument, weakWriter] {
                    if (AnnotationOverlay* o = weakOverlay.data()) o->marksChanged();
                    // Each change goes two ways: the overlay is told to show it, and the writer
                    // gets the rendered marks with the size they are measured in. Either side may
                    // have gone already.
                    std::shared_ptr<MarkDocument> doc = weakDocument.lock();
                    std::shared_ptr<RecordingWriter> w = weakWriter.lock();
                    if (doc && w) w->updateMarks(doc->renderedMarks(), doc->visibleSize());
                };
                // Taken before the overlay is moved into its member. The surface comes from the
                // overlay, so the two members belong together.
                s->annotationView_ = overlay->surface();
                s->annotationPanel_ = std::move(overlay);
            }
            // Stored only once every output is attached, and before the start, so that a stop
            // arriving while the stream is starting finds both.
            s->stream_ = stream;
            s->writer_ = writer;
            // The start can take a while (a sound server that does not answer): the outline
            // and the panel show at once that the recording is starting.
            const std::shared_ptr<RecordingPanelModel> model = s->showRecordingWindows(area, marks, document);
            stream->startCapture([self, id, done, model](const std::optional<Error>& error) {
                onMainThread([self, id, done, model, error] {
                    Studio* owner = self.data();
                    if (!owner) return;
                    if (error) {
                        done(*error);
                        return;
                    }
                    // A stop or a failure report came while the stream was starting: whoever
                    // replaced the token has taken the stream and the writer over.
                    if (owner->activeID_ != id) return;
                    // Runs before `done`, so the clock and the overlay are in place when the
                    // caller learns of the success.
                    owner->recordingStarted(model);
                    done(std::nullopt);
                });
            });
        });
    });
}

// Returns the model so that the completion of the start can replace the starting text with the
// running time. The outline and the panel are owned by Studio's members from here on.
std::shared_ptr<RecordingPanelModel> Studio::showRecordingWindows(const CaptureArea& area, bool marks,
                                                                  const std::shared_ptr<MarkDocument>& document) {
    const QRectF d = area.desktopRect();
    std::unique_ptr<RecordingOutline> outline = RecordingOutline::makePanel(d);
    outline->show();
    captureOutline_ = std::move(outline);

    auto model = std::make_shared<RecordingPanelModel>();
    model->setElapsed(L("正在开始…"));
    const QPointer<Studio> self(this);
    // Both actions reach Studio through a guarded pointer, so a click handled after it has gone
    // does nothing.
    auto toggle = [self, model] {
        if (Studio* s = self.data()) s->toggleMarking(*model);
    };
    auto stopAction = [self] {
        if (Studio* s = self.data()) s->stop();
    };
    // The visible frame is preferred; when the area's screen cannot be found, its stored screen
    // frame serves.
    const std::optional<ScreenInfo> screen = area.screen();
    const QRectF visible = screen ? screen->visibleFrame : area.screenFrame();
    auto panel = std::make_unique<RecordingPanel>(recordingPanelFrame(visible, d, marks), model, document);
    panel->setContentView(new RecordingControls(*model, *document, marks, toggle, stopAction));
    panel->orderFrontRegardless();
    controls_ = std::move(panel);
    return model;
}

// The time counts from this call, after the stream has started, so a slow start is not shown as
// recorded time.
void Studio::recordingStarted(const std::shared_ptr<RecordingPanelModel>& model) {
    // The overlay appears only now, although it was built before the start. The cast relies on
    // startRecording having put an AnnotationOverlay into this member; it is null for a recording
    // without marks.
    if (annotationPanel_) static_cast<AnnotationOverlay*>(annotationPanel_.get())->orderFrontRegardless();
    model->setElapsed(RecordingPanelModel::elapsedText(0));
    recordingTimer_ = std::make_unique<QTimer>();
    // The tick only refreshes the text. The value is read from the elapsed timer each time, so
    // late or missed ticks add no error.
    recordingTimer_->setInterval(250);
    QElapsedTimer started;
    started.start();
    // The lambda carries its own copy of the start point and a share of the model, so both last as
    // long as the timer's connection.
    QObject::connect(recordingTimer_.get(), &QTimer::timeout, model.get(), [started, model] {
        model->setElapsed(RecordingPanelModel::elapsedText(static_cast<double>(started.elapsed()) / 1000.0));
    });
    recordingTimer_->start();
}

// Flips the model first and then brings the surface and the overlay into line with it, so the
// model's flag is what the others follow.
void Studio::toggleMarking(RecordingPanelModel& model) {
    auto* overlay = static_cast<AnnotationOverlay*>(annotationPanel_.get());
    // Text still being typed is committed while drawing is enabled, before marking is turned off.
    if (model.marking() && annotationView_) annotationView_->commitText();
    model.setMarking(!model.marking());
    if (annotationView_) annotationView_->setDrawingEnabled(model.marking());
    if (!overlay) return;
    overlay->setMarking(model.marking());
    if (!overlay->needsBackdrop()) return;
    // Without a compositing manager: the region as it is now, taken without our windows.
    const QPointer<AnnotationOverlay> target(overlay);
    // The still is taken on a worker with a copy of the area. If it fails, the overlay is left as
    // it is.
    workPool()->start([target, area = overlay->area()] {
        Expected<QImage> still = DesktopCapture::still(area);
        if (!still) return;
        onMainThread([target, image = *still] {
            // Asked again, because the overlay may have gone or its need may have changed while
            // the still was being taken.
            if (AnnotationOverlay* o = target.data(); o && o->needsBackdrop()) o->setBackdrop(image);
        });
    });
}

// Has three outcomes: an error, a chosen path, or an empty value, for which saveRecording uses its
// fallback.
Expected<std::optional<QString>> Studio::chooseMovieLocation(const QString& name) {
    return OutputLibrary::location(name, QStringLiteral("video/mp4"),
                                   L("选择 MP4 保存位置。点击取消会将录屏保留在作品目录。"));
}

namespace {

// What is told after a recording that writing cut short: why, how much was kept and where.
QString cutText(const RecordingCut& cut, const QString& placed) {
    // The kept length is in nanoseconds: 95,000,000,000 becomes 95.0 seconds before it is turned
    // into text.
    const QString length = RecordingPanelModel::elapsedText(static_cast<double>(cut.keptNanos) / 1e9);
    return cut.reason.description() + QLatin1Char('\n') + L("已保存前 %1").arg(length) + QStringLiteral(" · ") + placed;
}

}  // namespace

// Tries the chosen place first, then a fresh name beside the staged file. An error is returned
// only when the fallback fails as well; a movie that landed in the fallback counts as success, and
// the user is told by an alert.
Expected<void> Studio::saveRecording(const QString& path, const RecordingCut* cut) {
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    QString name = OutputLibrary::filename(L("录屏"), QStringLiteral("mp4"));
    // Never over a work already in the folder.
    while (QFileInfo::exists(folder + name)) name = OutputLibrary::filename(L("录屏"), QStringLiteral("mp4"));
    const QString fallback = folder + name;
    if (QWidget* window = QApplication::activeWindow()) window->activateWindow();
    // Both ways of reaching the fallback below set this, so it can be read there without a check.
    std::optional<Error> first;
    const Expected<std::optional<QString>> chosen = chooseMovieLocation(name);
    if (!chosen) {
        first = chosen.error();
    } else {
        const QString destination = chosen->value_or(fallback);
        if (Expected<void> placed = OutputLibrary::placeMovie(path, destination); placed) {
            recordWork(destination);
            // The movie is saved at this point. The error type only carries the text to the alert,
            // and the method still returns success.
            if (cut) showCaptureAlert(CaptureFailure::encoder(cutText(*cut, destination)).toError());
            return {};
        } else {
            first = placed.error();
        }
    }
    if (Expected<void> placed = OutputLibrary::placeMovie(path, fallback); placed) {
        const QString saved = cut ? cutText(*cut, fallback) : L("已保存") + QStringLiteral(" · ") + fallback;
        showCaptureAlert(CaptureFailure::encoder(first->description() + QLatin1Char('\n') + saved).toError());
        return {};
    } else {
        // Both placements failed, so the message names the staged path for the user to find the
        // recording.
        return CaptureFailure::encoder(placed.error().description() + QLatin1Char('\n') + L("录屏临时文件") +
                                       QStringLiteral(" · ") + path)
            .toError();
    }
}

}  // namespace pemblo
