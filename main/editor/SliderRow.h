#pragma once
// One slider row of the colour controls: the caption, a track with its gradient and thumb, and
// the value as a whole percentage. A press or drag on the track sets the value; the arrow keys
// and the accessibility actions step it by 0.05. The row is one accessibility element, a
// slider labelled with its caption.

#include <QColor>
#include <QWidget>

#include <functional>
#include <utility>

class QLabel;

namespace pemblo {

class MarkColorControls;

class SliderRow : public QWidget {
public:
    SliderRow(MarkColorControls* owner, const QString& caption, std::function<double()> value,
              std::function<void(double)> write, std::function<std::pair<QColor, QColor>()> colors);

    // Reads the value again.
    void refresh();
    void step(double delta);
    double value() const { return value_(); }

    // `value` (0 to 1) as a whole percentage in the current locale.
    static QString percentText(double value);
    // Lets the accessibility layer see every slider row as one slider; once is enough.
    static void installAccessibility();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void drag(const QPointF& pos);
    void paintTrack();

    MarkColorControls* owner_;
    std::function<double()> value_;
    std::function<void(double)> write_;
    std::function<std::pair<QColor, QColor>()> colors_;
    QLabel* caption_;
    QWidget* track_;
    QLabel* percent_;
};

}  // namespace pemblo
