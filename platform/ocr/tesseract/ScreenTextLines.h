#pragma once
// Finds the text lines of a screen image and prepares each for a line recognizer: dark text on
// white whatever the text's colour and ground (light on dark, white on a coloured button,
// grey on white), thin rules and the frames of buttons removed, small text enlarged and every
// crop padded with white.
//
// How: a grey top-hat (ground estimated by closing and opening with a square larger than a
// stroke) gives the strength of every thin stroke; the side of the ground (light or dark) is
// chosen per pixel by which estimate lies nearer the local mean, so flat panels, step edges
// between panels and filled shapes wider than a stroke give nothing. Strokes are joined into
// lines by their vertical overlap and horizontal gaps.

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

namespace pemblo::ocr {

struct ScreenTextLine {
    QRect bounds;              // the line's ink in pixels of the image searched
    QImage image;              // Format_Grayscale8: dark text on white, scaled and padded
    double scale = 1;          // image pixels per source pixel
    QPoint padding;            // white added on the left and top, in image pixels
    QPointF origin;            // where the crop's top-left corner (before padding) lies in the source
    bool touchesEdge = false;  // the ink reaches the top or bottom row of the image searched
    // For every column of `bounds`, the darkest the line's own ink is there in the prepared
    // crop (0 none, 255 full black).
    std::vector<std::uint8_t> columnInk;

    // The widest run of columns whose ink stays below `level` between source x positions a
    // and b.
    int widestGap(double a, double b, int level) const;

    // A rectangle of `image` in pixels of the image searched.
    QRectF toSource(const QRectF& r) const;
};

// The lines of `image`, top to bottom (by top edge), each with its prepared crop.
std::vector<ScreenTextLine> screenTextLines(const QImage& image);

}  // namespace pemblo::ocr
