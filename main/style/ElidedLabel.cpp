/*
 * Keeps the full text apart from the text QLabel holds, so the size hints come from the full one
 * and eliding never changes what the layout is asked for.
 */
#include "main/style/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace pemblo {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(full_) + m.left() + m.right() + 2 * margin(),
                 fm.height() + m.top() + m.bottom() + 2 * margin());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    // "report" gives "r…t" as the narrowest form, while "a" would give "a…a", wider than the text
    // itself, so the smaller of the two widths counts.
    const QString least = full_.isEmpty() ? QString() : full_.left(1) + QChar(0x2026) + full_.right(1);
    return QSize(std::min(fm.horizontalAdvance(least), sizeHint().width()), sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
        updateGeometry();
    }
}

void ElidedLabel::elide() {
    // Margins wider than the label make this negative, hence the floor of 0 in the next step.
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(full_, mode_, std::max(room, 0));
    if (shown != QLabel::text()) QLabel::setText(shown);
}

}  // namespace pemblo
