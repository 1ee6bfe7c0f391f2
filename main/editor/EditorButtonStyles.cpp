/*
 * Paints two push buttons from their live state and limits their clicks to the outline they paint.
 * Enter and leave events set a hover flag and ask for a repaint; the paint then combines that flag
 * with Qt's pressed state to pick colours or opacities. Nothing derived from the state is stored,
 * so a change that affects the look has to end in update().
 */
#include "main/editor/EditorButtonStyles.h"

#include "main/style/Fonts.h"
#include "main/style/Shapes.h"
#include "platform/symbols/Symbols.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pemblo {

using namespace palette;

// Pressed is tested first and so wins over hover. Hover counts only together with enabled, because
// the paint passes the raw hover flag: a disabled button under the pointer keeps the plain paper
// colours.
CopyImageButtonStyle::Colors CopyImageButtonStyle::colors(bool pressed, bool hovered, bool enabled) {
    if (pressed) return {deskSprout, deskAccent.withOpacity(0.8)};
    if (enabled && hovered) return {deskSprout.withOpacity(0.46), deskAccent.withOpacity(0.48)};
    return {deskPaper, deskAccent.withOpacity(0.24)};
}

Rgba ExtractTextButtonStyle::tint(bool dark) { return dark ? Rgba{0.74, 0.87, 0.65, 1} : deskAccent; }

CopyImageButton::CopyImageButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setAttribute(Qt::WA_Hover);
    setFont(systemFont(13, QFont::DemiBold));
}

void CopyImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so fill, label and border fade together.
    if (!isEnabled()) p.setOpacity(0.49);
    const auto c = CopyImageButtonStyle::colors(isDown(), hovered_, isEnabled());
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()), CopyImageButtonStyle::radius);
    p.fillPath(shape, QColor(c.fill));
    p.setPen(QColor(deskInk));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
    strokeInside(p, shape, QColor(c.border), 1);
}

void CopyImageButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void CopyImageButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

// A QPoint names a pixel by its corner; the added half tests the pixel's centre. A click at (0, 0)
// is tested at (0.5, 0.5), which the rounded corner leaves out.
bool CopyImageButton::hitButton(const QPoint& pos) const {
    return continuousRoundedRect(QRectF(rect()), CopyImageButtonStyle::radius)
        .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

ExtractTextButton::ExtractTextButton(const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setText(text);
    setAttribute(Qt::WA_Hover);
    setFont(systemFont(12, QFont::DemiBold));
}

bool ExtractTextButton::dark() const { return palette().color(QPalette::Window).lightness() < 128; }

QSize ExtractTextButton::sizeHint() const {
    const QFontMetricsF fm(font());
    // The symbol takes 14 plus a gap of 5, and the last 14 is the padding of both sides. A text 60
    // wide needs 93 with a symbol and 74 without.
    const double w = fm.horizontalAdvance(text()) + (symbol_.isEmpty() ? 0 : 14 + 5) + 14;
    return {static_cast<int>(std::ceil(w)), 28};
}

void ExtractTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Rgba tint = ExtractTextButtonStyle::tint(dark());
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()), ExtractTextButtonStyle::radius);
    p.fillPath(shape, QColor(tint.withOpacity(ExtractTextButtonStyle::fillOpacity(isDown(), hovered_))));
    const QFontMetricsF fm(font());
    // The symbol shrinks in a low button to keep 4 free above and below: 14 at height 28, but 12
    // at height 20.
    const double icon = symbol_.isEmpty() ? 0 : std::min(14.0, height() - 8.0), gap = symbol_.isEmpty() ? 0 : 5;
    const double tw = fm.horizontalAdvance(text());
    // Symbol, gap and text are centred as one block. With a text 51 wide in a button 100 wide, the
    // block is 70, the symbol starts at 15 and the text at 34.
    double x = width() / 2.0 - (icon + gap + tw) / 2;
    if (!symbol_.isEmpty()) {
        Symbols::draw(p, symbol_, QRectF(x, height() / 2.0 - icon / 2, icon, icon), tint);
        x += icon + gap;
    }
    p.setPen(QColor(tint));
    p.setFont(font());
    p.drawText(QRectF(x, 0, tw + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    strokeInside(p, shape, QColor(tint.withOpacity(ExtractTextButtonStyle::borderOpacity(hovered_))), 1);
}

void ExtractTextButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void ExtractTextButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

// The tint is worked out from the palette at paint time, so a switch between light and dark only
// needs a repaint.
void ExtractTextButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) update();
}

bool ExtractTextButton::hitButton(const QPoint& pos) const {
    return continuousRoundedRect(QRectF(rect()), ExtractTextButtonStyle::radius)
        .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

}  // namespace pemblo
