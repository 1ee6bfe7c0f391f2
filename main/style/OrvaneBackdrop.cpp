/*
 * Draws a diagonal gradient with two blurred ellipses into an image, from which the widget then
 * copies at each repaint. paintEvent() renews cache_ when the size or pixel ratio has changed, by
 * way of renderKept() if setKeptOnDisk(true) is pending and render() otherwise, so that call must
 * come before the first paint to have any effect on it. MarkOptionsBackground keeps no picture and
 * fills its gradient directly.
 */
#include "main/style/OrvaneBackdrop.h"

#include "main/common/PixelCache.h"
#include "main/style/Shapes.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pemblo {

namespace {

void paintGlow(QPainter& p, const QSize& px, double scale, const OrvaneBackdrop::Glow& glow) {
    // Blurred at a quarter of the device resolution (or finer for small radii), then
    // stretched back: the blur hides the lower resolution.
    const double radius = glow.blurRadius * scale;
    // At scale 1 a radius of 49 gives 4.08, held to 4, and 35 gives about 2.92; up to 12 the layer
    // keeps full resolution.
    const double down = std::clamp(radius / 12.0, 1.0, 4.0);
    const QSize small(std::max(1, static_cast<int>(std::ceil(px.width() / down))),
                      std::max(1, static_cast<int>(std::ceil(px.height() / down))));
    QImage layer(small, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        // Points pass through these in reverse: the ellipse is turned about its own centre, moved
        // into place in logical units, then scaled to layer pixels. Rotating before translating
        // would swing it around the backdrop's corner.
        lp.scale(scale / down, scale / down);
        lp.translate(glow.center);
        lp.rotate(glow.degrees);
        lp.setPen(Qt::NoPen);
        lp.setBrush(QColor(glow.fill));
        lp.drawEllipse(QRectF(-glow.size.width() / 2, -glow.size.height() / 2, glow.size.width(), glow.size.height()));
    }
    gaussianBlur(layer, radius / down);
    p.drawImage(QRectF(0, 0, px.width(), px.height()), layer);
}

// render() and renderKept() share this rounding, so a stored picture's size can be compared
// exactly: 101 points at 1.5 give 152 pixels. An empty size still gives one pixel, enough to open
// a painter on.
QSize pixelSize(const QSize& size, double devicePixelRatio) {
    return {std::max(1, static_cast<int>(std::round(size.width() * devicePixelRatio))),
            std::max(1, static_cast<int>(std::round(size.height() * devicePixelRatio)))};
}

}  // namespace

OrvaneBackdrop::OrvaneBackdrop(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt does not clear the area beforehand, so paintEvent() has to cover every pixel of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

std::array<Rgba, 2> OrvaneBackdrop::gradient(bool dark) {
    if (dark) return {Rgba::hex(0x112B1D), Rgba::hex(0x081711)};
    return {Rgba::hex(0xF5FAED), Rgba::hex(0xDDEDD4)};
}

std::array<OrvaneBackdrop::Glow, 2> OrvaneBackdrop::glows(const QSizeF& size, bool dark) {
    const double w = size.width();
    const double h = size.height();
    using namespace palette;
    // Sizes and centres follow the backdrop while the blur radii stay fixed. For 400 by 300 the
    // first ellipse is 424 by 162, centred at (352, 42), and so runs past the edges.
    return {{
        {QSizeF(w * 1.06, h * 0.54), QPointF(0.88 * w, 0.14 * h), -28, 49,
         dark ? deskAccent.withOpacity(0.56) : deskSprout.withOpacity(0.82)},
        {QSizeF(w * 0.7, h * 0.5), QPointF(0.2 * w, 0.79 * h), -40, 35,
         dark ? deskSprout.withOpacity(0.14) : white.withOpacity(0.78)},
    }};
}

QImage OrvaneBackdrop::render(const QSize& size, bool dark, double devicePixelRatio) {
    const QSize px = pixelSize(size, devicePixelRatio);
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    const auto ends = gradient(dark);
    // The image starts uninitialised; this opaque fill covers all of it before the glows blend on
    // top.
    p.fillRect(QRect(QPoint(0, 0), px), diagonalGradient(ends[0], ends[1]));
    for (const Glow& glow : glows(QSizeF(size), dark)) paintGlow(p, px, devicePixelRatio, glow);
    p.end();
    // Set only after painting: until then the painter works in raw pixels and paintGlow() applies
    // the ratio itself.
    img.setDevicePixelRatio(devicePixelRatio);
    return img;
}

QImage OrvaneBackdrop::renderKept(const QSize& size, bool dark, double devicePixelRatio) {
    const QByteArray key = QStringLiteral("OrvaneBackdrop %1 %2x%3 @%4")
                               .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                               .arg(size.width())
                               .arg(size.height())
                               .arg(devicePixelRatio, 0, 'g', 17)
                               .toLatin1();
    QImage kept = PixelCache::read(key);
    const QSize px = pixelSize(size, devicePixelRatio);
    // A miss gives a null image, which fails the format test and is drawn below.
    if (kept.format() == QImage::Format_RGB32 && kept.devicePixelRatio() == devicePixelRatio && kept.size() == px)
        return kept;
    QImage drawn = render(size, dark, devicePixelRatio);
    // Opaque throughout: drawn as a plain copy, not blended.
    drawn.reinterpretAsFormat(QImage::Format_RGB32);
    PixelCache::keep(key, drawn);
    return drawn;
}

void OrvaneBackdrop::paintEvent(QPaintEvent* event) {
    const double dpr = devicePixelRatioF();
    // Rounding back to points absorbs the rounding to pixels: 152 pixels at 1.5 are 101.33 points,
    // which match a width of 101. The dark flag needs no test, as it is fixed at construction.
    if (cache_.isNull() || cache_.deviceIndependentSize().toSize() != size() || cache_.devicePixelRatio() != dpr) {
        // Only the first size goes to disk: a window being resized would write one per step.
        if (std::exchange(keptOnDisk_, false)) {
            cache_ = renderKept(size(), dark_, dpr);
        } else {
            cache_ = render(size(), dark_, dpr);
            // Opaque throughout: drawn as a plain copy, not blended.
            cache_.reinterpretAsFormat(QImage::Format_RGB32);
        }
    }
    QPainter p(this);
    // Only what is to be painted, in bands of at most 64 rows: Qt hands a taller copy to its
    // thread pool, which costs more than the copy for the small areas that animations repaint.
    for (const QRect& r : event->region() & rect()) {
        for (int y = r.top(); y <= r.bottom(); y += 64) {
            // bottom() is the last row inside the rectangle, hence the + 1: rows 0 to 99 become
            // bands of 64 and 36. The source rectangle is in image pixels, so it is multiplied by
            // the ratio.
            const QRectF band(r.left(), y, r.width(), std::min(64, r.bottom() + 1 - y));
            p.drawImage(band, cache_, QRectF(band.x() * dpr, band.y() * dpr, band.width() * dpr, band.height() * dpr));
        }
    }
}

MarkOptionsBackground::MarkOptionsBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

std::array<Rgba, 2> MarkOptionsBackground::gradient() { return {Rgba::hex(0xF8FBF3), Rgba::hex(0xE5F1DB)}; }

void MarkOptionsBackground::paint(QPainter& painter, const QRectF& rect) {
    const auto ends = gradient();
    painter.fillRect(rect, diagonalGradient(ends[0], ends[1]));
}

void MarkOptionsBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole rectangle, not just the exposed part: the gradient spans whatever is filled, so a
    // smaller fill would squeeze all its colours into that part.
    paint(p, rect());
}

}  // namespace pemblo
