#pragma once
// The floating panel of a stream capture (the scrolling panel, the recording panel): above
// other windows, never taking the keyboard from the window being captured unless the user
// clicks it, translucent with a compositing manager and shaped to its rounded plate without
// one.

#include "main/capture/CapturePanel.h"

#include <QPainterPath>

namespace pemblo {

class FloatingControlPanel : public CapturePanel {
public:
    // `keyboardOnClick`: the panel takes the keyboard when the user clicks it (for a panel
    // with keys of its own), never by itself.
    FloatingControlPanel(const QRectF& desktopFrame, const QString& name, const QString& title,
                         bool keyboardOnClick = false);

    // The corner radius of the glass plate that fills the panel.
    static constexpr double plateRadius = 23;
    // The panel's outline in its own points: the plate's rounded rectangle, each pixel in or
    // out (shaped windows have no partial pixels).
    QPainterPath outline() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void reshape();
};

}  // namespace pemblo
