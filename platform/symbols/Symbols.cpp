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

// The viewfinder's corners around three lines of text.
void textViewfinder(QPainter& p, const QRectF& b, const QColor& c) {
    viewfinder(p, b, c);
    const QRectF r = b.adjusted(b.width() * 0.3, b.height() * 0.32, -b.width() * 0.3, -b.height() * 0.32);
    QPainterPath lines;
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + r.height() * i / 2;
        lines.moveTo(r.left(), y);
        lines.lineTo(i == 2 ? r.left() + r.width() * 0.6 : r.right(), y);
    }
    p.setPen(strokePen(c, b, 0.07));
    p.drawPath(lines);
}

// Two overlapping sheets with a folded corner on the front one.
void docOnDoc(QPainter& p, const QRectF& b, const QColor& c) {
    const double w = b.width() * 0.52, h = b.height() * 0.64;
    const QRectF back(b.left() + b.width() * 0.14, b.top() + b.height() * 0.1, w, h);
    const QRectF front(b.left() + b.width() * 0.34, b.top() + b.height() * 0.26, w, h);
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    QPainterPath behind;
    behind.moveTo(front.left(), back.bottom());
    behind.lineTo(back.left() + 2, back.bottom());
    behind.quadTo(back.left(), back.bottom(), back.left(), back.bottom() - 2);
    behind.lineTo(back.left(), back.top() + 2);
    behind.quadTo(back.left(), back.top(), back.left() + 2, back.top());
    behind.lineTo(back.right() - 2, back.top());
    behind.quadTo(back.right(), back.top(), back.right(), back.top() + 2);
    behind.lineTo(back.right(), front.top());
    p.drawPath(behind);
    const double fold = w * 0.3;
    QPainterPath sheet;
    sheet.moveTo(front.left(), front.top());
    sheet.lineTo(front.right() - fold, front.top());
    sheet.lineTo(front.right(), front.top() + fold);
    sheet.lineTo(front.right(), front.bottom());
    sheet.lineTo(front.left(), front.bottom());
    sheet.closeSubpath();
    sheet.moveTo(front.right() - fold, front.top());
    sheet.lineTo(front.right() - fold, front.top() + fold);
    sheet.lineTo(front.right(), front.top() + fold);
    p.drawPath(sheet);
}

// A pencil lying from the lower left to the upper right.
void pencil(QPainter& p, const QRectF& b, const QColor& c) {
    p.save();
    p.translate(b.center());
    p.rotate(-45);
    const double len = b.width() * 0.9, half = b.width() * 0.11;
    const double x0 = -len / 2, tip = x0 + len * 0.22, x1 = len / 2;
    QPainterPath body;
    body.moveTo(x0, 0);
    body.lineTo(tip, -half);
    body.lineTo(x1, -half);
    body.lineTo(x1, half);
    body.lineTo(tip, half);
    body.closeSubpath();
    body.moveTo(tip, -half);
    body.lineTo(tip, half);
    body.moveTo(x1 - len * 0.16, -half);
    body.lineTo(x1 - len * 0.16, half);
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    p.restore();
}

// A diagonal cross.
void xmark(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = b.adjusted(b.width() * 0.24, b.height() * 0.24, -b.width() * 0.24, -b.height() * 0.24);
    p.setPen(strokePen(c, b, 0.1));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

QHash<QString, DrawFn>& registry() {
    static QHash<QString, DrawFn> table = [] {
        QHash<QString, DrawFn> t;
        t.insert(QStringLiteral("viewfinder"), viewfinder);
        t.insert(QStringLiteral("text.viewfinder"), textViewfinder);
        t.insert(QStringLiteral("doc.on.doc"), docOnDoc);
        t.insert(QStringLiteral("pencil"), pencil);
        t.insert(QStringLiteral("xmark"), xmark);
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
