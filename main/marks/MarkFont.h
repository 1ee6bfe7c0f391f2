#pragma once
// The one font of text marks, used both to measure them and to draw them. Any thread.
//
// Fonts take whole pixel sizes; for a fractional size the font of the nearest whole size is
// used and scaled by `scale(size)`, so that widths and glyphs grow exactly with the size.

#include <QFont>
#include <QString>

namespace pemblo {

class MarkFont {
public:
    // The application's font at the whole pixel size nearest to `size`, semibold.
    static QFont font(double size);
    // Factor from font(size) to the exact size.
    static double scale(double size);
    // Advance width of one line at `size`.
    static double lineWidth(const QString& line, double size);
    // Distance between the baselines of two lines.
    static double linePitch(double size) { return size * 1.25; }
};

}  // namespace pemblo
