#pragma once
// Colours of the text recognition window and its table grid, light and dark.

#include "main/style/Palette.h"

#include <QColor>

namespace pemblo::textwindow {

// The window background.
inline QColor canvas(bool dark) { return dark ? Rgba{0.11, 0.13, 0.12}.toQColor() : Rgba{0.94, 0.96, 0.93}.toQColor(); }
// The panes' background.
inline QColor paper(bool dark) { return dark ? Rgba{0.15, 0.17, 0.16}.toQColor() : palette::white.toQColor(); }
// The backdrop behind the image.
inline QColor matte(bool dark) {
    return dark ? palette::black.withOpacity(0.23).toQColor() : Rgba{0.90, 0.93, 0.89}.toQColor();
}
// Text and symbols at the primary and secondary level.
inline QColor primary(bool dark, double opacity = 1.0) {
    QColor c = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    c.setAlphaF(static_cast<float>((dark ? 0.9 : 0.85) * opacity));
    return c;
}
inline QColor secondary(bool dark) { return primary(dark, dark ? 0.6 : 0.58); }
// Pane borders, the line under a pane's header, the line above the footer.
inline QColor hairline(bool dark) {
    QColor c = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    c.setAlphaF(dark ? 0.13f : 0.1f);
    return c;
}
// The mark beside "已复制文字".
inline QColor copiedMark(bool dark) {
    return dark ? Rgba{0.72, 0.86, 0.62}.toQColor() : palette::deskAccent.toQColor();
}
// The grid's headings: the window background one level down.
inline QColor headingBackground(bool dark) {
    return dark ? Rgba{0.14, 0.16, 0.15}.toQColor() : Rgba{0.90, 0.92, 0.89}.toQColor();
}

}  // namespace pemblo::textwindow
