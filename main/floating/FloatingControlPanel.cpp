#include "main/floating/FloatingControlPanel.h"

#include "platform/windows/Compositor.h"
#include "platform/windows/FloatingWindow.h"

#include <QPainterPath>

namespace pemblo {

FloatingControlPanel::FloatingControlPanel(const QRectF& desktopFrame, const QString& name, const QString& title)
    : CapturePanel(desktopFrame) {
    setObjectName(name);
    setWindowTitle(title);
    // Before the native window is made (prepare makes it), so it gets a visual with alpha.
    setAttribute(Qt::WA_TranslucentBackground);
    FloatingWindow::prepare(this, false);
}

void FloatingControlPanel::showEvent(QShowEvent* event) {
    CapturePanel::showEvent(event);
    FloatingWindow::shown(this, false);
    reshape();
}

void FloatingControlPanel::resizeEvent(QResizeEvent* event) {
    CapturePanel::resizeEvent(event);
    if (isVisible()) reshape();
}

void FloatingControlPanel::reshape() {
    if (Compositor::running(screen())) {
        FloatingWindow::setShape(this, QRegion());
        return;
    }
    const double ratio = devicePixelRatioF();
    QPainterPath plate;
    plate.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size()) * ratio), 23 * ratio, 23 * ratio);
    FloatingWindow::setShape(this, QRegion(plate.toFillPolygon().toPolygon()));
}

}  // namespace pemblo
