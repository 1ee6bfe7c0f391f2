#include "main/floating/FloatingControlPanel.h"

#include "main/style/Palette.h"
#include "main/style/Shapes.h"
#include "platform/windows/Compositor.h"
#include "platform/windows/FloatingWindow.h"

#include <QPainter>
#include <QPainterPath>

namespace pemblo {

FloatingControlPanel::FloatingControlPanel(const QRectF& desktopFrame, const QString& name, const QString& title,
                                           bool keyboardOnClick)
    : CapturePanel(desktopFrame) {
    setObjectName(name);
    setWindowTitle(title);
    // Before the native window is made (prepare makes it), so it gets a visual with alpha.
    setAttribute(Qt::WA_TranslucentBackground);
    FloatingWindow::prepare(this, false);
    connect(&Compositor::watcher(), &Compositor::changed, this, [this](bool) {
        if (!isVisible()) return;
        reshape();
        update();
    });
    if (keyboardOnClick)
        FloatingWindow::takeKeyboardOnClick(this, [this] {
            // Keys go to the view, or to a control of it that has the focus.
            if (contentView() && !focusWidget()) contentView()->setFocus(Qt::MouseFocusReason);
        });
}

QPainterPath FloatingControlPanel::outline() const { return continuousRoundedRect(QRectF(rect()), plateRadius); }

void FloatingControlPanel::paintEvent(QPaintEvent*) {
    if (Compositor::running(screen())) return;
    // Without a compositing manager the window shows only inside its outline, and what it
    // paints there must be opaque: the plate's soft edge lies over its own solid base instead
    // of over nothing (which shows black).
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(outline(), QColor(palette::deskPaper));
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
    // The same pixels the base fills.
    FloatingWindow::setShapeToPainting(this, [this](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillPath(outline(), Qt::white);
    });
}

}  // namespace pemblo
