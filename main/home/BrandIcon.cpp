/*
 * Renders the mark into a new transparent image and colours it through its alpha, falling back to
 * a drawn symbol when the picture does not load; the icon is built from two such images at
 * different pixel ratios.
 */
#include "main/home/BrandIcon.h"

#include "main/common/Localization.h"
#include "main/home/HomeArtwork.h"
#include "platform/symbols/Symbols.h"

#include <QPainter>

#include <cmath>

namespace pemblo {

namespace {

QImage blank(int side, double ratio) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    return image;
}

}  // namespace

QImage BrandIcon::orvane(double size, double devicePixelRatio) {
    return orvane(size, QColor(Qt::black), devicePixelRatio);
}

QImage BrandIcon::orvane(double size, const QColor& color, double devicePixelRatio) {
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The side is in device pixels and at least 1, so a zero or negative size still gives a valid
    // image: 15 points at 1.25 make 18.75, rounded to 19 pixels.
    const int side = std::max(1, static_cast<int>(std::lround(std::max(size, 0.0) * ratio)));
    QImage result = blank(side, ratio);
    result.setText(QStringLiteral("Description"), L("Pemblo"));

    const QImage mark = HomeArtwork::read(HomeArtwork::path(QStringLiteral("OrvaneMark.png")));
    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, side / ratio, side / ratio);
    p.scale(ratio, ratio);
    if (!mark.isNull()) {
        // Template: the mark's alpha in the caller's colour.
        p.drawImage(box, mark);
        // SourceIn scales the fill by the alpha already in the image, so the image has to start
        // out transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(box, color);
    } else {
        Symbols::draw(p, QStringLiteral("viewfinder"), box, color);
    }
    p.end();
    return result;
}

QIcon BrandIcon::icon(double size, const QColor& color) {
    QIcon icon;
    for (double ratio : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(orvane(size, color, ratio)));
    return icon;
}

}  // namespace pemblo
