#pragma once
// The borderless panel of the capture flows: it can take the keyboard but is shown without
// activating the application. The selection overlay, the floating control panels and the mark
// overlay of a recording each configure their own instance (stacking, translucency).

#include <QRectF>
#include <QWidget>

namespace pemblo {

class CapturePanel : public QWidget {
    Q_OBJECT
public:
    // A top-level panel covering `desktopFrame` (desktop coordinates); `extraFlags` are added
    // to the borderless tool-window flags (for example Qt::WindowStaysOnTopHint).
    explicit CapturePanel(const QRectF& desktopFrame, Qt::WindowFlags extraFlags = {});

    static constexpr bool canBecomeKey() { return true; }
    static constexpr bool canBecomeMain() { return false; }

    // The view filling the panel; the panel takes ownership.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return content_; }

    // Shows the panel above the application's other windows without activating it.
    void orderFrontRegardless();
    // Gives the panel the keyboard focus and its content view the focus within it.
    void makeKeyAndFocusContent();
    void orderOut() { hide(); }

private:
    QWidget* content_ = nullptr;
};

}  // namespace pemblo
