/*
 * Paints a glass plate and feeds the drop shadow behind it. Setters and hover events change the
 * widget's state; refreshEffect() then passes radius, shadow colour and pointer activity to the
 * graphics effect, and update() asks for a repaint. paintEvent() gathers the same state into a
 * Look, from which paintKept() either copies a stored picture or falls back on paint(), which
 * draws the layers in order. paint() works from its arguments alone, so other code can draw a
 * plate without a LensSurface.
 */
#include "main/style/LensSurface.h"

#include "main/common/PixelCache.h"
#include "main/style/GlassFaceEffect.h"
#include "main/style/Shapes.h"
#include "platform/core/Accessibility.h"
#include "platform/windows/Compositor.h"

#include <QHoverEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pemblo {

using namespace palette;

namespace {

// What the platform's regular translucent material shows over the window behind the plate:
// a light veil (Qt cannot blur what lies behind a widget).
constexpr Rgba regularMaterial{1, 1, 1, 0.62};

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

LensSurface::LensSurface(GlassTone tone, double radius, std::optional<QPointF> pointer, QWidget* parent)
    : QWidget(parent), tone_(tone), radius_(radius), pointer_(pointer), effect_(new GlassFaceEffect(this)) {
    // Clicks on the plate itself go on to the widget below (a plain widget ignores them); the
    // controls laid out on it take theirs.
    setGraphicsEffect(effect_);
    // solidFor() asks at paint time whether a compositing manager runs, so a change there needs a
    // repaint. The shadow does not depend on it, hence no refreshEffect().
    connect(&Compositor::watcher(), &Compositor::changed, this, qOverload<>(&QWidget::update));
    // Replaces the effect's default face with this plate's radius and shadow before the first
    // paint.
    refreshEffect();
}

void LensSurface::setTone(GlassTone tone) {
    tone_ = tone;
    refreshEffect();
    update();
}

void LensSurface::setRadius(double radius) {
    radius_ = radius;
    refreshEffect();
    update();
}

// Whether a pointer is present sets the shadow; where it is moves only the glare. Moves within the
// plate therefore yield an equal face, which setFace() ignores, and just repaint the widget.
void LensSurface::setPointer(std::optional<QPointF> pointer) {
    pointer_ = pointer;
    refreshEffect();
    update();
}

void LensSurface::setInteractive(bool interactive) {
    interactive_ = interactive;
    setAttribute(Qt::WA_Hover, interactive);
    // With interactive_ off, event() no longer handles HoverLeave, so a pointer left here would
    // keep the plate lit.
    if (!interactive) setPointer(std::nullopt);
}

bool LensSurface::event(QEvent* e) {
    if (interactive_) {
        switch (e->type()) {
            case QEvent::HoverEnter:
            case QEvent::HoverMove:
                // Asked at each event, so Reduce Motion switched on during a hover takes effect
                // with the next move.
                if (Accessibility::reduceMotion())
                    setPointer(std::nullopt);
                else
                    setPointer(static_cast<QHoverEvent*>(e)->position());
                break;
            case QEvent::HoverLeave: setPointer(std::nullopt); break;
            default: break;
        }
    }
    return QWidget::event(e);
}

// Scale, vertical shift and opacity stay at the Face defaults: the effect adds a shadow but leaves
// the plate itself in place and unfaded.
void LensSurface::refreshEffect() {
    const Shadow s = shadow(pointer_ ? 1 : 0);
    GlassFaceEffect::Face face;
    face.radius = radius_;
    face.shadowColor = tone_.shadow();
    face.shadowBlur = s.blurRadius;
    face.shadowOffsetY = s.offsetY;
    effect_->setFace(face);
}

// Six tenths of the width, held between 25 and 160: a width of 30 gives 25, 100 gives 60 and 400
// gives 160.
double LensSurface::glareRadius(double width) { return std::max(std::min(0.6 * width, 160.0), 25.0); }

QPointF LensSurface::glareCenter(const QSizeF& size, std::optional<QPointF> pointer) {
    if (!pointer) return {0, 0};
    // At least 1, so an empty plate does not divide by zero. A pointer at (50, 10) on a 200 by 40
    // plate gives (0.25, 0.25); one beyond an edge is held to that edge.
    const double w = std::max(size.width(), 1.0);
    const double h = std::max(size.height(), 1.0);
    return {std::clamp(pointer->x() / w, 0.0, 1.0), std::clamp(pointer->y() / h, 0.0, 1.0)};
}

// Blur 9 and offset 4 at rest, 14 and 8 when active. The active shadow reaches 15 points past the
// plate and 23 below it, within the 16 and 24 that GlassFaceEffect::boundingRectFor() allows;
// larger numbers here need more room there.
LensSurface::Shadow LensSurface::shadow(double activity) { return {lerp(9, 14, activity), lerp(4, 8, activity)}; }

bool LensSurface::solidFor(const QWidget* widget) {
    if (Accessibility::reduceTransparency()) return true;
    // Without a widget only the accessibility setting counts.
    const QWidget* top = widget ? widget->window() : nullptr;
    return top && top->testAttribute(Qt::WA_TranslucentBackground) && !Compositor::running();
}

void LensSurface::paint(QPainter& p, const QRectF& rect, const Look& look) {
    if (rect.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(rect, look.radius);
    const GlassTone tone = look.tone;

    // 1. Base.
    const bool light = tone == GlassTone::clear || tone == GlassTone::selected;
    // Without a solid base only the light tones get a veil. The tints of accent and stop are
    // opaque already, while dark stays see-through.
    if (look.solid) {
        p.fillPath(shape, QColor(light ? deskPaper : tone == GlassTone::dark ? deskInk : tone.lower()));
    } else if (light) {
        p.fillPath(shape, QColor(regularMaterial));
    }
    // 2. Tint.
    p.fillPath(shape, diagonalGradient(tone.upper(), tone.lower()));
    // 3. Glare.
    if (!look.solid) {
        const double activity = look.activityNow();
        const double opacity = lerp(tone.glare(false), tone.glare(true), activity);
        // The pointer is measured from the corner of `rect`, not from the painter's origin. On a
        // clear 200 by 40 plate with the pointer at (100, 20) and activity 0.5, the spot lies 50
        // across and 10 down, with opacity 0.31 and radius 120.
        const QPointF unit = glareCenter(rect.size(), look.pointer);
        const QPointF centre(rect.left() + lerp(0, unit.x(), activity) * rect.width(),
                             rect.top() + lerp(0, unit.y(), activity) * rect.height());
        QRadialGradient glare(centre, glareRadius(rect.width()));
        glare.setColorAt(0, QColor(white.withOpacity(opacity)));
        glare.setColorAt(1, QColor(white.withOpacity(0)));
        p.fillPath(shape, glare);
    }
    // 4. Rim.
    strokeInside(p, shape,
                 diagonalGradient({white.withOpacity(0.92), white.withOpacity(0.16), white.withOpacity(0.28),
                                   white.withOpacity(0.68)}),
                 1);
    // 5. Hairline.
    const QRectF inner = rect.adjusted(1.4, 1.4, -1.4, -1.4);
    // A plate 2.8 points or less across has no room for the hairline. The radius shrinks by the
    // same 1.4 as the sides, so the line follows the rim around the corners.
    if (!inner.isEmpty())
        strokeInside(p, continuousRoundedRect(inner, std::max(0.0, look.radius - 1.4)),
                     QColor(deskInk.withOpacity(0.075)), 0.65);
    p.restore();
}

void LensSurface::paintKept(QPainter& p, const QRectF& rect, const Look& look, Kept& kept, bool clearBeneath,
                            bool firstPaint) {
    // At rest the glare sits at the plate's corner whatever the pointer says.
    const double activity = look.activityNow();
    const QPaintDevice* device = p.device();
    const double dpr = device ? device->devicePixelRatioF() : 1.0;
    const QTransform t = p.deviceTransform();
    // Where the plate's corner lands in device pixels, with the painter's own translation and any
    // redirection included.
    const QPointF at = t.map(rect.topLeft());
    const QSizeF px = rect.size() * dpr;
    // A copy gives the drawn pixels only over nothing (blending the layers one by one over
    // something rounds otherwise), on whole device pixels, unscaled and unfaded.
    const bool copies = clearBeneath && activity == 0 && t.type() <= QTransform::TxScale && t.m11() == dpr &&
                        t.m22() == dpr && at == at.toPoint() && px == px.toSize() && !px.isEmpty() &&
                        p.opacity() == 1 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
    if (!copies) {
        paint(p, rect, look);
        return;
    }
    // Names everything the resting picture depends on. Pointer and activity are left out because a
    // copy is made only at activity 0. Seventeen digits keep apart any two doubles that differ.
    const QByteArray key = QStringLiteral("LensSurface %1 %2 %3 %4x%5 @%6")
                               .arg(static_cast<int>(look.tone.value()))
                               .arg(look.radius, 0, 'g', 17)
                               .arg(look.solid ? 1 : 0)
                               .arg(rect.width(), 0, 'g', 17)
                               .arg(rect.height(), 0, 'g', 17)
                               .arg(dpr, 0, 'g', 17)
                               .toLatin1();
    if (kept.key != key) {
        kept.key = key;
        kept.picture = firstPaint ? PixelCache::read(key) : QImage();
        // A cache miss, a later paint and a stored picture of the wrong format, size or density
        // all end here and are drawn anew. The null image has no valid format, so it fails the
        // first test.
        if (kept.picture.format() != QImage::Format_ARGB32_Premultiplied || kept.picture.size() != px.toSize() ||
            kept.picture.devicePixelRatio() != dpr) {
            kept.picture = QImage(px.toSize(), QImage::Format_ARGB32_Premultiplied);
            kept.picture.fill(Qt::transparent);
            // Set before the painter opens, so that paint() draws in logical units at full device
            // density.
            kept.picture.setDevicePixelRatio(dpr);
            QPainter face(&kept.picture);
            paint(face, QRectF(QPointF(0, 0), rect.size()), look);
            // Ends painting before the picture is handed to the cache.
            face.end();
            if (firstPaint) PixelCache::keep(key, kept.picture);
        }
    }
    p.drawImage(rect.topLeft(), kept.picture);
}

void LensSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Look look;
    look.tone = tone_;
    look.radius = radius_;
    look.pointer = pointer_;
    look.solid = solidFor(this);
    // An enabled effect has the widget drawn into a transparent pixmap first, which is what makes
    // a copy exact; with the effect disabled the plate lands on whatever is below it. The exchange
    // yields true for the first paint only, even if that one is drawn layer by layer and never
    // reaches the disk cache.
    paintKept(p, rect(), look, kept_, effect_->isEnabled(), !std::exchange(painted_, true));
}

}  // namespace pemblo
