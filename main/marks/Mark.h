#pragma once
// One annotation and all of its geometry. Coordinates are canvas points, origin top-left,
// y down. A Mark is a plain value: every operation is pure and may run on any thread.

#include "main/marks/MarkColor.h"
#include "main/marks/MarkTool.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace pemblo {

class Mark {
public:
    // points by tool: pen and highlight, the stroke in drawing order (one point is a dot);
    // arrow, tail first and tip last (points between are ignored); box and mosaic, two
    // opposite corners, first and last; text, the top-left corner of the block. A select mark
    // is never committed: it draws and hits nothing.
    Mark(MarkTool tool, MarkColor color_, double thickness, std::vector<QPointF> points_, QString text_ = {},
         std::optional<QPointF> bend_ = std::nullopt, std::int64_t blockSize_ = 16)
        : color(color_),
          points(std::move(points_)),
          text(std::move(text_)),
          bend(bend_),
          blockSize(blockSize_),
          tool_(tool),
          thickness_(thickness) {}

    MarkTool tool() const { return tool_; }
    // Line width in points; also sets the text size and the arrowhead size.
    double thickness() const { return thickness_; }

    MarkColor color;
    std::vector<QPointF> points;
    // Lines separated by "\n"; text marks only.
    QString text;
    // Arrow only: the point a curved arrow passes through; absent for a straight arrow.
    std::optional<QPointF> bend;
    // Mosaic only: side of one block in pixels of the annotated image.
    std::int64_t blockSize = 16;

    // Font size of a text mark: max(5 x thickness, 15).
    double textSize() const;
    // Control point of the quadratic curve from first to last through `bend` at t = 0.5.
    // Requires at least one point.
    QPointF arrowControl(const QPointF& bend) const;
    // The line the shaft follows: the points, or 21 samples of the curve when bent.
    std::vector<QPointF> arrowPath() const;
    // The two wing ends of the head, or empty without points.
    std::vector<QPointF> arrowhead() const;
    // The area the mark covers; the zero rectangle without points.
    QRectF extent() const;
    // Drag handles by index: arrow [tail, tip, bend]; box and mosaic the corners top-left,
    // top-right, bottom-right, bottom-left; none for the others.
    std::vector<QPointF> handles() const;
    // Top centre of the extent: the grip of a mark without handles.
    QPointF moveHandle() const;
    // Whether a press at `p` picks the mark.
    bool hits(const QPointF& p, double tolerance) const;
    // The mark moved by current - start (no handle) or reshaped by one handle, kept inside a
    // canvas of `canvas` size. An index outside handles() leaves the mark unchanged.
    Mark adjusted(const QPointF& start, const QPointF& current, std::optional<std::int64_t> handle,
                  const QSizeF& canvas) const;

    // Draws the mark into a painter whose user space is y-down canvas points, after scaling
    // it by `scale`; the painter's state is left as it was. Select and mosaic marks draw
    // nothing (mosaics are made by annotateImage).
    void draw(QPainter& painter, double scale) const;
    // The selection chrome; every length is divided by `zoom` so it keeps its screen size.
    void drawSelection(QPainter& painter, double zoom) const;

private:
    double pad() const;

    MarkTool tool_;
    double thickness_;
};

// Distance from p to the segment a-b (to a when a equals b).
double distance(const QPointF& p, const QPointF& a, const QPointF& b);

}  // namespace pemblo
