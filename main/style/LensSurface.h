#pragma once
// The glass plate: a translucent base, a diagonal tint, a glare spot that follows the pointer,
// a light rim and a dark hairline, over a soft drop shadow. Under Reduce Transparency (and in
// translucent windows without a compositing manager) the base is a solid fill and the glare is
// left out.

#include "main/style/GlassTone.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

class QPainter;

namespace pemblo {

class GlassFaceEffect;

class LensSurface : public QWidget {
    Q_OBJECT
public:
    explicit LensSurface(GlassTone tone = GlassTone::clear, double radius = 22,
                         std::optional<QPointF> pointer = std::nullopt, QWidget* parent = nullptr);

    GlassTone tone() const { return tone_; }
    void setTone(GlassTone tone);
    double radius() const { return radius_; }
    void setRadius(double radius);
    // Where the pointer is over the plate (its own coordinates), or absent.
    std::optional<QPointF> pointer() const { return pointer_; }
    void setPointer(std::optional<QPointF> pointer);
    // An interactive plate follows the pointer over itself (its glare and shadow answer it),
    // except under Reduce Motion; off by default.
    bool interactive() const { return interactive_; }
    void setInteractive(bool interactive);

    // How the plate is painted, for one frame.
    struct Look {
        GlassTone tone = GlassTone::clear;
        double radius = 22;
        // The pointer over the plate; absent when it is elsewhere or not tracked.
        std::optional<QPointF> pointer;
        // 0 = inactive, 1 = active (pointer over the plate); between while animating. Absent:
        // 1 with a pointer, else 0.
        std::optional<double> activity;
        double activityNow() const { return activity.value_or(pointer ? 1.0 : 0.0); }
        // The base is a solid fill and the glare is left out.
        bool solid = false;
    };

    // The five layers of the plate in `rect` (no shadow).
    static void paint(QPainter& painter, const QRectF& rect, const Look& look);
    // The same pixels, for a widget's plate at rest (no glare moved by a pointer) painted over
    // nothing (`clearBeneath`: into its glass face's own transparent picture): drawn once into
    // `kept` and copied from there while its size and look stay, and on the first paint
    // (`firstPaint`) read from or kept in the pixel cache for the next start. Painted as
    // paint() does wherever a copy would not give the same pixels.
    struct Kept {
        QImage picture;
        QByteArray key;
    };
    static void paintKept(QPainter& painter, const QRectF& rect, const Look& look, Kept& kept, bool clearBeneath,
                          bool firstPaint);

    // Numbers of the plate, exposed for the tests.
    static double glareRadius(double width);
    // The glare centre as a unit point of the plate.
    static QPointF glareCenter(const QSizeF& size, std::optional<QPointF> pointer);
    struct Shadow {
        double blurRadius;
        double offsetY;
    };
    static Shadow shadow(double activity);

    // Whether a widget's plates must be solid: Reduce Transparency, or a translucent window
    // without a compositing manager.
    static bool solidFor(const QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refreshEffect();

    GlassTone tone_;
    double radius_;
    std::optional<QPointF> pointer_;
    bool interactive_ = false;
    GlassFaceEffect* effect_;
    Kept kept_;
    bool painted_ = false;
};

}  // namespace pemblo
