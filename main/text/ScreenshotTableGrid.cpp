/*
 * Paints a table like a spreadsheet, with lettered columns and numbered rows, and lets one cell at
 * a time be edited in place. Cells are drawn rather than built as widgets; a single line editor is
 * laid over the cell being edited, and what the user types goes straight into the table. cellRect
 * and cellAt work in content coordinates, which differ from viewport coordinates by the scroll bar
 * values. Clicks, Tab and keyboard focus all lead to editCell, while scrolling and resizing call
 * placeEditor. Code that alters the table from outside must call tableChanged, since nothing here
 * watches it.
 */
#include "main/text/ScreenshotTableGrid.h"

#include "main/style/WidgetStyle.h"
#include "main/text/TextWindowColors.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace pemblo {

namespace {

// Distance between the left edges of neighbouring columns; painting and hit testing both divide by
// it, so they must share it with cellRect.
constexpr int columnStep = ScreenshotTableGrid::cellWidth + ScreenshotTableGrid::gap;
constexpr int rowStep = ScreenshotTableGrid::cellHeight + ScreenshotTableGrid::gap;
constexpr int fieldPadding = 8;

// The caption and body text styles.
QFont headingFont() { return systemFont(10); }
QFont fieldFont() { return systemFont(13); }

// A cell's text on one line, as a single-line field shows it.
QString oneLine(QString text) {
    // Replacement is one for one, so a carriage return and line feed pair becomes two spaces. The
    // argument is a copy; the table keeps its line breaks.
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
    return text;
}

}  // namespace

// The table must exist already, because updateScrollBars below reads it. The editor is a child of
// the viewport, so it is clipped to it and positioned in its coordinates.
ScreenshotTableGrid::ScreenshotTableGrid(ScreenshotTable::Table* rows, QWidget* parent)
    : QAbstractScrollArea(parent), rows_(rows), editor_(new QLineEdit(viewport())) {
    setObjectName(QStringLiteral("grid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(columnStep / 4);
    verticalScrollBar()->setSingleStep(rowStep / 2);

    editor_->setObjectName(QStringLiteral("cellEditor"));
    editor_->setFrame(false);
    editor_->setFont(fieldFont());
    editor_->setTextMargins(fieldPadding, 0, fieldPadding, 0);
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor_->hide();
    editor_->installEventFilter(this);
    // textEdited fires for user input but not for setText, so loading a cell into the editor never
    // writes back. Because typing is stored at once, ending an edit has nothing left to save.
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!editing_) return;
        const auto [r, c] = *editing_;
        if (r < rowCount() && c < static_cast<int>((*rows_)[static_cast<size_t>(r)].size()))
            (*rows_)[static_cast<size_t>(r)][static_cast<size_t>(c)] = text;
    });
    setDark(false);
    updateScrollBars();
}

// Rows may differ in length and the longest sets the width, so a column below this count can still
// lie past the end of a given row. Each call scans all rows.
int ScreenshotTableGrid::columnCount() const {
    size_t longest = 0;
    for (const auto& row : *rows_) longest = std::max(longest, row.size());
    return static_cast<int>(longest);
}

int ScreenshotTableGrid::rowCount() const { return static_cast<int>(rows_->size()); }

// Indices count from 0 but the label from 1: row 2, column 27 gives "AB3".
QString ScreenshotTableGrid::reference(int row, int column) {
    return ScreenshotTable::columnName(column) + QString::number(row + 1);
}

// A negative row or column stands for the heading row or heading column. The result is in content
// coordinates; subtract the scroll values before using it in the viewport.
QRect ScreenshotTableGrid::cellRect(int row, int column) {
    const int x = column < 0 ? margin : margin + cornerWidth + gap + column * columnStep;
    const int y = row < 0 ? margin : margin + cellHeight + gap + row * rowStep;
    return QRect(x, y, column < 0 ? cornerWidth : cellWidth, cellHeight);
}

QSize ScreenshotTableGrid::contentSize() const {
    const int columns = columnCount();
    // Each columnStep includes the gap before its column, so the corner needs no gap of its own;
    // the height is built the same way.
    const int width = cornerWidth + columns * columnStep;
    const int height = cellHeight + rowCount() * rowStep;
    return QSize(width + 2 * margin, height + 2 * margin);
}

QSize ScreenshotTableGrid::sizeHint() const { return contentSize(); }

void ScreenshotTableGrid::tableChanged() {
    // An edit whose cell no longer exists is ended before its indices are used to read the table.
    if (editing_ && (editing_->first >= rowCount() || editing_->second >= columnCount())) stopEditing();
    if (editing_)
        editor_->setText((*rows_)[static_cast<size_t>(editing_->first)][static_cast<size_t>(editing_->second)]);
    // Shrinking the ranges can change the scroll values, so the editor is placed after them.
    updateScrollBars();
    placeEditor();
    viewport()->update();
}

void ScreenshotTableGrid::setDark(bool dark) {
    dark_ = dark;
    QPalette p = editor_->palette();
    p.setColor(QPalette::Base, textwindow::canvas(dark));
    p.setColor(QPalette::Text, textwindow::primary(dark));
    editor_->setPalette(p);
    viewport()->update();
}

void ScreenshotTableGrid::updateScrollBars() {
    const QSize content = contentSize();
    const QSize view = viewport()->size();
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    // Content 900 wide in a view of 600 gives the range 0 to 300. Content that fits gives 0 to 0,
    // which hides an as-needed bar.
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - view.height()));
}

std::optional<std::pair<int, int>> ScreenshotTableGrid::cellAt(const QPoint& viewportPoint) const {
    const QPoint p = viewportPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int x = p.x() - (margin + cornerWidth + gap);
    const int y = p.y() - (margin + cellHeight + gap);
    // This test must precede the divisions: they truncate toward zero, so a point in the headings
    // could otherwise count as row or column 0.
    if (x < 0 || y < 0) return std::nullopt;
    const int column = x / columnStep, row = y / rowStep;
    // The remainder past the cell's own size is the gap, which belongs to no cell.
    if (x % columnStep >= cellWidth || y % rowStep >= cellHeight) return std::nullopt;
    if (row >= rowCount() || column >= columnCount()) return std::nullopt;
    return std::pair{row, column};
}

void ScreenshotTableGrid::editCell(int row, int column) {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return;
    // Set before scrolling, because a changed scroll value runs scrollContentsBy, which places the
    // editor by editing_.
    editing_ = std::pair{row, column};
    const auto& cells = (*rows_)[static_cast<size_t>(row)];
    editor_->setText(static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : QString());
    editor_->setAccessibleName(reference(row, column));
    editor_->setToolTip(QString());
    // Scroll the field into view.
    const QRect r = cellRect(row, column);
    QScrollBar* h = horizontalScrollBar();
    // Scrolls just far enough to show the cell with its margin. QRect's right and bottom are the
    // last pixels inside, hence the + 1: with right plus margin at 500 and a view of 400, the
    // value becomes 101 and pixels 101 to 500 show.
    QScrollBar* v = verticalScrollBar();
    if (r.left() - margin < h->value())
        h->setValue(r.left() - margin);
    else if (r.right() + margin >= h->value() + viewport()->width())
        h->setValue(r.right() + margin + 1 - viewport()->width());
    if (r.top() - margin < v->value())
        v->setValue(r.top() - margin);
    else if (r.bottom() + margin >= v->value() + viewport()->height())
        v->setValue(r.bottom() + margin + 1 - viewport()->height());
    // Still needed when no scroll value changed, since scrollContentsBy did not run then.
    placeEditor();
    editor_->show();
    editor_->setFocus(Qt::TabFocusReason);
    editor_->selectAll();
    viewport()->update();
}

void ScreenshotTableGrid::stopEditing() {
    editing_.reset();
    editor_->hide();
}

void ScreenshotTableGrid::placeEditor() {
    if (!editing_) return;
    const QRect r = cellRect(editing_->first, editing_->second)
                        .translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    editor_->setGeometry(r);
}

bool ScreenshotTableGrid::moveEditor(bool next) {
    const int columns = columnCount(), rows = rowCount();
    if (columns == 0 || rows == 0) return false;
    // Cells are numbered row by row; with 3 columns, index 4 is row 1, column 1. With no edit open
    // the count starts just outside the table, so forward lands on the first cell and backward on
    // the last.
    int index = editing_ ? editing_->first * columns + editing_->second : (next ? -1 : rows * columns);
    index += next ? 1 : -1;
    // Returning false at either end, or for an empty table, tells the callers to let the focus
    // leave.
    if (index < 0 || index >= rows * columns) return false;
    editCell(index / columns, index % columns);
    return true;
}

void ScreenshotTableGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    placeEditor();
}

void ScreenshotTableGrid::scrollContentsBy(int, int) {
    // The editor is a real widget, so it does not follow the painted cells by itself.
    placeEditor();
    viewport()->update();
}

void ScreenshotTableGrid::mousePressEvent(QMouseEvent* event) {
    const auto cell = cellAt(event->position().toPoint());
    if (!cell) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    editCell(cell->first, cell->second);
    // Mapped after editCell has positioned the editor. The caret then goes to the clicked
    // character, replacing the full selection editCell makes.
    const QPoint inEditor = editor_->mapFrom(viewport(), event->position().toPoint());
    editor_->deselect();
    editor_->setCursorPosition(editor_->cursorPositionAt(inEditor));
}

bool ScreenshotTableGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ScreenshotTableGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Other reasons open no editor, so the setFocus call made on Escape does not start the edit
    // again.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        if (editing_)
            editCell(editing_->first, editing_->second);
        else if (event->reason() == Qt::TabFocusReason)
            moveEditor(true);
        else
            moveEditor(false);
    }
}

bool ScreenshotTableGrid::focusNextPrevChild(bool next) {
    if (editor_->hasFocus() && moveEditor(next)) return true;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool ScreenshotTableGrid::eventFilter(QObject* watched, QEvent* event) {
    // Escape in a field ends the edit and keeps what was typed; the window's own Escape
    // (a shortcut) waits until no field is being edited.
    if (watched == editor_ && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            // The grid takes the focus first: a focused field that hides passes it on to the
            // next field.
            setFocus(Qt::OtherFocusReason);
            stopEditing();
            viewport()->update();
            return true;
        }
        // Shift is ignored here because it accompanies backward Tab; Tab with Control, for
        // example, is left to the default handling.
        const bool plain = (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            const bool next = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            if (moveEditor(next)) return true;
            // Past either end the focus leaves the grid.
            stopEditing();
            // The qualified call skips this class's override, which would try to move between
            // cells again.
            QAbstractScrollArea::focusNextPrevChild(next);
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ScreenshotTableGrid::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const int dx = horizontalScrollBar()->value(), dy = verticalScrollBar()->value();
    // The dirty area is moved into content coordinates, and the painter is shifted to match, so
    // cellRect can be used unchanged below.
    const QRect visible = event->rect().translated(dx, dy);
    p.translate(-dx, -dy);

    const int columns = columnCount(), rows = rowCount();
    const QSize content = contentSize();
    // The stack's background shows through the gaps as grid lines.
    p.fillRect(QRect(margin, margin, content.width() - 2 * margin, content.height() - 2 * margin),
               textwindow::primary(dark_, 0.15 / 0.85));

    // Limits the work to the cells under the dirty area. If the step were 100, an offset of 250
    // would give column 2; offsets left of the first cell are raised to 0.
    const int firstColumn = std::max(0, (visible.left() - margin - cornerWidth - gap) / columnStep);
    const int lastColumn = std::min(columns - 1, (visible.right() - margin - cornerWidth - gap) / columnStep);
    const int firstRow = std::max(0, (visible.top() - margin - cellHeight - gap) / rowStep);
    const int lastRow = std::min(rows - 1, (visible.bottom() - margin - cellHeight - gap) / rowStep);

    const QFont heading = headingFont();
    const QFont field = fieldFont();
    const QColor headingFill = textwindow::headingBackground(dark_);
    const QColor cellFill = textwindow::canvas(dark_);

    // Headings scroll along with the cells, so each is skipped when it lies outside the dirty
    // area.
    auto drawHeading = [&](const QRect& r, const QString& text) {
        if (!r.intersects(visible)) return;
        p.fillRect(r, headingFill);
        p.setPen(textwindow::secondary(dark_));
        p.drawText(r, Qt::AlignCenter, text);
    };

    // Header row: the corner, then the column letters.
    p.setFont(heading);
    drawHeading(cellRect(-1, -1), QString());
    for (int j = firstColumn; j <= lastColumn; ++j) drawHeading(cellRect(-1, j), ScreenshotTable::columnName(j));

    for (int i = firstRow; i <= lastRow; ++i) {
        p.setFont(heading);
        drawHeading(cellRect(i, -1), QString::number(i + 1));
        p.setFont(field);
        const QFontMetrics metrics(field);
        const auto& cells = (*rows_)[static_cast<size_t>(i)];
        for (int j = firstColumn; j <= lastColumn; ++j) {
            const QRect r = cellRect(i, j);
            p.fillRect(r, cellFill);
            // The editor shows this cell's text, so just the background is painted.
            if (editing_ && editing_->first == i && editing_->second == j) continue;
            // A row shorter than the widest one still gets its blank cells filled, but has no text
            // to read there.
            if (static_cast<size_t>(j) >= cells.size()) continue;
            const QString& text = cells[static_cast<size_t>(j)];
            if (text.isEmpty()) continue;
            const QRect inner = r.adjusted(fieldPadding + 2, 0, -fieldPadding, 0);
            p.setPen(textwindow::primary(dark_));
            p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                       metrics.elidedText(oneLine(text), Qt::ElideRight, inner.width()));
        }
    }
}

}  // namespace pemblo
