/*
 * Draws a toolbar button in two layers, an accent fill and a label over it. The setters store
 * state and request a repaint; the paint takes a fresh MarkButtonStyle from the widget, so enabled
 * and selected are always current.
 */
#include "main/editor/MarkButtonStyle.h"

#include "main/style/FocusRing.h"
#include "main/style/Palette.h"
#include "main/style/Shapes.h"
#include "platform/symbols/Symbols.h"

#include <QPainter>

namespace pemblo {

using namespace palette;

QColor MarkButtonStyle::foreground() const { return selected ? QColor(deskAccent) : QColor(deskInk); }

void MarkButtonStyle::paintFill(QPainter& p, const QRectF& rect, bool pressed, bool selected) {
    const double opacity = fillOpacity(pressed, selected);
    if (opacity <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(rect, radius), QColor(deskAccent.withOpacity(opacity)));
    p.restore();
}

// Focus comes by Tab only, so a click on a tool leaves the keyboard focus where it was. The ring
// gets the fill's radius so that the two outlines match.
MarkButton::MarkButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    FocusRing::setRadius(this, MarkButtonStyle::radius);
}

MarkButton::MarkButton(const QString& symbol, const QSize& frame, QWidget* parent) : MarkButton(parent) {
    symbol_ = symbol;
    setFixedSize(frame);
}

void MarkButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void MarkButton::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void MarkButton::setSymbolSize(double side) {
    symbolSize_ = side;
    update();
}

void MarkButton::setTitle(const QString& title) {
    setToolTip(title);
    setAccessibleName(title);
}

void MarkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MarkButtonStyle s = style();
    const QRectF r(rect());
    MarkButtonStyle::paintFill(p, r, isDown(), s.selected);
    // Set after the fill, so a disabled button that is selected keeps its fill at 0.15 while its
    // label is dimmed.
    p.setOpacity(s.labelOpacity());
    const QColor fg = s.foreground();
    // A custom label replaces the symbol entirely and is painted with the opacity set above, so it
    // needs no dimming of its own.
    if (paintLabel) {
        paintLabel(p, r, fg);
    } else if (!symbol_.isEmpty()) {
        const QPointF c = r.center();
        Symbols::draw(p, symbol_, QRectF(c.x() - symbolSize_ / 2, c.y() - symbolSize_ / 2, symbolSize_, symbolSize_),
                      fg);
    }
}

}  // namespace pemblo
