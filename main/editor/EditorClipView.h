#pragma once
// The visible part of the editor's canvas scroll view. It paints the window background
// around the canvas, and decides where the canvas sits: a canvas smaller than the visible
// area on an axis stays in its middle on that axis, a larger one scrolls.

#include <QRectF>
#include <QWidget>

#include <optional>

namespace pemblo {

class EditorClipView : public QWidget {
    Q_OBJECT
public:
    explicit EditorClipView(QWidget* parent = nullptr);

    // `proposed`: the visible rectangle in canvas coordinates as scrolling would place it;
    // `document`: the canvas frame. Each axis on which the canvas is strictly smaller than
    // the visible rectangle is centred on the canvas; the size never changes.
    static QRectF constrainBoundsRect(const QRectF& proposed, const std::optional<QRectF>& document);
};

}  // namespace pemblo
