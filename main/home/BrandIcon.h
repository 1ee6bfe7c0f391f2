#pragma once
// The brand mark as a template image: only its alpha counts, the colour is the caller's.

#include <QColor>
#include <QIcon>
#include <QImage>

namespace pemblo {

class BrandIcon {
public:
    // The mark "OrvaneMark.png" as a size x size point image at the given pixel ratio, in
    // black with the mark's alpha; the "viewfinder" symbol when the file is missing or does not
    // load; a blank image when even that is unavailable. A new image on every call.
    static QImage orvane(double size, double devicePixelRatio = 1.0);
    // The same mark in a colour.
    static QImage orvane(double size, const QColor& color, double devicePixelRatio = 1.0);
    // An icon of the mark in a colour, for the tray.
    static QIcon icon(double size, const QColor& color);
};

}  // namespace pemblo
