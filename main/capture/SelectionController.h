#pragma once
// Lets the user choose a region for one capture: an overlay on every screen, each holding a
// selection surface, only one screen holding a selection at a time. The chosen area and the
// action are reported exactly once, then every overlay closes. Main thread only.

#include "main/capture/CaptureArea.h"
#include "main/capture/CaptureMode.h"
#include "main/capture/RegionAction.h"
#include "platform/core/Screens.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pemblo {

class CapturePanel;
class KeyboardGrab;
class SelectionSurface;

class SelectionController : public QObject {
    Q_OBJECT
public:
    // Called once with the chosen area and action, or with no area and `edit` when the
    // selection was cancelled.
    using Completion = std::function<void(std::optional<CaptureArea>, RegionAction)>;

    // What the controller reads of the desktop; `system()` reads the real one.
    struct Environment {
        std::function<std::vector<ScreenInfo>()> screens;  // main screen first
        std::function<std::vector<QRectF>()> windows;      // candidates, window-list coordinates
        // The frozen picture of a screen to paint under the dimming; a null image makes the
        // overlay translucent over the live screen.
        std::function<QImage(const ScreenInfo&)> backdrop;
        // When set and not null, one picture of the whole desktop in root pixels, taken once
        // for all screens instead of `backdrop`.
        std::function<QImage()> desktopPicture;
        std::function<QPointF()> pointer;  // desktop coordinates
        // Called with each overlay's native window before it is first shown.
        std::function<void(QWidget&)> prepareOverlay;
        // Once an overlay has been painted.
        std::function<void()> overlayShown;
        bool overlayAboveEverything = true;  // unmanaged top-level windows with the keyboard grabbed
        static Environment system();
    };

    explicit SelectionController(QObject* parent = nullptr);
    explicit SelectionController(Environment environment, QObject* parent = nullptr);
    // Closes overlays that are still up, without reporting.
    ~SelectionController() override;

    // Opens the overlays for `mode`. A completion stored by an earlier call is dropped unused.
    void begin(CaptureMode mode, Completion completion);
    // Closes every overlay and reports (no area, edit).
    void cancel();
    // Closes every overlay and reports once; later calls close and report nothing.
    void finish(std::optional<CaptureArea> area, RegionAction action);

    // The overlays of the current selection, one per screen, in the order of the screens.
    const std::vector<QPointer<CapturePanel>>& panels() const { return panels_; }
    SelectionSurface* surface(std::size_t index) const;
    bool keyboardGrabbed() const;

private:
    // The steps of begin.
    static double windowListTop(const std::vector<ScreenInfo>& screens);
    static QRectF displayBounds(const ScreenInfo& screen, double windowListTop);
    std::vector<QImage> takeBackdrops(const std::vector<ScreenInfo>& screens) const;
    void openPanel(CaptureMode mode, const ScreenInfo& screen, std::vector<QRectF> windowRects, QImage backdrop);
    void focusPanelUnderPointer(const std::vector<ScreenInfo>& screens);

    static SelectionSurface* surfaceOf(CapturePanel* panel);
    void relayCommit(SelectionSurface* committing);
    void report(std::uint32_t displayID, const QRectF& frameAtBegin, const QRectF& surfaceRect, RegionAction action);
    void closePanels();
    QRectF currentFrame(std::uint32_t displayID, const QRectF& fallback) const;
    void screensChanged();

    Environment env_;
    std::vector<QPointer<CapturePanel>> panels_;
    std::vector<std::uint32_t> panelDisplays_;  // the display of each panel
    QMetaObject::Connection screensWatch_;
    Completion completion_;
    std::unique_ptr<KeyboardGrab> keyboard_;
};

}  // namespace pemblo
