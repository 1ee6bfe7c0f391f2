// Capture coordination: the start of every capture, the selection's completion with the still
// capture and its actions, stop and its finishing, the clean-up of a failed start, the floating
// windows of a capture and the failure handler of a running stream. Everything runs on the
// main thread; the only things that keep captures apart are `busy` and the token `activeID`.

#include "main/shell/Studio.h"

#include "main/common/MainThread.h"

#include "main/capture/CaptureArea.h"
#include "main/capture/DesktopCapture.h"
#include "main/capture/SelectionController.h"
#include "main/common/CaptureFailure.h"
#include "main/common/Localization.h"
#include "main/home/HomeWindow.h"
#include "main/library/OutputLibrary.h"
#include "main/marks/DrawingSurface.h"
#include "main/recording/RecordingWriter.h"
#include "main/scrolling/LongCaptureOutput.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/WorkPool.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace pemblo {

namespace {

// Stops the stream (a failure is ignored), then runs `then` on the main thread. Without a
// stream `then` runs at once.
void stopStream(const std::shared_ptr<ScreenStream>& stream, std::function<void()> then) {
    if (!stream) {
        then();
        return;
    }
    // The completion keeps the stream alive until it has stopped.
    stream->stopCapture([stream, then = std::move(then)](const std::optional<Error>&) { onMainThread(then); });
}

void bringApplicationForward() {
    if (QWidget* window = QApplication::activeWindow()) window->activateWindow();
}

// What stop takes out of the studio for its finishing task.
struct Stopped {
    std::shared_ptr<ScreenStream> stream;
    std::shared_ptr<RecordingWriter> writer;
    std::shared_ptr<LongCaptureOutput> longCapture;
    std::optional<QString> stagedVideo;
    QPointer<QScreen> screen;
    std::optional<Error> cause;  // the failure of the running capture that made it stop
};

// The end of every finishing path: a failure removes the staged file and is shown, and the
// studio is idle again. One alert in every case: a capture that failed and then had nothing to
// finish shows the failure that stopped it.
void endFinishing(const QPointer<Studio>& self, const Stopped& stopped, const std::optional<Error>& failure) {
    if (failure) {
        if (stopped.stagedVideo) QFile::remove(*stopped.stagedVideo);
        const bool nothing = CaptureFailure::from(*failure) == CaptureFailure::empty();
        if (Studio* s = self.data()) s->showCaptureAlert(nothing && stopped.cause ? *stopped.cause : *failure);
    } else if (stopped.cause) {
        if (Studio* s = self.data()) s->showCaptureAlert(*stopped.cause);
    }
    if (Studio* s = self.data()) s->setBusy(false);
}

void finishStopped(const QPointer<Studio>& self, const Stopped& stopped) {
    stopStream(stopped.stream, [self, stopped] {
        if (stopped.writer) {
            stopped.writer->finish([self, stopped](const Expected<QString>& movie) {
                onMainThread([self, stopped, movie] {
                    if (!movie) {
                        endFinishing(self, stopped, movie.error());
                        return;
                    }
                    Stopped told = stopped;
                    if (Studio* s = self.data()) {
                        // A movie that writing cut short: saving it tells how much was kept.
                        const std::optional<RecordingCut> cut = stopped.writer->cut();
                        if (cut) told.cause.reset();
                        // The staged file is not touched when placing it failed: the error says
                        // where the movie lies.
                        if (Expected<void> saved = s->saveRecording(*movie, cut ? &*cut : nullptr)) {
                            s->setOutputs(OutputLibrary::recent());
                            s->showHome();
                            // Saved, but the sound server was away for a while: say so.
                            const QString missing = Studio::soundGapText(stopped.writer->audioGaps());
                            if (!missing.isEmpty() && !cut && !told.cause)
                                s->showCaptureAlert(CaptureFailure::encoder(missing).toError());
                        } else {
                            told.cause = saved.error();
                        }
                    }
                    endFinishing(self, told, std::nullopt);
                });
            });
        } else if (stopped.longCapture) {
            stopped.longCapture->render([self, stopped](std::optional<QImage> image) {
                onMainThread([self, stopped, image = std::move(image)] {
                    if (!image || image->isNull()) {
                        endFinishing(self, stopped, CaptureFailure::empty().toError());
                        return;
                    }
                    if (Studio* s = self.data()) s->edit(*image, L("滚动长截图"), stopped.screen.data());
                    endFinishing(self, stopped, std::nullopt);
                });
            });
        } else {
            endFinishing(self, stopped, CaptureFailure::empty().toError());
        }
    });
}

}  // namespace

QString Studio::soundGapText(const std::vector<AudioGap>& gaps) {
    // Sound servers deliver their first samples a moment late: a short silence at the very
    // start is not a stretch the user lost.
    constexpr std::int64_t startLatency = 3'000'000'000LL;
    auto clock = [](std::int64_t nanos) {
        const std::int64_t s = std::max<std::int64_t>(0, nanos / 1'000'000'000LL);
        return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    };
    QStringList stretches;
    for (const AudioGap& gap : gaps) {
        if (gap.startNanos <= 0 && gap.durationNanos < startLatency) continue;
        stretches << clock(gap.startNanos) + QStringLiteral("–") + clock(gap.startNanos + gap.durationNanos);
    }
    if (stretches.isEmpty()) return {};
    return L("录屏已保存，但这几段没有录到系统声音：") + stretches.join(QStringLiteral("、"));
}

std::shared_ptr<SelectionController> Studio::makeSelection() { return std::make_shared<SelectionController>(); }

void Studio::setCaptureStream(std::shared_ptr<ScreenStream> stream, std::shared_ptr<LongCaptureOutput> longCapture,
                              std::shared_ptr<RecordingWriter> writer, std::optional<QString> stagedVideo) {
    stream_ = std::move(stream);
    longCapture_ = std::move(longCapture);
    writer_ = std::move(writer);
    stagedVideo_ = std::move(stagedVideo);
}

void Studio::setControls(std::unique_ptr<QWidget> controls, std::unique_ptr<QWidget> outline) {
    controls_ = std::move(controls);
    captureOutline_ = std::move(outline);
}

// MARK: begin and the chosen region

void Studio::begin(CaptureMode mode) {
    if (busy_) return;
    // Never two overlays: one left open (it cannot be while idle) is cancelled first.
    if (selection_) {
        const std::shared_ptr<SelectionController> open = selection_;
        open->cancel();
        if (busy_) return;
    }
    ScreenCapture& service = ScreenCapture::shared();
    if (!service.preflightPermission()) {
        service.requestPermission();
        showPermissionAlert();
        return;
    }
    setBusy(true);
    std::shared_ptr<SelectionController> controller = makeSelection();
    bool wasKey = false;
    if (home_) {
        wasKey = home_->isActiveWindow();
        home_->hide();
    }
    selection_ = controller;
    const QPointer<Studio> self(this);
    const SelectionController* from = controller.get();
    // The controller is kept alive by the local reference even when it reports at once.
    controller->begin(mode, [self, from, mode, wasKey](std::optional<CaptureArea> area, RegionAction action) {
        if (Studio* s = self.data()) s->selectionFinished(from, area, action, mode, wasKey);
    });
}

void Studio::showPermissionAlert() {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowTitle(L("Pemblo"));
    alert.setText(L("需要屏幕录制权限"));
    alert.setInformativeText(CaptureFailure::permission().errorDescription());
    // There is no settings page to open for it on this desktop, so only the dismissing button.
    alert.addButton(L("稍后"), QMessageBox::RejectRole);
    bringApplicationForward();
    alert.exec();
}

void Studio::selectionFinished(const SelectionController* from, std::optional<CaptureArea> area, RegionAction action,
                               CaptureMode mode, bool wasKey) {
    // A report of a controller that is no longer the current one changes nothing.
    if (selection_ && selection_.get() != from) return;
    // The report may come from inside the controller's own handlers: release it afterwards.
    if (selection_) onMainThread([done = std::move(selection_)] {});
    selection_.reset();
    if (!area) {
        setBusy(false);
        if (wasKey) showHome();
        return;
    }
    activeID_ = QUuid::createUuid();
    const QUuid token = activeID_;
    // A still is asked for at once: it is taken on a worker while this thread lets go of the
    // overlays' windows. Every other mode starts once the controller's handlers have returned.
    if (mode == CaptureMode::screenshot) {
        runChosen(mode, *area, action, token);
        return;
    }
    const QPointer<Studio> self(this);
    onMainThread([self, mode, area = *area, action, token] {
        if (Studio* s = self.data()) s->runChosen(mode, area, action, token);
    });
}

void Studio::runChosen(CaptureMode mode, const CaptureArea& area, RegionAction action, const QUuid& token) {
    const QPointer<Studio> self(this);
    auto started = [self, token](std::optional<Error> error) {
        if (Studio* s = self.data(); s && error) s->captureFailed(*error, token);
    };
    switch (mode.value()) {
        case CaptureMode::screenshot:
            workPool()->start([self, area, action, token] {
                Expected<QImage> image = DesktopCapture::still(area);
                // A still for the pasteboard, which may keep it as long as it likes, moves out of the
                // capture service's shared memory into a picture of its own; the editor and the text
                // window hold the service's picture until they go (windowWillClose). The service
                // lets go of what it kept besides: nothing of the capture stays at rest.
                if (image && action == RegionAction::copy) image.value() = image.value().copy();
                ScreenCapture::shared().releaseIdleMemory();
                onMainThread([self, image = std::move(image), area, action, token] {
                    if (Studio* s = self.data()) s->stillArrived(image, area, action, token);
                });
            });
            return;
        case CaptureMode::scrolling: startScrolling(area, token, started); return;
        case CaptureMode::recording: startRecording(area, token, false, started); return;
        case CaptureMode::markedRecording: startRecording(area, token, true, started); return;
    }
}

void Studio::stillArrived(Expected<QImage> image, const CaptureArea& area, RegionAction action, const QUuid& token) {
    if (!image) {
        captureFailed(image.error(), token);
        return;
    }
    setBusy(false);
    const std::optional<ScreenInfo> screen = area.screen();
    QScreen* qscreen = screen ? Screens::shared().qscreen(screen->displayID) : nullptr;
    switch (action) {
        case RegionAction::edit: edit(*image, L("区域截图"), qscreen); return;
        case RegionAction::copy:
            if (Expected<void> copied = OutputLibrary::copy(*image); !copied) captureFailed(copied.error(), token);
            return;
        case RegionAction::text: reviewText(*image, qscreen, nullptr); return;
    }
}

void Studio::captureFailed(const Error& error, const QUuid& token) {
    // Another stop, cancel or clean-up has taken over this capture.
    if (activeID_ != token) return;
    const QPointer<Studio> self(this);
    cleanupFailedCapture([self, error] {
        if (Studio* s = self.data()) s->showCaptureAlert(error);
    });
}

void Studio::showCaptureAlert(const Error& error) {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowTitle(L("Pemblo"));
    alert.setText(error.description());
    alert.addButton(QMessageBox::Ok);
    bringApplicationForward();
    alert.exec();
}

// MARK: stop

void Studio::stop() { stopWith(std::nullopt); }

void Studio::stopWith(std::optional<Error> cause) {
    if (selection_) {
        const std::shared_ptr<SelectionController> open = selection_;
        open->cancel();
        return;
    }
    if (!stream_) return;
    if (annotationView_) annotationView_->commitText();
    Stopped stopped;
    stopped.stream = std::move(stream_);
    stopped.writer = std::move(writer_);
    stopped.longCapture = std::move(longCapture_);
    stopped.screen = controls_ ? controls_->screen() : nullptr;
    stopped.stagedVideo = std::exchange(stagedVideo_, std::nullopt);
    stopped.cause = std::move(cause);
    stream_.reset();
    writer_.reset();
    longCapture_.reset();
    activeID_ = QUuid::createUuid();
    closeControls();
    const QPointer<Studio> self(this);
    onMainThread([self, stopped = std::move(stopped)] { finishStopped(self, stopped); });
}

// MARK: clean-up and the floating windows

void Studio::cleanupFailedCapture(const std::function<void()>& done) {
    activeID_ = QUuid::createUuid();
    const QUuid mine = activeID_;
    // Everything is taken out before the first wait, so that a stop or a failure report that
    // comes meanwhile finds nothing left to tear down.
    Stopped taken;
    taken.stream = std::move(stream_);
    taken.writer = std::move(writer_);
    taken.longCapture = std::move(longCapture_);
    taken.stagedVideo = std::exchange(stagedVideo_, std::nullopt);
    stream_.reset();
    writer_.reset();
    longCapture_.reset();
    closeControls();

    const QPointer<Studio> self(this);
    auto end = [self, mine, taken, done] {
        if (taken.stagedVideo) QFile::remove(*taken.stagedVideo);
        // Only the capture this clean-up ended goes idle, never one begun since.
        Studio* s = self.data();
        if (s && s->activeID_ == mine && !s->selection_ && !s->stream_) s->setBusy(false);
        if (done) done();
    };
    stopStream(taken.stream, [taken, end] {
        if (!taken.writer) {
            end();
            return;
        }
        taken.writer->finish([end](const Expected<QString>&) { onMainThread(end); });
    });
}

void Studio::closeControls() {
    // The windows may be closed from inside their own handlers (a panel's stop button).
    auto dispose = [](std::unique_ptr<QWidget>& window) {
        if (!window) return;
        window->close();
        window.release()->deleteLater();
    };
    if (recordingTimer_) {
        recordingTimer_->stop();
        recordingTimer_.release()->deleteLater();
    }
    dispose(controls_);
    dispose(captureOutline_);
    dispose(annotationPanel_);
    annotationView_ = nullptr;
}

std::function<void(const Error&)> Studio::streamFailureHandler(const QUuid& id) {
    const QPointer<Studio> self(this);
    return [self, id](const Error& error) {
        onMainThread([self, id, error] {
            Studio* s = self.data();
            if (!s || s->activeID_ != id || !s->stream_) return;
            // Stopping finishes what was captured; its end tells the user, once.
            s->stopWith(error);
        });
    };
}

}  // namespace pemblo
