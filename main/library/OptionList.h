#pragma once
// The list inside an option popover: a header and one row per option, the current one
// marked. Opening it puts the keyboard focus on the current option's row; Up and Down move
// the focus without wrapping (Left and Right do nothing) and never change the choice; Return
// or Space chooses the focused row, a click any row; choosing reports the option (also the
// current one) and then asks to close.

#include "main/library/QualityRowStyle.h"

#include <QFont>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace pemblo {

class OptionList : public QWidget {
    Q_OBJECT
public:
    struct Layout {
        int spacing = 5;
        QFont headerFont;
        QMargins headerPadding;
        int rowHeight = 32;
        // The width of the rows, or 0 for what the content needs.
        int width = 0;
    };
    using RowPainter = std::function<void(QPainter&, const QRectF&, int index, bool selected)>;

    // `selected`: the index of the current option, absent when it is not among the options.
    OptionList(const QString& header, int count, std::optional<int> selected, const Layout& layout,
               const RowPainter& paintRow, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(rows_.size()); }
    std::optional<int> selected() const { return selected_; }
    // The row holding the keyboard focus.
    std::optional<int> focused() const { return focused_; }
    QualityRowButton* row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    // The row that takes the focus when the list opens.
    QWidget* initialFocus() const;

    // The white checkmark on an accent disc of `side` points that marks the current row, at
    // the trailing edge of `row`.
    static void paintCheckmark(QPainter& painter, const QRectF& row, double side);

    // Moves the focus one row up (-1) or down (+1), stopping at the ends.
    void move(int direction);
    void choose(int index);

    // Called with the chosen index, then `close`.
    std::function<void(int)> onChoose;
    std::function<void()> onClose;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setFocused(std::optional<int> index);

    std::vector<QualityRowButton*> rows_;
    std::optional<int> selected_;
    std::optional<int> focused_;
};

}  // namespace pemblo
