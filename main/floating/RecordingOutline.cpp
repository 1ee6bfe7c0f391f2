/*
 * Strokes a two-tone frame just inside the window's edge and cuts the window to that same drawing
 * when no compositor runs. Painting and shaping share drawFrame(), so the shape cannot drift from
 * what is painted.
 */
#include "main/floating/RecordingOutline.h"

#include "platform/core/Screens.h"
#include "platform/windows/Compositor.h"
#include "platform/windows/FloatingWindow.h"

#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <cmath>

namespace pemblo {

namespace {

void drawFrame(QPainter& p, const QSizeF& size) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(RecordingOutline::framePathRect(size), RecordingOutline::cornerRadius,
                        RecordingOutline::cornerRadius);
    // The wide dark stroke goes first, and the 1.5 stroke over it leaves 1 of dark on either side.
    // The path lies 2 inside the window and half of 3.5 is 1.75, so the halo ends 0.25 short of
    // the edge.
    p.strokePath(path, QPen(QColor::fromRgbF(0, 0, 0, 0.7f), 3.5));
    p.strokePath(path, QPen(QColor::fromRgbF(0.64f, 0.94f, 0.40f), 1.5));
}

}  // namespace

RecordingOutline::RecordingOutline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

std::unique_ptr<RecordingOutline> RecordingOutline::makePanel(const QRectF& desktopRect) {
    auto outline = std::make_unique<RecordingOutline>();
    // Rounds outward to whole units: 10.4 to 30.6 becomes 10 to 31.
    outline->setGeometry(Screens::shared().qtFromDesktop(desktopRect).toAlignedRect());
    FloatingWindow::prepare(outline.get(), true);
    // Without a compositing manager its clear pixels would come out black: shaped then, and
    // again whenever one comes or goes.
    connect(&Compositor::watcher(), &Compositor::changed, outline.get(),
            [o = outline.get()](bool) { o->updateShape(); });
    return outline;
}

void RecordingOutline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    // Back to blending, since the halo is translucent and the edges are antialiased.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawFrame(p, size());
}

void RecordingOutline::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FloatingWindow::shown(this, true);
    updateShape();
}

void RecordingOutline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While hidden there is nothing to do, as showEvent() shapes the window.
    if (isVisible()) updateShape();
}

void RecordingOutline::updateShape() {
    if (Compositor::running(screen())) {
        FloatingWindow::setShape(this, QRegion());
        return;
    }
    // Exactly the pixels the frame paints.
    FloatingWindow::setShapeToPainting(this, [this](QPainter& p) { drawFrame(p, size()); });
}

}  // namespace pemblo
