#pragma once
// The recognised table as an editable spreadsheet-like grid: a header row of column letters,
// a column of row numbers and one text field per cell. The grid owns no data: it shows and
// edits the table it is bound to, so what the user types is what the workbook export writes.
//
// Only the rows in view are painted; one line edit follows the cell being edited (Tab and
// Shift+Tab move it through the cells row by row). Main thread only.

#include "main/text/ScreenshotTable.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>
#include <QString>

#include <optional>
#include <utility>

class QLineEdit;

namespace pemblo {

class ScreenshotTableGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Sizes in points.
    static constexpr int cornerWidth = 42;
    static constexpr int cellWidth = 130;
    static constexpr int cellHeight = 38;
    static constexpr int gap = 1;
    static constexpr int margin = 8;

    // `rows` is the window's table; it outlives the grid and every row has columnCount cells.
    explicit ScreenshotTableGrid(ScreenshotTable::Table* rows, QWidget* parent = nullptr);

    // The length of the longest row, 0 without rows.
    int columnCount() const;
    int rowCount() const;
    // "A1", "C12": the column letters followed by the row number from 1.
    static QString reference(int row, int column);

    // The bound table was replaced or changed outside the grid: lay out and repaint.
    void tableChanged();
    // The light or dark colours.
    void setDark(bool dark);

    // Content coordinates (before scrolling) of a heading or field: row -1 is the header row,
    // column -1 the row-number column.
    static QRect cellRect(int row, int column);
    // The field under a viewport point, if any.
    std::optional<std::pair<int, int>> cellAt(const QPoint& viewportPoint) const;

    // Puts the caret into a field, scrolling it into view.
    void editCell(int row, int column);
    // The field being edited, if any.
    std::optional<std::pair<int, int>> editingCell() const { return editing_; }
    QLineEdit* editor() const { return editor_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QSize contentSize() const;
    void updateScrollBars();
    void placeEditor();
    void stopEditing();
    // Moves the caret to the next (or previous) field; false at either end of the table.
    bool moveEditor(bool next);

    ScreenshotTable::Table* rows_;
    QLineEdit* editor_;
    std::optional<std::pair<int, int>> editing_;
    bool dark_ = false;
};

}  // namespace pemblo
