#pragma once
// Draws a glass plate's drop shadow behind a widget (reaching past the widget's bounds) and
// the widget itself scaled about its centre, moved vertically and faded, so that a pressed
// button shrinks and a hovered one lifts without changing its layout.

#include "main/style/Palette.h"

#include <QGraphicsEffect>

namespace pemblo {

class GlassFaceEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit GlassFaceEffect(QObject* parent = nullptr);

    struct Face {
        double radius = 18;
        Rgba shadowColor;
        double shadowBlur = 9;
        double shadowOffsetY = 4;
        double scale = 1;
        double offsetY = 0;
        double opacity = 1;
        friend bool operator==(const Face&, const Face&) = default;
    };
    const Face& face() const { return face_; }
    void setFace(const Face& face);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    Face face_;
    bool firstDraw_ = true;
};

}  // namespace pemblo
