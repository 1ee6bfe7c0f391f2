/*
 * Draws small interface symbols as vector strokes and fills, looked up by a dotted name. Each
 * drawing function takes a painter, a box and a colour and places its points as shares of that
 * box, so one function serves any size. A table built at first use maps names to these functions;
 * a symbol is reachable only through its row there. Symbols::draw finds the row and runs the
 * function between a save and a restore, image paints through draw onto a transparent picture, and
 * icon collects images at two pixel densities.
 */
#include "platform/symbols/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace pemblo {

namespace {

using DrawFn = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// The weight is a share of the box's width, with a floor of one painter unit so small symbols keep
// a visible line: a 16 unit box at 0.09 gives 1.44, an 8 unit box would give 0.72 and gets 1.
QPen strokePen(const QColor& color, const QRectF& box, double weight = 0.09) {
    QPen pen(color, std::max(1.0, box.width() * weight));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Four corner brackets around the box, with a small dot in the middle.
void viewfinder(QPainter& p, const QRectF& b, const QColor& c) {
    // The 10% margin leaves room for the stroke, which reaches half its width (4.5% of the box)
    // outside the path.
    const QRectF r = b.adjusted(b.width() * 0.1, b.height() * 0.1, -b.width() * 0.1, -b.height() * 0.1);
    // Taken from the width for both directions, so the two arms of a bracket stay equally long in
    // a box that is not square.
    const double arm = r.width() * 0.3;
    p.setPen(strokePen(c, b));
    p.setBrush(Qt::NoBrush);
    // Each moveTo starts a new bracket. The three points of a bracket stay in one subpath so that
    // the pen rounds its corner as a join.
    QPainterPath path;
    path.moveTo(r.left(), r.top() + arm);
    path.lineTo(r.left(), r.top());
    path.lineTo(r.left() + arm, r.top());
    path.moveTo(r.right() - arm, r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.top() + arm);
    path.moveTo(r.right(), r.bottom() - arm);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.right() - arm, r.bottom());
    path.moveTo(r.left() + arm, r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.bottom() - arm);
    p.drawPath(path);
}

// The viewfinder's corners around three lines of text.
void textViewfinder(QPainter& p, const QRectF& b, const QColor& c) {
    viewfinder(p, b, c);
    const QRectF r = b.adjusted(b.width() * 0.3, b.height() * 0.32, -b.width() * 0.3, -b.height() * 0.32);
    QPainterPath lines;
    for (int i = 0; i < 3; ++i) {
        // The first line lies on the top of r, the last on its bottom: i / 2 is never computed
        // alone, since the product on its left is already a double, so i = 1 gives half the
        // height.
        const double y = r.top() + r.height() * i / 2;
        lines.moveTo(r.left(), y);
        lines.lineTo(i == 2 ? r.left() + r.width() * 0.6 : r.right(), y);
    }
    // Replaces the pen viewfinder left behind with a thinner one. The empty brush it set still
    // holds, so the path is stroked only.
    p.setPen(strokePen(c, b, 0.07));
    p.drawPath(lines);
}

// Two overlapping sheets with a folded corner on the front one.
void docOnDoc(QPainter& p, const QRectF& b, const QColor& c) {
    // Both sheets share one size. The front one ends at 0.34 + 0.52 = 0.86 of the width and 0.26 +
    // 0.64 = 0.9 of the height, which leaves room for the stroke.
    const double w = b.width() * 0.52, h = b.height() * 0.64;
    const QRectF back(b.left() + b.width() * 0.14, b.top() + b.height() * 0.1, w, h);
    const QRectF front(b.left() + b.width() * 0.34, b.top() + b.height() * 0.26, w, h);
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    // Only the part of the back sheet that shows is traced, from the front sheet's left edge round
    // to its top edge. The front sheet is not filled, so it would not hide a full outline.
    QPainterPath behind;
    behind.moveTo(front.left(), back.bottom());
    // The corner radius is 2 painter units at any box size, unlike the other measures here: an
    // eighth of a 16 unit box, but a thirty-second of a 64 unit one.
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
    // The crease is a subpath of its own; its ends lie on the two points where the outline cuts
    // the corner.
    sheet.moveTo(front.right() - fold, front.top());
    sheet.lineTo(front.right() - fold, front.top() + fold);
    sheet.lineTo(front.right(), front.top() + fold);
    p.drawPath(sheet);
}

// A pencil lying from the lower left to the upper right.
void pencil(QPainter& p, const QRectF& b, const QColor& c) {
    p.save();
    p.translate(b.center());
    // Qt turns clockwise for positive angles, so -45 points the x axis to the upper right. The
    // pencil can then be laid out flat around the origin, and restore() undoes the turn.
    p.rotate(-45);
    const double len = b.width() * 0.9, half = b.width() * 0.11;
    // For a box of width 100 the point is at -45, the shaft starts at -25.2 and the end is at 45.
    // Turned by 45 degrees, the far corner (45, 11) lies about 39.6 from the centre in x, within
    // the 50 available.
    const double x0 = -len / 2, tip = x0 + len * 0.22, x1 = len / 2;
    QPainterPath body;
    body.moveTo(x0, 0);
    body.lineTo(tip, -half);
    body.lineTo(x1, -half);
    body.lineTo(x1, half);
    body.lineTo(tip, half);
    body.closeSubpath();
    // Two cross lines: the first where the sharpened point meets the shaft, the second marking off
    // a band at the blunt end.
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
    // Leaves the middle 52% of the box, so the cross looks no bigger than the closed shapes.
    const QRectF r = b.adjusted(b.width() * 0.24, b.height() * 0.24, -b.width() * 0.24, -b.height() * 0.24);
    p.setPen(strokePen(c, b, 0.1));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

// Takes the share f off each of the four sides, not off the total: 0.1 leaves 80% of the width and
// height, 0.34 leaves 32%. At 0.5 nothing is left, so f must stay below that.
QRectF inset(const QRectF& b, double f) {
    return b.adjusted(b.width() * f, b.height() * f, -b.width() * f, -b.height() * f);
}

// Two portrait cards, the front one offset down and right.
void portraitCards(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    // With no fill, both outlines show where the cards overlap.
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
    p.drawRoundedRect(
        QRectF(b.left() + b.width() * 0.08, b.top() + b.height() * 0.28, b.width() * 0.56, b.height() * 0.44), r, r);
    // The wedge starts at 0.68 and the body ends at 0.64 of the width. Half a stroke of 0.04 on
    // either side closes that gap, so the two parts join without sharing an edge.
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
    // Maps shares of the box to a point, with (0, 0) at the top left and y growing downwards.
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
    // One control point lies above the ends and the other below, which bends the line into an S.
    // The curve only leans towards them, so the one at 1.0 does not take it to the box's edge.
    wave.cubicTo(at(0.35, 0.8), at(0.6, 1.0), at(0.9, 0.88));
    p.drawPath(wave);
}

// An outlined ring around a filled square with rounded corners. The ring spans 80% of the box and
// the square 32%.
void stopCircle(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(inset(b, 0.1));
    // Without this the ring's pen would also run round the square and make it larger by a whole
    // stroke width.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double r = b.width() * 0.04;
    p.drawRoundedRect(inset(b, 0.34), r, r);
}

// A filled square with rounded corners.
void stopFill(QPainter& p, const QRectF& b, const QColor& c) {
    // No outline, so the square measures exactly the 68% of the box that the inset leaves.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double r = b.width() * 0.12;
    p.drawRoundedRect(inset(b, 0.16), r, r);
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
    // Both waves share the middle of the speaker's mouth as their centre; the outer one reaches
    // 0.46 + 0.34 = 0.8 of the width.
    const QPointF centre = at(0.46, 0.5);
    for (double radius : {0.18, 0.34}) {
        const QRectF arc(centre.x() - b.width() * radius, centre.y() - b.height() * radius, 2 * b.width() * radius,
                         2 * b.height() * radius);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at -45 and spanning 90 gives the quarter that faces right, away from the
        // speaker.
        p.drawArc(arc, -45 * 16, 90 * 16);
    }
}

// A picture frame with a hill and the sun.
void photo(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    // The hill and the sun are placed by shares of this frame rather than of the box, so they move
    // along when it changes.
    const QRectF frame(b.left() + b.width() * 0.08, b.top() + b.height() * 0.18, b.width() * 0.84, b.height() * 0.64);
    const double r = b.width() * 0.08;
    p.drawRoundedRect(frame, r, r);
    QPainterPath hill;
    hill.moveTo(frame.left() + frame.width() * 0.08, frame.bottom() - frame.height() * 0.12);
    hill.lineTo(frame.left() + frame.width() * 0.38, frame.top() + frame.height() * 0.45);
    hill.lineTo(frame.left() + frame.width() * 0.58, frame.top() + frame.height() * 0.68);
    hill.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.55);
    hill.lineTo(frame.right() - frame.width() * 0.08, frame.bottom() - frame.height() * 0.12);
    // The path is left open, so the hill has no base line above the frame's lower edge.
    p.drawPath(hill);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Both radii come from the width, which keeps the sun round in a box that is not square.
    p.drawEllipse(QPointF(frame.left() + frame.width() * 0.74, frame.top() + frame.height() * 0.28), b.width() * 0.06,
                  b.width() * 0.06);
}

// Three rails with their knobs at different places.
void sliders(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.07));
    const double knobs[] = {0.66, 0.32, 0.54};
    for (int i = 0; i < 3; ++i) {
        // Rails at 0.24, 0.5 and 0.76 of the height. A knob with its outline is 0.16 + 0.07 = 0.23
        // high in a square box, so neighbours stay apart even when their knobs line up.
        const double y = b.top() + b.height() * (0.24 + 0.26 * i);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(b.left() + b.width() * 0.1, y), QPointF(b.right() - b.width() * 0.1, y));
        p.setBrush(c);
        // Drawn after its rail, so that the filled knob covers the line beneath it.
        p.drawEllipse(QPointF(b.left() + b.width() * knobs[i], y), b.width() * 0.08, b.width() * 0.08);
    }
}

void clock(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(inset(b, 0.1));
    const QPointF centre = b.center();
    // Both hands form one line through the centre, so the pen rounds the place where they meet.
    QPainterPath hands;
    hands.moveTo(centre.x(), b.top() + b.height() * 0.26);
    hands.lineTo(centre);
    hands.lineTo(b.left() + b.width() * 0.68, b.top() + b.height() * 0.6);
    p.drawPath(hands);
}

// A folder outline whose tab is the raised stretch from 0.08 to 0.38 of the width, sloping down to
// the lower top edge at 0.46. A rule across at 0.42 of the height marks the front flap.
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

// An in-tray: an open box with a dip in its front edge.
void tray(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    p.setBrush(Qt::NoBrush);
    const auto at = [&](double x, double y) { return QPointF(b.left() + b.width() * x, b.top() + b.height() * y); };
    QPainterPath box;
    box.moveTo(at(0.22, 0.2));
    box.lineTo(at(0.78, 0.2));
    box.lineTo(at(0.92, 0.56));
    box.lineTo(at(0.92, 0.82));
    box.lineTo(at(0.08, 0.82));
    box.lineTo(at(0.08, 0.56));
    box.closeSubpath();
    p.drawPath(box);
    // Starts and ends on the box's two side corners at 0.56 of the height; moving those corners
    // means moving both ends here.
    QPainterPath dip;
    dip.moveTo(at(0.08, 0.56));
    dip.lineTo(at(0.34, 0.56));
    dip.lineTo(at(0.4, 0.66));
    dip.lineTo(at(0.6, 0.66));
    dip.lineTo(at(0.66, 0.56));
    dip.lineTo(at(0.92, 0.56));
    p.drawPath(dip);
}

// A keyboard with a warning badge at its corner.
void keyboardWarning(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.07));
    p.setBrush(Qt::NoBrush);
    const auto at = [&](double x, double y) { return QPointF(b.left() + b.width() * x, b.top() + b.height() * y); };
    // Built from two opposite corners, not from a corner and a size: it spans 0.68 of the width
    // and 0.48 of the height.
    const QRectF body(at(0.04, 0.3), at(0.72, 0.78));
    p.drawRoundedRect(body, b.width() * 0.07, b.width() * 0.07);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Key size from the box's width alone, so the keys stay square. Their spacing follows the
    // keyboard body instead.
    const double k = b.width() * 0.07;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(body.left() + body.width() * (0.12 + 0.21 * col),
                              body.top() + body.height() * (0.2 + 0.28 * row), k, k));
    // The space bar, centred: a quarter of the body's width is free on either side.
    p.drawRect(
        QRectF(body.left() + body.width() * 0.25, body.top() + body.height() * 0.74, body.width() * 0.5, k * 0.8));
    // The badge comes after the keys because it overlaps the body's upper right corner and has to
    // cover it.
    p.drawEllipse(at(0.78, 0.28), b.width() * 0.2, b.width() * 0.2);
    // The exclamation mark is white whatever colour the symbol has, as it lies on the filled disc.
    p.setPen(strokePen(Qt::white, b, 0.06));
    p.drawLine(at(0.78, 0.18), at(0.78, 0.3));
    // A point drawn with a round cap is a dot as wide as the pen, which makes the mark's lower
    // part.
    p.drawPoint(at(0.78, 0.38));
}

// A strip of film with sprocket holes on both sides.
void film(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.07));
    p.setBrush(Qt::NoBrush);
    const QRectF strip = inset(b, 0.12);
    const double r = b.width() * 0.06;
    p.drawRoundedRect(strip, r, r);
    // The two rules cut off a quarter of the strip on each side as margins for the holes.
    p.drawLine(QPointF(strip.left() + strip.width() * 0.25, strip.top()),
               QPointF(strip.left() + strip.width() * 0.25, strip.bottom()));
    p.drawLine(QPointF(strip.right() - strip.width() * 0.25, strip.top()),
               QPointF(strip.right() - strip.width() * 0.25, strip.bottom()));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i < 3; ++i) {
        const double y = strip.top() + strip.height() * (0.2 + 0.3 * i);
        const double s = strip.width() * 0.1;
        // A hole is 0.1 of the strip wide and starts 0.075 in, so its middle is at 0.125, half of
        // the 0.25 margin. The right one mirrors it: 0.175 from the edge is 0.075 plus its own
        // width.
        p.drawRect(QRectF(strip.left() + strip.width() * 0.075, y - s / 2, s, s));
        p.drawRect(QRectF(strip.right() - strip.width() * 0.175, y - s / 2, s, s));
    }
}

// Four rounded squares in two rows of two. In a square box they cover 0.13 to 0.45 and 0.55 to
// 0.87, which leaves equal margins outside and a gap of 0.1 between them.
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
    // In sixteenths of a degree: from 120 counterclockwise over 300 to 420, which is 60 again. The
    // gap from 60 to 120 degrees is centred on the top, where the bar passes.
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
    // Starts at the header rule, not at the frame's top, so the header stays one undivided cell
    // above two columns.
    p.drawLine(QPointF(frame.left() + frame.width() / 2, y1),
               QPointF(frame.left() + frame.width() / 2, frame.bottom()));
}

// Four lines of text aligned on the left, of different lengths.
void textAlignLeft(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.08));
    // Shares of the box's width, counted from the left margin of 0.1; the longest therefore ends
    // at 0.9 and leaves the same margin on the right.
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
    // The stroker takes width, caps and joins from the pen and turns the tick into an area.
    // Subtracting that area leaves a real hole, so the background shows through in any colour,
    // where a painted tick would need to know it.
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
    // The tip stops at 0.66 and the line lies at 0.86 of the height, so the two stay apart by more
    // than the stroke's width of 0.1.
    const double top = b.top() + b.height() * 0.12, tip = b.top() + b.height() * 0.66;
    QPainterPath path;
    path.moveTo(x, top);
    path.lineTo(x, tip);
    // The head is a subpath of its own running through the tip, so the pen rounds the point as a
    // join.
    path.moveTo(x - b.width() * 0.24, tip - b.height() * 0.24);
    path.lineTo(x, tip);
    path.lineTo(x + b.width() * 0.24, tip - b.height() * 0.24);
    path.moveTo(b.left() + b.width() * 0.16, b.top() + b.height() * 0.86);
    path.lineTo(b.right() - b.width() * 0.16, b.top() + b.height() * 0.86);
    p.drawPath(path);
}

// A chevron pointing down.
void chevronDown(QPainter& p, const QRectF& b, const QColor& c) {
    // Heavier than the pens of the detailed symbols, since this is a single bent line.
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
    // The heaviest pen among these symbols. The short leg goes 0.24 across and down, the long one
    // 0.46 across and 0.54 up.
    p.setPen(strokePen(c, b, 0.14));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(b.left() + b.width() * 0.16, b.top() + b.height() * 0.54);
    path.lineTo(b.left() + b.width() * 0.4, b.top() + b.height() * 0.78);
    path.lineTo(b.right() - b.width() * 0.14, b.top() + b.height() * 0.24);
    p.drawPath(path);
}

// Maps shares of the box to a point, as the local lambdas of the same name above do; the functions
// below use this one. A stroke reaches half its width beyond the point, so outline points need to
// keep clear of 0 and 1.
QPointF at(const QRectF& b, double x, double y) { return {b.left() + b.width() * x, b.top() + b.height() * y}; }

// A chevron pointing up.
void chevronUp(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.13));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // The points of chevronDown mirrored about the middle: 0.36 becomes 0.64 and 0.66 becomes
    // 0.34. Change both together to keep the pair alike.
    path.moveTo(b.left() + b.width() * 0.18, b.top() + b.height() * 0.64);
    path.lineTo(b.center().x(), b.top() + b.height() * 0.34);
    path.lineTo(b.right() - b.width() * 0.18, b.top() + b.height() * 0.64);
    p.drawPath(path);
}

// The pointer arrow.
void cursorArrow(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // Runs from the tip down the left edge, round the tail and out to the right wing; closeSubpath
    // draws the slanted edge back to the tip.
    path.moveTo(at(b, 0.26, 0.1));
    path.lineTo(at(b, 0.26, 0.8));
    path.lineTo(at(b, 0.43, 0.63));
    path.lineTo(at(b, 0.56, 0.9));
    path.lineTo(at(b, 0.66, 0.85));
    path.lineTo(at(b, 0.53, 0.59));
    path.lineTo(at(b, 0.76, 0.59));
    path.closeSubpath();
    p.drawPath(path);
}

// A diagonal arrow. The shaft ends at the head's corner, and the two head lines run level and
// upright, each 0.42 of the box long.
void arrowUpRight(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.085));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(at(b, 0.2, 0.8));
    path.lineTo(at(b, 0.78, 0.22));
    path.moveTo(at(b, 0.36, 0.22));
    path.lineTo(at(b, 0.78, 0.22));
    path.lineTo(at(b, 0.78, 0.64));
    p.drawPath(path);
}

void rectangleOutline(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    const double r = b.width() * 0.08;
    // Two opposite corners: the outline takes 80% of the width but only 56% of the height, so it
    // lies flat in a square box.
    p.drawRoundedRect(QRectF(at(b, 0.1, 0.22), at(b, 0.9, 0.78)), r, r);
}

// A marker with a slanted tip over a short stroke of ink.
void highlighter(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.moveTo(at(b, 0.5, 0.12));
    body.lineTo(at(b, 0.82, 0.44));
    body.lineTo(at(b, 0.56, 0.7));
    body.lineTo(at(b, 0.42, 0.7));
    body.lineTo(at(b, 0.3, 0.58));
    body.lineTo(at(b, 0.3, 0.44));
    body.closeSubpath();
    // The tip starts and ends on two corners of the body, (0.3, 0.58) and (0.42, 0.7). The body
    // already draws the edge between them, so this subpath stays open.
    body.moveTo(at(b, 0.3, 0.58));
    body.lineTo(at(b, 0.18, 0.72));
    body.lineTo(at(b, 0.3, 0.82));
    body.lineTo(at(b, 0.42, 0.7));
    p.drawPath(body);
    p.drawLine(at(b, 0.12, 0.92), at(b, 0.9, 0.92));
}

// A large and a small letter A.
void textFormat(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    QPainterPath big;
    big.moveTo(at(b, 0.38, 0.82));
    big.lineTo(at(b, 0.62, 0.18));
    big.lineTo(at(b, 0.86, 0.82));
    // The crossbar ends just inside the legs: at 0.6 of the height the left leg is at 0.38 + 0.24
    // * 0.22 / 0.64 = 0.4625 and the bar starts at 0.47. Moving the bar up or down means working
    // out both ends again.
    big.moveTo(at(b, 0.47, 0.6));
    big.lineTo(at(b, 0.77, 0.6));
    QPainterPath small;
    // Its feet stand at 0.82 like those of the large letter, so the two share a base line.
    small.moveTo(at(b, 0.06, 0.82));
    small.lineTo(at(b, 0.2, 0.44));
    small.lineTo(at(b, 0.34, 0.82));
    small.moveTo(at(b, 0.11, 0.7));
    small.lineTo(at(b, 0.29, 0.7));
    p.drawPath(big);
    p.drawPath(small);
}

// A dropper lying from the lower left to the upper right: bulb, collar and glass tube.
void eyedropper(QPainter& p, const QRectF& b, const QColor& c) {
    p.save();
    // From here the origin is the box's middle and x runs along the dropper towards the upper
    // right, so the tip has negative x and the bulb positive x.
    p.translate(b.center());
    p.rotate(-45);
    const double w = b.width();
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    QPainterPath tube;
    tube.moveTo(-0.42 * w, 0);
    tube.lineTo(-0.32 * w, -0.06 * w);
    tube.lineTo(0.08 * w, -0.06 * w);
    tube.lineTo(0.08 * w, 0.06 * w);
    tube.lineTo(-0.32 * w, 0.06 * w);
    tube.closeSubpath();
    p.drawPath(tube);
    // The collar reaches 0.14 to either side, past the tube's 0.06, and closes the tube's upper
    // end.
    p.drawLine(QPointF(0.08 * w, -0.14 * w), QPointF(0.08 * w, 0.14 * w));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The bulb starts at 0.14, a little beyond the collar at 0.08, so a thin gap shows between
    // them.
    p.drawRoundedRect(QRectF(0.14 * w, -0.12 * w, 0.3 * w, 0.24 * w), 0.1 * w, 0.1 * w);
    p.restore();
}

// A painter's palette with four paint spots and a thumb hole.
void paintPalette(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    QPainterPath shape;
    shape.moveTo(at(b, 0.5, 0.1));
    shape.cubicTo(at(b, 0.96, 0.1), at(b, 0.98, 0.56), at(b, 0.8, 0.6));
    // Turns back inwards at the lower right and so cuts the bay into the edge. Each curve starts
    // where the one before ended, and the last returns to the first point, so the outline closes
    // by itself.
    shape.cubicTo(at(b, 0.64, 0.64), at(b, 0.62, 0.76), at(b, 0.66, 0.82));
    shape.cubicTo(at(b, 0.7, 0.9), at(b, 0.6, 0.92), at(b, 0.5, 0.92));
    shape.cubicTo(at(b, 0.22, 0.92), at(b, 0.06, 0.72), at(b, 0.06, 0.5));
    shape.cubicTo(at(b, 0.06, 0.26), at(b, 0.26, 0.1), at(b, 0.5, 0.1));
    p.drawPath(shape);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double r = b.width() * 0.065;
    for (const QPointF& spot : {at(b, 0.3, 0.38), at(b, 0.5, 0.26), at(b, 0.7, 0.34), at(b, 0.26, 0.62)})
        p.drawEllipse(spot, r, r);
}

// An arrow going left and bending back down.
void arrowUturnBackward(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.085));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(at(b, 0.4, 0.82));
    path.lineTo(at(b, 0.6, 0.82));
    // The bend reaches about 0.885 of the width, not the 0.98 of its control points: halfway along
    // they count for three quarters, 0.25 * 0.6 + 0.75 * 0.98.
    path.cubicTo(at(b, 0.98, 0.82), at(b, 0.98, 0.3), at(b, 0.6, 0.3));
    path.lineTo(at(b, 0.16, 0.3));
    path.moveTo(at(b, 0.34, 0.12));
    path.lineTo(at(b, 0.16, 0.3));
    path.lineTo(at(b, 0.34, 0.48));
    p.drawPath(path);
}

// A tilted eraser block with its lower part filled, over a line.
void eraser(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(strokePen(c, b, 0.075));
    p.setBrush(Qt::NoBrush);
    QPainterPath block;
    block.moveTo(at(b, 0.56, 0.14));
    block.lineTo(at(b, 0.9, 0.48));
    block.lineTo(at(b, 0.54, 0.84));
    block.lineTo(at(b, 0.34, 0.84));
    block.lineTo(at(b, 0.14, 0.64));
    block.closeSubpath();
    p.drawPath(block);
    p.drawLine(at(b, 0.34, 0.44), at(b, 0.7, 0.8));
    // Continues the block's bottom edge to the right at the same height, so the eraser seems to
    // stand on the line.
    p.drawLine(at(b, 0.54, 0.84), at(b, 0.92, 0.84));
}

// The one table from names to drawing functions, built at the first call and shared by has and
// draw. Names match exactly, including case and dots, and need not resemble the function's name. A
// second insert under a name would replace the first.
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
        t.insert(QStringLiteral("stop.fill"), stopFill);
        t.insert(QStringLiteral("speaker.wave.2"), speakerWaves);
        t.insert(QStringLiteral("photo"), photo);
        t.insert(QStringLiteral("slider.horizontal.3"), sliders);
        t.insert(QStringLiteral("clock"), clock);
        t.insert(QStringLiteral("folder"), folder);
        t.insert(QStringLiteral("film"), film);
        t.insert(QStringLiteral("tray"), tray);
        t.insert(QStringLiteral("keyboard.badge.exclamationmark"), keyboardWarning);
        t.insert(QStringLiteral("square.grid.2x2"), squareGrid);
        t.insert(QStringLiteral("power"), power);
        t.insert(QStringLiteral("tablecells"), tableCells);
        t.insert(QStringLiteral("text.alignleft"), textAlignLeft);
        t.insert(QStringLiteral("checkmark.circle.fill"), checkmarkCircleFill);
        t.insert(QStringLiteral("arrow.down.to.line"), arrowDownToLine);
        t.insert(QStringLiteral("chevron.down"), chevronDown);
        t.insert(QStringLiteral("checkmark"), checkmark);
        t.insert(QStringLiteral("chevron.up"), chevronUp);
        t.insert(QStringLiteral("cursorarrow"), cursorArrow);
        t.insert(QStringLiteral("arrow.up.right"), arrowUpRight);
        t.insert(QStringLiteral("rectangle"), rectangleOutline);
        t.insert(QStringLiteral("highlighter"), highlighter);
        t.insert(QStringLiteral("textformat"), textFormat);
        t.insert(QStringLiteral("eyedropper"), eyedropper);
        t.insert(QStringLiteral("paintpalette"), paintPalette);
        t.insert(QStringLiteral("arrow.uturn.backward"), arrowUturnBackward);
        t.insert(QStringLiteral("eraser"), eraser);
        return t;
    }();
    return table;
}

}  // namespace

// Only looks the name up; asking for an unknown one adds no row.
bool Symbols::has(const QString& name) { return registry().contains(name); }

// Returns false for an unknown name and leaves the painter untouched. The symbol is drawn over
// what is already there; nothing is cleared.
bool Symbols::draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    const auto it = registry().constFind(name);
    if (it == registry().constEnd()) return false;
    // The drawing functions leave their pen and brush set, and the smoothing below is switched on
    // too; the matching restore gives the caller's settings back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    (*it)(painter, box, color);
    painter.restore();
    return true;
}

QImage Symbols::image(const QString& name, int side, const QColor& color, double devicePixelRatio) {
    if (!has(name) || side <= 0) return {};
    // Rounded to whole pixels, so 18 at 1.25 is 22.5 and becomes 23; at least 1, because a tiny
    // ratio could round to an empty picture.
    const int px = std::max(1, static_cast<int>(std::round(side * devicePixelRatio)));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the symbols do not cover the whole box.
    img.fill(Qt::transparent);
    // Has to come before the painter is opened: it makes the painter work in logical units, so the
    // box below is side by side whatever the pixel count.
    img.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&img);
    draw(p, name, QRectF(0, 0, side, side), color);
    return img;
}

// Holds the symbol at single and double density, for example 16 and 32 pixels for a side of 16, so
// a dense screen need not enlarge the small one. When image returns null both times, the icon
// stays empty.
QIcon Symbols::icon(const QString& name, int side, const QColor& color) {
    QIcon icon;
    for (double dpr : {1.0, 2.0}) {
        const QImage img = image(name, side, color, dpr);
        if (!img.isNull()) icon.addPixmap(QPixmap::fromImage(img));
    }
    return icon;
}

}  // namespace pemblo
