// Mark::draw and Mark::drawSelection: strokes, fills and text of one mark, and the chrome of
// the selected mark.

#include "main/common/DrawingHelpers.h"
#include "main/marks/Mark.h"
#include "main/marks/MarkFont.h"
#include "platform/core/Geometry.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pemblo {

namespace {

// Text shadow, in device units of the painter (like a bitmap's pixels): offset downward,
// blur and the alpha of its black.
constexpr double shadowOffset = 0.8;
constexpr double shadowBlur = 2;
constexpr double shadowAlpha = 0.65;

// The shadow of a premultiplied layer: its alpha blurred with a Gaussian of sigma blur / 2,
// moved down by `offset` (folded into the vertical kernel, so fractions of a pixel count),
// as black of the given alpha.
QImage blackShadow(const QImage& source, double blur, double offset, double alpha) {
    const int w = source.width(), h = source.height();
    // The floor keeps the divisor in the Gaussian above zero when blur is 0.
    const double sigma = std::max(blur / 2, 0.01);
    const int radius = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
    auto kernel = [&](double shift) {
        // Weights for k = -radius - 1 ... radius + 1 of g(k - shift), normalised.
        std::vector<float> weights(static_cast<std::size_t>(2 * radius + 3));
        double sum = 0;
        for (int k = -radius - 1; k <= radius + 1; ++k) {
            const double d = k - shift;
            // Weights further than radius + 0.5 from the shifted centre are cut to zero. With blur
            // 2, sigma is 1 and radius 3; an offset of 0.8 then keeps k = -2 to 4, which is why
            // the table has a spare slot at each end.
            const double v = std::abs(d) > radius + 0.5 ? 0 : std::exp(-(d * d) / (2 * sigma * sigma));
            weights[static_cast<std::size_t>(k + radius + 1)] = static_cast<float>(v);
            sum += v;
        }
        // Weights summing to 1 leave the alpha inside a large solid area unchanged by the blur.
        for (float& v : weights) v = static_cast<float>(v / sum);
        return weights;
    };
    const std::vector<float> horizontal = kernel(0), vertical = kernel(offset);
    const int reach = radius + 1;

    const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x; };
    std::vector<float> a(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // Marks rows holding any non-zero pixel, so that both passes can skip the empty stretches of
    // the layer.
    std::vector<char> rowUsed(static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            a[at(x, y)] = static_cast<float>(qAlpha(row[x]));
            if (row[x]) rowUsed[static_cast<std::size_t>(y)] = 1;
        }
    }
    std::vector<float> tmp(a.size(), 0.f);
    for (int y = 0; y < h; ++y) {
        if (!rowUsed[static_cast<std::size_t>(y)]) continue;
        for (int x = 0; x < w; ++x) {
            float v = 0;
            // Limits k so that x - k stays within 0 to w - 1; pixels beyond the edge count as
            // transparent. With w = 10, x = 1 and reach 4, k runs from -4 to 1 and reads columns 5
            // down to 0.
            const int k0 = std::max(-reach, x - (w - 1)), k1 = std::min(reach, x);
            for (int k = k0; k <= k1; ++k) v += horizontal[static_cast<std::size_t>(k + reach)] * a[at(x - k, y)];
            tmp[at(x, y)] = v;
        }
    }
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    // Matching the source's ratio makes the shadow cover the same logical area as the glyph layer
    // when both are drawn at one position.
    shadow.setDevicePixelRatio(source.devicePixelRatio());
    const auto scale = static_cast<float>(alpha);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        const int k0 = std::max(-reach, y - (h - 1)), k1 = std::min(reach, y);
        bool any = false;
        for (int k = k0; k <= k1 && !any; ++k) any = rowUsed[static_cast<std::size_t>(y - k)];
        if (!any) {
            // A new QImage has uninitialised pixels, so rows out of reach of any glyph must be
            // cleared explicitly.
            std::fill(row, row + w, 0u);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            float v = 0;
            // Positive k reads rows above y, so a kernel centred on a positive offset moves the
            // shadow down.
            for (int k = k0; k <= k1; ++k) v += vertical[static_cast<std::size_t>(k + reach)] * tmp[at(x, y - k)];
            const int out = std::clamp(static_cast<int>(std::lround(v * scale)), 0, 255);
            // Premultiplied black has zero colour components at any alpha, so the alpha byte is
            // the whole pixel. Full coverage at 0.65 gives 165.75, rounded to 166.
            row[x] = static_cast<QRgb>(out) << 24;
        }
    }
    return shadow;
}

// Sets the lines of a text mark, line 0's baseline textSize below the top of the block, with
// a blurred shadow under the glyphs. The glyphs are set into a layer in device space so the
// shadow's offset and blur are device units whatever the painter's scale.
void drawTextMark(const Mark& mark, QPainter& painter, const QColor& color) {
    const double size = mark.textSize();
    const QStringList lines = mark.text.split(QLatin1Char('\n'));
    const QPointF origin = mark.points.front();
    const QFont font = MarkFont::font(size);
    const double glyphScale = MarkFont::scale(size);
    const double pitch = MarkFont::linePitch(size);

    const QTransform toDevice = painter.combinedTransform();
    // Glyphs may reach a little outside the measured block (overhangs, descenders).
    const QRectF block = geo::insetBy(mark.extent(), -size / 4, -size / 4);
    // Comes to 6.8, more than the blur and the downward shift need, so the shadow is not cut off
    // at the layer's edge.
    const double margin = shadowBlur * 2 + shadowOffset + 2;
    QRectF area = geo::insetBy(toDevice.mapRect(block), -margin, -margin);
    if (const QPaintDevice* device = painter.device()) {
        // Restricting the layer to the device bounds its memory when a large or zoomed block lies
        // mostly outside; a block that misses the device returns before anything is allocated.
        const auto deviceRect = QRectF(0, 0, device->width(), device->height());
        const auto visible = geo::intersection(area, deviceRect);
        if (!visible) return;
        area = *visible;
    }
    // Rounding outwards to whole units gives the layer an integer position without losing any
    // edge.
    const QRect layerRect = area.toAlignedRect();
    if (layerRect.isEmpty()) return;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    QImage glyphs(layerRect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    glyphs.setDevicePixelRatio(dpr);
    glyphs.fill(Qt::transparent);
    {
        QPainter lp(&glyphs);
        lp.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // The left transform applies first: user space to device, then device to the layer's own
        // origin.
        lp.setTransform(toDevice * QTransform::fromTranslate(-layerRect.x(), -layerRect.y()));
        lp.setFont(font);
        lp.setPen(color);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].isEmpty()) continue;
            lp.save();
            // The index advances over skipped empty lines too, so blank lines keep their height.
            lp.translate(origin.x(), origin.y() + size + pitch * static_cast<double>(i));
            // The font has a whole pixel size, and this scale makes up the difference: textSize
            // 16.25 uses a 16-pixel font scaled by 1.015625. It follows the translation so that
            // the baseline position is not scaled with it.
            lp.scale(glyphScale, glyphScale);
            lp.drawText(QPointF(0, 0), lines[i]);
            lp.restore();
        }
    }
    // blackShadow counts raw pixels, so lengths are multiplied by the device pixel ratio: at ratio
    // 2 the blur is 4 and the offset 1.6.
    const QImage shadow = blackShadow(glyphs, shadowBlur * dpr, shadowOffset * dpr, shadowAlpha);
    painter.save();
    // The layers already contain the painter's transform; drawing them without this reset would
    // apply it twice.
    painter.resetTransform();
    painter.drawImage(layerRect.topLeft(), shadow);
    painter.drawImage(layerRect.topLeft(), glyphs);
    painter.restore();
}

}  // namespace

void Mark::draw(QPainter& painter, double scale) const {
    if (points.empty()) return;
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QColor colour = color.qColor();
    QPen pen(colour, thickness_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // The brush fills the dot of a one-point stroke; strokePath paints with the pen it is given.
    painter.setBrush(colour);

    switch (tool_) {
        case MarkTool::pen:
        case MarkTool::highlight: {
            const bool highlight = tool_ == MarkTool::highlight;
            if (highlight) {
                // Multiplying keeps an opacity the caller has already set on the painter.
                painter.setOpacity(painter.opacity() * 0.32);
                pen.setWidthF(5 * thickness_);
                painter.setPen(pen);
            }
            // A stroke that never left its first point has no length to stroke: a dot, however
            // many points it collected.
            const bool dot =
                std::all_of(points.begin(), points.end(), [&](const QPointF& p) { return p == points.front(); });
            if (dot) {
                // The diameter equals the pen width of the same tool, so a dot matches the round
                // end of a longer stroke.
                const double d = highlight ? 5 * thickness_ : thickness_;
                const QPointF c = points.front();
                painter.setPen(Qt::NoPen);
                painter.drawEllipse(QRectF(c.x() - d / 2, c.y() - d / 2, d, d));
            } else {
                QPainterPath path(points.front());
                // The stroke is painted as one path, so a translucent highlight does not darken
                // where it crosses itself.
                for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
                painter.strokePath(path, pen);
            }
            break;
        }
        case MarkTool::arrow: {
            QPainterPath path(points.front());
            if (bend)
                path.quadTo(arrowControl(*bend), points.back());
            else
                path.lineTo(points.back());
            // The wings join the shaft's path as separate subpaths starting at the tip; one stroke
            // for all of it avoids darker overlaps in a translucent colour.
            for (const QPointF& wing : arrowhead()) {
                path.moveTo(points.back());
                path.lineTo(wing);
            }
            painter.strokePath(path, pen);
            break;
        }
        case MarkTool::box: {
            QPainterPath path;
            path.addRect(enclosingRect(points.front(), points.back()));
            painter.strokePath(path, pen);
            break;
        }
        case MarkTool::text: drawTextMark(*this, painter, colour); break;
        case MarkTool::select:
        case MarkTool::mosaic: break;
    }
    painter.restore();
}

void Mark::drawSelection(QPainter& painter, double zoom) const {
    // Written as !(zoom > 0) so that NaN is refused along with zero and negatives, before zoom is
    // used as a divisor.
    if (points.empty() || !(zoom > 0)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor green = QColor::fromRgbF(0.52f, 0.83f, 0.32f, 1.0f);
    const double width = 1.5 / zoom;
    QPen pen(green, width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF e = extent();
    // draw() paints nothing for a mosaic, so its outline has to come from here.
    if (tool_ == MarkTool::mosaic) painter.drawRect(e);

    std::vector<QPointF> circles = handles();
    // Marks without handles get a dashed frame and the single grip of moveHandle() instead.
    if (circles.empty()) {
        // Both dash values are ratios in which zoom cancels out: 4 / 1.5 is about 2.67 pen widths
        // drawn and 3 / 1.5 = 2 left open.
        QPen dashed = pen;
        // Dash lengths count in pen widths.
        dashed.setDashPattern({(4 / zoom) / width, (3 / zoom) / width});
        dashed.setDashOffset(0);
        // The default square cap would lengthen each dash by half a pen width at both ends and
        // narrow the gaps from 3 to 1.5.
        dashed.setCapStyle(Qt::FlatCap);
        painter.setPen(dashed);
        painter.drawRect(geo::insetBy(e, -3 / zoom, -3 / zoom));
        // Back to the solid pen, or the grip's circle would be dashed as well.
        painter.setPen(pen);
        circles = {moveHandle()};
    }
    const double r = 4.5 / zoom;
    for (std::size_t i = 0; i < circles.size(); ++i) {
        // Index 2 is the bend handle in the order of handles(); its green fill sets it apart from
        // the white end handles.
        const bool bendHandle = tool_ == MarkTool::arrow && i == 2;
        painter.setBrush(bendHandle ? green : QColor(Qt::white));
        painter.drawEllipse(QRectF(circles[i].x() - r, circles[i].y() - r, 2 * r, 2 * r));
    }
    painter.restore();
}

}  // namespace pemblo
