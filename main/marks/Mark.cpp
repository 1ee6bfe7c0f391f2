/*
 * Answers the geometric questions about a mark: what area it covers, where its handles lie,
 * whether a press picks it and how a drag changes it. A bent arrow is sampled into short segments
 * that extent() and hits() both use, so covered area and pickable line follow one curve. hits()
 * rejects by extent() first and measures precisely afterwards, while adjusted() edits a copy and
 * reads extents and handles from the unmodified mark. The index order of handles() is a contract
 * shared with adjusted(), hits() and drawSelection().
 */
#include "main/marks/Mark.h"

#include "main/common/DrawingHelpers.h"
#include "main/marks/MarkFont.h"
#include "platform/core/Geometry.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace pemblo {

double distance(const QPointF& p, const QPointF& a, const QPointF& b) {
    const QPointF d = b - a;
    const double length = d.x() * d.x() + d.y() * d.y();
    double t = 0;
    // `length` is the squared length, which makes t the fraction along a-b of the foot of the
    // perpendicular; clamping keeps the foot on the segment. For p (3, 4), a (0, 0), b (10, 0): t
    // = 30 / 100 = 0.3, the foot is (3, 0) and the distance 4. With a equal to b, t stays 0 and
    // nothing is divided by zero.
    if (length > 0) t = std::clamp(((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / length, 0.0, 1.0);
    const QPointF q = p - (a + t * d);
    return std::hypot(q.x(), q.y());
}

namespace {

double pointDistance(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

bool anySegmentWithin(const std::vector<QPointF>& line, const QPointF& p, double threshold) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if (distance(p, line[i], line[i + 1]) <= threshold) return true;
    return false;
}

// Requires at least one point, because the limits start from front().
QRectF boundingBox(const std::vector<QPointF>& points) {
    double x0 = points.front().x(), x1 = x0, y0 = points.front().y(), y1 = y0;
    for (const QPointF& q : points) {
        x0 = std::min(x0, q.x());
        x1 = std::max(x1, q.x());
        y0 = std::min(y0, q.y());
        y1 = std::max(y1, q.y());
    }
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

double Mark::textSize() const { return std::max(5 * thickness_, 15.0); }

double Mark::pad() const { return tool_ == MarkTool::highlight ? 2.5 * thickness_ : 0.5 * thickness_; }

// At t = 0.5 the curve is first / 4 + c / 2 + last / 4; solving for c gives this formula. Ends (0,
// 0) and (10, 0) through (5, 5) give c = (5, 10).
QPointF Mark::arrowControl(const QPointF& through) const { return 2 * through - (points.front() + points.back()) / 2; }

std::vector<QPointF> Mark::arrowPath() const {
    if (!bend || points.empty()) return points;
    const QPointF first = points.front(), last = points.back(), c = arrowControl(*bend);
    std::vector<QPointF> samples;
    samples.reserve(21);
    // Both ends are included, and i = 10 (t = 0.5) lands on the bend point itself.
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0, u = 1 - t;
        samples.push_back(u * u * first + 2 * u * t * c + t * t * last);
    }
    return samples;
}

std::vector<QPointF> Mark::arrowhead() const {
    if (points.empty()) return {};
    const QPointF tip = points.back();
    QPointF origin = bend ? arrowControl(*bend) : points.front();
    // With the control point on the tip there is no direction to take from it, so the head falls
    // back to pointing away from the tail.
    if (origin.x() == tip.x() && origin.y() == tip.y()) origin = points.front();
    const double theta = std::atan2(tip.y() - origin.y(), tip.x() - origin.x());
    // Wings are 13.6 long at thickness 4 and never shorter than 10; each is turned 0.52 radians,
    // about 30 degrees, off the shaft.
    const double length = std::max(3.4 * thickness_, 10.0);
    return {tip - length * QPointF(std::cos(theta - 0.52), std::sin(theta - 0.52)),
            tip - length * QPointF(std::cos(theta + 0.52), std::sin(theta + 0.52))};
}

QRectF Mark::extent() const {
    if (points.empty()) return QRectF(0, 0, 0, 0);
    const QPointF first = points.front();
    switch (tool_) {
        case MarkTool::text: {
            const double size = textSize();
            const QStringList lines = text.split(QLatin1Char('\n'));
            double width = 0;
            for (const QString& line : lines) width = std::max(width, MarkFont::lineWidth(line, size));
            // Empty text splits into one empty string, so its block has zero width but is still
            // one line high.
            const auto count = std::max<qsizetype>(lines.size(), 1);
            return QRectF(first.x(), first.y(), width, static_cast<double>(count) * MarkFont::linePitch(size));
        }
        case MarkTool::mosaic: return enclosingRect(first, points.back());
        case MarkTool::arrow: {
            std::vector<QPointF> all = arrowPath();
            const std::vector<QPointF> head = arrowhead();
            all.insert(all.end(), head.begin(), head.end());
            return geo::insetBy(boundingBox(all), -pad(), -pad());
        }
        default: return geo::insetBy(boundingBox(points), -pad(), -pad());
    }
}

std::vector<QPointF> Mark::handles() const {
    if (points.empty()) return {};
    const QPointF first = points.front(), last = points.back();
    switch (tool_) {
        // A straight arrow offers its midpoint as handle 2; dragging that handle is what creates a
        // bend.
        case MarkTool::arrow: return {first, last, bend ? *bend : (first + last) / 2};
        case MarkTool::box:
        case MarkTool::mosaic: {
            const QRectF r = enclosingRect(first, last);
            // Going round the rectangle makes neighbours i and i + 1 share an edge, and i and i +
            // 2 opposite corners; hits() and adjusted() rely on both.
            return {{geo::minX(r), geo::minY(r)},
                    {geo::maxX(r), geo::minY(r)},
                    {geo::maxX(r), geo::maxY(r)},
                    {geo::minX(r), geo::maxY(r)}};
        }
        default: return {};
    }
}

QPointF Mark::moveHandle() const {
    const QRectF e = extent();
    return {geo::midX(e), geo::minY(e)};
}

bool Mark::hits(const QPointF& p, double tolerance) const {
    if (points.empty()) return false;
    const QRectF e = extent();
    // Cheap rejection before the exact tests. For text this is the whole test, hence the plain
    // `true` below.
    if (!geo::contains(geo::insetBy(e, -tolerance, -tolerance), p)) return false;
    const double threshold = pad() + tolerance;
    switch (tool_) {
        case MarkTool::select: return false;
        case MarkTool::pen:
        case MarkTool::highlight:
            // A single point forms no segment, so anySegmentWithin would never match it.
            if (points.size() == 1) return pointDistance(p, points.front()) <= threshold;
            return anySegmentWithin(points, p, threshold);
        case MarkTool::arrow: {
            if (anySegmentWithin(arrowPath(), p, threshold)) return true;
            for (const QPointF& wing : arrowhead())
                if (distance(p, points.back(), wing) <= threshold) return true;
            return false;
        }
        case MarkTool::box: {
            const std::vector<QPointF> h = handles();
            for (std::size_t i = 0; i < 4; ++i)
                if (distance(p, h[i], h[(i + 1) % 4]) <= threshold) return true;
            return false;
        }
        case MarkTool::text: return true;
        case MarkTool::mosaic: {
            // The whole filled area picks a mosaic; outside it, the corners alone do, so their
            // handles can be grabbed from just beyond the edge.
            if (geo::contains(e, p)) return true;
            for (const QPointF& corner : handles())
                if (pointDistance(p, corner) <= tolerance) return true;
            return false;
        }
    }
    return false;
}

Mark Mark::adjusted(const QPointF& start, const QPointF& current, std::optional<std::int64_t> handle,
                    const QSizeF& canvas) const {
    Mark result = *this;
    if (!handle) {
        const QRectF e = extent();
        const QPointF delta = current - start;
        // The lower limit is at most 0 and the upper at least 0, so they cannot cross, even for a
        // mark larger than the canvas. A mark spanning x 20 to 50 on a canvas 100 wide may move by
        // -20 to 50; one already past an edge is not pushed further out.
        const double dx =
            std::min(std::max(delta.x(), std::min(-geo::minX(e), 0.0)), std::max(canvas.width() - geo::maxX(e), 0.0));
        const double dy =
            std::min(std::max(delta.y(), std::min(-geo::minY(e), 0.0)), std::max(canvas.height() - geo::maxY(e), 0.0));
        const QPointF shift(dx, dy);
        for (QPointF& q : result.points) q += shift;
        if (result.bend) *result.bend += shift;
        return result;
    }
    const std::vector<QPointF> h = handles();
    if (*handle < 0 || *handle >= static_cast<std::int64_t>(h.size())) return result;
    const auto index = static_cast<std::size_t>(*handle);
    // Adding the pointer's travel to the old handle position, instead of jumping to the pointer,
    // preserves the offset at which the handle was grabbed.
    QPointF q = h[index] + (current - start);
    q.setX(std::min(std::max(q.x(), 0.0), canvas.width()));
    q.setY(std::min(std::max(q.y(), 0.0), canvas.height()));
    switch (tool_) {
        case MarkTool::arrow:
            if (index == 0)
                result.points.front() = q;
            else if (index == 2)
                result.bend = q;
            else
                result.points.back() = q;
            break;
        case MarkTool::box:
        // The corner opposite the dragged one stays fixed: dragging top-left (0) keeps
        // bottom-right (2).
        case MarkTool::mosaic: result.points = {h[(index + 2) % 4], q}; break;
        default: break;
    }
    return result;
}

}  // namespace pemblo
