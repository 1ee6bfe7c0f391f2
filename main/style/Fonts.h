#pragma once
// The system font at a size in points (logical pixels) and a weight. Digits of the
// application's sans-serif fonts are already of equal width, so "monospaced digits" needs
// nothing more; `monospaced` asks for the fixed-pitch face.

#include <QFont>
#include <QFontDatabase>

namespace pemblo {

inline QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// Has the font database read the system's font configuration and the list of its fonts on a
// worker thread, so that the first window does not wait for them when it measures its texts.
void readFontsAhead();

}  // namespace pemblo
