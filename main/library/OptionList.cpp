/*
 * Builds a column of row buttons over two separate indexes: selected_, settled at construction,
 * and focused_, which moves. Arrow keys and a row's focusTaken signal go through setFocused(),
 * which updates the index and all rows together; clicks and the confirming keys go through
 * choose(). choose() only reports through the callbacks and leaves selected_ alone, so the mark
 * does not move while the list is open.
 */
#include "main/library/OptionList.h"

#include "main/style/FocusRing.h"
#include "main/style/Palette.h"
#include "platform/symbols/Symbols.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace pemblo {

// An index outside the options counts as absent: with three options, -1 and 3 both leave the list
// with no marked row.
OptionList::OptionList(const QString& header, int count, std::optional<int> selected, const Layout& layout,
                       const RowPainter& paintRow, QWidget* parent)
    : QWidget(parent), selected_(selected && *selected >= 0 && *selected < count ? selected : std::nullopt) {
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setDrawsOwnFocus(this);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(layout.spacing);
    auto* title = new QLabel(header, this);
    title->setFont(layout.headerFont);
    title->setContentsMargins(layout.headerPadding);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, QColor(palette::deskMuted));
    title->setPalette(pal);
    title->setAccessibleName(header);
    box->addWidget(title);
    for (int i = 0; i < count; ++i) {
        auto* row = new QualityRowButton(this);
        row->setFixedHeight(layout.rowHeight);
        if (layout.width > 0) row->setFixedWidth(layout.width);
        row->setSelectedRow(selected_ == i);
        row->paintLabel = [paintRow, i, row](QPainter& p, const QRectF& r) {
            if (paintRow) paintRow(p, r, i, row->selectedRow());
        };
        connect(row, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        connect(row, &QualityRowButton::focusTaken, this, [this, i] { setFocused(i); });
        rows_.push_back(row);
        box->addWidget(row);
    }
    // The default focus: the current option's row.
    setFocused(selected_);
}

// For a row 200 by 32 at the origin and a side of 16, the disc starts at (184, 8) and the 8-wide
// glyph at (188, 12).
void OptionList::paintCheckmark(QPainter& p, const QRectF& row, double side) {
    const QRectF disc(row.right() - side, row.center().y() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(palette::deskAccent));
    p.drawEllipse(disc);
    p.restore();
    const double glyph = side * 0.5;
    Symbols::draw(p, QStringLiteral("checkmark"),
                  QRectF(disc.center().x() - glyph / 2, disc.center().y() - glyph / 2, glyph, glyph), Qt::white);
}

// Without a current option the list itself takes the focus, so that key presses still reach
// keyPressEvent().
QWidget* OptionList::initialFocus() const {
    if (selected_) return rows_[static_cast<std::size_t>(*selected_)];
    return const_cast<OptionList*>(this);
}

// An absent index equals no row number, so it clears the highlight everywhere.
void OptionList::setFocused(std::optional<int> index) {
    focused_ = index;
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setFocusedRow(focused_ == static_cast<int>(i));
}

void OptionList::move(int direction) {
    // With neither a focused nor a current row there is nowhere to start from, and the arrows do
    // nothing.
    const std::optional<int> reference = focused_ ? focused_ : selected_;
    if (!reference || rows_.empty()) return;
    // Down on the last of three rows gives clamp(3, 0, 2) = 2, the same row.
    const int next = std::clamp(*reference + direction, 0, count() - 1);
    setFocused(next);
    QualityRowButton* row = rows_[static_cast<std::size_t>(next)];
    row->setFocus(Qt::OtherFocusReason);
}

// An index out of range triggers neither callback, so the list also stays open.
void OptionList::choose(int index) {
    if (index < 0 || index >= count()) return;
    if (onChoose) onChoose(index);
    if (onClose) onClose();
}

void OptionList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up: move(-1); return;
        case Qt::Key_Down: move(+1); return;
        // Swallowed here; the base class would pass them on to the parent widget.
        case Qt::Key_Left:
        case Qt::Key_Right: return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (focused_) choose(*focused_);
            return;
        default: QWidget::keyPressEvent(event);
    }
}

}  // namespace pemblo
