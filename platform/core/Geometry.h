#pragma once
// Rectangle and rounding rules shared by the whole application.
//
// A point lies inside a rectangle when min <= p < max on both axes; a rectangle with a side
// <= 0 is empty. Qt's QRectF::contains includes the far edges, so it is never used for these
// rules: use the functions here.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace pemblo::geo {

inline double minX(const QRectF& r) { return std::min(r.x(), r.x() + r.width()); }
inline double maxX(const QRectF& r) { return std::max(r.x(), r.x() + r.width()); }
inline double minY(const QRectF& r) { return std::min(r.y(), r.y() + r.height()); }
inline double maxY(const QRectF& r) { return std::max(r.y(), r.y() + r.height()); }
inline double midX(const QRectF& r) { return (minX(r) + maxX(r)) / 2; }
inline double midY(const QRectF& r) { return (minY(r) + maxY(r)) / 2; }

// The rectangle with non-negative width and height covering the same area.
inline QRectF standardized(const QRectF& r) {
    return QRectF(minX(r), minY(r), std::abs(r.width()), std::abs(r.height()));
}

inline bool isEmpty(const QRectF& r) { return !(r.width() > 0) || !(r.height() > 0); }

// Half-open containment: min <= p < max on both axes; an empty rectangle contains nothing.
inline bool contains(const QRectF& r, const QPointF& p) {
    if (isEmpty(r)) return false;
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

// True when the two rectangles share an area of positive size.
inline bool intersects(const QRectF& a, const QRectF& b) {
    if (isEmpty(a) || isEmpty(b)) return false;
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height() &&
           b.y() < a.y() + a.height();
}

// The shared area of two rectangles, absent when they share none.
inline std::optional<QRectF> intersection(const QRectF& a, const QRectF& b) {
    if (!intersects(a, b)) return std::nullopt;
    const double x0 = std::max(a.x(), b.x());
    const double y0 = std::max(a.y(), b.y());
    const double x1 = std::min(a.x() + a.width(), b.x() + b.width());
    const double y1 = std::min(a.y() + a.height(), b.y() + b.height());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// Smallest rectangle holding both; an empty rectangle adds nothing.
inline QRectF unite(const QRectF& a, const QRectF& b) {
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    const double x0 = std::min(minX(a), minX(b));
    const double y0 = std::min(minY(a), minY(b));
    const double x1 = std::max(maxX(a), maxX(b));
    const double y1 = std::max(maxY(a), maxY(b));
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

inline QRectF insetBy(const QRectF& r, double dx, double dy) {
    return QRectF(r.x() + dx, r.y() + dy, r.width() - 2 * dx, r.height() - 2 * dy);
}

// Rounding to the nearest integer with halves away from zero (never banker's rounding).
inline double roundHalfAway(double v) { return std::round(v); }

// The same as an integer; absent when the value is not finite or does not fit 64 bits.
inline std::optional<std::int64_t> roundedInt64(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double r = std::round(v);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// Rectangle rounded outward to whole units (like CGRectIntegral).
inline QRectF integral(const QRectF& r) {
    if (isEmpty(r)) return QRectF(r.x(), r.y(), 0, 0);
    const double x0 = std::floor(minX(r)), y0 = std::floor(minY(r));
    const double x1 = std::ceil(maxX(r)), y1 = std::ceil(maxY(r));
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace pemblo::geo
