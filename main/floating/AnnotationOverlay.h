#pragma once
// The window over the recorded region that holds the marks. While marking is off every click
// and scroll goes through to the windows below; while it is on it takes the pointer. With a
// compositing manager it is transparent; without one it shows only the painted marks while
// marking is off, and a still of the region under the marks while marking is on (a window
// that takes the pointer everywhere must show everywhere there), so it never blackens the
// region. Our windows are left out of every capture, so the overlay is never in the video.

#include "main/capture/CaptureArea.h"
#include "main/capture/CapturePanel.h"
#include "platform/windows/KeyboardGrab.h"

#include <QImage>

#include <memory>

namespace pemblo {

class DrawingSurface;
class MarkDocument;

class AnnotationOverlay : public CapturePanel {
public:
    AnnotationOverlay(const CaptureArea& area, std::shared_ptr<MarkDocument> document);
    ~AnnotationOverlay() override;

    DrawingSurface* surface() const { return surface_; }
    const CaptureArea& area() const { return area_; }
    bool marking() const { return marking_; }

    void setMarking(bool marking);
    // The still shown under the marks while marking is on without a compositing manager.
    void setBackdrop(const QImage& still);
    bool needsBackdrop() const;

    // After the marks changed.
    void marksChanged();

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    // A text mark is typed on the overlay, which is never activated: while its field is open
    // the overlay holds the keyboard, and lets it go when the field closes.
    void followTextField();
    void reshape();

    CaptureArea area_;
    std::shared_ptr<MarkDocument> document_;
    DrawingSurface* surface_ = nullptr;
    bool marking_ = false;
    QImage backdrop_;
    KeyboardGrab keyboard_;
};

}  // namespace pemblo
