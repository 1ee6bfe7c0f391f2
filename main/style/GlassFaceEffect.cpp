#include "main/style/GlassFaceEffect.h"

#include "main/style/Shapes.h"

#include <QPainter>

#include <cmath>
#include <utility>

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
    // The bottom gets 24, enough for a blur of 14 pushed down by 8.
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
    // The shadow of its first showing is kept for the next start; later ones (hovered,
    // resized) only while the process runs.
    paintRoundedShadow(*painter, r, face_.radius, face_.shadowColor, face_.shadowBlur, QPointF(0, face_.shadowOffsetY),
                       std::exchange(firstDraw_, false));
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

}  // namespace pemblo
