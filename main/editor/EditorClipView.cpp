/*
 * Fills the clip area with the palette's window colour and computes the visible rectangle without
 * moving any widget.
 */
#include "main/editor/EditorClipView.h"

#include <QPalette>

namespace pemblo {

EditorClipView::EditorClipView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

QRectF EditorClipView::constrainBoundsRect(const QRectF& proposed, const std::optional<QRectF>& document) {
    QRectF r = proposed;
    if (!document) return r;
    const QRectF& d = *document;
    // A canvas 100 wide in a view 300 wide gives left = 50 - 150 = -100.
    if (d.width() < r.width()) r.moveLeft(d.center().x() - r.width() / 2);
    if (d.height() < r.height()) r.moveTop(d.center().y() - r.height() / 2);
    return r;
}

}  // namespace pemblo
