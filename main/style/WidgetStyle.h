#pragma once
// Small helpers for widgets styled from code: the system font at a pixel size, and palette
// colours written for Qt style sheets.

#include "main/style/Palette.h"

#include <QFont>
#include <QString>

namespace pemblo {

// The application font at `pixels` logical pixels with `weight`.
inline QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// "rgba(r, g, b, a)" for a style sheet.
inline QString cssColor(const Rgba& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRound(c.red * 255))
        .arg(qRound(c.green * 255))
        .arg(qRound(c.blue * 255))
        .arg(c.opacity);
}

}  // namespace pemblo
