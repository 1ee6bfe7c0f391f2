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

QRectF inset(const QRectF& b, double f) {
    return b.adjusted(b.width() * f, b.height() * f, -b.width() * f, -b.height() * f);
}

// Two portrait cards, the front one offset down and right.
void portraitCards(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    const double w = b.width() * 0.5, h = b.height() * 0.66, r = b.width() * 0.07;
    p.drawRoundedRect(QRectF(b.left() + b.width() * 0.14, b.top() + b.height() * 0.1, w, h), r, r);
    p.drawRoundedRect(QRectF(b.left() + b.width() * 0.36, b.top() + b.height() * 0.24, w, h), r, r);
}

// A camera body with its lens wedge.
void videoCamera(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    const double r = b.width() * 0.08;
    p.drawRoundedRect(QRectF(b.left() + b.width() * 0.08, b.top() + b.height() * 0.28, b.width() * 0.56,
                             b.height() * 0.44), r, r);
    QPainterPath lens;
    lens.moveTo(b.left() + b.width() * 0.68, b.top() + b.height() * 0.45);
    lens.lineTo(b.left() + b.width() * 0.92, b.top() + b.height() * 0.32);
    lens.lineTo(b.left() + b.width() * 0.92, b.top() + b.height() * 0.68);
    lens.lineTo(b.left() + b.width() * 0.68, b.top() + b.height() * 0.55);
    lens.closeSubpath();
    p.drawPath(lens);
}

// A slanted pencil over a wavy outline.
void pencilAndOutline(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    const auto at = [&](double x, double y) { return QPointF(b.left() + b.width() * x, b.top() + b.height() * y); };
    QPainterPath pencil;
    pencil.moveTo(at(0.3, 0.62));
    pencil.lineTo(at(0.72, 0.2));
    pencil.lineTo(at(0.84, 0.32));
    pencil.lineTo(at(0.42, 0.74));
    pencil.lineTo(at(0.26, 0.78));
    pencil.closeSubpath();
    p.drawPath(pencil);
    QPainterPath wave;
    wave.moveTo(at(0.1, 0.9));
    wave.cubicTo(at(0.35, 0.8), at(0.6, 1.0), at(0.9, 0.88));
    p.drawPath(wave);
}

void stopCircle(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(inset(b, 0.1));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double r = b.width() * 0.04;
    p.drawRoundedRect(inset(b, 0.34), r, r);
}

// A speaker with two sound waves.
void speakerWaves(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    const auto at = [&](double x, double y) { return QPointF(b.left() + b.width() * x, b.top() + b.height() * y); };
    QPainterPath body;
    body.moveTo(at(0.1, 0.38));
    body.lineTo(at(0.26, 0.38));
    body.lineTo(at(0.46, 0.2));
    body.lineTo(at(0.46, 0.8));
    body.lineTo(at(0.26, 0.62));
    body.lineTo(at(0.1, 0.62));
    body.closeSubpath();
    p.drawPath(body);
    const QPointF centre = at(0.46, 0.5);
    for (double radius : {0.18, 0.34}) {
        const QRectF arc(centre.x() - b.width() * radius, centre.y() - b.height() * radius,
                         2 * b.width() * radius, 2 * b.height() * radius);
        p.drawArc(arc, -45 * 16, 90 * 16);
    }
}

// A picture frame with a hill and the sun.
void photo(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF frame(b.left() + b.width() * 0.08, b.top() + b.height() * 0.18, b.width() * 0.84, b.height() * 0.64);
    const double r = b.width() * 0.08;
    p.drawRoundedRect(frame, r, r);
    QPainterPath hill;
    hill.moveTo(frame.left() + frame.width() * 0.08, frame.bottom() - frame.height() * 0.12);
    hill.lineTo(frame.left() + frame.width() * 0.38, frame.top() + frame.height() * 0.45);
    hill.lineTo(frame.left() + frame.width() * 0.58, frame.top() + frame.height() * 0.68);
    hill.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.55);
    hill.lineTo(frame.right() - frame.width() * 0.08, frame.bottom() - frame.height() * 0.12);
    p.drawPath(hill);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(frame.left() + frame.width() * 0.74, frame.top() + frame.height() * 0.28),
                  b.width() * 0.06, b.width() * 0.06);
}

// Three rails with their knobs at different places.
void sliders(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.07));
    const double knobs[] = {0.66, 0.32, 0.54};
    for (int i = 0; i < 3; ++i) {
        const double y = b.top() + b.height() * (0.24 + 0.26 * i);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(b.left() + b.width() * 0.1, y), QPointF(b.right() - b.width() * 0.1, y));
        p.setBrush(c);
        p.drawEllipse(QPointF(b.left() + b.width() * knobs[i], y), b.width() * 0.08, b.width() * 0.08);
    }
}

void clock(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(inset(b, 0.1));
    const QPointF centre = b.center();
    QPainterPath hands;
    hands.moveTo(centre.x(), b.top() + b.height() * 0.26);
    hands.lineTo(centre);
    hands.lineTo(b.left() + b.width() * 0.68, b.top() + b.height() * 0.6);
    p.drawPath(hands);
}

void folder(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    const auto at = [&](double x, double y) { return QPointF(b.left() + b.width() * x, b.top() + b.height() * y); };
    QPainterPath shape;
    shape.moveTo(at(0.08, 0.8));
    shape.lineTo(at(0.08, 0.22));
    shape.lineTo(at(0.38, 0.22));
    shape.lineTo(at(0.46, 0.32));
    shape.lineTo(at(0.92, 0.32));
    shape.lineTo(at(0.92, 0.8));
    shape.closeSubpath();
    p.drawPath(shape);
    p.drawLine(at(0.08, 0.42), at(0.92, 0.42));
}

// A strip of film with sprocket holes on both sides.
void film(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.07));
    p.setBrush(Qt::NoBrush);
    const QRectF strip = inset(b, 0.12);
    const double r = b.width() * 0.06;
    p.drawRoundedRect(strip, r, r);
    p.drawLine(QPointF(strip.left() + strip.width() * 0.25, strip.top()),
               QPointF(strip.left() + strip.width() * 0.25, strip.bottom()));
    p.drawLine(QPointF(strip.right() - strip.width() * 0.25, strip.top()),
               QPointF(strip.right() - strip.width() * 0.25, strip.bottom()));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i < 3; ++i) {
        const double y = strip.top() + strip.height() * (0.2 + 0.3 * i);
        const double s = strip.width() * 0.1;
        p.drawRect(QRectF(strip.left() + strip.width() * 0.075, y - s / 2, s, s));
        p.drawRect(QRectF(strip.right() - strip.width() * 0.175, y - s / 2, s, s));
    }
}

void squareGrid(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.07));
    p.setBrush(Qt::NoBrush);
    const double s = b.width() * 0.32, r = b.width() * 0.06;
    for (double x : {0.13, 0.55})
        for (double y : {0.13, 0.55})
            p.drawRoundedRect(QRectF(b.left() + b.width() * x, b.top() + b.height() * y, s, s), r, r);
}

// An open ring with a bar through its gap.
void power(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.09));
    p.setBrush(Qt::NoBrush);
    p.drawArc(inset(b, 0.16), 120 * 16, 300 * 16);
    p.drawLine(QPointF(b.center().x(), b.top() + b.height() * 0.1), QPointF(b.center().x(), b.center().y()));
}

// A table: a rounded frame with a header rule, one more row rule and a column rule.
void tableCells(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    const QRectF frame = inset(b, 0.12);
    const double r = b.width() * 0.1;
    p.drawRoundedRect(frame, r, r);
    const double y1 = frame.top() + frame.height() / 3, y2 = frame.top() + frame.height() * 2 / 3;
    p.drawLine(QPointF(frame.left(), y1), QPointF(frame.right(), y1));
    p.drawLine(QPointF(frame.left(), y2), QPointF(frame.right(), y2));
    p.drawLine(QPointF(frame.left() + frame.width() / 2, y1), QPointF(frame.left() + frame.width() / 2, frame.bottom()));
}

// Four lines of text aligned on the left, of different lengths.
void textAlignLeft(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    const double lengths[] = {0.8, 0.56, 0.8, 0.44};
    for (int i = 0; i < 4; ++i) {
        const double y = b.top() + b.height() * (0.22 + 0.19 * i);
        p.drawLine(QPointF(b.left() + b.width() * 0.1, y), QPointF(b.left() + b.width() * (0.1 + lengths[i]), y));
    }
}

// A filled disc with a check mark cut out of it.
void checkmarkCircleFill(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF disc = inset(b, 0.06);
    QPainterPath tick;
    tick.moveTo(b.left() + b.width() * 0.29, b.top() + b.height() * 0.52);
    tick.lineTo(b.left() + b.width() * 0.44, b.top() + b.height() * 0.67);
    tick.lineTo(b.left() + b.width() * 0.72, b.top() + b.height() * 0.36);
    QPainterPathStroker stroker(strokePen(c, b, 0.1));
    QPainterPath shape;
    shape.addEllipse(disc);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(shape.subtracted(stroker.createStroke(tick)));
}

// An arrow pointing down onto a line.
void arrowDownToLine(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.1));
    p.setBrush(Qt::NoBrush);
    const double x = b.center().x();
    const double top = b.top() + b.height() * 0.12, tip = b.top() + b.height() * 0.66;
    QPainterPath path;
    path.moveTo(x, top);
    path.lineTo(x, tip);
    path.moveTo(x - b.width() * 0.24, tip - b.height() * 0.24);
    path.lineTo(x, tip);
    path.lineTo(x + b.width() * 0.24, tip - b.height() * 0.24);
    path.moveTo(b.left() + b.width() * 0.16, b.top() + b.height() * 0.86);
    path.lineTo(b.right() - b.width() * 0.16, b.top() + b.height() * 0.86);
    p.drawPath(path);
}

// A chevron pointing down.
void chevronDown(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.13));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(b.left() + b.width() * 0.18, b.top() + b.height() * 0.36);
    path.lineTo(b.center().x(), b.top() + b.height() * 0.66);
    path.lineTo(b.right() - b.width() * 0.18, b.top() + b.height() * 0.36);
    p.drawPath(path);
}

// A tick.
void checkmark(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.14));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(b.left() + b.width() * 0.16, b.top() + b.height() * 0.54);
    path.lineTo(b.left() + b.width() * 0.4, b.top() + b.height() * 0.78);
    path.lineTo(b.right() - b.width() * 0.14, b.top() + b.height() * 0.24);
    p.drawPath(path);
}

QHash<QString, DrawFn>& registry() {
    static QHash<QString, DrawFn> table = [] {
        QHash<QString, DrawFn> t;
        t.insert(QStringLiteral("viewfinder"), viewfinder);
        t.insert(QStringLiteral("text.viewfinder"), textViewfinder);
        t.insert(QStringLiteral("doc.on.doc"), docOnDoc);
        t.insert(QStringLiteral("pencil"), pencil);
        t.insert(QStringLiteral("xmark"), xmark);
        t.insert(QStringLiteral("rectangle.portrait.on.rectangle.portrait"), portraitCards);
        t.insert(QStringLiteral("video"), videoCamera);
        t.insert(QStringLiteral("pencil.and.outline"), pencilAndOutline);
        t.insert(QStringLiteral("stop.circle"), stopCircle);
        t.insert(QStringLiteral("speaker.wave.2"), speakerWaves);
        t.insert(QStringLiteral("photo"), photo);
        t.insert(QStringLiteral("slider.horizontal.3"), sliders);
        t.insert(QStringLiteral("clock"), clock);
        t.insert(QStringLiteral("folder"), folder);
        t.insert(QStringLiteral("film"), film);
        t.insert(QStringLiteral("square.grid.2x2"), squareGrid);
        t.insert(QStringLiteral("power"), power);
        t.insert(QStringLiteral("tablecells"), tableCells);
        t.insert(QStringLiteral("text.alignleft"), textAlignLeft);
        t.insert(QStringLiteral("checkmark.circle.fill"), checkmarkCircleFill);
        t.insert(QStringLiteral("arrow.down.to.line"), arrowDownToLine);
        t.insert(QStringLiteral("chevron.down"), chevronDown);
        t.insert(QStringLiteral("checkmark"), checkmark);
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
