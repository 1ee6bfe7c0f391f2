#pragma once
// Shapes shared by the controls: rounded rectangles with continuous (smoothed) corners, and a
// soft shadow of such a rectangle.

#include "main/style/Palette.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRectF>

#include <initializer_list>
#include <utility>

class QPainter;

namespace pemblo {

// A rounded rectangle whose corners blend into the straight edges (the curve starts a little
// before a circular corner would). The radius is limited to half the shorter side.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);
// A capsule (radius = half the shorter side).
QPainterPath capsule(const QRectF& rect);

// A gradient from the top-leading to the bottom-trailing corner of whatever it fills (in the
// filled shape's unit space).
QLinearGradient diagonalGradient(const Rgba& from, const Rgba& to);
// The same through several evenly spaced stops.
QLinearGradient diagonalGradient(std::initializer_list<Rgba> stops);
// Leading to trailing, and top to bottom.
QLinearGradient horizontalGradient(std::initializer_list<Rgba> stops);
QLinearGradient verticalGradient(std::initializer_list<std::pair<double, Rgba>> stops);

// Strokes `path` with `width` inside its own edge (the stroke does not reach outside).
void strokeInside(QPainter& painter, const QPainterPath& path, const QBrush& brush, double width);

// Blurs a premultiplied ARGB image in place: three box passes approximating a Gaussian of
// standard deviation `sigma` pixels.
void gaussianBlur(QImage& image, double sigma);

// Paints the soft drop shadow of a continuous rounded rectangle of `rect` (points) in
// `color`, blurred by `blurRadius` and moved by `offset`. Shadows are cached by size; with
// `keptOnDisk`, in the pixel cache too, for the next start.
void paintRoundedShadow(QPainter& painter, const QRectF& rect, double radius, const Rgba& color, double blurRadius,
                        const QPointF& offset, bool keptOnDisk = false);
// Lets go of the cached shadows (a window that drew them has gone).
void dropShadowCaches();

}  // namespace pemblo
