#pragma once
// The look of one selectable row of an option list: the label across the full width over a
// rounded rectangle (radius 12) filled green when selected, white while hovered or pressed,
// with an accent outline while it has the keyboard focus. The whole rectangle takes clicks;
// the row follows the pointer itself.

#include <QAbstractButton>

#include <functional>

namespace pemblo {

struct QualityRowStyle {
    bool selected = false;
    bool focused = false;

    static constexpr double radius = 12;
    // Background and focus outline of a row in `rect`.
    static void paint(QPainter& painter, const QRectF& rect, bool selected, bool focused, bool hovered, bool pressed);
};

// A button drawn with QualityRowStyle. Its label is painted by `paintLabel` (or is its text,
// at the leading edge). Return and Enter choose it like Space; the arrow keys go to the list
// around it.
class QualityRowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QualityRowButton(QWidget* parent = nullptr);

    bool selectedRow() const { return selected_; }
    void setSelectedRow(bool selected);
    // The row holds the list's keyboard focus.
    bool focusedRow() const { return focused_; }
    void setFocusedRow(bool focused);
    bool hovered() const { return hovered_; }

    // Paints the label into the row's rectangle.
    std::function<void(QPainter&, const QRectF&)> paintLabel;

    QSize sizeHint() const override;

signals:
    // The row took the keyboard focus (by the mouse or Tab).
    void focusTaken();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool selected_ = false;
    bool focused_ = false;
    bool hovered_ = false;
};

}  // namespace pemblo
