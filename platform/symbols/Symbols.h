#pragma once
// Symbols by name, drawn by us with QPainter (no icon files). Each symbol draws itself into a
// square box in the given colour; strokes scale with the box.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace pemblo {

class Symbols {
public:
    // True when a symbol of this name exists.
    static bool has(const QString& name);
    // Draws the symbol into `box`; unknown names draw nothing and return false.
    static bool draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);
    // The symbol as an image of `side` points at `devicePixelRatio`; a null image for an
    // unknown name.
    static QImage image(const QString& name, int side, const QColor& color, double devicePixelRatio = 1.0);
    static QIcon icon(const QString& name, int side, const QColor& color);
};

}  // namespace pemblo
