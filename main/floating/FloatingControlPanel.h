#pragma once
// The floating panel of a stream capture (the scrolling panel, the recording panel): above
// other windows, never taking the keyboard from the window being captured, translucent with a
// compositing manager and shaped to its rounded plate without one.

#include "main/capture/CapturePanel.h"

namespace pemblo {

class FloatingControlPanel : public CapturePanel {
public:
    FloatingControlPanel(const QRectF& desktopFrame, const QString& name, const QString& title);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reshape();
};

}  // namespace pemblo
