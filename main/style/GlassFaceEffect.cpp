#include "main/style/GlassFaceEffect.h"

#include "main/style/Shapes.h"

#include <QPainter>

#include <cmath>

namespace pemblo {

namespace {

// Room for the largest shadow (blur 14, offset 8) and a lift.
constexpr double margin = 16;

}  // namespace

GlassFaceEffect::GlassFaceEffect(QObject* parent) : QGraphicsEffect(parent) {}

void GlassFaceEffect::setFace(const Face& face) {
    if (face == face_) return;
    face_ = face;
    update();
}

QRectF GlassFaceEffect::boundingRectFor(const QRectF& rect) const {
    return rect.adjusted(-margin, -margin, margin, margin + 8);
}

void GlassFaceEffect::draw(QPainter* painter) {
    const QRectF r = sourceBoundingRect(Qt::LogicalCoordinates);
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * face_.opacity);
    const QPointF centre = r.center();
    painter->translate(centre.x(), centre.y() + face_.offsetY);
    painter->scale(face_.scale, face_.scale);
    painter->translate(-centre);
    paintRoundedShadow(*painter, r, face_.radius, face_.shadowColor, face_.shadowBlur, QPointF(0, face_.shadowOffsetY));
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

}  // namespace pemblo
