#pragma once
// The look of the mark toolbar's buttons: the label in deskAccent when selected, else deskInk,
// dimmed to 0.42 when disabled (the label only), on a rounded rectangle (radius 8) filled
// with deskAccent at 0.23 while pressed, 0.15 when selected, else nothing. The whole label
// rectangle takes clicks. No hover effect, no animation.

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace pemblo {

struct MarkButtonStyle {
    bool enabled = true;
    bool selected = false;

    QColor foreground() const;
    double labelOpacity() const { return enabled ? 1.0 : 0.42; }
    // Opacity of the accent fill.
    static double fillOpacity(bool pressed, bool selected) { return pressed ? 0.23 : selected ? 0.15 : 0.0; }

    static constexpr double radius = 8;
    // The fill behind the label.
    static void paintFill(QPainter& painter, const QRectF& rect, bool pressed, bool selected);
};

// A toolbar button with MarkButtonStyle. The label is a symbol (drawn `symbolSize` points
// square in the middle) unless `paintLabel` paints something else.
class MarkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MarkButton(QWidget* parent = nullptr);
    MarkButton(const QString& symbol, const QSize& frame, QWidget* parent = nullptr);

    bool selected() const { return selected_; }
    void setSelected(bool selected);
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    void setSymbolSize(double side);

    // Sets the help text and the accessibility name together.
    void setTitle(const QString& title);

    // Paints the label into `rect` in `color` (the style's foreground).
    std::function<void(QPainter&, const QRectF&, const QColor&)> paintLabel;

    MarkButtonStyle style() const { return {isEnabled(), selected_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
    QString symbol_;
    double symbolSize_ = 18;
};

}  // namespace pemblo
