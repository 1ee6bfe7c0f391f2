#include "platform/symbols/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace pemblo {

namespace {

using DrawFn = std::function<void(QPainter&, const QRectF&, const QColor&)>;

QPen strokePen(const QColor& color, const QRectF& box, double weight = 0.09) {
    QPen pen(color, std::max(1.0, box.width() * weight));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Four corner brackets around the box, with a small dot in the middle.
void viewfinder(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = b.adjusted(b.width() * 0.1, b.height() * 0.1, -b.width() * 0.1, -b.height() * 0.1);
    const double arm = r.width() * 0.3;
    p.setPen(strokePen(c, b));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(r.left(), r.top() + arm); path.lineTo(r.left(), r.top()); path.lineTo(r.left() + arm, r.top());
    path.moveTo(r.right() - arm, r.top()); path.lineTo(r.right(), r.top()); path.lineTo(r.right(), r.top() + arm);
    path.moveTo(r.right(), r.bottom() - arm); path.lineTo(r.right(), r.bottom()); path.lineTo(r.right() - arm, r.bottom());
    path.moveTo(r.left() + arm, r.bottom()); path.lineTo(r.left(), r.bottom()); path.lineTo(r.left(), r.bottom() - arm);
    p.drawPath(path);
}

QHash<QString, DrawFn>& registry() {
    static QHash<QString, DrawFn> table = [] {
        QHash<QString, DrawFn> t;
        t.insert(QStringLiteral("viewfinder"), viewfinder);
        return t;
    }();
    return table;
}

}  // namespace

bool Symbols::has(const QString& name) { return registry().contains(name); }

bool Symbols::draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    const auto it = registry().constFind(name);
    if (it == registry().constEnd()) return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    (*it)(painter, box, color);
    painter.restore();
    return true;
}

QImage Symbols::image(const QString& name, int side, const QColor& color, double devicePixelRatio) {
    if (!has(name) || side <= 0) return {};
    const int px = std::max(1, static_cast<int>(std::round(side * devicePixelRatio)));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&img);
    draw(p, name, QRectF(0, 0, side, side), color);
    return img;
}

QIcon Symbols::icon(const QString& name, int side, const QColor& color) {
    QIcon icon;
    for (double dpr : {1.0, 2.0}) {
        const QImage img = image(name, side, color, dpr);
        if (!img.isNull()) icon.addPixmap(QPixmap::fromImage(img));
    }
    return icon;
}

}  // namespace pemblo
