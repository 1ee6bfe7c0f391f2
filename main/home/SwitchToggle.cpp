/*
 * Draws a fixed-size switch by hand on top of QAbstractButton, which supplies the checked state,
 * the clicks and the repaint after a toggle, so painting only reads isChecked() and isEnabled().
 */
#include "main/home/SwitchToggle.h"

#include "main/style/FocusRing.h"
#include "main/style/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace pemblo {

SwitchToggle::SwitchToggle(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAccessibleName(name);
    setToolTip(name);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    FocusRing::setRadius(this, height() / 2.0);
}

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double r = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? QColor(palette::deskAccent) : QColor(0, 0, 0, 46));
    p.drawRoundedRect(track, r, r);
    const double knob = track.height() - 3;
    // At 32 by 19 the track is 30 by 17 and the knob 14 wide: x is 2.5 when off and 15.5 when on,
    // which leaves 1.5 to the track's edge either way.
    const double x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    if (!isEnabled()) {
        p.fillRect(rect(), QColor(255, 255, 255, 100));
    }
}

}  // namespace pemblo
