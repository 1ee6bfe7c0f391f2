#include "main/capture/SelectionController.h"

#include "main/capture/CapturePanel.h"
#include "main/capture/DesktopCapture.h"
#include "main/capture/SelectionSurface.h"
#include "main/capture/WindowCandidates.h"
#include "main/common/AfterFirstPaint.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/Geometry.h"
#include "platform/windows/BackingStoreMemory.h"
#include "platform/windows/Compositor.h"
#include "platform/windows/KeyboardGrab.h"
#include "platform/windows/RootPicture.h"

#include <QCoreApplication>
#include <QCursor>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace pemblo {

SelectionController::Environment SelectionController::Environment::system() {
    Environment e;
    e.screens = [] { return Screens::shared().screens(); };
    e.windows = [] { return WindowCandidates::snapshot(); };
    const bool composited = Compositor::running();
    // Without a compositing manager the overlay shows a frozen picture of its screen. It is
    // composed from the other windows as a still is, so none of this application's own windows
    // shows in it, also one that was hidden a moment ago and is still on the screen.
    e.backdrop = [composited](const ScreenInfo& s) -> QImage {
        if (composited) return {};
        if (Expected<QImage> still = DesktopCapture::stillForDisplay(CaptureArea(s.displayID, s.frame, s.frame))) {
            QImage picture = std::move(still.value());
            picture.setDevicePixelRatio(s.backingScale);
            return picture;
        }
        QScreen* screen = Screens::shared().qscreen(s.displayID);
        return screen ? screen->grabWindow(0).toImage() : QImage();
    };
    e.pointer = [] { return Screens::shared().desktopFromQt(QPointF(QCursor::pos())); };
    // A full-screen window that the capture service's connections redirect costs the server a
    // new pixmap filled from the screen at every showing, longer than the overlay's own paint.
    e.prepareOverlay = [](QWidget& overlay) {
        ScreenCapture::shared().drawDirectly(static_cast<std::uint32_t>(overlay.winId()));
    };
    // The frozen pictures took the desktop background as last read; it is read again while
    // the user chooses, so the still taken at the end need not wait for it.
    e.overlayShown = [] { ScreenCapture::shared().prepareAhead(); };
    return e;
}

SelectionController::SelectionController(QObject* parent) : SelectionController(Environment::system(), parent) {}

SelectionController::SelectionController(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), keyboard_(std::make_unique<KeyboardGrab>()) {}

SelectionController::~SelectionController() { closePanels(); }

// The index counts panels, not screens: a screen with display id 0 gets no panel and takes no
// index. Null when out of range.
SelectionSurface* SelectionController::surface(std::size_t index) const {
    if (index >= panels_.size()) return nullptr;
    return surfaceOf(panels_[index].data());
}

bool SelectionController::keyboardGrabbed() const { return keyboard_->active(); }

void SelectionController::begin(CaptureMode mode, Completion completion) {
    closePanels();
    completion_ = std::move(completion);
    const std::vector<QRectF> candidates =
        mode == CaptureMode::screenshot && env_.windows ? env_.windows() : std::vector<QRectF>{};
    const std::vector<ScreenInfo> screens = env_.screens ? env_.screens() : std::vector<ScreenInfo>{};
    const double top = windowListTop(screens);
    std::vector<QImage> backdrops = takeBackdrops(screens);

    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].displayID == 0) continue;
        openPanel(mode, screens[i], WindowCandidates::localRects(candidates, displayBounds(screens[i], top)),
                  std::move(backdrops[i]));
    }

    if (panels_.empty()) {
        finish(std::nullopt, RegionAction::edit);
        return;
    }
    // A monitor that goes away takes its overlay with it: the selection ends as cancelled.
    screensWatch_ = connect(&Screens::shared(), &Screens::changed, this, &SelectionController::screensChanged,
                            Qt::QueuedConnection);
    focusPanelUnderPointer(screens);
}

double SelectionController::windowListTop(const std::vector<ScreenInfo>& screens) {
    // Window-list coordinates have their origin at the top-left corner of the main screen.
    const auto main = std::find_if(screens.begin(), screens.end(), [](const ScreenInfo& s) { return s.isMain; });
    if (main != screens.end()) return geo::maxY(main->frame);
    if (!screens.empty()) return geo::maxY(screens.front().frame);
    return 0;
}

QRectF SelectionController::displayBounds(const ScreenInfo& screen, double windowListTop) {
    return QRectF(screen.frame.x(), windowListTop - geo::maxY(screen.frame), screen.frame.width(),
                  screen.frame.height());
}

std::vector<QImage> SelectionController::takeBackdrops(const std::vector<ScreenInfo>& screens) const {
    // Every picture is taken before the first overlay appears: one of the whole desktop when
    // it can be had, cut into the screens without copying.
    const QImage desktop = env_.desktopPicture ? env_.desktopPicture() : QImage();
    std::vector<QImage> backdrops;
    for (const ScreenInfo& s : screens) {
        QImage picture;
        if (s.displayID != 0 && !desktop.isNull()) {
            const QRectF& g = s.qtGeometry;
            const double k = s.backingScale;
            picture = RootPicture::part(
                desktop,
                QRect(static_cast<int>(std::lround(g.x() * k)), static_cast<int>(std::lround(g.y() * k)),
                      static_cast<int>(std::lround(g.width() * k)), static_cast<int>(std::lround(g.height() * k))));
            picture.setDevicePixelRatio(k);
        }
        if (picture.isNull() && s.displayID != 0 && env_.backdrop) picture = env_.backdrop(s);
        backdrops.push_back(std::move(picture));
    }
    return backdrops;
}

void SelectionController::openPanel(CaptureMode mode, const ScreenInfo& s, std::vector<QRectF> windowRects,
                                    QImage backdrop) {
    Qt::WindowFlags flags;
    if (env_.overlayAboveEverything) flags = Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;
    auto* panel = new CapturePanel(s.frame, flags);
    // Over a frozen picture the surface paints every pixel, so the panel draws no background
    // of its own first.
    if (backdrop.isNull())
        panel->setAttribute(Qt::WA_TranslucentBackground);
    else
        panel->setAttribute(Qt::WA_OpaquePaintEvent);
    panel->setAttribute(Qt::WA_DeleteOnClose, false);

    auto* surface = new SelectionSurface;
    surface->setTitle(mode.title());
    surface->setInteractive(mode == CaptureMode::screenshot);
    surface->setPixelScale(s.backingScale);
    surface->setWindowRects(std::move(windowRects));
    surface->setBackdrop(std::move(backdrop));
    const QPointer<SelectionController> self(this);
    const QPointer<SelectionSurface> own(surface);
    surface->setDidCommit([self, own] {
        if (SelectionController* c = self.data()) c->relayCommit(own.data());
    });
    const std::uint32_t displayID = s.displayID;
    const QRectF frameAtBegin = s.frame;
    surface->setPick([self, displayID, frameAtBegin](QRectF r, RegionAction action) {
        if (SelectionController* c = self.data()) c->report(displayID, frameAtBegin, r, action);
    });
    surface->setCancel([self] {
        if (SelectionController* c = self.data()) c->cancel();
    });
    panel->setContentView(surface);
    if (env_.prepareOverlay) env_.prepareOverlay(*panel);
    BackingStoreMemory::prepare(*panel);
    panels_.emplace_back(panel);
    panelDisplays_.push_back(displayID);
    panel->orderFrontRegardless();
    if (env_.overlayShown && panel->windowHandle()) new AfterFirstPaint(panel->windowHandle(), env_.overlayShown);
    // Showing a widget also asks for a repaint of all of it for later, on top of the paint
    // that the window's first expose makes: for a full-screen overlay a second full paint.
    QCoreApplication::removePostedEvents(panel, QEvent::UpdateLater);
    QCoreApplication::removePostedEvents(surface, QEvent::UpdateLater);
}

void SelectionController::focusPanelUnderPointer(const std::vector<ScreenInfo>& screens) {
    // The key panel is the one under the pointer, else the first; the window under the pointer
    // is highlighted at once, before the pointer moves.
    const QPointF pointer = env_.pointer ? env_.pointer() : QPointF();
    CapturePanel* key = nullptr;
    std::optional<QRectF> keyFrame;
    for (std::size_t i = 0, p = 0; i < screens.size(); ++i) {
        if (screens[i].displayID == 0) continue;
        if (geo::contains(screens[i].frame, pointer)) {
            key = panels_[p];
            keyFrame = screens[i].frame;
            break;
        }
        ++p;
    }
    const bool pointerOnKey = key != nullptr;
    if (!key) key = panels_.front();
    if (env_.overlayAboveEverything && key->windowHandle()) keyboard_->grab(key->windowHandle());
    key->makeKeyAndFocusContent();
    if (pointerOnKey) {
        if (SelectionSurface* surface = surfaceOf(key))
            surface->updatePreview(QPointF(pointer.x() - keyFrame->x(), pointer.y() - keyFrame->y()));
    }
}

SelectionSurface* SelectionController::surfaceOf(CapturePanel* panel) {
    return panel ? qobject_cast<SelectionSurface*>(panel->contentView()) : nullptr;
}

// Keeps the selection on a single screen: the other surfaces drop theirs, along with their window
// candidates.
void SelectionController::relayCommit(SelectionSurface* committing) {
    for (const auto& panel : panels_) {
        SelectionSurface* other = surfaceOf(panel.data());
        if (other && other != committing) other->clearSelection();
    }
}

void SelectionController::cancel() { finish(std::nullopt, RegionAction::edit); }

void SelectionController::finish(std::optional<CaptureArea> area, RegionAction action) {
    closePanels();
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(area, action);
}

void SelectionController::screensChanged() {
    // A queued notification can still arrive after the disconnect, when no panels are left.
    if (panels_.empty() || !env_.screens) return;
    const std::vector<ScreenInfo> now = env_.screens();
    // Just a vanished display cancels. A moved or resized one goes on, because `report` looks its
    // frame up again.
    for (std::uint32_t id : panelDisplays_)
        if (std::none_of(now.begin(), now.end(), [id](const ScreenInfo& s) { return s.displayID == id; })) {
            cancel();
            return;
        }
}

void SelectionController::closePanels() {
    disconnect(screensWatch_);
    panelDisplays_.clear();
    keyboard_->release();
    for (const auto& panel : panels_) {
        if (!panel) continue;
        panel->orderOut();
        // The frozen picture goes at once, not with the deferred deletion below, so that the
        // capture service can let go of its memory when the selection has ended.
        if (SelectionSurface* surface = surfaceOf(panel.data())) surface->setBackdrop(QImage());
        panel->close();
        // The report may come from inside one of the panel's own event handlers.
        panel->deleteLater();
    }
    panels_.clear();
}

void SelectionController::report(std::uint32_t displayID, const QRectF& frameAtBegin, const QRectF& surfaceRect,
                                 RegionAction action) {
    // Reads the frame before `finish`, then shifts the rectangle from surface to desktop
    // coordinates: (100, 50) on a frame starting at (1920, 0) becomes (2020, 50).
    const QRectF frame = currentFrame(displayID, frameAtBegin);
    finish(CaptureArea(displayID, frame, surfaceRect.translated(frame.x(), frame.y())), action);
}

QRectF SelectionController::currentFrame(std::uint32_t displayID, const QRectF& fallback) const {
    if (!env_.screens) return fallback;
    for (const ScreenInfo& s : env_.screens())
        if (s.displayID == displayID) return s.frame;
    return fallback;
}

}  // namespace pemblo
