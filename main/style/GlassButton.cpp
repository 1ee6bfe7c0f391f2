/*
 * Paints a glass button whose look is driven by two progress values, one for hover and one for
 * press. Pointer events go through setPointer(), which starts the hover animation when the hovered
 * state flips; the pressed and released signals start the press animation. Each animation step
 * stores its value and calls refresh(), which hands scale, offset, opacity and shadow to the
 * graphics effect and asks for a repaint. The paint event then draws the plate and the label
 * unscaled, with glare taken from the pointer and the hover progress.
 */
#include "main/style/GlassButton.h"

#include "main/style/FocusRing.h"
#include "main/style/GlassFaceEffect.h"
#include "main/style/Shapes.h"
#include "platform/core/Accessibility.h"
#include "platform/symbols/Symbols.h"
#include "platform/windows/Compositor.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <utility>

namespace pemblo {

namespace {

// A spring of response 0.32 s and damping fraction 0.7, from 0 to 1.
constexpr double springResponse = 0.32;
constexpr double springDamping = 0.7;
// By this time the oscillation has decayed to well under 0.001, so the animation can stop without
// a visible jump.
constexpr int springDurationMs = 600;

// Step response of an underdamped spring, with progress turned back into seconds. It passes its
// target: the peak is about 1.046 at 0.22 s, so a press briefly shrinks the face a little beyond
// the pressed scale, and a release overshoots likewise.
qreal spring(qreal progress) {
    const double t = progress * springDurationMs / 1000.0;
    const double omega = 2 * std::numbers::pi / springResponse;
    const double decay = springDamping * omega;
    const double omegaD = omega * std::sqrt(1 - springDamping * springDamping);
    return 1 - std::exp(-decay * t) * (std::cos(omegaD * t) + decay / omegaD * std::sin(omegaD * t));
}

QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

}  // namespace

GlassButton::GlassButton(QWidget* parent) : QAbstractButton(parent), effect_(new GlassFaceEffect(this)) { init(); }

GlassButton::GlassButton(const QString& text, QWidget* parent) : GlassButton(parent) { setText(text); }

void GlassButton::init() {
    // Without tracking, move events would arrive only while a mouse button is held and the glare
    // could not follow a hovering pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setGraphicsEffect(effect_);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    hoverAnimation_.setDuration(200);
    hoverAnimation_.setEasingCurve(easeOut());
    connect(&hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hoverProgress_ = v.toDouble();
        refresh();
    });
    pressAnimation_.setDuration(springDurationMs);
    QEasingCurve springCurve;
    springCurve.setCustomType(spring);
    pressAnimation_.setEasingCurve(springCurve);
    connect(&pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pressProgress_ = v.toDouble();
        refresh();
    });
    // QAbstractButton emits these signals for the space key as well as for the mouse, so both
    // animate the face.
    connect(this, &QAbstractButton::pressed, this, [this] { animatePress(true); });
    connect(this, &QAbstractButton::released, this, [this] { animatePress(false); });
    // Applies the initial style through the same path as a later change, so that focus ring
    // radius, palette and effect agree with it from the start.
    setGlassStyle(style_);
    // Translucent windows paint their glass solid while no compositing manager runs.
    connect(&Compositor::watcher(), &Compositor::changed, this, qOverload<>(&QWidget::update));
}

void GlassButton::setGlassStyle(const OrvaneGlassStyle& style) {
    style_ = style;
    FocusRing::setRadius(this, style_.radius);
    QPalette pal = palette();
    const QColor ink = style_.tone.ink();
    // Child widgets inherit these roles, which gives labels laid out inside the button the same
    // ink.
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) pal.setColor(role, ink);
    setPalette(pal);
    refresh();
}

void GlassButton::setSymbol(const QString& name, double symbolSize) {
    symbol_ = name;
    symbolSize_ = symbolSize;
    // The symbol counts towards sizeHint(), so the layout has to ask again.
    updateGeometry();
    update();
}

double GlassButton::faceScale() const { return 1 + (OrvaneGlassStyle::pressedScale - 1) * pressProgress_; }

double GlassButton::faceOffsetY() const {
    // The lift follows the hover and is cancelled by a press.
    const double lifted = isDown() ? 0.0 : hoverProgress_;
    // Negative is upwards, as y grows downwards.
    return -OrvaneGlassStyle::lift * lifted;
}

double GlassButton::faceOpacity() const { return isEnabled() ? 1.0 : OrvaneGlassStyle::disabledOpacity; }

QSize GlassButton::sizeHint() const {
    const QFontMetricsF fm(font());
    double w = fm.horizontalAdvance(text());
    // The 6 between symbol and text has to match the gap in paintLabel(), or the label no longer
    // fits its hint. Symbol 16 and text 40.2 make 62.2, rounded up to 63, plus 28 is 91 wide.
    if (!symbol_.isEmpty()) w += symbolSize_ + (text().isEmpty() ? 0 : 6);
    return QSize(static_cast<int>(std::ceil(w)) + 28, std::max(36, static_cast<int>(std::ceil(fm.height())) + 16));
}

void GlassButton::setPointer(std::optional<QPointF> pointer) {
    // Read before pointer_ changes, since hovered() is derived from it; moves within the button
    // then leave a running animation alone.
    const bool wasHovered = hovered();
    // An absent pointer does not overwrite the last position, which the fading glare still needs.
    if (pointer) lastPointer_ = pointer;
    pointer_ = pointer;
    if (hovered() != wasHovered) animateHover(hovered());
    refresh();
}

void GlassButton::animateHover(bool on) {
    hoverAnimation_.stop();
    if (Accessibility::reduceMotion()) {
        // Under Reduce Motion progress goes to 0 for entering and leaving alike, so no lift or
        // deeper shadow remains from before the setting changed.
        hoverProgress_ = 0;
        refresh();
        return;
    }
    // Starts from the present value rather than an end point: a pointer leaving at 0.3 fades from
    // 0.3 to 0 without a jump.
    hoverAnimation_.setStartValue(hoverProgress_);
    hoverAnimation_.setEndValue(on ? 1.0 : 0.0);
    hoverAnimation_.start();
}

void GlassButton::animatePress(bool down) {
    pressAnimation_.stop();
    if (Accessibility::reduceMotion()) {
        pressProgress_ = 0;
        refresh();
        return;
    }
    // As with hover, a release in the middle of a press turns back from wherever the spring is.
    pressAnimation_.setStartValue(pressProgress_);
    pressAnimation_.setEndValue(down ? 1.0 : 0.0);
    pressAnimation_.start();
}

// Has to run after any change to style, progress, pressed or enabled state, because the effect
// holds its own copy of the face values.
void GlassButton::refresh() {
    GlassFaceEffect::Face face;
    face.radius = style_.radius;
    face.shadowColor = style_.tone.shadow();
    const LensSurface::Shadow s = LensSurface::shadow(hoverProgress_);
    face.shadowBlur = s.blurRadius;
    face.shadowOffsetY = s.offsetY;
    face.scale = faceScale();
    face.offsetY = faceOffsetY();
    face.opacity = faceOpacity();
    effect_->setFace(face);
    update();
}

void GlassButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    const bool track = isEnabled() && !Accessibility::reduceMotion();
    // An absent pointer also keeps hovered() false, so no hover animation begins.
    setPointer(track ? std::optional<QPointF>(event->position()) : std::nullopt);
}

void GlassButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setPointer(std::nullopt);
}

void GlassButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    const bool track = isEnabled() && !Accessibility::reduceMotion();
    setPointer(track ? std::optional<QPointF>(event->position()) : std::nullopt);
}

void GlassButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) setPointer(std::nullopt);
        refresh();
    }
}

bool GlassButton::hitButton(const QPoint& pos) const {
    // Corners outside the rounded shape do not click. The half point tests the pixel's centre:
    // pixel (0, 0) is checked at (0.5, 0.5). The shape is the resting one, whatever the current
    // scale.
    return continuousRoundedRect(QRectF(rect()), style_.radius).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void GlassButton::paintLabel(QPainter& p, const QRectF& rect, const QColor& ink) {
    const QFontMetricsF fm(font());
    const double textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const double gap = !symbol_.isEmpty() && !text().isEmpty() ? 6 : 0;
    const double width = (symbol_.isEmpty() ? 0 : symbolSize_) + gap + textWidth;
    const QRectF inner = rect.adjusted(12, 0, -12, 0);
    // Centring treats symbol, gap and text as one block. In a button 100 wide, symbol 16 and text
    // 40 make 62, so the symbol starts at 19 and the text at 41.
    double x = style_.centered ? rect.center().x() - width / 2 : inner.left();
    if (!symbol_.isEmpty()) {
        Symbols::draw(p, symbol_, QRectF(x, rect.center().y() - symbolSize_ / 2, symbolSize_, symbolSize_), ink);
        x += symbolSize_ + gap;
    }
    if (!text().isEmpty()) {
        p.setPen(ink);
        p.setFont(font());
        // The text may run on to the button's edge, past the inner margin; the floor keeps the
        // width from going negative when the symbol already fills the button.
        p.drawText(QRectF(x, rect.top(), std::max(0.0, rect.right() - x), rect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

void GlassButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    LensSurface::Look look;
    look.tone = style_.tone;
    look.radius = style_.radius;
    // The glare follows the pointer while hovered and fades back from where it left.
    look.pointer =
        isEnabled() ? (pointer_ ? pointer_ : (hoverProgress_ > 0 ? lastPointer_ : std::nullopt)) : std::nullopt;
    look.activity = isEnabled() ? hoverProgress_ : 0.0;
    // Comes after the assignment above and replaces it: under Reduce Motion the activity is
    // absent, not 0.
    if (Accessibility::reduceMotion()) look.activity = std::nullopt;
    look.solid = LensSurface::solidFor(this);
    // The exchange yields true for the first paint only, so the last argument is true once and
    // false from then on.
    LensSurface::paintKept(p, rect(), look, kept_, effect_->isEnabled(), !std::exchange(painted_, true));
    paintLabel(p, rect(), style_.tone.ink());
}

}  // namespace pemblo
