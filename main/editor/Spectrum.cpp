/*
 * Paints the colour field as two gradients laid over each other, hue across and white to black
 * down, and forwards pointer positions to the owning controls. The widget keeps no colour itself:
 * the thumb's place and fill are read from the owner at every paint.
 */
#include "main/editor/Spectrum.h"

#include "main/editor/MarkColorControls.h"
#include "main/style/Shapes.h"

#include <QMouseEvent>
#include <QPainter>

namespace pemblo {

Spectrum::Spectrum(MarkColorControls* owner) : QWidget(owner), owner_(owner) {
    setFixedHeight(112);
    setCursor(Qt::CrossCursor);
}

void Spectrum::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QPainterPath shape = continuousRoundedRect(r, 12);
    p.setClipPath(shape);
    QLinearGradient hues(r.topLeft(), r.topRight());
    // Hue is a circle, so the seventh stop uses hue 0 again and both ends are the same red.
    for (int i = 0; i <= 6; ++i)
        hues.setColorAt(i / 6.0, QColor::fromHsvF(static_cast<float>(i == 6 ? 0 : i / 6.0), 1, 1));
    p.fillRect(r, hues);
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, Qt::white);
    // Both middle stops are fully transparent, so the switch from white to black happens where
    // neither shows.
    shade.setColorAt(0.5, QColor(255, 255, 255, 0));
    shade.setColorAt(0.5001, QColor(0, 0, 0, 0));
    shade.setColorAt(1, Qt::black);
    p.fillRect(r, shade);
    const QPointF c = MarkColorControls::thumbCenter(owner_->hsb(), r.size());
    // Shadow, fill and white inner border of the thumb.
    p.setPen(Qt::NoPen);
    // Wider discs are fainter: alpha 29, 44, then 89.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, static_cast<int>(0.7 * 255 / (2 * i))));
        p.drawEllipse(c + QPointF(0, 1), 7.5 + i * 0.7, 7.5 + i * 0.7);
    }
    p.setBrush(owner_->selected());
    p.drawEllipse(c, 7.5, 7.5);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 6.5, 6.5);
}

void Spectrum::mousePressEvent(QMouseEvent* e) { owner_->dragSpectrum(e->position()); }

void Spectrum::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) owner_->dragSpectrum(e->position());
}

}  // namespace pemblo
