#pragma once
// Helpers of the editor control tests: marks drawn into a document as a user draws them, and
// images compared with the reference pictures next to the tests.

#include "main/marks/MarkDocument.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace pemblo::test {

// Draws a mark with `tool` from `from` to `to` (committed and selected, as after a drag).
void drawMark(MarkDocument& document, MarkTool tool, QPointF from, QPointF to);
// Selects the mark under `point` with the select tool, as a click does.
void selectAt(MarkDocument& document, QPointF point);

// The widget as it is drawn, at device pixel ratio 1, on `background`.
QImage render(QWidget& widget, QColor background = QColor(0xF2, 0xF6, 0xEC));
// Compares `image` with references/<name>.png: true when every channel of every pixel is
// within `tolerance`, apart from at most `outliers` pixels (text antialiasing differs a
// little between font versions). With PEMBLO_UPDATE_REFERENCES set, writes the reference
// instead. Writes the actual picture into the working folder (the build tree) when they differ.
bool matchesReference(const QImage& image, const QString& name, int tolerance = 10, double outliers = 0.01);

}  // namespace pemblo::test
