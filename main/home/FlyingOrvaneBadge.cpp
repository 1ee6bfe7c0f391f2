/*
 * Draws the badge and animates the mascot from elapsed time rather than from a frame count.
 * Entering starts the takeoff clock and leaving clears it; currentPose turns that clock into a
 * pose and, for a short while after either, blends it from the pose that was showing. The timer
 * only asks for repaints and finds out when it can stop, while painting works out the pose anew.
 * Reduce Motion gives the resting pose throughout.
 */
#include "main/home/FlyingOrvaneBadge.h"

#include "main/home/BrandIcon.h"
#include "main/home/HomeArtwork.h"
#include "main/style/GlassTone.h"
#include "main/style/Palette.h"
#include "platform/core/Accessibility.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <mutex>
#include <numbers>

namespace pemblo {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double easeSeconds = 0.2;

struct MascotImages {
    QImage body;
    QImage wing;
};

// Read once per process on first use.
const MascotImages& mascot() {
    static std::once_flag once;
    static MascotImages images;
    std::call_once(once, [] {
        images.body = HomeArtwork::read(HomeArtwork::path(QStringLiteral("OrvaneBody.png")));
        images.wing = HomeArtwork::read(HomeArtwork::path(QStringLiteral("OrvaneWing.png")));
    });
    return images;
}

// A template picture stretched to `box` in `color`.
void drawTemplate(QPainter& p, const QImage& image, const QRectF& box, const QColor& color) {
    const qreal ratio = p.device()->devicePixelRatioF();
    const QSize pixels(static_cast<int>(std::ceil(box.width() * ratio)),
                       static_cast<int>(std::ceil(box.height() * ratio)));
    QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter t(&tinted);
        t.setRenderHint(QPainter::SmoothPixmapTransform);
        t.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), image);
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(tinted.rect(), color);
    }
    // Set only after painting, so that the painter above works in raw pixels: 28 points at ratio
    // 1.5 are 42 of them.
    tinted.setDevicePixelRatio(ratio);
    p.drawImage(box, tinted);
}

// The dark glass plate under the mascot.
void paintPlate(QPainter& p, const QRectF& box) {
    const GlassTone tone = GlassTone::dark;
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, tone.upper());
    g.setColorAt(1, tone.lower());
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    p.fillPath(path, g);
    p.setPen(QPen(QColor(255, 255, 255, 46), 1));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
}

double easeOut(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return 1 - (1 - x) * (1 - x);
}

FlyingOrvaneBadge::Pose mix(const FlyingOrvaneBadge::Pose& a, const FlyingOrvaneBadge::Pose& b, double k) {
    return {a.rotation + (b.rotation - a.rotation) * k, a.offset + (b.offset - a.offset) * k,
            a.wingDegrees + (b.wingDegrees - a.wingDegrees) * k};
}

}  // namespace

double FlyingOrvaneBadge::progress(double seconds) {
    // The negated test also catches NaN. Below, 3.5 s gives 1.5, held at 1.25, the end of the
    // flight, until the next one starts at 4 s.
    if (!(seconds >= 0)) return 0;
    return std::min(std::fmod(seconds, 2.0), 1.25);
}

FlyingOrvaneBadge::Pose FlyingOrvaneBadge::pose(double p) {
    const double theta = 2 * pi * p;
    Pose result;
    // Ten beats between 0 and 26 degrees in a flight, ending at 0 when p = 1.25, where the
    // cosine's angle is 20 pi.
    result.wingDegrees = 13 * (1 - std::cos(8 * theta));
    const double phi = theta / 1.25;
    result.offset = QPointF(8 * std::sin(phi), 5.5 * (std::cos(phi) - 1));
    // The direction of travel, clockwise from straight up: pi/2 (right) at phi = 0, 0 (up) at
    // pi/2, -pi/2 (left) at pi. Past 3 pi/2 atan2 jumps from -pi to pi, so a turn is taken off and
    // the heading runs on to -3 pi/2.
    double heading = std::atan2(8 * std::cos(phi), 5.5 * std::sin(phi));
    if (phi > 3 * pi / 2) heading -= 2 * pi;
    const double ease = std::min(p / 0.15625, 1.0);
    // From p = 1.09375 the heading blends into -2 pi, which is upright again. remainder() then
    // brings the angle into -pi to pi, so the flight ends at 0 and easing back to rest takes half
    // a turn at most.
    const double settle = std::max((p - 1.09375) / 0.15625, 0.0);
    result.rotation = std::remainder(settle * (-2 * pi) + (1 - settle) * ease * heading, 2 * pi);
    return result;
}

FlyingOrvaneBadge::FlyingOrvaneBadge(QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
    timeline_.setTimerType(Qt::PreciseTimer);
    timeline_.setInterval(1000 / 60);
    connect(&timeline_, &QTimer::timeout, this, &FlyingOrvaneBadge::tick);
}

bool FlyingOrvaneBadge::flying() const { return takeoff_.has_value() && !Accessibility::reduceMotion(); }

FlyingOrvaneBadge::Pose FlyingOrvaneBadge::currentPose() const {
    if (Accessibility::reduceMotion()) return {};
    const Pose target = flying() ? pose(progress(static_cast<double>(takeoff_->nsecsElapsed()) / 1e9)) : Pose{};
    if (!easing_) return target;
    const double k = easeOut(static_cast<double>(easeClock_.nsecsElapsed()) / 1e9 / easeSeconds);
    return mix(easeFrom_, target, k);
}

void FlyingOrvaneBadge::startEasing() {
    // Has to run before the caller changes takeoff_ and before easeClock_ restarts, as
    // currentPose() reads both; leaving in mid-ease thus carries on from the blended pose.
    easeFrom_ = currentPose();
    easeClock_.start();
    // From rest no blend is needed, since a flight begins in the resting pose.
    easing_ = easeFrom_ != Pose{};
}

void FlyingOrvaneBadge::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    startEasing();
    takeoff_.emplace();
    takeoff_->start();
    if (!Accessibility::reduceMotion()) timeline_.start();
    update();
}

void FlyingOrvaneBadge::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    startEasing();
    takeoff_.reset();
    if (!easing_) timeline_.stop();
    update();
}

void FlyingOrvaneBadge::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    takeoff_.reset();
    easing_ = false;
    timeline_.stop();
}

void FlyingOrvaneBadge::tick() {
    if (Accessibility::reduceMotion() || !isVisible()) {
        takeoff_.reset();
        easing_ = false;
    }
    if (easing_ && static_cast<double>(easeClock_.nsecsElapsed()) / 1e9 >= easeSeconds) easing_ = false;
    // After leaving, the timer runs on until the ease is over; the update below then paints the
    // resting pose.
    if (!flying() && !easing_) timeline_.stop();
    update();
}

void FlyingOrvaneBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintPlate(p, QRectF(rect()));

    const Pose now = currentPose();
    const QColor ink = palette::deskSprout;
    const QRectF frame(-mascotSide / 2, -mascotSide / 2, mascotSide, mascotSide);
    p.translate(QPointF(side / 2.0, side / 2.0) + now.offset);
    p.rotate(now.rotation * 180 / pi);
    const MascotImages& art = mascot();
    if (!art.body.isNull() && !art.wing.isNull()) {
        drawTemplate(p, art.body, frame, ink);
        // The pivot is a fraction of the frame, here (-1.3125, 0.21875) from its centre; the
        // mirrored pass puts it at +1.3125 and turns the wing the other way.
        const QPointF pivot(frame.left() + wingPivot.x() * mascotSide, frame.top() + wingPivot.y() * mascotSide);
        for (int mirror : {1, -1}) {
            p.save();
            if (mirror < 0) p.scale(-1, 1);  // mirrored about the frame's centre line
            p.translate(pivot);
            p.rotate(now.wingDegrees);
            p.translate(-pivot);
            drawTemplate(p, art.wing, frame, ink);
            p.restore();
        }
    } else {
        p.drawImage(frame, BrandIcon::orvane(mascotSide, ink, devicePixelRatioF()));
    }
}

}  // namespace pemblo
