#include "main/marks/MarkFont.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace pemblo {

namespace {
int wholeSize(double size) { return static_cast<int>(std::clamp(std::lround(size), 1L, 4096L)); }
}  // namespace

QFont MarkFont::font(double size) {
    // A default QFont is the application font; QGuiApplication guards it with a lock, so this
    // is safe off the main thread as well.
    QFont font;
    font.setPixelSize(wholeSize(size));
    font.setWeight(QFont::DemiBold);
    return font;
}

double MarkFont::scale(double size) { return size > 0 ? size / wholeSize(size) : 1; }

double MarkFont::lineWidth(const QString& line, double size) {
    if (line.isEmpty()) return 0;
    return QFontMetricsF(font(size)).horizontalAdvance(line) * scale(size);
}

}  // namespace pemblo
