/*
 * Paints list rows as rounded plates and handles their pointer and key input. QualityRowButton
 * keeps the selected, focused and hovered flags, and a change to them asks for a repaint;
 * paintEvent() hands them with isDown() to QualityRowStyle::paint() and then draws the content
 * through paintLabel or, without one, the plain text. Gaining keyboard focus just emits
 * focusTaken(); the focus outline follows setFocusedRow().
 */
#include "main/library/QualityRowStyle.h"

#include "main/style/FocusRing.h"
#include "main/style/Palette.h"
#include "main/style/Shapes.h"

#include <QKeyEvent>
#include <QPainter>

namespace pemblo {

using namespace palette;

void QualityRowStyle::paint(QPainter& p, const QRectF& rect, bool selected, bool focused, bool hovered, bool pressed) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(rect, radius);
    // Selection wins over hover and press, so a selected row keeps its tint under the pointer.
    if (selected)
        p.fillPath(shape, diagonalGradient(deskSprout.withOpacity(0.55), deskSprout.withOpacity(0.24)));
    else if (hovered || pressed)
        p.fillPath(shape, diagonalGradient(white.withOpacity(0.84), white.withOpacity(0.48)));
    if (focused) strokeInside(p, shape, QColor(deskAccent.withOpacity(0.55)), 1);
    p.restore();
}

QualityRowButton::QualityRowButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setDrawsOwnFocus(this);
}

void QualityRowButton::setSelectedRow(bool selected) {
    selected_ = selected;
    update();
}

void QualityRowButton::setFocusedRow(bool focused) {
    focused_ = focused;
    update();
}

QSize QualityRowButton::sizeHint() const { return {120, 32}; }

void QualityRowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QualityRowStyle::paint(p, QRectF(rect()), selected_, focused_, hovered_, isDown());
    if (paintLabel) {
        paintLabel(p, QRectF(rect()));
    } else {
        p.setPen(QColor(deskInk));
        p.drawText(QRectF(rect()).adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

void QualityRowButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void QualityRowButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

void QualityRowButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held key clicks once; its repeats are swallowed.
            if (!event->isAutoRepeat()) click();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        // Left unaccepted so that the arrow keys travel on to the parent widget.
        case Qt::Key_Right: event->ignore(); return;
        default: QAbstractButton::keyPressEvent(event);
    }
}

void QualityRowButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    emit focusTaken();
}

bool QualityRowButton::hitButton(const QPoint& pos) const {
    // Clicks in the cut-off corners miss. The half-point offset tests the pixel's centre: (0, 0)
    // is checked at (0.5, 0.5).
    return continuousRoundedRect(QRectF(rect()), QualityRowStyle::radius).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

}  // namespace pemblo
